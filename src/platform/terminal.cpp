#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/output_file.h"

#include <term.h>
// terminfo's capability macros would replace these ordinary words below.
#undef columns
#undef lines

namespace platform {
namespace {

// The questions of the start: the keyboard flags, the modes of line wrapping (7) and of the
// cursor (25), then the device attributes, which every terminal answers, last.
constexpr std::string_view kStartQuery = "\x1b[?u\x1b[?7$p\x1b[?25$p\x1b[c";

// How long a crash's give-back waits for room on the terminal, for its write.
constexpr int kGiveBackBoundMs = 10;
constexpr std::string_view kKittyPush = "\x1b[>1u";  // disambiguate escape codes
constexpr std::string_view kKittyPop = "\x1b[<u";

// What a crash does to give the terminal back at one moment: complete before the change that
// makes it needed, never changed while a crash may read it.
struct GiveBackRecord {
  int inputFd = -1;  // whose modes come back, -1 for none
  termios modes{};
  int displayFd = -1;     // where the bytes go, never blocking
  int displayFlags = -1;  // the file flags to put back on displayFd, -1 to leave them
  std::array<char, 160> bytes{};  // auto-wrap on, colours reset, cursor shown, kitty popped
  std::size_t length = 0;
};

// The crash give-back. It is kept outside the Terminal because a signal handler has no other way
// to reach it. Two records: the I/O thread fills the one not in use and then makes it current,
// so a crash always finds a whole one.
struct CrashGiveBack {
  std::array<GiveBackRecord, 2> records;
  std::atomic<int> current{-1};    // the record in use, -1 for none (nothing to give back)
  std::atomic<int> state{0};       // 0 armed, 1 a crash gives back, 2 given back or finished
  std::atomic<bool> changing{false};  // the I/O thread is writing or setting modes
};
CrashGiveBack crash;

enum CrashState : int { kArmed = 0, kGivingBack = 1, kDone = 2 };

void sleepOneMillisecond() {
  const timespec ms{0, 1000000};
  nanosleep(&ms, nullptr);
}

// Runs `change` (a write to the terminal or a change of its modes) unless a crash has given the
// terminal back; a crash that comes meanwhile waits for it to end. False when it did not run.
template <class F>
bool changeTerminal(F change) {
  crash.changing.store(true);
  if (crash.state.load() != kArmed) {
    crash.changing.store(false);
    return false;
  }
  change();
  crash.changing.store(false);
  return true;
}

// Whether the locale that the environment names uses UTF-8. The program's own locale is left
// as it was.
bool localeIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous = current != nullptr ? current : "C";
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

// `s` without terminfo's padding marks ($<5>, $<2*/>): delays that only tputs acts on, and
// which would otherwise reach the terminal as text.
std::string withoutPadding(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "$<") == 0) {
      const std::size_t end = s.find_first_not_of("0123456789.*/", i + 2);
      if (end != std::string_view::npos && s[end] == '>') {
        i = end;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The terminal's escape sequences from terminfo, or none for a terminal that cannot place the
// cursor. Also gives terminfo's lines and cols in `fallbackSize` where it has them.
std::optional<TerminalCodes> loadCodes(const TerminalSetup& setup, TerminalSize& fallbackSize) {
  if (setup.term.empty() || setup.term == "dumb") return std::nullopt;
  int error = 0;
  if (setupterm(setup.term.c_str(), setup.displayFd, &error) != 0) return std::nullopt;
  const auto text = [](const char* name, std::string_view otherwise = {}) {
    const char* s = tigetstr(name);
    return s == nullptr || s == reinterpret_cast<const char*>(-1) ? std::string(otherwise) : withoutPadding(s);
  };
  TerminalCodes codes;
  codes.cursorAddress = text("cup");
  codes.hideCursor = text("civis");
  codes.showCursor = text("cnorm");
  codes.resetAttributes = text("sgr0");
  codes.autoWrapOn = text("smam", "\x1b[?7h");
  codes.autoWrapOff = text("rmam", "\x1b[?7l");
  const int colours = tigetnum("colors");
  codes.colours = setup.noColour || colours < 8 ? ColourDepth::None
                  : colours < 16                ? ColourDepth::Eight
                                                : ColourDepth::Sixteen;
  codes.charset = setup.utf8 ? Charset::Utf8 : Charset::Ascii;
  if (const int rows = tigetnum("lines"); rows > 0) fallbackSize.rows = rows;
  if (const int columns = tigetnum("cols"); columns > 0) fallbackSize.columns = columns;
  del_curterm(cur_term);
  if (codes.cursorAddress.empty()) return std::nullopt;
  return codes;
}

// Raw mode: every key arrives as its bytes, at once, and nothing is echoed.
termios rawModes(termios modes) {
  // Input: no signal on break, no CR/NL translation (Enter stays 13), no parity check and no
  // stripping of the eighth bit, no XON/XOFF flow control (Ctrl+S and Ctrl+Q are keys).
  modes.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON |
                                          IXOFF | PARMRK);
  // Local: no echo, no line editing, no signals from Ctrl+C, Ctrl+\ or Ctrl+Z, no Ctrl+V.
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Output processing (OPOST) stays as found. A read returns as soon as one byte is there.
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// Whether two descriptors lead to the same terminal device.
bool sameTerminal(int a, int b) {
  struct stat sa {}, sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
         sa.st_rdev == sb.st_rdev;
}

}  // namespace

TerminalStreams probeTerminalStreams() {
  return TerminalStreams{isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1};
}

Terminal::Terminal(DisplayMemory& display) : display_(display) {}

std::unique_ptr<Terminal> Terminal::open(DisplayMemory& display) {
  TerminalSetup setup;
  if (isatty(STDOUT_FILENO) == 1) {
    setup.displayFd = STDOUT_FILENO;
  } else if (const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); tty >= 0) {
    setup.displayFd = tty;
    setup.ownsDisplayFd = true;
  }
  if (isatty(STDIN_FILENO) == 1) {
    setup.inputFd = STDIN_FILENO;
  } else if (setup.displayFd >= 0 && tcgetsid(setup.displayFd) == getsid(0)) {
    // Standard input is redirected, but the controlling terminal drawn on stays the keyboard: of
    // the control keys, and of the keys that the program ignores, which must not show on its
    // screen. Opened by its own name, so that it is seen to be the terminal drawn on.
    const char* name = setup.ownsDisplayFd ? "/dev/tty" : ttyname(setup.displayFd);
    if (const int tty = name ? ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC) : -1; tty >= 0) {
      setup.inputFd = tty;
      setup.ownsInputFd = true;
    }
  }
  if (const char* term = std::getenv("TERM")) setup.term = term;
  const char* noColour = std::getenv("NO_COLOR");
  setup.noColour = noColour != nullptr && *noColour != '\0';
  setup.utf8 = localeIsUtf8();
  return open(display, setup);
}

std::unique_ptr<Terminal> Terminal::open(DisplayMemory& display, const TerminalSetup& setup) {
  std::unique_ptr<Terminal> terminal(new Terminal(display));
  Terminal& t = *terminal;
  if (termios modes{}; setup.inputFd >= 0 && tcgetattr(setup.inputFd, &modes) == 0) {
    t.inputFd_ = setup.inputFd;
    t.ownsInputFd_ = setup.ownsInputFd;
    t.foundModes_ = modes;
  } else if (setup.ownsInputFd) {
    close(setup.inputFd);
  }
  if (setup.displayFd >= 0) {
    if (std::optional<TerminalCodes> codes = loadCodes(setup, t.fallbackSize_)) {
      t.displayFd_ = setup.displayFd;
      t.ownsDisplayFd_ = setup.ownsDisplayFd;
      t.renderer_.emplace(std::move(*codes), t.windowSize());
    } else if (setup.ownsDisplayFd) {
      close(setup.displayFd);
    }
  }
  const TerminalSize size = t.renderer_ ? t.renderer_->size() : TerminalSize{};
  display.setGeometry(size.columns == 40 ? 40 : 80, size.rows == 43 || size.rows == 50 ? size.rows : 25);

  // Frames go out through a description of the terminal's own, which does not block, so that
  // the flags of the one shared with the shell stay as they are. Where the terminal cannot be
  // opened again, the shared one does not block while the program has the terminal.
  if (t.renderer_) {
    const std::string path = "/proc/self/fd/" + std::to_string(t.displayFd_);
    const int again = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (again >= 0 && sameTerminal(again, t.displayFd_)) {
      t.writeFd_ = again;
    } else {
      if (again >= 0) close(again);
      t.writeFd_ = t.displayFd_;
      t.sharedFlags_ = fcntl(t.displayFd_, F_GETFL);
    }
  }
  crash.state.store(kArmed);
  crash.current.store(-1);
  t.recordGiveBack();
  if (t.sharedFlags_ >= 0) fcntl(t.displayFd_, F_SETFL, t.sharedFlags_ | O_NONBLOCK);
  return terminal;
}

Terminal::~Terminal() {
  restoreModes();  // after a start-up that failed half way; nothing to do after a close-down
  finish();
  if (writeFd_ >= 0 && writeFd_ != displayFd_) close(writeFd_);
  if (ownsInputFd_) close(inputFd_);
  if (ownsDisplayFd_) close(displayFd_);
}

void Terminal::recordGiveBack() {
  if (crash.state.load() != kArmed) return;
  const int next = crash.current.load() == 0 ? 1 : 0;
  GiveBackRecord& r = crash.records[next];
  r.inputFd = foundModes_ ? inputFd_ : -1;
  if (foundModes_) r.modes = *foundModes_;
  r.displayFd = renderer_ ? writeFd_ : -1;
  r.displayFlags = renderer_ && !givenBack_ ? sharedFlags_ : -1;
  std::string bytes;
  if (renderer_ && touched_) bytes = renderer_->giveBackCodes(foundScreenModes_);
  if (kittyPushed_) bytes += kKittyPop;
  r.length = std::min(bytes.size(), r.bytes.size());
  std::copy_n(bytes.begin(), r.length, r.bytes.begin());
  crash.current.store(next);
}

void Terminal::restoreFromSignal() noexcept {
  int armed = kArmed;
  if (!crash.state.compare_exchange_strong(armed, kGivingBack)) {
    // Another signal is giving it back: wait until it is done (it ends the process then).
    for (int waited = 0; waited < 200 && crash.state.load() == kGivingBack; ++waited) sleepOneMillisecond();
    return;
  }
  // A write or a change of modes under way ends first, so that nothing follows the give-back.
  for (int waited = 0; waited < 20 && crash.changing.load(); ++waited) sleepOneMillisecond();
  if (const int r = crash.current.load(); r >= 0) {
    const GiveBackRecord& g = crash.records[r];
    // The modes first: they matter most, and setting them never waits for the terminal.
    if (g.inputFd >= 0) tcsetattr(g.inputFd, TCSANOW, &g.modes);
    if (g.displayFd >= 0 && g.length > 0)
      writeAll(g.displayFd, std::string_view(g.bytes.data(), g.length), kGiveBackBoundMs);
    if (g.displayFd >= 0 && g.displayFlags >= 0) fcntl(g.displayFd, F_SETFL, g.displayFlags);
  }
  crash.state.store(kDone);
}

void Terminal::finish() {
  int armed = kArmed;
  crash.state.compare_exchange_strong(armed, kDone);
}

bool Terminal::inForeground() {
  const int fd = inputFd_ >= 0 ? inputFd_ : displayFd_;
  if (fd < 0) return true;
  const pid_t foreground = tcgetpgrp(fd);
  if (foreground <= 0 || foreground == getpgrp()) return true;  // no job control on it
  // Nobody is left in the foreground group: the terminal is free, and the program takes it.
  if (kill(-foreground, 0) == 0 || errno != ESRCH) return false;
  sigset_t ttou, saved;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &saved);
  tcsetpgrp(fd, getpgrp());
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return tcgetpgrp(fd) == getpgrp();
}

bool Terminal::setRawModes() {
  if (!foundModes_) return false;
  const termios raw = rawModes(*foundModes_);
  int result = -1;
  changeTerminal([&] { result = tcsetattr(inputFd_, TCSANOW, &raw); });
  raw_ = result == 0;
  return raw_;
}

void Terminal::restoreModes() {
  if (raw_) changeTerminal([&] { tcsetattr(inputFd_, TCSANOW, &*foundModes_); });
  raw_ = false;
  if (sharedFlags_ >= 0) changeTerminal([&] { fcntl(displayFd_, F_SETFL, sharedFlags_); });
}

bool Terminal::answersQuestions() const {
  return renderer_ && !lost_ && foundModes_ && sameTerminal(inputFd_, displayFd_);
}

void Terminal::append(std::string_view bytes) {
  if (lost_ || bytes.empty()) return;
  if (sent_ == out_.size()) {
    out_.clear();
    sent_ = 0;
  }
  out_.append(bytes);
}

void Terminal::ask() { append(kStartQuery); }

void Terminal::kittyFound() {
  if (kittySpoken_) return;
  kittySpoken_ = true;
  if (givenBack_) return;  // pushed when the terminal is taken again
  kittyPushed_ = true;
  recordGiveBack();
  append(kKittyPush);
}

void Terminal::modeFound(int mode, int setting) {
  if (!renderer_ || (mode != 7 && mode != 25)) return;
  const bool off = setting == 2 || setting == 4;
  (mode == 7 ? foundScreenModes_.autoWrap : foundScreenModes_.cursorVisible) = !off;
  recordGiveBack();
}

void Terminal::drawFrame(const DisplaySnapshot& snapshot) {
  if (!renderer_ || lost_ || givenBack_) return;
  frame_.clear();
  renderer_->renderFrame(snapshot, frame_);
  if (frame_.empty()) return;
  if (!touched_) {
    touched_ = true;
    recordGiveBack();
  }
  append(frame_);
}

void Terminal::repaint() {
  if (renderer_) renderer_->resize(windowSize());
}

void Terminal::giveBackScreen() {
  if (givenBack_) return;
  frame_.clear();
  if (renderer_ && touched_)
    renderer_->appendGiveBack(display_, display_.cursorRow(), display_.cursorColumn(), frame_,
                              foundScreenModes_);
  if (kittyPushed_) frame_ += kKittyPop;
  append(frame_);
  givenBack_ = true;
  touched_ = false;
  kittyPushed_ = false;
  // The record changes once the bytes have gone out: until then a crash sends them again.
  recordPending_ = true;
  if (!outputWaiting()) write();
}

void Terminal::retake(bool keyboard) {
  if (!givenBack_) return;
  givenBack_ = false;
  if (sharedFlags_ >= 0) changeTerminal([&] { fcntl(displayFd_, F_SETFL, sharedFlags_ | O_NONBLOCK); });
  if (keyboard) setRawModes();
  if (kittySpoken_) {
    kittyPushed_ = true;
    recordGiveBack();
    append(kKittyPush);
  }
  repaint();
}

Written Terminal::write() {
  while (!lost_ && sent_ < out_.size()) {
    ssize_t n = 0;
    if (!changeTerminal([&] { n = ::write(writeFd_, out_.data() + sent_, out_.size() - sent_); })) {
      dropOutput();  // a crash has given the terminal back: nothing may follow
      return Written::Done;
    }
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Written::Waiting;
    lost_ = true;
  }
  dropOutput();
  if (lost_) return Written::Lost;
  if (recordPending_) {
    recordPending_ = false;
    recordGiveBack();
  }
  return Written::Done;
}

void Terminal::dropOutput() {
  out_.clear();
  sent_ = 0;
}

TerminalSize Terminal::windowSize() const {
  winsize window{};
  if (displayFd_ >= 0 && ioctl(displayFd_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 &&
      window.ws_col > 0)
    return TerminalSize{window.ws_row, window.ws_col};
  return fallbackSize_;
}

}  // namespace platform
