#include "support/e2e/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone; nobody reads the bytes any more
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

int openOrFail(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) fail("open " + path);
  return fd;
}

}  // namespace

void writeIgnoringPipeSignal(int fd, std::string_view bytes) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const auto deadline = Clock::now() + kWaitLimit;
  while (!bytes.empty() && Clock::now() < deadline) {
    pollfd ready{fd, POLLOUT, 0};
    const int r = poll(&ready, 1, 20);
    if (r == 0 || (r < 0 && errno == EINTR)) continue;
    if (r < 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
    // POLLOUT promises room for PIPE_BUF bytes, so this write does not block.
    const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno != EINTR && errno != EAGAIN) {
      break;  // EPIPE: the reader has gone
    }
  }
  const timespec now{0, 0};
  while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// ---- TerminalScreen ------------------------------------------------------------------------

TerminalScreen::TerminalScreen(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

const TerminalCell& TerminalScreen::cell(int row, int column) const {
  return cells_.at(static_cast<std::size_t>((row - 1) * columns_ + (column - 1)));
}

TerminalCell& TerminalScreen::cell(int row, int column) {
  return cells_.at(static_cast<std::size_t>((row - 1) * columns_ + (column - 1)));
}

std::string TerminalScreen::rowText(int row, Trailing trailing) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += cell(row, column).text();
  if (trailing == Trailing::Trim) {
    const auto end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
  }
  return text;
}

std::string TerminalScreen::rowTextFrom(int row, int column) const {
  std::string text;
  for (int c = column; c <= columns_; ++c) text += cell(row, c).text();
  const auto end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

bool TerminalScreen::contains(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (rowText(row, Trailing::Keep).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string TerminalScreen::text() const {
  std::ostringstream out;
  out << rows_ << "x" << columns_ << " screen, cursor at " << cursor
      << (cursorVisible ? " (shown)" : " (hidden)") << ":\n";
  for (int row = 1; row <= rows_; ++row) {
    out << (row < 10 ? " " : "") << row << "|" << rowText(row) << "\n";
  }
  return out.str();
}

// ---- PtySession ----------------------------------------------------------------------------

PtySession::PtySession(SessionOptions options)
    : options_(std::move(options)),
      emulator_(
          options_.rows, options_.columns, [this](std::string_view bytes) { answer(bytes); },
          options_.kittyKeyboard) {
  const Launch launch(options_.program, options_.arguments, options_.environment);

  winsize size{};
  size.ws_row =
      static_cast<unsigned short>(options_.reportedRows ? options_.reportedRows : options_.rows);
  size.ws_col = static_cast<unsigned short>(options_.reportedColumns ? options_.reportedColumns
                                                                     : options_.columns);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) fail("openpty");
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  std::memset(&foundModes_, 0, sizeof foundModes_);
  if (tcgetattr(master_, &foundModes_) != 0) fail("tcgetattr");

  const int inputFile =
      options_.standardInputPath.empty() ? -1 : openOrFail(options_.standardInputPath, O_RDONLY);
  const int output = options_.standardOutputPath.empty()
                         ? -1
                         : openOrFail(options_.standardOutputPath, O_WRONLY | O_CREAT | O_TRUNC);
  int pidPipe[2];
  int goPipe[2];
  int inputPipe[2] = {-1, -1};
  if (pipe2(pidPipe, O_CLOEXEC) != 0 || pipe2(goPipe, O_CLOEXEC) != 0) fail("pipe2");
  if (options_.inputPipe && pipe2(inputPipe, O_CLOEXEC) != 0) fail("pipe2");
  const int input = options_.inputPipe ? inputPipe[0] : inputFile;

  shellPid_ = ::fork();
  if (shellPid_ < 0) fail("fork");
  if (shellPid_ == 0) {
    // The stand-in shell: leads the session, hands the terminal to the program's process group,
    // and ends the way the program ended. Only async-signal-safe calls from here on. The window
    // side is the test's alone, so that closing it closes the terminal.
    ::close(master_);
    resetSignals();
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    const pid_t program = ::fork();
    if (program == 0) {
      setpgid(0, 0);
      char go = 0;
      while (::read(goPipe[0], &go, 1) < 0 && errno == EINTR) {
      }
      dup2(input >= 0 ? input : slave, 0);
      dup2(output >= 0 ? output : slave, 1);
      dup2(slave, 2);
      if (slave > 2) ::close(slave);
      launch.exec();
    }
    setpgid(program, program);
    tcsetpgrp(slave, program);
    if (::write(goPipe[1], "g", 1) != 1 ||
        ::write(pidPipe[1], &program, sizeof program) != sizeof program) {
      _exit(126);
    }
    ::close(slave);
    int status = 0;
    while (waitpid(program, &status, 0) < 0) {
      if (errno != EINTR) _exit(126);
    }
    if (WIFSIGNALED(status)) {
      ::signal(WTERMSIG(status), SIG_DFL);
      ::kill(getpid(), WTERMSIG(status));
      _exit(128 + WTERMSIG(status));
    }
    _exit(WEXITSTATUS(status));
  }

  ::close(slave);
  if (input >= 0) ::close(input);
  inputPipe_ = inputPipe[1];
  if (output >= 0) ::close(output);
  ::close(goPipe[0]);
  ::close(goPipe[1]);
  ::close(pidPipe[1]);
  pollfd waitForPid{pidPipe[0], POLLIN, 0};
  if (poll(&waitForPid, 1, static_cast<int>(kWaitLimit.count())) != 1 ||
      ::read(pidPipe[0], &programPid_, sizeof programPid_) != sizeof programPid_) {
    ::close(pidPipe[0]);
    ::kill(shellPid_, SIGKILL);
    waitpid(shellPid_, nullptr, 0);
    throw std::runtime_error("the stand-in shell did not start the program");
  }
  ::close(pidPipe[0]);

  reader_ = std::thread([this] { readLoop(); });
}

PtySession::~PtySession() {
  if (!status_) {
    ::kill(-programPid_, SIGKILL);
    ::kill(programPid_, SIGKILL);
    ::kill(shellPid_, SIGKILL);
    waitpid(shellPid_, nullptr, 0);
  }
  // And the jobs that a shell in the session left running in the background.
  for (const pid_t pid : sessionMembers()) ::kill(pid, SIGKILL);
  closeTerminal();
  if (inputPipe_ >= 0) ::close(inputPipe_);
}

void PtySession::closeTerminal() {
  stopReading_ = true;
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void PtySession::readLoop() {
  std::vector<char> buffer(1 << 16);
  while (!stopReading_) {
    int timeout = 20;
    std::vector<std::string> due;
    {
      std::lock_guard lock(mutex_);
      const auto now = Clock::now();
      for (; !lateAnswers_.empty() && lateAnswers_.front().first <= now; lateAnswers_.pop_front())
        due.push_back(std::move(lateAnswers_.front().second));
      if (!lateAnswers_.empty()) {
        const auto until = std::chrono::ceil<Milliseconds>(lateAnswers_.front().first - now);
        timeout = std::min(timeout, static_cast<int>(until.count()));
      }
    }
    for (const std::string& bytes : due) writeAll(master_, bytes.data(), bytes.size());
    pollfd ready{master_, POLLIN, 0};
    const int r = poll(&ready, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) continue;
    const ssize_t n = ::read(master_, buffer.data(), buffer.size());
    if (n > 0) {
      {
        std::lock_guard lock(mutex_);
        output_.append(buffer.data(), static_cast<std::size_t>(n));
        emulator_.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        ++generation_;
      }
      changed_.notify_all();
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;  // EIO: every descriptor of the terminal's program side is closed
  }
  {
    std::lock_guard lock(mutex_);
    endOfOutput_ = true;
  }
  changed_.notify_all();
}

// Called by the emulator as it is fed, with the session locked.
void PtySession::answer(std::string_view bytes) const {
  if (options_.answerDelay.count() > 0) {
    lateAnswers_.emplace_back(Clock::now() + options_.answerDelay, std::string(bytes));
    return;
  }
  writeAll(master_, bytes.data(), bytes.size());
}

TerminalScreen PtySession::screenLocked() const {
  const terminal::EmulatedTerminal& emulator = emulator_;
  TerminalScreen screen(emulator.rows(), emulator.columns());
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      screen.cell(row, column) = emulator.at(row - 1, column - 1);
    }
  }
  screen.cursor = Position{emulator.cursorRow() + 1, emulator.cursorColumn() + 1};
  screen.cursorVisible = emulator.cursorVisible();
  screen.autoWrap = emulator.autoWrap();
  return screen;
}

TerminalScreen PtySession::screen() const {
  std::lock_guard lock(mutex_);
  return screenLocked();
}

bool PtySession::waitFor(const std::function<bool(const TerminalScreen&)>& predicate,
                         Milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (predicate(screenLocked())) return true;
    if (Clock::now() >= deadline) return false;
    // Also looks now and then: a predicate may watch something besides the screen.
    changed_.wait_until(lock, std::min(deadline, Clock::now() + Milliseconds(20)));
  }
}

bool PtySession::waitForText(std::string_view text, Milliseconds timeout) const {
  return waitFor([text](const TerminalScreen& s) { return s.contains(text); }, timeout);
}

bool PtySession::waitForQuiet(Milliseconds quiet, Milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    const std::uint64_t seen = generation_;
    const auto until = Clock::now() + quiet;
    if (until > deadline) return false;
    if (!changed_.wait_until(lock, until, [&] { return generation_ != seen; })) return true;
  }
}

std::string PtySession::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

std::vector<std::string> PtySession::keyboardModeSequences() const {
  std::lock_guard lock(mutex_);
  return emulator_.keyboardModeSequences();
}

void PtySession::send(std::string_view bytes) const {
  writeAll(master_, bytes.data(), bytes.size());
}

void PtySession::sendInput(std::string_view bytes) const {
  writeIgnoringPipeSignal(inputPipe_, bytes);
}

void PtySession::closeInput() {
  if (inputPipe_ >= 0) ::close(inputPipe_);
  inputPipe_ = -1;
}

void PtySession::writeToTerminal(std::string_view bytes) const {
  const int slave = ::open(ptsname(master_), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return;
  writeAll(slave, bytes.data(), bytes.size());
  ::close(slave);
}

void PtySession::signal(int signal) const { ::kill(programPid_, signal); }

void PtySession::resize(int rows, int columns) {
  {
    std::lock_guard lock(mutex_);
    emulator_.resize(rows, columns);
  }
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

std::optional<ExitStatus> PtySession::waitExit(Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_) {
    int status = 0;
    const pid_t r = waitpid(shellPid_, &status, WNOHANG);
    if (r == shellPid_) {
      status_ = ExitStatus::ofWaitStatus(status);
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(Milliseconds(2));
  }
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, std::max(deadline, Clock::now() + Milliseconds(500)),
                      [this] { return endOfOutput_; });
  return status_;
}

bool PtySession::stillRunsAfter(Milliseconds time) { return !waitExit(time).has_value(); }

namespace {

// The fields of /proc/PID/stat after the command name, from the state (field 3) on.
std::vector<std::string> statFields(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(file, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

std::vector<pid_t> PtySession::sessionMembers() const {
  std::vector<pid_t> members;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pidText = entry.path().filename().string();
    if (pidText.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::atoi(pidText.c_str());
    const auto fields = statFields(pid);
    if (fields.size() > 3 && std::atoi(fields[3].c_str()) == shellPid_) members.push_back(pid);
  }
  return members;
}

pid_t PtySession::findInSession(const std::string& name) const {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pidText = entry.path().filename().string();
    if (pidText.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::atoi(pidText.c_str());
    std::string comm;
    std::ifstream(entry.path() / "comm") >> comm;
    const auto fields = statFields(pid);
    // The session is field 6 of stat, the fourth after the state.
    if (comm == name.substr(0, 15) && fields.size() > 3 &&
        std::atoi(fields[3].c_str()) == shellPid_)
      return pid;
  }
  return -1;
}

char PtySession::processState() const {
  const auto fields = statFields(programPid_);
  return fields.empty() ? '\0' : fields[0][0];
}

Milliseconds PtySession::cpuTime() const {
  const auto fields = statFields(programPid_);
  if (fields.size() < 13) return Milliseconds(0);
  const long ticks = std::atol(fields[11].c_str()) + std::atol(fields[12].c_str());
  return Milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

termios PtySession::modes() const {
  termios now;
  std::memset(&now, 0, sizeof now);
  tcgetattr(master_, &now);
  return now;
}

::testing::AssertionResult sameModes(const termios& found, const termios& now) {
  if (std::memcmp(&found, &now, sizeof found) == 0) return ::testing::AssertionSuccess();
  auto result = ::testing::AssertionFailure();
  result << "the terminal modes differ from those found:";
  const auto flag = [&](const char* name, tcflag_t a, tcflag_t b) {
    if (a != b) result << " " << name << " " << std::hex << a << " -> " << b << std::dec;
  };
  flag("c_iflag", found.c_iflag, now.c_iflag);
  flag("c_oflag", found.c_oflag, now.c_oflag);
  flag("c_cflag", found.c_cflag, now.c_cflag);
  flag("c_lflag", found.c_lflag, now.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (found.c_cc[i] != now.c_cc[i]) {
      result << " c_cc[" << i << "] " << int{found.c_cc[i]} << " -> " << int{now.c_cc[i]};
    }
  }
  if (cfgetispeed(&found) != cfgetispeed(&now) || cfgetospeed(&found) != cfgetospeed(&now)) {
    result << " speed";
  }
  return result;
}

}  // namespace e2e
