// The I/O thread: the one thread beside the test's. It waits in one place, a poll over:
// - the terminal's keys,
// - a signalfd of the handled signals,
// - one eventfd ("display changed", "flush", "stop"),
// - while a frame waits to go out, the terminal's room for it.
// The poll's timeout is the nearest of its deadlines (the lone ESC's, the next frame's, the next
// look at who has the terminal, ...). The thread never blocks on the terminal, reading or
// writing. It decodes the keys, draws the frames, does job control and hands the console one
// typed event at a time. The terminal is the program's only while its process group is the
// terminal's foreground: the thread looks before each frame, when a read says another job has
// it, and every kForegroundCheck; away from it, it writes and reads nothing, and the modes are
// as it found them. The test's thread shares with it only the
// break check's flag, the keyboard buffer and display memory.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/wait.h"
#include "platform/terminal.h"
#include "platform/wakeup.h"
#include "terminal/display_memory.h"
#include "terminal/key_decoder.h"

namespace platform {

// What the I/O thread tells the console.
struct Event {
  enum class Kind : std::uint8_t {
    Key = 1,        // a key typed for the keyboard buffer (`key`, its role Ordinary)
    ControlKey,     // a console control key: break, pause, print screen, a lock key (`key`)
    TerminalReply,  // the terminal answered a question of the start (`key`)
    Break,          // SIGINT or SIGQUIT (`signal`)
    Termination,    // SIGTERM or SIGHUP (`signal`); a terminal that hung up is SIGHUP
    Suspend,        // the terminal is being given back, and the program stops (Ctrl+Z, SIGTSTP)
    Resume,         // the program goes on and has the terminal again
  };
  Kind kind = Kind::Key;
  terminal::DecodedKey key{};
  int signal = 0;
};

// Runs on the I/O thread (and, for the keys typed before the start, in IoThread's constructor).
using EventHandler = void (*)(const Event& event, void* context);

class IoThread {
 public:
  // How long a termination signal waits for the test's thread to end the program before the I/O
  // thread ends it itself: the terminal given back as a crash does, then death by the signal.
  static constexpr std::chrono::milliseconds kTerminationWait{40};
  // How long a suspend waits for the terminal to take the give-back before it stops anyway.
  static constexpr std::chrono::milliseconds kGiveBackWait{100};
  // How long the terminal may take to answer. An end while the start's answers are on their way
  // asks for the terminal's status and waits that long at most for its answer, which comes
  // after the others (those that another reader of the terminal took are never waited for), so
  // that none reaches the shell: a slow link delivers them late. A terminal that has not
  // answered the start's questions in that time answers nothing, and the end does not wait.
  static constexpr std::chrono::milliseconds kReplyWait{2000};
  // How often the thread looks whether the program's process group has the terminal: another
  // job may take it (tcsetpgrp) and give it back without a signal to the program.
  static constexpr std::chrono::milliseconds kForegroundCheck{100};
  // The shortest time between two frames while the screen keeps changing: 4 a second, as fast
  // as a person can read a panel that jumps to a new place.
  static constexpr std::chrono::milliseconds kFrameInterval{250};

  // `terminal` may be null (no terminal at all), `signals` empty. Takes the terminal first.
  // With `needsForeground` (the terminal is the program's screen or its input), a program in the
  // background waits stopped until it is in the foreground, as an editor does. Otherwise it runs
  // on in the background, the terminal untouched, and takes it once in the foreground. The
  // keyboard goes into raw mode and the start's questions go out. Keys typed before the call have
  // reached `handler` when it returns (it waits only for the end of a lone ESC). Then starts the
  // thread, which reads `signals` (blocked in every thread) from a signalfd. SIGTSTP among them
  // stops the program with the terminal given back. Nothing is drawn until display memory changes.
  IoThread(Terminal* terminal, terminal::DisplayMemory& display, const sigset_t& signals,
           bool needsForeground, EventHandler handler, void* context);
  ~IoThread();
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  // The test's thread: brings the terminal up to date with display memory as it stands and
  // returns once it is written (or cannot be: suspended, gone, or not taking it for a while).
  void flush();
  // The close-down: the last frame and the terminal given back; returns once they have gone
  // out. The thread then only takes the signals: a termination still ends the process in time
  // while the rest of the close-down waits on a write. Safe to call twice.
  void stop();
  // stop(), then the thread ended (the destructor does it).
  void end();

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::time_point kNever = Clock::time_point::max();

  // Where the program stands with the terminal.
  enum class Phase : std::uint8_t {
    Running,     // the terminal is the program's
    Suspending,  // the give-back is going out; then the program stops
    Suspended,   // given back; stopped or about to go on
    Background,  // waiting stopped to be in the foreground again
    Away,        // running on while the terminal is another job's (or not yet the program's)
    Closing,     // the last frame and the give-back are going out
    Closed,      // given back for good: only the signals are taken, until the end
  };

  // Something the test's thread asks for once (the stop, the end) or the I/O thread says once
  // (stopped): set by one thread, waited for by the other.
  class Latch {
   public:
    void set() {
      set_.store(true);
      set_.notify_all();
    }
    bool isSet() const { return set_.load(); }
    void waitUntilSet() const {
      base::waitUntil(set_, [](bool set) { return set; });
    }

   private:
    std::atomic<bool> set_{false};
  };

  // The test's thread's flushes: each request takes the next ticket, and returns once the
  // tickets up to its own are acknowledged, that is when the screen as it stood at the request
  // is written (or cannot be: suspended, away, gone, or a terminal that takes nothing for
  // kFlushWait). The I/O thread works on the latest ticket it has taken.
  class FlushTickets {
   public:
    // The test's thread.
    std::uint32_t request() { return requests_.fetch_add(1) + 1; }
    void waitUntilWritten(std::uint32_t ticket) const;
    // The I/O thread: takes the newest request, if one is waiting.
    void take(Clock::time_point now);
    bool pending() const { return taken_ != done_.load(std::memory_order_relaxed); }
    // While one is pending: when it is acknowledged whether written or not.
    Clock::time_point deadline() const { return pending() ? deadline_ : kNever; }
    bool overdue(Clock::time_point now) const { return pending() && now >= deadline_; }
    void acknowledge();
    // Every request, taken or not: the thread draws no more.
    void acknowledgeAll();

   private:
    std::atomic<std::uint32_t> requests_{0};
    std::atomic<std::uint32_t> done_{0};
    std::uint32_t taken_ = 0;  // the latest ticket taken, acknowledged when written
    Clock::time_point deadline_{};
  };

  // The frames' rhythm: what was drawn last, and when the next may go out.
  struct FramePacing {
    std::uint32_t startGeneration = 0;  // display memory's when the thread started
    std::uint32_t drawnGeneration = 0;
    bool drawnOnce = false;
    bool repaint = false;  // the next frame repaints the whole screen
    Clock::time_point next{};
    // Whether the program has shown anything yet: nothing is drawn before.
    bool published(std::uint32_t generation) const {
      return drawnOnce || generation != startGeneration;
    }
    bool changed(std::uint32_t generation) const {
      return generation != drawnGeneration || repaint;
    }
  };

  // The look at who has the terminal, every kForegroundCheck while running or away.
  struct ForegroundWatch {
    Clock::time_point next{};
    void lookedAt(Clock::time_point now) { next = now + kForegroundCheck; }
    bool due(Clock::time_point now) const { return now >= next; }
  };

  // The keys: read while the terminal's keys are the program's, decoded; a lone ESC is the ESC
  // key once its timeout has passed without another byte.
  struct KeyReading {
    bool on = false;  // the keys are read now
    terminal::KeyDecoder decoder;
    std::vector<terminal::DecodedKey> keys;
    Clock::time_point escapeDeadline{};
    Clock::time_point deadline() const { return decoder.pending() ? escapeDeadline : kNever; }
    bool escapeDue(Clock::time_point now) const {
      return decoder.pending() && now >= escapeDeadline;
    }
  };

  // The terminal's answers: to the start's questions, and to the end's status request, whose
  // answer comes after every earlier one.
  class Replies {
   public:
    bool askPending = false;  // the start's questions are still to go out
    void asked(Clock::time_point now) {
      askPending = false;
      probe_ = Probe::Asked;
      askedAt_ = now;
    }
    // Whether the end waits for the answers: the start's are on their way and may still come.
    bool outstanding(Clock::time_point now) const {
      return probe_ != Probe::Off && now < askedAt_ + kReplyWait;
    }
    void sentinelAsked(Clock::time_point now) {
      sentinel_ = Sentinel::Asked;
      deadline_ = now + kReplyWait;
    }
    // What the answer `key` tells the terminal (the kitty protocol, a mode found) until the end.
    void take(const terminal::DecodedKey& key, bool ending, Terminal& terminal);
    // While the end waits for its status request's answer: when it stops waiting.
    Clock::time_point deadline() const { return sentinel_ == Sentinel::Asked ? deadline_ : kNever; }
    bool awaited(Clock::time_point now) const {
      return sentinel_ == Sentinel::Asked && now < deadline_;
    }

   private:
    // Where the answers to the start's questions stand.
    enum class Probe : std::uint8_t {
      Off,       // nothing asked, or the device reply has come
      Asked,     // the questions went out; no reply yet
      Answered,  // the kitty reply came; waiting for the device reply
    };
    // Where the end's wait for the answers stands.
    enum class Sentinel : std::uint8_t {
      None,      // not asked
      Asked,     // the status request went out with the give-back; its answer is on its way
      Answered,  // its answer has come: every answer before it has too
    };
    Probe probe_ = Probe::Off;
    Sentinel sentinel_ = Sentinel::None;
    Clock::time_point askedAt_{};   // when the start's questions went out
    Clock::time_point deadline_{};  // kReplyWait after the end's status request
  };

  // A suspend under way: the give-back goes out for kGiveBackWait at most, then the stop.
  struct Suspension {
    bool byKey = false;  // it comes from Ctrl+Z, not from SIGTSTP
    Clock::time_point deadline{};
    void begin(Clock::time_point now) { deadline = now + kGiveBackWait; }
  };

  // A termination signal: the test's thread has kTerminationWait to end the program, then the
  // I/O thread ends it.
  class Termination {
   public:
    int signal() const { return signal_; }
    bool begun() const { return signal_ != 0; }
    void begin(int signal, Clock::time_point now) {
      if (signal_ != 0) return;
      signal_ = signal;
      deadline_ = now + kTerminationWait;
    }
    Clock::time_point deadline() const { return begun() ? deadline_ : kNever; }
    bool overdue(Clock::time_point now) const { return begun() && now >= deadline_; }

   private:
    int signal_ = 0;
    Clock::time_point deadline_{};
  };

  void run();
  // When the poll must come back at the latest, `frame` being the frames' own.
  Clock::time_point nextDeadline(Clock::time_point frame) const;
  // What is due at `now`, once the poll is back.
  void dispatchDue(Clock::time_point now);
  // The start, on the constructor's thread: false when the program must not take the terminal
  // (in an orphaned background, or a termination came while it waited).
  bool waitForForeground();
  void takeKeyboard(bool typedAhead);
  // The start's questions to the terminal.
  void ask(Clock::time_point now);
  // The constructor's own wait for the keys typed before the start, which reach the handler
  // before it returns; the thread's one poll reads every key after.
  void readWaiting();
  void readSignals(Clock::time_point now);
  void readKeys(Clock::time_point now);
  void deliver(const std::vector<terminal::DecodedKey>& keys);
  void send(Event::Kind kind, int signal = 0, const terminal::DecodedKey& key = {});
  void terminate(int signal, Clock::time_point now);
  void hangUp(Clock::time_point now);
  void beginSuspend(Clock::time_point now);
  void finishSuspend();
  void resume();
  // Looks whether the terminal has gone to another job, or come back; acts on it.
  void checkForeground(Clock::time_point now);
  // The terminal has gone to another job: stop drawing and reading, modes as found.
  void loseForeground();
  // In the foreground again: the terminal taken (the first time, raw mode and the questions),
  // the whole screen repainted, the keys read.
  void takeForeground();
  void takeRequests(Clock::time_point now);
  void writeOut(Clock::time_point now);
  // Draws a frame if one is due; returns when to look again for the next.
  Clock::time_point drawIfDue(Clock::time_point now);
  bool takeSnapshot(bool asItStands);
  bool closed(Clock::time_point now);
  bool ending() const { return phase_ == Phase::Closing || phase_ == Phase::Closed; }
  bool running() const { return phase_ == Phase::Running || phase_ == Phase::Away; }

  Terminal* terminal_;
  terminal::DisplayMemory& display_;
  EventHandler handler_;
  void* context_;
  int signalFd_ = -1;      // the handled signals but SIGTSTP
  int stopSignalFd_ = -1;  // SIGTSTP, left pending until the give-back is out; -1 if not handled
  Wakeup wakeup_;

  // Between the test's thread and this one.
  FlushTickets flushes_;
  Latch stopRequested_;
  Latch stopped_;
  Latch endRequested_;

  // The I/O thread's own state.
  Phase phase_ = Phase::Running;
  const bool needsForeground_;  // the program waits for the foreground to take the terminal
  bool keyboard_ = false;       // the terminal's keys are the program's
  bool keyboardTaken_ = false;  // raw mode was set once
  KeyReading keys_;
  Replies replies_;
  terminal::DisplaySnapshot snapshot_;
  FramePacing frames_;
  ForegroundWatch foreground_;
  Suspension suspension_;
  Termination termination_;
  std::thread thread_;
};

}  // namespace platform
