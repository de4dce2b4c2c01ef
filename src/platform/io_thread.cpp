#include "platform/io_thread.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "base/wait.h"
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
  frames_.startGeneration = frames_.drawnGeneration = display_.generation();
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
  foreground_.lookedAt(Clock::now());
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
  keys_.on = true;
  if (typedAhead) readWaiting();  // typed before the questions went out: no answer among them
  // The questions go out from the thread, once it runs: a thread that cannot start leaves the
  // terminal as it was.
  replies_.askPending = terminal_->answersQuestions();
}

void IoThread::ask(Clock::time_point now) {
  terminal_->ask();
  replies_.asked(now);
  writeOut(now);
}

// Reads what the terminal holds without waiting for more, except after a lone ESC, which is the
// ESC key only once its timeout has passed without a byte. What it ends in (end of input,
// hang-up) is left for the thread to find.
void IoThread::readWaiting() {
  const int fd = terminal_->inputFd();
  std::array<std::uint8_t, 512> bytes;
  for (;;) {
    terminal::KeyDecoder& decoder = keys_.decoder;
    const int timeout = decoder.pending() ? static_cast<int>(decoder.wait().count()) : 0;
    pollfd in{fd, POLLIN, 0};
    const int ready = poll(&in, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    keys_.keys.clear();
    if (ready == 0 && decoder.pending()) {
      decoder.timeout(keys_.keys);
      deliver(keys_.keys);
    }
    if (ready <= 0 || (in.revents & POLLIN) == 0) return;
    const ssize_t got = read(fd, bytes.data(), bytes.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
    keys_.keys.clear();
    decoder.feed(std::span(bytes.data(), static_cast<std::size_t>(got)), keys_.keys);
    deliver(keys_.keys);
  }
}

void IoThread::flush() {
  if (!thread_.joinable()) return;
  const std::uint32_t ticket = flushes_.request();
  wakeup_.wake();
  flushes_.waitUntilWritten(ticket);
}

void IoThread::stop() {
  if (!thread_.joinable()) return;
  stopRequested_.set();
  wakeup_.wake();
  stopped_.waitUntilSet();  // the last frame and the give-back have gone out
}

void IoThread::end() {
  stop();
  if (!thread_.joinable()) return;
  endRequested_.set();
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

// The one wait: everything the thread does starts from this poll. Each turn: what is due now,
// the nearest deadline, the poll, and what it found.
void IoThread::run() {
  for (;;) {
    const Clock::time_point before = Clock::now();
    if (replies_.askPending && phase_ == Phase::Running) ask(before);
    const Clock::time_point frame = drawIfDue(before);
    if (closed(before) && endRequested_.isSet()) return;

    std::array<pollfd, 5> fds{};
    std::size_t count = 0;
    const auto add = [&](int fd, short events) {
      fds[count] = pollfd{fd, events, 0};
      return count++;
    };
    const std::size_t wake = add(wakeup_.fd(), POLLIN);
    const std::size_t signals = add(signalFd_, POLLIN);
    const std::size_t none = fds.size();
    const std::size_t stopSignal = stopSignalFd_ >= 0 && running() && !termination_.begun()
                                       ? add(stopSignalFd_, POLLIN)
                                       : none;
    const std::size_t input = keys_.on ? add(terminal_->inputFd(), POLLIN) : none;
    const bool waiting = terminal_ != nullptr && terminal_->outputWaiting();
    const std::size_t output = waiting ? add(terminal_->displayFd(), POLLOUT) : none;

    const Clock::time_point wakeAt = nextDeadline(frame);
    const int timeout = wakeAt == kNever ? -1 : millisecondsUntil(before, wakeAt);
    if (poll(fds.data(), count, timeout) < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "poll");
    }

    const Clock::time_point now = Clock::now();
    if (fds[wake].revents != 0) wakeup_.take();
    if (fds[signals].revents != 0) readSignals(now);
    if (input != none && fds[input].revents != 0) readKeys(now);
    if (keys_.escapeDue(now)) {
      keys_.keys.clear();
      keys_.decoder.timeout(keys_.keys);
      deliver(keys_.keys);
    }
    if (running() && foreground_.due(now)) checkForeground(now);
    if (stopSignal != none && fds[stopSignal].revents != 0) beginSuspend(now);
    takeRequests(now);
    if (output != none) writeOut(now);
    dispatchDue(now);
  }
}

IoThread::Clock::time_point IoThread::nextDeadline(Clock::time_point frame) const {
  Clock::time_point at = std::min(frame, keys_.deadline());
  if (running() && terminal_ != nullptr) at = std::min(at, foreground_.next);
  if (phase_ == Phase::Suspending) at = std::min(at, suspension_.deadline);
  at = std::min(at, termination_.deadline());
  if (phase_ == Phase::Closing) at = std::min(at, replies_.deadline());
  return std::min(at, flushes_.deadline());
}

void IoThread::dispatchDue(Clock::time_point now) {
  if (phase_ == Phase::Suspending &&
      (terminal_ == nullptr || !terminal_->outputWaiting() || now >= suspension_.deadline))
    finishSuspend();
  if (termination_.overdue(now)) {
    // The test's thread has not ended the program in time (it waits on a write that nobody
    // takes): the terminal back as a crash gives it, then the end.
    Terminal::restoreFromSignal();
    dieBySignal(termination_.signal());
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
            takeForeground();  // fg sends it
          else
            frames_.repaint = true;  // stopped by another signal, or continued in vain: draw again
          break;
        case SIGWINCH: frames_.repaint = true; break;
        default: break;
      }
    }
  }
}

void IoThread::terminate(int signal, Clock::time_point now) {
  termination_.begin(signal, now);
  send(Event::Kind::Termination, signal);
}

// The terminal has gone: nothing more is read or written, and the run ends as a hang-up ends
// it (not where SIGHUP was ignored at the start: the program then goes on without it).
void IoThread::hangUp(Clock::time_point now) {
  keys_.on = false;
  keyboard_ = false;
  if (!ignoredAtStart(SIGHUP)) terminate(SIGHUP, now);
}

void IoThread::readKeys(Clock::time_point now) {
  std::array<std::uint8_t, 512> bytes;
  const ssize_t got = read(terminal_->inputFd(), bytes.data(), bytes.size());
  if (got > 0) {
    keys_.keys.clear();
    keys_.decoder.feed(std::span(bytes.data(), static_cast<std::size_t>(got)), keys_.keys);
    deliver(keys_.keys);
    if (keys_.decoder.pending()) keys_.escapeDeadline = now + keys_.decoder.wait();
    return;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (got < 0 && errno == EIO && !terminal_->holdsForeground()) {
    loseForeground();  // another job has the terminal: keys come again when it is given back
    return;
  }
  // End of input, hang-up, or a terminal that cannot be read any more: a last ESC still counts.
  keys_.keys.clear();
  if (keys_.decoder.pending()) keys_.decoder.timeout(keys_.keys);
  deliver(keys_.keys);
  hangUp(now);
}

void IoThread::deliver(const std::vector<terminal::DecodedKey>& keys) {
  for (const terminal::DecodedKey& key : keys) {
    switch (key.role) {
      case terminal::KeyRole::KittyReply:
      case terminal::KeyRole::DeviceReply:
      case terminal::KeyRole::ModeReply:
      case terminal::KeyRole::StatusReply:
        replies_.take(key, ending(), *terminal_);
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
        suspension_.byKey = true;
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
  keys_.on = false;
  phase_ = Phase::Suspending;
  suspension_.begin(now);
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
  flushes_.acknowledge();
  if (suspension_.byKey) kill(0, SIGTSTP);
  suspension_.byKey = false;
  // A SIGCONT after the stop is pending now, for the signal loop; none means the kernel did not
  // stop the program (an orphaned process group) or nothing did, and it goes on at once.
  if (!takePendingStop(SIGTSTP)) resume();
}

// Goes on after a suspend, or tries again to be in the foreground: in the background it stops
// again until the shell brings it to the foreground. Once a termination has come it stays as it
// is, for the test's thread to end it.
void IoThread::resume() {
  if (termination_.begun()) return;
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
      flushes_.acknowledge();
      return;
    }
  }
  takeForeground();
}

void IoThread::checkForeground(Clock::time_point now) {
  foreground_.lookedAt(now);
  if (terminal_ == nullptr) return;
  const bool foreground = terminal_->holdsForeground();
  if (phase_ == Phase::Running && !foreground) loseForeground();
  else if (phase_ == Phase::Away && foreground) takeForeground();
}

void IoThread::loseForeground() {
  phase_ = Phase::Away;
  keys_.on = false;
  terminal_->leave();
  flushes_.acknowledge();
}

void IoThread::takeForeground() {
  phase_ = Phase::Running;
  if (terminal_ != nullptr) {
    const bool first = !keyboardTaken_ && keyboard_;
    terminal_->retake(keyboard_ && !first);
    if (first) takeKeyboard(false);  // started in the background: raw mode, the questions now
  }
  keys_.on = keyboard_;
  frames_.repaint = true;
  send(Event::Kind::Resume);
}

void IoThread::takeRequests(Clock::time_point now) {
  flushes_.take(now);
  if (stopRequested_.isSet() && !ending()) {
    bool running = phase_ == Phase::Running;
    if (running && terminal_ != nullptr && !terminal_->holdsForeground()) {
      loseForeground();  // nothing is written from the background
      running = false;
    }
    phase_ = Phase::Closing;
    if (terminal_ != nullptr && running) {
      // The last screen as it stands (after what still waits to go out), then the terminal
      // given back.
      if (frames_.published(display_.generation()) && takeSnapshot(true)) {
        if (frames_.repaint) terminal_->repaint();
        terminal_->drawFrame(snapshot_);
      }
      terminal_->giveBackScreen();
      if (keys_.on && replies_.outstanding(now) && terminal_->rawAgain()) {
        terminal_->askStatus();
        replies_.sentinelAsked(now);
      }
      writeOut(now);
    }
  }
}

void IoThread::writeOut(Clock::time_point now) {
  if (terminal_ == nullptr || !terminal_->outputWaiting()) return;
  if (terminal_->write() == Written::Lost) hangUp(now);
}

void IoThread::FlushTickets::waitUntilWritten(std::uint32_t ticket) const {
  base::waitUntil(done_, [ticket](std::uint32_t done) {
    return static_cast<std::int32_t>(done - ticket) >= 0;
  });
}

void IoThread::FlushTickets::take(Clock::time_point now) {
  const std::uint32_t newest = requests_.load();
  if (newest != taken_ && newest != done_.load()) {
    taken_ = newest;
    deadline_ = now + kFlushWait;
  }
}

void IoThread::FlushTickets::acknowledge() {
  if (done_.load() == taken_) return;
  done_.store(taken_);
  done_.notify_all();
}

void IoThread::FlushTickets::acknowledgeAll() {
  acknowledge();
  done_.store(requests_.load());
  done_.notify_all();
}

void IoThread::Replies::take(const terminal::DecodedKey& key, bool ending, Terminal& terminal) {
  switch (key.role) {
    case terminal::KeyRole::KittyReply:
      if (probe_ == Probe::Asked) probe_ = Probe::Answered;
      break;
    case terminal::KeyRole::DeviceReply:
      if (probe_ == Probe::Answered && !ending) terminal.kittyFound();
      probe_ = Probe::Off;
      break;
    case terminal::KeyRole::ModeReply:
      if (probe_ != Probe::Off && !ending) terminal.modeFound(key.mode, key.modeSetting);
      break;
    case terminal::KeyRole::StatusReply:
      if (sentinel_ == Sentinel::Asked) sentinel_ = Sentinel::Answered;
      break;
    default: break;
  }
}

// Draws the screen as it stood between two of the program's updates, when it has changed and
// its time has come. While the screen keeps changing, frames come at most one a frame interval
// apart; the first frame (the program's first whole screen), a frozen screen, a repaint and a
// flush go out at once. Nothing is drawn until the program has changed display memory, nor while
// a frame still waits to go out.
IoThread::Clock::time_point IoThread::drawIfDue(Clock::time_point now) {
  const bool flushing = flushes_.pending();
  if (terminal_ == nullptr || !terminal_->hasDisplay() || phase_ != Phase::Running) {
    if (flushing) flushes_.acknowledge();
    return kNever;
  }
  if (terminal_->outputWaiting()) {
    if (flushes_.overdue(now)) flushes_.acknowledge();
    return kNever;  // the frame goes out first; POLLOUT comes back here
  }
  const std::uint32_t generation = display_.generation();
  if (!frames_.published(generation) || (!frames_.changed(generation) && !flushing)) {
    display_.wantNotice();
    const bool changedMeanwhile = display_.generation() != generation;
    if (flushing) flushes_.acknowledge();
    return changedMeanwhile ? now : kNever;  // changed meanwhile: look again
  }
  const bool frozen = display_.frozen();
  if (!flushing && !frames_.repaint && !frozen && frames_.drawnOnce && now < frames_.next)
    return frames_.next;
  // A frame goes out only while the terminal is the program's.
  foreground_.lookedAt(now);
  if (!terminal_->holdsForeground()) {
    loseForeground();
    return kNever;
  }
  // The first frame is the program's first whole screen, kept since it ended. It stands for a
  // frame interval like any other, and the screen as it stands follows at the next frame.
  const bool first = !frames_.drawnOnce && !frozen && !flushing && display_.takeHandover(snapshot_);
  if (!first && !takeSnapshot(frozen || flushing)) {
    display_.wantNotice();  // the program's next end of an update hands a copy over
    return display_.generation() != generation ? now : kNever;
  }
  if (frames_.repaint) terminal_->repaint();
  frames_.repaint = false;
  frames_.drawnGeneration = first ? frames_.startGeneration : generation;
  terminal_->drawFrame(snapshot_);
  frames_.drawnOnce = true;
  frames_.next = now + kFrameInterval;
  writeOut(now);
  if (terminal_->outputWaiting()) return kNever;  // POLLOUT brings the loop back here
  if (flushing) flushes_.acknowledge();
  return frames_.next;  // a change meanwhile goes out at its time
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
  if (keys_.on && replies_.awaited(now)) return false;
  if (terminal_ != nullptr) {
    terminal_->restoreModes();
    terminal_->finish();
  }
  phase_ = Phase::Closed;
  keys_.on = false;
  flushes_.acknowledgeAll();
  stopped_.set();
  return true;
}

}  // namespace platform
