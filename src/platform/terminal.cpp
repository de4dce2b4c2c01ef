#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/output_file.h"
#include "platform/thread.h"

#include <term.h>
// terminfo's capability macros would replace these ordinary words below.
#undef columns
#undef lines

namespace platform {
namespace {

using namespace std::chrono_literals;

// The shortest time between two frames while the screen keeps changing: 4 a second, as fast as
// a person can read a panel that jumps to a new place.
constexpr std::chrono::milliseconds kFrameInterval = 250ms;

// The questions of the start: the keyboard flags, the modes of line wrapping (7) and of the
// cursor (25), then the device attributes, which every terminal answers, last.
constexpr std::string_view kStartQuery = "\x1b[?u\x1b[?7$p\x1b[?25$p\x1b[c";

// How long a signal's give-back waits for room on the terminal, for each of its writes.
constexpr int kGiveBackBoundMs = 10;
constexpr std::string_view kKittyPush = "\x1b[>1u";        // disambiguate escape codes
constexpr std::string_view kKittyPop = "\x1b[<u";

// What a crash handler needs to give the terminal back. It is kept outside the Terminal because
// a signal handler has no other way to reach it; open() fills it, restore() disarms it.
struct CrashRestore {
  std::atomic<bool> armed{false};
  std::atomic<bool> givenBack{false};  // by a signal: no frame may follow the reset bytes
  std::atomic<bool> kittyActive{false};
  int inputFd = -1;  // -1 when the input terminal's modes need no restoring
  termios modes{};
  int displayFd = -1;
  std::array<char, 128> reset{};  // auto-wrap on, colours reset, cursor shown
  std::size_t resetLength = 0;
};
CrashRestore crashRestore;

// The bytes that a crash writes to give the terminal back; the caller keeps the handler disarmed.
void setCrashReset(const std::string& reset) {
  crashRestore.resetLength = std::min(reset.size(), crashRestore.reset.size());
  std::copy_n(reset.begin(), crashRestore.resetLength, crashRestore.reset.begin());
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

// A program started in a process group of its own (`timeout` does this) finds the terminal's
// foreground group empty: nobody else is using the terminal, so it becomes the foreground, or its
// first change of the terminal's modes would stop it (SIGTTOU) for good. A program sent to the
// background while another job is in the foreground is left to be stopped, as usual.
void claimOrphanedForeground(int fd) {
  const pid_t foreground = tcgetpgrp(fd);
  if (foreground <= 0 || foreground == getpgrp()) return;
  if (kill(-foreground, 0) == 0 || errno != ESRCH) return;
  sigset_t ttou, saved;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &saved);
  tcsetpgrp(fd, getpgrp());
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace

ConsoleStreams probeConsoleStreams() {
  return ConsoleStreams{isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1};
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
  if (setup.inputFd >= 0) claimOrphanedForeground(setup.inputFd);
  else if (setup.displayFd >= 0) claimOrphanedForeground(setup.displayFd);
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

  crashRestore.armed.store(false);
  crashRestore.givenBack.store(false);
  crashRestore.kittyActive.store(false);
  crashRestore.inputFd = -1;  // until the keyboard changes the modes
  if (t.foundModes_) crashRestore.modes = *t.foundModes_;
  crashRestore.displayFd = t.renderer_ ? t.displayFd_ : -1;
  crashRestore.resetLength = 0;
  if (t.renderer_) setCrashReset(t.renderer_->giveBackCodes());
  crashRestore.armed.store(true);

  t.startGeneration_ = display.generation();
  if (t.renderer_) {
    t.renderThread_ = startThread("render", &Terminal::renderLoop, &t);
  }
  return terminal;
}

Terminal::~Terminal() {
  restore();
  keyThread_.reset();
  if (ownsInputFd_) close(inputFd_);
  if (ownsDisplayFd_) close(displayFd_);
}

void Terminal::startKeyboard(KeyboardBuffer& buffer, KeyHook hook, void* context) {
  std::lock_guard lock(frameMutex_);
  if (keyThread_ || !foundModes_ || restored_) return;
  if (const pid_t foreground = tcgetpgrp(inputFd_); foreground > 0 && foreground != getpgrp()) {
    // In the background (a script's `timeout`, or `&`): changing the terminal's modes or reading
    // it would stop the program. It runs without keys; the screen is still drawn.
    buffer.close();
    return;
  }
  const termios raw = rawModes(*foundModes_);
  if (tcsetattr(inputFd_, TCSANOW, &raw) == 0) {
    rawModes_ = raw;
    crashRestore.inputFd = inputFd_;
  }
  const bool ask = renderer_ && !displayLost_ && !paused_ && sameTerminal(inputFd_, displayFd_);
  // Ctrl+Z stops the program as SIGTSTP from outside does: the signal thread gives the terminal
  // back first. As the terminal's own suspend key, it stops the whole process group, so that the
  // rest of a pipeline stops with the program and the shell sees the job stopped.
  keyThread_.emplace(inputFd_, buffer, hook, context, ask, [this] { kittyFound(); },
                     [] { kill(0, SIGTSTP); },
                     [this](int mode, int setting) { modeFound(mode, setting); });
  if (ask) writeToDisplay(std::string(kStartQuery));
}

void Terminal::flush() {
  std::lock_guard lock(frameMutex_);
  drawFrame(true);
}

void Terminal::repaint() {
  repaintRequested_.store(true);
  wakeRenderer();
}

void Terminal::suspend() {
  std::lock_guard lock(frameMutex_);
  if (paused_ || restored_) return;
  giveBack();
  paused_ = true;
}

void Terminal::resume() {
  std::lock_guard lock(frameMutex_);
  if (!paused_ || restored_) return;
  paused_ = false;
  if (rawModes_) tcsetattr(inputFd_, TCSADRAIN, &*rawModes_);
  if (kittyActive_) writeToDisplay(std::string(kKittyPush));
  // The renderer repaints at once, when the program is not in the middle of a panel.
  repaintRequested_.store(true);
  wakeRenderer();
}

void Terminal::restore() { std::call_once(restoreOnce_, [this] { closeDown(); }); }

void Terminal::closeDown() {
  if (keyThread_) keyThread_->stop();
  if (renderThread_.joinable()) {
    stopping_.store(true);
    wakeRenderer();
    renderThread_.join();
  }
  std::lock_guard lock(frameMutex_);
  if (!paused_) {
    // A terminal that the program never drew on (a start-up that failed) is left untouched.
    if (touched_ || publishedBy(display_.generation()) > 0) drawFrame(true);
    giveBack();
  }
  restored_ = true;
  crashRestore.armed.store(false);
}

void Terminal::restoreFromSignal() noexcept {
  if (!crashRestore.armed.exchange(false)) return;
  crashRestore.givenBack.store(true);
  // The modes first: they matter most, and setting them never waits for the terminal.
  if (crashRestore.inputFd >= 0) tcsetattr(crashRestore.inputFd, TCSANOW, &crashRestore.modes);
  const int fd = crashRestore.displayFd;
  if (fd < 0) return;
  // Then the reset bytes, without waiting for a terminal that nobody reads: the descriptor does
  // not block for these two writes, each bounded.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  writeAll(fd, std::string_view(crashRestore.reset.data(), crashRestore.resetLength), kGiveBackBoundMs);
  if (crashRestore.kittyActive.load()) writeAll(fd, kKittyPop, kGiveBackBoundMs);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags);
}

// Waits for a change of display memory and draws the screen as it stood between two of the
// program's updates. While the screen keeps changing, frames come at most one a frame interval
// apart; the first frame, a frozen screen and a repaint go out at once. Nothing is drawn until
// the program has changed display memory.
void Terminal::renderLoop() {
  std::uint32_t drawn = startGeneration_;
  auto nextFrame = std::chrono::steady_clock::now();
  for (;;) {
    display_.waitForChange(drawn);
    for (;;) {
      const std::uint32_t nudges = display_.nudges();
      if (stopping_.load() || repaintRequested_.load() || display_.frozen()) break;
      if (!display_.waitForNudge(nudges, nextFrame)) break;  // the frame's time has come
    }
    if (stopping_.load()) return;
    drawn = display_.generation();
    std::lock_guard lock(frameMutex_);
    // In the middle of an update nothing is drawn; its end is a change, and the frame follows.
    if ((touched_ || publishedBy(drawn) > 0) && drawFrame(display_.frozen()))
      nextFrame = std::chrono::steady_clock::now() + kFrameInterval;
  }
}

std::int32_t Terminal::publishedBy(std::uint32_t generation) const {
  return static_cast<std::int32_t>(generation - startGeneration_ - ownWakes_.load());
}

void Terminal::wakeRenderer() {
  ownWakes_.fetch_add(1);
  display_.wake();
  display_.nudge();
}

bool Terminal::drawFrame(bool asItStands) {
  if (!renderer_ || paused_ || displayLost_ || restored_) return true;
  if (asItStands) {
    display_.snapshot(snapshot_);
  } else if (display_.snapshotWhole(snapshot_)) {
    display_.cancelHandover();
  } else if (!display_.takeHandover(snapshot_)) {
    display_.requestHandover();  // the program's next end of an update copies it for us
    return false;
  }
  if (repaintRequested_.exchange(false)) renderer_->resize(windowSize());
  frame_.clear();
  renderer_->renderFrame(snapshot_, frame_);
  if (frame_.empty()) return true;
  touched_ = true;
  writeToDisplay(frame_);
  return true;
}

void Terminal::giveBack() {
  frame_.clear();
  if (renderer_ && touched_)
    renderer_->appendGiveBack(display_, display_.cursorRow(), display_.cursorColumn(), frame_,
                              foundScreenModes_);
  if (kittyActive_) frame_ += kKittyPop;
  if (!frame_.empty()) writeToDisplay(frame_);
  if (rawModes_) tcsetattr(inputFd_, TCSADRAIN, &*foundModes_);
}

// Writes all of `bytes` in one write where the terminal takes them; a terminal that is gone
// (hang-up, closed) is not written to again.
void Terminal::writeToDisplay(const std::string& bytes) {
  if (displayFd_ < 0 || displayLost_ || crashRestore.givenBack.load()) return;
  if (writeAll(displayFd_, bytes) != 0) displayLost_ = true;
}

void Terminal::kittyFound() {
  std::lock_guard lock(frameMutex_);
  if (kittyActive_ || restored_) return;
  kittyActive_ = true;
  crashRestore.kittyActive.store(true);
  if (!paused_) writeToDisplay(std::string(kKittyPush));
}

// The terminal told how it had a mode when asked; 0, a mode it does not know, leaves it on.
void Terminal::modeFound(int mode, int setting) {
  std::lock_guard lock(frameMutex_);
  if (restored_ || !renderer_ || (mode != 7 && mode != 25)) return;
  const bool off = setting == 2 || setting == 4;
  (mode == 7 ? foundScreenModes_.autoWrap : foundScreenModes_.cursorVisible) = !off;
  const bool armed = crashRestore.armed.exchange(false);
  setCrashReset(renderer_->giveBackCodes(foundScreenModes_));
  crashRestore.armed.store(armed);
}

TerminalSize Terminal::windowSize() const {
  winsize window{};
  if (displayFd_ >= 0 && ioctl(displayFd_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 &&
      window.ws_col > 0)
    return TerminalSize{window.ws_row, window.ws_col};
  return fallbackSize_;
}

}  // namespace platform
