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

  void run();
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
  void drawIfDue(Clock::time_point now, Clock::time_point& wakeAt);
  bool takeSnapshot(bool asItStands);
  void ackFlush();
  bool closed(Clock::time_point now);
  bool ending() const { return phase_ == Phase::Closing || phase_ == Phase::Closed; }

  Terminal* terminal_;
  terminal::DisplayMemory& display_;
  EventHandler handler_;
  void* context_;
  int signalFd_ = -1;      // the handled signals but SIGTSTP
  int stopSignalFd_ = -1;  // SIGTSTP, left pending until the give-back is out; -1 if not handled
  Wakeup wakeup_;

  // Requests of the test's thread.
  std::atomic<std::uint32_t> flushRequests_{0};
  std::atomic<std::uint32_t> flushesDone_{0};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> endRequested_{false};

  // The I/O thread's own state.
  Phase phase_ = Phase::Running;
  Probe probe_ = Probe::Off;
  Sentinel sentinel_ = Sentinel::None;
  bool askPending_ = false;     // the start's questions are still to go out
  const bool needsForeground_;  // the program waits for the foreground to take the terminal
  bool keyboard_ = false;       // the terminal's keys are the program's
  bool keyboardTaken_ = false;  // raw mode was set once
  bool reading_ = false;        // the keys are read now
  bool suspendKey_ = false;     // the suspend under way comes from Ctrl+Z, not from SIGTSTP
  terminal::KeyDecoder decoder_;
  std::vector<terminal::DecodedKey> keys_;
  Clock::time_point escapeDeadline_{};
  terminal::DisplaySnapshot snapshot_;
  std::uint32_t startGeneration_ = 0;
  std::uint32_t drawnGeneration_ = 0;
  bool drawnOnce_ = false;
  bool repaint_ = false;
  Clock::time_point nextFrame_{};
  std::uint32_t flushTicket_ = 0;  // the latest flush taken, acknowledged when written
  Clock::time_point flushDeadline_{};
  Clock::time_point suspendDeadline_{};
  int terminationSignal_ = 0;
  Clock::time_point terminationDeadline_{};
  Clock::time_point askedAt_{};          // when the start's questions went out
  Clock::time_point replyDeadline_{};    // kReplyWait after the end's status request
  Clock::time_point foregroundCheck_{};  // when to look again who has the terminal
  std::thread thread_;
};

}  // namespace platform
