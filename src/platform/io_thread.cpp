#include "platform/io_thread.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "platform/signals.h"
#include "platform/thread.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kCtrlZ = 26;  // the character of Ctrl+Z, the suspend key

// How long the test's thread waits in flush() for a terminal that takes nothing.
constexpr std::chrono::milliseconds kFlushWait{500};

int makeSignalFd(const sigset_t& set) {
  const int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
  return fd;
}

// Milliseconds from `now` to `at`, rounded up so that the wait never ends short of it.
int millisecondsUntil(std::chrono::steady_clock::time_point now,
                      std::chrono::steady_clock::time_point at) {
  if (at <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(at - now).count());
}

}  // namespace

IoThread::IoThread(Terminal* terminal, terminal::DisplayMemory& display, const sigset_t& signals,
                   bool needsForeground, EventHandler handler, void* context)
    : terminal_(terminal),
      display_(display),
      handler_(handler),
      context_(context),
      needsForeground_(needsForeground) {
  sigset_t others = signals;
  sigdelset(&others, SIGTSTP);
  signalFd_ = makeSignalFd(others);
  if (sigismember(&signals, SIGTSTP) == 1) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    stopSignalFd_ = makeSignalFd(stop);
  }
  display_.setChangeNotice(&wakeup_);
  startGeneration_ = drawnGeneration_ = display_.generation();
  // Display memory keeps the program's first whole screen (the opening panel) as it ends. It is
  // the first frame, however late this thread comes to draw it.
  if (terminal_ != nullptr && terminal_->hasDisplay()) display_.requestHandover();
  if (terminal_ != nullptr) {
    keyboard_ = terminal_->inputFd() >= 0;
    if (needsForeground && !waitForForeground()) {
      phase_ = Phase::Background;
    } else if (terminal_->inForeground()) {
      takeKeyboard(true);
    } else {
      // Only the console's control keys come from the terminal (or the kernel does not stop
      // this process group): the program runs on, and takes the terminal once in the foreground.
      phase_ = Phase::Away;
      terminal_->leave();
    }
  }
  foregroundCheck_ = Clock::now() + kForegroundCheck;
  // The thread starts with the asynchronous fatal signals blocked (see startThread): they are
  // left to the test's thread, so that a crash give-back never waits for a write of this
  // thread's that it interrupted.
  try {
    thread_ = startThread("io", &IoThread::run, this);
  } catch (...) {
    if (terminal_ != nullptr) terminal_->restoreModes();  // the thread cannot start: nothing taken
    throw;
  }
}

IoThread::~IoThread() {
  end();
  display_.setChangeNotice(nullptr);
  if (stopSignalFd_ >= 0) close(stopSignalFd_);
  close(signalFd_);
}

// A program in the background stops until it is in the foreground, unless the kernel will not
// stop it (an orphaned process group: it runs on away from the terminal). False when a
// termination came first (which the thread then takes).
bool IoThread::waitForForeground() {
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGHUP);
  while (!terminal_->inForeground()) {
    const bool continued = stopBy(SIGTTOU, [this] { return terminal_->inForeground(); });
    if (pendingAny(ends)) return false;
    if (!continued && !terminal_->inForeground()) return true;  // the kernel does not stop it
  }
  return true;
}

// Raw mode, the start's questions, and, at the start (`typedAhead`), the keys already typed;
// on the thread, its one poll reads them.
void IoThread::takeKeyboard(bool typedAhead) {
  phase_ = Phase::Running;
  if (!keyboard_ || !terminal_->setRawModes()) {
    keyboard_ = false;
    return;
  }
  keyboardTaken_ = true;
  reading_ = true;
  if (typedAhead) readWaiting();  // typed before the questions went out: no answer among them
  // The questions go out from the thread, once it runs: a thread that cannot start leaves the
  // terminal as it was.
  askPending_ = terminal_->answersQuestions();
}

void IoThread::ask(Clock::time_point now) {
  askPending_ = false;
  terminal_->ask();
  probe_ = Probe::Asked;
  askedAt_ = now;
  writeOut(now);
}

// Reads what the terminal holds without waiting for more, except after a lone ESC, which is the
// ESC key only once its timeout has passed without a byte. What it ends in (end of input,
// hang-up) is left for the thread to find.
void IoThread::readWaiting() {
  const int fd = terminal_->inputFd();
  std::array<std::uint8_t, 512> bytes;
  for (;;) {
    const int timeout = decoder_.pending() ? static_cast<int>(decoder_.wait().count()) : 0;
    pollfd in{fd, POLLIN, 0};
    const int ready = poll(&in, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    keys_.clear();
    if (ready == 0 && decoder_.pending()) {
      decoder_.timeout(keys_);
      deliver(keys_);
    }
    if (ready <= 0 || (in.revents & POLLIN) == 0) return;
    const ssize_t got = read(fd, bytes.data(), bytes.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
    keys_.clear();
    decoder_.feed(std::span(bytes.data(), static_cast<std::size_t>(got)), keys_);
    deliver(keys_);
  }
}

void IoThread::flush() {
  if (!thread_.joinable()) return;
  const std::uint32_t ticket = flushRequests_.fetch_add(1) + 1;
  wakeup_.wake();
  for (std::uint32_t done = flushesDone_.load(); static_cast<std::int32_t>(done - ticket) < 0;
       done = flushesDone_.load()) {
    flushesDone_.wait(done);
  }
}

void IoThread::stop() {
  if (!thread_.joinable()) return;
  stopRequested_.store(true);
  wakeup_.wake();
  while (!stopped_.load()) stopped_.wait(false);
}

void IoThread::end() {
  stop();
  if (!thread_.joinable()) return;
  endRequested_.store(true);
  wakeup_.wake();
  thread_.join();
}

void IoThread::send(Event::Kind kind, int signal, const terminal::DecodedKey& key) {
  Event event;
  event.kind = kind;
  event.key = key;
  event.signal = signal;
  handler_(event, context_);
}

// The one wait: everything the thread does starts from this poll.
void IoThread::run() {
  for (;;) {
    const Clock::time_point before = Clock::now();
    Clock::time_point wakeAt = Clock::time_point::max();
    if (askPending_ && phase_ == Phase::Running) ask(before);
    drawIfDue(before, wakeAt);
    if (closed(before) && endRequested_.load()) return;

    std::array<pollfd, 5> fds{};
    std::size_t count = 0;
    const auto add = [&](int fd, short events) {
      fds[count] = pollfd{fd, events, 0};
      return count++;
    };
    const std::size_t wake = add(wakeup_.fd(), POLLIN);
    const std::size_t signals = add(signalFd_, POLLIN);
    const std::size_t none = fds.size();
    const bool running = phase_ == Phase::Running || phase_ == Phase::Away;
    const std::size_t stopSignal = stopSignalFd_ >= 0 && running && terminationSignal_ == 0
                                       ? add(stopSignalFd_, POLLIN)
                                       : none;
    const std::size_t input = reading_ ? add(terminal_->inputFd(), POLLIN) : none;
    const bool waiting = terminal_ != nullptr && terminal_->outputWaiting();
    const std::size_t output = waiting ? add(terminal_->displayFd(), POLLOUT) : none;

    if (decoder_.pending()) wakeAt = std::min(wakeAt, escapeDeadline_);
    if (running && terminal_ != nullptr) wakeAt = std::min(wakeAt, foregroundCheck_);
    if (phase_ == Phase::Suspending) wakeAt = std::min(wakeAt, suspendDeadline_);
    if (terminationSignal_ != 0) wakeAt = std::min(wakeAt, terminationDeadline_);
    if (phase_ == Phase::Closing && sentinel_ == Sentinel::Asked)
      wakeAt = std::min(wakeAt, replyDeadline_);
    if (flushTicket_ != flushesDone_.load(std::memory_order_relaxed))
      wakeAt = std::min(wakeAt, flushDeadline_);
    const int timeout = wakeAt == Clock::time_point::max() ? -1 : millisecondsUntil(before, wakeAt);

    if (poll(fds.data(), count, timeout) < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    const Clock::time_point now = Clock::now();
    if (fds[wake].revents != 0) wakeup_.take();
    if (fds[signals].revents != 0) readSignals(now);
    if (input != none && fds[input].revents != 0) readKeys(now);
    if (decoder_.pending() && now >= escapeDeadline_) {
      keys_.clear();
      decoder_.timeout(keys_);
      deliver(keys_);
    }
    if ((phase_ == Phase::Running || phase_ == Phase::Away) && now >= foregroundCheck_)
      checkForeground(now);
    if (stopSignal != none && fds[stopSignal].revents != 0) beginSuspend(now);
    takeRequests(now);
    if (output != none) writeOut(now);
    if (phase_ == Phase::Suspending &&
        (terminal_ == nullptr || !terminal_->outputWaiting() || now >= suspendDeadline_))
      finishSuspend();
    if (terminationSignal_ != 0 && now >= terminationDeadline_) {
      // The test's thread has not ended the program in time (it waits on a write that nobody
      // takes): the terminal back as a crash gives it, then the end.
      Terminal::restoreFromSignal();
      dieBySignal(terminationSignal_);
    }
  }
}

void IoThread::readSignals(Clock::time_point now) {
  std::array<signalfd_siginfo, 8> infos;
  for (;;) {
    const ssize_t got = read(signalFd_, infos.data(), sizeof infos);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    for (std::size_t k = 0; k < static_cast<std::size_t>(got) / sizeof infos[0]; ++k) {
      switch (static_cast<int>(infos[k].ssi_signo)) {
        case SIGINT:
        case SIGQUIT: send(Event::Kind::Break, static_cast<int>(infos[k].ssi_signo)); break;
        case SIGTERM:
        case SIGHUP: terminate(static_cast<int>(infos[k].ssi_signo), now); break;
        case SIGCONT:
          if (phase_ == Phase::Suspended || phase_ == Phase::Background) resume();
          else if (phase_ == Phase::Away && terminal_ != nullptr && terminal_->inForeground())
            takeForeground();    // fg sends it
          else repaint_ = true;  // stopped by another signal, or continued in vain: draw again
          break;
        case SIGWINCH: repaint_ = true; break;
        default: break;
      }
    }
  }
}

void IoThread::terminate(int signal, Clock::time_point now) {
  if (terminationSignal_ == 0) {
    terminationSignal_ = signal;
    terminationDeadline_ = now + kTerminationWait;
  }
  send(Event::Kind::Termination, signal);
}

// The terminal has gone: nothing more is read or written, and the run ends as a hang-up ends
// it (not where SIGHUP was ignored at the start: the program then goes on without it).
void IoThread::hangUp(Clock::time_point now) {
  reading_ = false;
  keyboard_ = false;
  if (!ignoredAtStart(SIGHUP)) terminate(SIGHUP, now);
}

void IoThread::readKeys(Clock::time_point now) {
  std::array<std::uint8_t, 512> bytes;
  const ssize_t got = read(terminal_->inputFd(), bytes.data(), bytes.size());
  if (got > 0) {
    keys_.clear();
    decoder_.feed(std::span(bytes.data(), static_cast<std::size_t>(got)), keys_);
    deliver(keys_);
    if (decoder_.pending()) escapeDeadline_ = now + decoder_.wait();
    return;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (got < 0 && errno == EIO && !terminal_->holdsForeground()) {
    loseForeground();  // another job has the terminal: keys come again when it is given back
    return;
  }
  // End of input, hang-up, or a terminal that cannot be read any more: a last ESC still counts.
  keys_.clear();
  if (decoder_.pending()) decoder_.timeout(keys_);
  deliver(keys_);
  hangUp(now);
}

void IoThread::deliver(const std::vector<terminal::DecodedKey>& keys) {
  for (const terminal::DecodedKey& key : keys) {
    switch (key.role) {
      case terminal::KeyRole::KittyReply:
        if (probe_ == Probe::Asked) probe_ = Probe::Answered;
        send(Event::Kind::TerminalReply, 0, key);
        continue;
      case terminal::KeyRole::DeviceReply:
        if (probe_ == Probe::Answered && !ending()) terminal_->kittyFound();
        probe_ = Probe::Off;
        send(Event::Kind::TerminalReply, 0, key);
        continue;
      case terminal::KeyRole::ModeReply:
        if (probe_ != Probe::Off && !ending()) terminal_->modeFound(key.mode, key.modeSetting);
        send(Event::Kind::TerminalReply, 0, key);
        continue;
      case terminal::KeyRole::StatusReply:
        if (sentinel_ == Sentinel::Asked) sentinel_ = Sentinel::Answered;
        send(Event::Kind::TerminalReply, 0, key);
        continue;
      default: break;
    }
    if (ending()) continue;  // the program has ended for the keys
    if (key.role == terminal::KeyRole::Ordinary && key.word.character == kCtrlZ) {
      // As the terminal's own suspend key, it stops the whole process group, so that the rest of
      // a pipeline stops with the program and the shell sees the job stopped; but only once the
      // terminal is given back, so that the shell that takes it then finds it as it left it.
      if (stopSignalFd_ >= 0 && phase_ == Phase::Running) {
        suspendKey_ = true;
        beginSuspend(Clock::now());
      }
      continue;
    }
    send(key.role == terminal::KeyRole::Ordinary ? Event::Kind::Key : Event::Kind::ControlKey, 0,
         key);
  }
}

// SIGTSTP: the terminal goes back; the signal stays pending until then, so that a SIGCONT that
// comes meanwhile cancels the stop as it would have without the give-back.
void IoThread::beginSuspend(Clock::time_point now) {
  send(Event::Kind::Suspend);
  reading_ = false;
  phase_ = Phase::Suspending;
  suspendDeadline_ = now + kGiveBackWait;
  if (terminal_ != nullptr) {
    terminal_->giveBackScreen();
    writeOut(now);
  }
}

void IoThread::finishSuspend() {
  if (terminal_ != nullptr) {
    terminal_->dropOutput();  // a terminal that nobody reads does not hold the stop up
    terminal_->restoreModes();
  }
  phase_ = Phase::Suspended;
  ackFlush();
  if (suspendKey_) kill(0, SIGTSTP);
  suspendKey_ = false;
  // A SIGCONT after the stop is pending now, for the signal loop; none means the kernel did not
  // stop the program (an orphaned process group) or nothing did, and it goes on at once.
  if (!takePendingStop(SIGTSTP)) resume();
}

// Goes on after a suspend, or tries again to be in the foreground: in the background it stops
// again until the shell brings it to the foreground. Once a termination has come it stays as it
// is, for the test's thread to end it.
void IoThread::resume() {
  if (terminationSignal_ != 0) return;
  if (terminal_ != nullptr && !terminal_->inForeground()) {
    if (needsForeground_) {
      phase_ = Phase::Background;
      const bool continued = stopBy(SIGTTOU, [this] { return terminal_->inForeground(); });
      if (continued) return;  // the SIGCONT is pending: tried again when the loop reads it
    }
    if (!terminal_->inForeground()) {
      // Running on in the background (bg, or never stopped): the terminal is another job's.
      phase_ = Phase::Away;
      terminal_->leave();
      ackFlush();
      return;
    }
  }
  takeForeground();
}

void IoThread::checkForeground(Clock::time_point now) {
  foregroundCheck_ = now + kForegroundCheck;
  if (terminal_ == nullptr) return;
  const bool foreground = terminal_->holdsForeground();
  if (phase_ == Phase::Running && !foreground) loseForeground();
  else if (phase_ == Phase::Away && foreground) takeForeground();
}

void IoThread::loseForeground() {
  phase_ = Phase::Away;
  reading_ = false;
  terminal_->leave();
  ackFlush();
}

void IoThread::takeForeground() {
  phase_ = Phase::Running;
  if (terminal_ != nullptr) {
    const bool first = !keyboardTaken_ && keyboard_;
    terminal_->retake(keyboard_ && !first);
    if (first) takeKeyboard(false);  // started in the background: raw mode, the questions now
  }
  reading_ = keyboard_;
  repaint_ = true;
  send(Event::Kind::Resume);
}

void IoThread::takeRequests(Clock::time_point now) {
  const std::uint32_t flush = flushRequests_.load();
  if (flush != flushTicket_ && flush != flushesDone_.load()) {
    flushTicket_ = flush;
    flushDeadline_ = now + kFlushWait;
  }
  if (stopRequested_.load() && !ending()) {
    bool running = phase_ == Phase::Running;
    if (running && terminal_ != nullptr && !terminal_->holdsForeground()) {
      loseForeground();  // nothing is written from the background
      running = false;
    }
    phase_ = Phase::Closing;
    if (terminal_ != nullptr && running) {
      // The last screen as it stands (after what still waits to go out), then the terminal
      // given back.
      if ((drawnOnce_ || display_.generation() != startGeneration_) && takeSnapshot(true)) {
        if (repaint_) terminal_->repaint();
        terminal_->drawFrame(snapshot_);
      }
      terminal_->giveBackScreen();
      if (reading_ && probe_ != Probe::Off && now < askedAt_ + kReplyWait &&
          terminal_->rawAgain()) {
        terminal_->askStatus();
        sentinel_ = Sentinel::Asked;
        replyDeadline_ = now + kReplyWait;
      }
      writeOut(now);
    }
  }
}

void IoThread::writeOut(Clock::time_point now) {
  if (terminal_ == nullptr || !terminal_->outputWaiting()) return;
  if (terminal_->write() == Written::Lost) hangUp(now);
}

void IoThread::ackFlush() {
  if (flushesDone_.load() == flushTicket_) return;
  flushesDone_.store(flushTicket_);
  flushesDone_.notify_all();
}

// Draws the screen as it stood between two of the program's updates, when it has changed and
// its time has come. While the screen keeps changing, frames come at most one a frame interval
// apart; the first frame (the program's first whole screen), a frozen screen, a repaint and a
// flush go out at once. Nothing is drawn until the program has changed display memory, nor while
// a frame still waits to go out.
void IoThread::drawIfDue(Clock::time_point now, Clock::time_point& wakeAt) {
  const bool flushing = flushTicket_ != flushesDone_.load(std::memory_order_relaxed);
  if (terminal_ == nullptr || !terminal_->hasDisplay() || phase_ != Phase::Running) {
    if (flushing) ackFlush();
    return;
  }
  if (terminal_->outputWaiting()) {
    if (flushing && now >= flushDeadline_) ackFlush();
    return;  // the frame goes out first; POLLOUT comes back here
  }
  const std::uint32_t generation = display_.generation();
  const bool published = drawnOnce_ || generation != startGeneration_;
  const bool changed = generation != drawnGeneration_ || repaint_;
  if (!published || (!changed && !flushing)) {
    display_.wantNotice();
    if (display_.generation() != generation) wakeAt = now;  // changed meanwhile: look again
    if (flushing) ackFlush();
    return;
  }
  const bool frozen = display_.frozen();
  if (!flushing && !repaint_ && !frozen && drawnOnce_ && now < nextFrame_) {
    wakeAt = std::min(wakeAt, nextFrame_);
    return;
  }
  // A frame goes out only while the terminal is the program's.
  foregroundCheck_ = now + kForegroundCheck;
  if (!terminal_->holdsForeground()) {
    loseForeground();
    return;
  }
  // The first frame is the program's first whole screen, kept since it ended. It stands for a
  // frame interval like any other, and the screen as it stands follows at the next frame.
  const bool first = !drawnOnce_ && !frozen && !flushing && display_.takeHandover(snapshot_);
  if (!first && !takeSnapshot(frozen || flushing)) {
    display_.wantNotice();  // the program's next end of an update hands a copy over
    if (display_.generation() != generation) wakeAt = now;
    return;
  }
  if (repaint_) terminal_->repaint();
  repaint_ = false;
  drawnGeneration_ = first ? startGeneration_ : generation;
  terminal_->drawFrame(snapshot_);
  drawnOnce_ = true;
  nextFrame_ = now + kFrameInterval;
  writeOut(now);
  if (terminal_->outputWaiting()) return;  // POLLOUT brings the loop back here
  if (flushing) ackFlush();
  wakeAt = std::min(wakeAt, nextFrame_);  // a change meanwhile goes out at its time
}

// Takes display memory as it stands when `asItStands` (the program is paused, or waits for
// the flush), else only between two updates: false while one is open (a copy is then asked for).
bool IoThread::takeSnapshot(bool asItStands) {
  if (asItStands) {
    display_.snapshot(snapshot_);
    return true;
  }
  if (display_.snapshotWhole(snapshot_)) {
    display_.cancelHandover();
    return true;
  }
  if (display_.takeHandover(snapshot_)) return true;
  display_.requestHandover();
  return false;
}

// During the close-down: done once the give-back has gone out and the replies still on their
// way have come (or their time is up). The modes come back last. Closed, the thread still
// takes the signals until the process ends: a termination that the rest of the close-down does
// not finish in time (a last write to a pipe that nobody reads) still ends it.
bool IoThread::closed(Clock::time_point now) {
  if (phase_ == Phase::Closed) return true;
  if (phase_ != Phase::Closing) return false;
  if (terminal_ != nullptr && terminal_->outputWaiting()) return false;
  if (reading_ && sentinel_ == Sentinel::Asked && now < replyDeadline_) return false;
  if (terminal_ != nullptr) {
    terminal_->restoreModes();
    terminal_->finish();
  }
  phase_ = Phase::Closed;
  reading_ = false;
  ackFlush();
  flushesDone_.store(flushRequests_.load());
  flushesDone_.notify_all();
  stopped_.store(true);
  stopped_.notify_all();
  return true;
}

}  // namespace platform
