#include "e2e/pty_session.h"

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
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Takes its reason from errno, so it has to be called before anything else can overwrite that.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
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

// The ANSI index 0-15 of a colour of the emulator, matching RGB colours against its palette.
int ansiIndex(VTermState* state, VTermColor color, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
    return kDefaultColor;
  }
  if (VTERM_COLOR_IS_INDEXED(&color)) {
    return color.indexed.idx < 16 ? color.indexed.idx : kOtherColor;
  }
  for (int i = 0; i < 16; ++i) {
    VTermColor entry;
    vterm_state_get_palette_color(state, i, &entry);
    if (entry.rgb.red == color.rgb.red && entry.rgb.green == color.rgb.green &&
        entry.rgb.blue == color.rgb.blue) {
      return i;
    }
  }
  return kOtherColor;
}

}  // namespace

std::vector<std::string> programEnvironment(const EnvironmentChanges& changes) {
  std::map<std::string, std::string> variables{
      {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"},       {"LC_ALL", "C.UTF-8"},
      {"TZ", kTimeZone},          {"PATH", "/usr/bin:/bin"}, {"HOME", "/tmp"},
  };
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) variables[name] = value;
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

namespace {

int openOrFail(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) fail("open " + path);
  return fd;
}

}  // namespace

// Writing to a pipe without a reader raises SIGPIPE in the writing thread. It is blocked here, so
// the write reports EPIPE and the signal stays pending until it is taken below. Bytes not written
// within kWaitLimit are dropped without notice.
void writeIgnoringPipeSignal(int fd, std::string_view bytes) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const auto deadline = Clock::now() + kWaitLimit;
  while (!bytes.empty() && Clock::now() < deadline) {
    pollfd ready{fd, POLLOUT, 0};
    // Waits in slices of 20 ms, so that the deadline is looked at even when the pipe stays full.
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
  // A pending SIGPIPE must be consumed before the old mask returns; otherwise it would be
  // delivered at that moment and, by default, end the test.
  while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void resetSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
  }
}

// ---- TerminalScreen ------------------------------------------------------------------------

TerminalScreen::TerminalScreen(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

const TerminalCell& TerminalScreen::cell(int row, int column) const {
  // Rows and columns count from 1 while the cells lie row after row from 0: on an 80-column screen
  // row 2, column 1 is index 80.
  return cells_.at(static_cast<std::size_t>((row - 1) * columns_ + (column - 1)));
}

TerminalCell& TerminalScreen::cell(int row, int column) {
  return cells_.at(static_cast<std::size_t>((row - 1) * columns_ + (column - 1)));
}

std::string TerminalScreen::rowText(int row, Trailing trailing) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += cell(row, column).text;
  if (trailing == Trailing::Trim) {
    const auto end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
  }
  return text;
}

std::string TerminalScreen::rowTextFrom(int row, int column) const {
  std::string text;
  for (int c = column; c <= columns_; ++c) text += cell(row, c).text;
  const auto end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

bool TerminalScreen::contains(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    // Rows are searched one at a time with their trailing blanks, so a text that wraps onto the
    // next row is not found, while one ending in blanks can be.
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

std::ostream& operator<<(std::ostream& out, const ExitStatus& s) {
  if (s.signalled)
    return out << "killed by signal " << s.value << " (" << strsignal(s.value) << ")";
  return out << "exit status " << s.value;
}

// ---- PtySession ----------------------------------------------------------------------------

PtySession::PtySession(SessionOptions options) : options_(std::move(options)) {
  const std::vector<std::string> environment = programEnvironment(options_.environment);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(options_.program.c_str())};
  for (const std::string& argument : options_.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(options_.rows);
  size.ws_col = static_cast<unsigned short>(options_.columns);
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
    // and ends the way the program ended. Only async-signal-safe calls from here on.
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
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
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

  vterm_ = vterm_new(options_.rows, options_.columns);
  vterm_set_utf8(vterm_, 1);
  vtermScreen_ = vterm_obtain_screen(vterm_);
  static const VTermScreenCallbacks screenCallbacks = [] {
    VTermScreenCallbacks callbacks{};
    callbacks.settermprop = &PtySession::setTermProp;
    return callbacks;
  }();
  static const VTermParserCallbacks fallbacks = [] {
    VTermParserCallbacks callbacks{};
    callbacks.csi = &PtySession::fallbackCsi;
    return callbacks;
  }();
  vterm_screen_set_callbacks(vtermScreen_, &screenCallbacks, this);
  vterm_screen_set_unrecognised_fallbacks(vtermScreen_, &fallbacks, this);
  vterm_output_set_callback(vterm_, &PtySession::answer, this);
  vterm_screen_reset(vtermScreen_, 1);
  reader_ = std::thread([this] { readLoop(); });
}

PtySession::~PtySession() {
  if (!status_) {
    ::kill(-programPid_, SIGKILL);
    ::kill(programPid_, SIGKILL);
    ::kill(shellPid_, SIGKILL);
    waitpid(shellPid_, nullptr, 0);
  }
  stopReading_ = true;
  reader_.join();
  ::close(master_);
  if (inputPipe_ >= 0) ::close(inputPipe_);
  vterm_free(vterm_);
}

void PtySession::readLoop() {
  std::vector<char> buffer(1 << 16);
  while (!stopReading_) {
    pollfd ready{master_, POLLIN, 0};
    const int r = poll(&ready, 1, 20);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) continue;
    const ssize_t n = ::read(master_, buffer.data(), buffer.size());
    if (n > 0) {
      {
        std::lock_guard lock(mutex_);
        feed(buffer.data(), static_cast<std::size_t>(n));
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

void PtySession::feed(const char* bytes, std::size_t length) {
  output_.append(bytes, length);
  scanControls(bytes, length);
  vterm_input_write(vterm_, bytes, length);
  ++generation_;
}

// Follows the control sequences in the raw output for what the emulator does not report: the
// DEC private modes (auto-wrap among them) and the keyboard-protocol requests.
void PtySession::scanControls(const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1B) {
      scanState_ = 1;
      continue;
    }
    if (scanState_ == 1) {
      scanState_ = c == '[' ? 2 : 0;
      scanSequence_.clear();
      continue;
    }
    if (scanState_ != 2 || c < 0x20) continue;
    scanSequence_ += static_cast<char>(c);
    if (c < 0x40 || c > 0x7E) {
      if (scanSequence_.size() > 64) scanState_ = 0;
      continue;
    }
    scanState_ = 0;
    const char leader = scanSequence_.front();
    const char command = scanSequence_.back();
    if (command == 'u' && std::strchr("<=>?", leader) != nullptr) {
      keyboardSequences_.push_back(scanSequence_);
    }
    if (leader == '?' && (command == 'h' || command == 'l')) {
      std::istringstream parameters(scanSequence_.substr(1, scanSequence_.size() - 2));
      std::string parameter;
      while (std::getline(parameters, parameter, ';')) {
        if (!parameter.empty()) privateModes_[std::atoi(parameter.c_str())] = command == 'h';
      }
    }
  }
}

void PtySession::answer(const char* bytes, std::size_t length, void* session) {
  writeAll(static_cast<PtySession*>(session)->master_, bytes, length);
}

int PtySession::fallbackCsi(const char* leader, const long[], int, const char*, char command,
                            void* session) {
  auto* self = static_cast<PtySession*>(session);
  if (self->options_.kittyKeyboard && command == 'u' && leader != nullptr &&
      std::strcmp(leader, "?") == 0) {
    static constexpr char kFlags[] = "\x1b[?0u";
    writeAll(self->master_, kFlags, sizeof kFlags - 1);
    return 1;
  }
  return 0;
}

int PtySession::setTermProp(VTermProp property, VTermValue* value, void* session) {
  if (property == VTERM_PROP_CURSORVISIBLE) {
    static_cast<PtySession*>(session)->cursorVisible_ = value->boolean != 0;
  }
  return 1;
}

TerminalScreen PtySession::screenLocked() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(vterm_, &rows, &columns);
  VTermState* state = vterm_obtain_state(vterm_);
  TerminalScreen screen(rows, columns);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      VTermScreenCell source;
      vterm_screen_get_cell(vtermScreen_, VTermPos{row, column}, &source);
      TerminalCell& cell = screen.cell(row + 1, column + 1);
      if (source.chars[0] == static_cast<std::uint32_t>(-1)) {
        cell.text.clear();  // the right half of a wide character
      } else if (source.chars[0] != 0) {
        cell.text.clear();
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && source.chars[i] != 0; ++i) {
          appendUtf8(cell.text, source.chars[i]);
        }
      }
      cell.foreground = ansiIndex(state, source.fg, true);
      cell.background = ansiIndex(state, source.bg, false);
      cell.bold = source.attrs.bold != 0;
      cell.blink = source.attrs.blink != 0;
    }
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(state, &cursor);
  screen.cursor = Position{cursor.row + 1, cursor.col + 1};
  screen.cursorVisible = cursorVisible_;
  const auto wrap = privateModes_.find(7);
  screen.autoWrap = wrap == privateModes_.end() || wrap->second;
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
    // Tested before the deadline, so even a timeout of 0 looks once. The predicate runs with
    // mutex_ held and should use the screen it is given, not call screen() or output(), which lock
    // it again.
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
    // Each new piece of output starts the quiet span afresh. With 100 ms of quiet asked for and a
    // timeout of 1000 ms, output at 950 ms fails at once, as the span could not end in time.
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
  return keyboardSequences_;
}

void PtySession::send(std::string_view bytes) const {
  writeAll(master_, bytes.data(), bytes.size());
}

void PtySession::sendInput(std::string_view bytes) const {
  writeIgnoringPipeSignal(inputPipe_, bytes);
}

void PtySession::closeInput() {
  if (inputPipe_ >= 0) ::close(inputPipe_);
  // Marks the pipe as closed, so the destructor does not close a descriptor number that may have
  // been reused.
  inputPipe_ = -1;
}

void PtySession::writeToTerminal(std::string_view bytes) const {
  // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal. The bytes come
  // in as output, as if another process had written to the screen, and reach the emulator through
  // the reader.
  const int slave = ::open(ptsname(master_), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return;
  writeAll(slave, bytes.data(), bytes.size());
  ::close(slave);
}

void PtySession::signal(int signal) const { ::kill(programPid_, signal); }

void PtySession::resize(int rows, int columns) {
  {
    std::lock_guard lock(mutex_);
    vterm_set_size(vterm_, rows, columns);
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
      status_ = WIFSIGNALED(status) ? ExitStatus::killedBy(WTERMSIG(status))
                                    : ExitStatus::exited(WEXITSTATUS(status));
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
  // The command name may itself contain blanks and parentheses, so the fields are counted from the
  // last ")". A process that has gone gives an empty line and thus no fields.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

char PtySession::processState() const {
  const auto fields = statFields(programPid_);
  return fields.empty() ? '\0' : fields[0][0];
}

Milliseconds PtySession::cpuTime() const {
  const auto fields = statFields(programPid_);
  if (fields.size() < 13) return Milliseconds(0);
  // User and system time are fields 14 and 15 of stat; counted from field 3 they are at 11 and 12.
  // At 100 ticks a second, 25 ticks make 250 ms.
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
    // The flags are bit sets and read best in hexadecimal; std::dec is restored for the numbers
    // that follow in the same message.
    if (a != b) result << " " << name << " " << std::hex << a << " -> " << b << std::dec;
  };
  flag("c_iflag", found.c_iflag, now.c_iflag);
  flag("c_oflag", found.c_oflag, now.c_oflag);
  flag("c_cflag", found.c_cflag, now.c_cflag);
  flag("c_lflag", found.c_lflag, now.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (found.c_cc[i] != now.c_cc[i]) {
      // Converted to int, since the stream would print these as characters, many of them control
      // characters.
      result << " c_cc[" << i << "] " << int{found.c_cc[i]} << " -> " << int{now.c_cc[i]};
    }
  }
  if (cfgetispeed(&found) != cfgetispeed(&now) || cfgetospeed(&found) != cfgetospeed(&now)) {
    result << " speed";
  }
  return result;
}

}  // namespace e2e
