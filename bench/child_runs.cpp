#include "child_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "measure.h"
#include "support/terminal/emulated_terminal.h"

extern char** environ;

namespace bench {
namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "quotrun_bench: %s\n", what.c_str());
  std::exit(1);
}

// The environment of this process, with NO87 added when `software`.
std::vector<char*> environmentFor(bool software) {
  // Static, because the returned vector holds a pointer to it after the function has ended;
  // writable, because posix_spawn takes pointers to non-const char.
  static char no87[] = "NO87=bench";
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited NO87 is dropped in both cases, so `software` alone decides whether the child
    // sees one.
    if (std::string_view(*e).starts_with("NO87=")) continue;
    env.push_back(*e);
  }
  if (software) env.push_back(no87);
  env.push_back(nullptr);
  return env;
}

// This benchmark's own file, which the shell execs to report its children's peak.
std::string selfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) fail("cannot find the benchmark's own file");
  return std::string(path, static_cast<std::size_t>(n));
}

// A temporary file for the children's peak, and the shell's words that end `command` with the
// report into it (the shell's exit status stays the command's).
struct PeakReport {
  std::string file;
  PeakReport() {
    char name[] = "/tmp/quotrun-bench-peak-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) fail("cannot make the peak's file");
    close(fd);
    file = name;
  }
  ~PeakReport() { unlink(file.c_str()); }
  std::string after(const std::string& command) const {
    return command + "; exec '" + selfPath() + "' " + kChildrenPeak + " '" + file + "' $?";
  }
  long kib() const {
    std::FILE* in = std::fopen(file.c_str(), "r");
    long peak = 0;
    if (in == nullptr || std::fscanf(in, "%ld", &peak) != 1) fail("no peak memory reported");
    std::fclose(in);
    return peak;
  }
};

// The input file of the runs from a file: `bytes` zero bytes, made once and read once before the
// first run, so that every run reads it from memory. A file made for each run costs the system
// the filling of its memory in that run, whose time then moved by as much as twice over.
class InputFile {
 public:
  static std::string of(long bytes) {
    static InputFile made(bytes);
    if (made.bytes_ != bytes) fail("one size of input file only");
    return made.name_;
  }
  ~InputFile() { unlink(name_.c_str()); }

 private:
  explicit InputFile(long bytes) : bytes_(bytes) {
    char name[] = "/tmp/quotrun-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0 || ftruncate(fd, bytes) != 0) fail("cannot make the input file");
    name_ = name;
    std::vector<char> chunk(1 << 20);
    while (read(fd, chunk.data(), chunk.size()) > 0) {
    }
    close(fd);
  }
  long bytes_;
  std::string name_;
};

// Waits for `pid`; its exit status, and its peak resident memory in `peakKiB` (which counts the
// image the child was started from, see kChildrenPeak).
int waitFor(pid_t pid, long& peakKiB) {
  int status = 0;
  rusage usage{};
  // wait4 instead of waitpid, as it also hands back the resource usage; a wait broken off by a
  // signal is taken up again.
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) fail("wait4 failed");
  }
  // Linux gives this in KiB. For a shell it covers the descendants it has waited for too, as the
  // largest single process and not a sum.
  peakKiB = usage.ru_maxrss;
  return status;
}

// Death by a signal and a nonzero status, such as the 127 of a failed exec, both end the
// benchmark, so no figure is reported from a broken run.
void expectNormalEnd(int status, const char* what) {
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail(std::string(what) + " did not end normally");
}

// Starts `binary` on a new 80x25 pseudo-terminal as an xterm, on the hardware path; returns its
// process id and sets `master` to the terminal's side the benchmark reads.
pid_t startOnTerminal(const std::string& binary, int& master) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) fail("forkpty failed");
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    unsetenv("NO87");
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves out the exit handlers and the stdio flush, which
    // belong to the parent this process is a copy of.
    _exit(127);
  }
  return pid;
}

}  // namespace

RedirectedRun redirectedRun(const std::string& binary, long bytes, bool software,
                            Redirection from) {
  const std::string file = from == Redirection::File ? InputFile::of(bytes) : std::string();
  const std::string command =
      from == Redirection::File
          ? "'" + binary + "' < '" + file + "' > /dev/null"
          : "head -c " + std::to_string(bytes) + " /dev/zero | '" + binary + "' > /dev/null";
  char sh[] = "/bin/sh";
  char dashC[] = "-c";
  std::vector<char> commandText(command.begin(), command.end());
  commandText.push_back('\0');
  char* argv[] = {sh, dashC, commandText.data(), nullptr};
  std::vector<char*> env = environmentFor(software);
  const Stopwatch watch;
  pid_t pid = 0;
  if (posix_spawn(&pid, sh, nullptr, nullptr, argv, env.data()) != 0) fail("cannot start /bin/sh");
  RedirectedRun run;
  expectNormalEnd(waitFor(pid, run.peakResidentKiB), "the redirected run");
  run.nanosecondsPerPass = watch.nanoseconds() / static_cast<double>(bytes + 1);
  return run;
}

BoundedRun boundedRun(const std::string& binary, double seconds, const std::string& arguments) {
  char folder[] = "/tmp/quotrun-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) fail("cannot make a folder");
  const std::string report = std::string(folder) + "/report.json";
  const std::string output = std::string(folder) + "/output";
  const std::string command = "'" + binary + "' --duration=" + std::to_string(seconds) +
                              " --report='" + report + "' " + arguments + " < /dev/null > '" +
                              output + "'";
  char sh[] = "/bin/sh";
  char dashC[] = "-c";
  std::vector<char> commandText(command.begin(), command.end());
  commandText.push_back('\0');
  char* argv[] = {sh, dashC, commandText.data(), nullptr};
  std::vector<char*> env = environmentFor(false);
  pid_t pid = 0;
  if (posix_spawn(&pid, sh, nullptr, nullptr, argv, env.data()) != 0) fail("cannot start /bin/sh");
  long peak = 0;
  expectNormalEnd(waitFor(pid, peak), "the bounded run");
  std::FILE* in = std::fopen(report.c_str(), "r");
  if (in == nullptr) fail("no report of the bounded run");
  char text[4096] = {};
  const std::size_t got = std::fread(text, 1, sizeof text - 1, in);
  std::fclose(in);
  const std::string_view json(text, got);
  // The report's own figures: "passes":N, "seconds":S, and a "cpu" for each loop.
  const auto field = [&](std::string_view name) {
    const std::size_t at = json.find("\"" + std::string(name) + "\":");
    if (at == std::string_view::npos) fail("the report has no " + std::string(name));
    return std::strtod(json.data() + at + name.size() + 3, nullptr);
  };
  BoundedRun run;
  run.passesPerSecond = field("passes") / field("seconds");
  for (std::size_t at = json.find("\"cpu\":"); at != std::string_view::npos;
       at = json.find("\"cpu\":", at + 1))
    ++run.loops;
  unlink(report.c_str());
  unlink(output.c_str());
  rmdir(folder);
  return run;
}

long peakResidentKiB(const std::string& binary, long bytes, bool software) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const PeakReport report;
  const std::string command = report.after("'" + binary + "' > /dev/null");
  char sh[] = "/bin/sh";
  char dashC[] = "-c";
  std::vector<char> commandText(command.begin(), command.end());
  commandText.push_back('\0');
  char* argv[] = {sh, dashC, commandText.data(), nullptr};
  std::vector<char*> env = environmentFor(software);
  pid_t pid = 0;
  if (posix_spawn(&pid, sh, &actions, nullptr, argv, env.data()) != 0) fail("cannot start /bin/sh");
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  const std::vector<char> zeros(1 << 16, 0);
  for (long left = bytes; left > 0;) {
    const auto chunk =
        static_cast<std::size_t>(std::min<long>(left, static_cast<long>(zeros.size())));
    const ssize_t n = write(fds[1], zeros.data(), chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("the program stopped reading its input");
    left -= n;
  }
  close(fds[1]);
  long shellPeak = 0;
  expectNormalEnd(waitFor(pid, shellPeak), "the redirected run");
  return report.kib();
}

void reportChildrenPeak(const char* file, const char* status) {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  std::FILE* out = std::fopen(file, "w");
  if (out == nullptr) std::exit(125);
  std::fprintf(out, "%ld\n", usage.ru_maxrss);
  std::fclose(out);
  std::exit(std::atoi(status));
}

TerminalStart terminalStart(const std::string& binary) {
  // The questions the program asks the terminal at its start: keyboard flags, two modes, device.
  constexpr std::string_view kKeyProbe = "\x1b[?u\x1b[?7$p\x1b[?25$p\x1b[c";
  constexpr std::string_view kTitle = "Division Bug Test";
  constexpr int kWaitLimitMs = 5000;
  int master = -1;
  const Stopwatch watch;
  const pid_t pid = startOnTerminal(binary, master);
  TerminalStart start;
  std::string output;
  bool escapeSent = false;
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    const int ready = poll(&fd, 1, kWaitLimitMs);
    // Five seconds without output count as a hang. The benchmark goes on: times not reached stay 0
    // and endedByEscape comes out false.
    if (ready == 0) {
      kill(pid, SIGKILL);  // hung: our own child, by its id
      break;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail("poll failed");
    }
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    // On Linux, reading the master fails with EIO once the child's side is closed, so an error is
    // taken as the end as well as 0.
    if (n <= 0) break;  // the program has ended and closed the terminal
    const double now = watch.nanoseconds() / 1e6;
    output.append(buffer, static_cast<std::size_t>(n));
    if (start.firstFrameMs == 0) {
      // The probe is cut from a copy; what remains, if anything, is the first frame's output. A
      // time of 0 means "not seen yet".
      std::string frame = output;
      for (auto at = frame.find(kKeyProbe); at != std::string::npos; at = frame.find(kKeyProbe))
        frame.erase(at, kKeyProbe.size());
      if (!frame.empty()) start.firstFrameMs = now;
    }
    if (start.panelMs == 0 && output.find(kTitle) != std::string::npos) start.panelMs = now;
    if (start.panelMs != 0 && !escapeSent) {
      escapeSent = write(master, "\x1b", 1) == 1;
    }
  }
  close(master);
  const int status = waitFor(pid, start.peakResidentKiB);
  start.endedByEscape = escapeSent && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return start;
}

TerminalRun terminalRun(const std::string& binary, std::chrono::milliseconds duration) {
  constexpr std::string_view kTitle = "Division Bug Test";
  int master = -1;
  // The terminal answers the program's questions, as a real one does: its end waits for them.
  terminal::EmulatedTerminal screen(25, 80, [&master](std::string_view answer) {
    [[maybe_unused]] const ssize_t n = write(master, answer.data(), answer.size());
  });
  const Stopwatch watch;
  const pid_t pid = startOnTerminal(binary, master);
  std::string seen;  // the output up to the opening panel
  double panelAt = 0;
  bool escapeSent = false;
  constexpr double kSilence = 5e6;  // ns between two frames at least
  double escapeAt = 0;
  double lastOutput = 0;
  long frames = 0;
  long bytes = 0;
  for (;;) {
    const int timeout = panelAt == 0 ? 5000 : escapeSent ? 5000 : 10;
    pollfd fd{master, POLLIN, 0};
    const int ready = poll(&fd, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) fail("poll failed");
    if (ready > 0) {
      char buffer[65536];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the program has ended and closed the terminal
      screen.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      if (panelAt != 0 && !escapeSent) {
        const double now = watch.nanoseconds();
        bytes += n;
        if (now - lastOutput >= kSilence) ++frames;
        lastOutput = now;
      }
      if (panelAt == 0) {
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find(kTitle) != std::string::npos) panelAt = watch.nanoseconds();
      }
    } else if (panelAt == 0 || escapeSent) {
      kill(pid, SIGKILL);  // hung: our own child, by its id
      break;
    }
    if (panelAt != 0 && !escapeSent &&
        watch.nanoseconds() - panelAt >= 1e6 * static_cast<double>(duration.count())) {
      escapeSent = write(master, "\x1b", 1) == 1;
      escapeAt = watch.nanoseconds();
    }
  }
  close(master);
  long peak = 0;
  const int status = waitFor(pid, peak);
  const double elapsed = watch.nanoseconds();
  expectNormalEnd(status, "the terminal run");
  // The cancel screen's last line, "Iteration" and the count: row 14, from column 25.
  std::string line;
  for (int column = 0; column < screen.columns(); ++column) line += screen.at(13, column).text();
  double passes = 0;
  if (line.find("Iteration") == std::string::npos) fail("no cancel screen: " + line);
  for (const char c : line) {
    if (c >= '0' && c <= '9') passes = passes * 10 + (c - '0');
  }
  const double seconds = (escapeAt - panelAt) / 1e9;
  return {elapsed / passes, passes, static_cast<double>(frames) / seconds,
          static_cast<double>(bytes) / seconds};
}

}  // namespace bench
