#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/crash_give_back.h"
#include "platform/terminfo_codes.h"

namespace platform {
namespace {

// `fd`'s terminal opened again by its name in /proc for `access`, as a description of the
// program's own that does not block; -1 where it cannot be.
int reopenNotBlocking(int fd, int access) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int again = ::open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (again >= 0 && sameTerminal(again, fd)) return again;
  if (again >= 0) close(again);
  return -1;
}

}  // namespace

Terminal::Terminal(terminal::DisplayMemory& display) : display_(display) {}

std::unique_ptr<Terminal> Terminal::open(terminal::DisplayMemory& display) {
  return open(display, findTerminalSetup());
}

std::unique_ptr<Terminal> Terminal::open(terminal::DisplayMemory& display,
                                         const TerminalSetup& setup) {
  std::unique_ptr<Terminal> terminal(new Terminal(display));
  Terminal& t = *terminal;
  if (termios modes{}; setup.inputFd >= 0 && tcgetattr(setup.inputFd, &modes) == 0) {
    t.inputFd_ = setup.inputFd;
    t.ownsInputFd_ = setup.ownsInputFd;
    t.foundModes_ = modes;
    // Keys are read through a description of the terminal's own that does not block, since
    // another program on it may turn canonical mode back on between a poll and the read (a
    // pager that quits). Where it cannot be opened again, the shared one does not block while
    // the program has the terminal.
    t.readFd_ = reopenNotBlocking(t.inputFd_, O_RDONLY);
    if (t.readFd_ < 0) {
      t.readFd_ = t.inputFd_;
      t.sharedInputFlags_ = fcntl(t.inputFd_, F_GETFL);
    }
  } else if (setup.ownsInputFd) {
    close(setup.inputFd);
  }
  if (setup.displayFd >= 0) {
    if (std::optional<terminal::TerminalCodes> codes = loadTerminalCodes(setup, t.fallbackSize_)) {
      t.displayFd_ = setup.displayFd;
      t.ownsDisplayFd_ = setup.ownsDisplayFd;
      t.renderer_.emplace(std::move(*codes), t.windowSize());
    } else if (setup.ownsDisplayFd) {
      close(setup.displayFd);
    }
  }
  const terminal::TerminalSize size = t.renderer_ ? t.renderer_->size() : terminal::TerminalSize{};
  display.setGeometry(size.columns == 40 ? 40 : 80,
                      size.rows == 43 || size.rows == 50 ? size.rows : 25);

  // Frames go out through a description of the terminal's own, which does not block, so that
  // the flags of the one shared with the shell stay as they are. Where the terminal cannot be
  // opened again, the shared one does not block while the program has the terminal.
  if (t.renderer_) {
    t.writeFd_ = reopenNotBlocking(t.displayFd_, O_WRONLY);
    if (t.writeFd_ < 0) {
      t.writeFd_ = t.displayFd_;
      t.sharedFlags_ = fcntl(t.displayFd_, F_GETFL);
    }
  }
  armCrashGiveBack();
  t.recordGiveBack();
  t.setSharedFlags();
  return terminal;
}

Terminal::~Terminal() {
  restoreModes();  // after a start-up that failed half way; nothing to do after a close-down
  finish();
  if (writeFd_ >= 0 && writeFd_ != displayFd_) close(writeFd_);
  if (readFd_ >= 0 && readFd_ != inputFd_) close(readFd_);
  if (ownsInputFd_) close(inputFd_);
  if (ownsDisplayFd_) close(displayFd_);
}

void Terminal::recordGiveBack() {
  if (away_) {
    recordCrashGiveBack(-1, nullptr, -1, -1, -1, {});  // the terminal is another job's
    return;
  }
  std::string bytes;
  if (renderer_ && touched_) bytes = renderer_->giveBackCodes(foundScreenModes_);
  if (kittyPushed_) bytes += kKittyPop;
  recordCrashGiveBack(inputFd_, foundModes_ ? &*foundModes_ : nullptr, renderer_ ? writeFd_ : -1,
                      renderer_ && !givenBack_ ? sharedFlags_ : -1,
                      !givenBack_ ? sharedInputFlags_ : -1, bytes);
}

void Terminal::restoreFromSignal() noexcept { giveBackAfterCrash(); }

void Terminal::finish() { finishCrashGiveBack(); }

void Terminal::append(std::string_view bytes) {
  if (lost_ || bytes.empty()) return;
  // Cleared only when all has gone, since sent_ is an offset into out_. With 40 of 100 bytes sent,
  // appending 20 leaves sent_ at 40 and 80 bytes waiting.
  if (sent_ == out_.size()) {
    out_.clear();
    sent_ = 0;
  }
  out_.append(bytes);
}

void Terminal::drawFrame(const terminal::DisplaySnapshot& snapshot) {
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
  // With nothing to send, this call just updates the record. Otherwise the caller must keep
  // calling write() until the bytes are out.
  if (!outputWaiting()) write();
}

void Terminal::leave() {
  dropOutput();
  restoreModes();
  givenBack_ = true;
  touched_ = false;
  recordPending_ = false;
  away_ = true;
  recordGiveBack();
  // The kitty mode pushed stays pushed: popped at the give-back once the terminal is the
  // program's again (written now, it would reach the other job's screen).
}

void Terminal::retake(bool keyboard) {
  if (!givenBack_) return;
  givenBack_ = false;
  away_ = false;
  recordGiveBack();  // before the changes that it gives back
  changeTerminal([&] { setSharedFlags(); });
  if (keyboard) setRawModes();
  if (kittySpoken_ && !kittyPushed_) {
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
    // sent_ keeps its place, so the next call resumes at the first unsent byte.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Written::Waiting;
    lost_ = true;
  }
  dropOutput();
  if (lost_) return Written::Lost;
  // Reached only when the queue has drained. The give-back cleared touched_ and kittyPushed_, so
  // the new record holds no codes to send.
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

void Terminal::setSharedFlags() {
  if (sharedFlags_ >= 0) fcntl(displayFd_, F_SETFL, sharedFlags_ | O_NONBLOCK);
  if (sharedInputFlags_ >= 0) fcntl(inputFd_, F_SETFL, sharedInputFlags_ | O_NONBLOCK);
}

terminal::TerminalSize Terminal::windowSize() const {
  winsize window{};
  if (displayFd_ >= 0 && ioctl(displayFd_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 &&
      window.ws_col > 0)
    return terminal::TerminalSize{window.ws_row, window.ws_col};
  return fallbackSize_;
}

}  // namespace platform
