// The end-to-end harness: the real program in a pseudo-terminal whose output a real terminal
// emulator (libvterm) turns into a screen that the tests read, as a user would see it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/e2e/launch.h"
#include "support/terminal/emulated_terminal.h"

namespace e2e {

using Milliseconds = std::chrono::milliseconds;

// The longest any single wait of a test lasts; a test never hangs beyond it.
inline constexpr Milliseconds kWaitLimit{6000};

// A screen position, counted from 1 at the top left.
struct Position {
  int row = 1;
  int column = 1;
  friend bool operator==(const Position&, const Position&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Position& p) {
    return out << "row " << p.row << ", column " << p.column;
  }
};

// One cell as the terminal shows it; its colours are ANSI indexes 0-15, kDefaultColour or
// kOtherColour.
using TerminalCell = terminal::ShownCell;
using terminal::kDefaultColour;
using terminal::kOtherColour;

// What rowText does with the blanks at the end of a row.
enum class Trailing {
  Keep,  // every cell of the row
  Trim,  // without the blanks at the end
};

// A copy of the terminal's screen at one moment.
class TerminalScreen {
 public:
  TerminalScreen(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // The cell at a position inside the screen (1-based).
  const TerminalCell& cell(int row, int column) const;
  TerminalCell& cell(int row, int column);
  // The characters of one row (1-based) as UTF-8.
  std::string rowText(int row, Trailing trailing = Trailing::Trim) const;
  // The characters of the row from a column (1-based) on, trailing blanks trimmed.
  std::string rowTextFrom(int row, int column) const;
  // Whether some row contains the text.
  bool contains(std::string_view text) const;
  // Every row, trimmed, numbered: for failure messages.
  std::string text() const;

  Position cursor;
  bool cursorVisible = true;
  bool autoWrap = true;

 private:
  int rows_;
  int columns_;
  std::vector<TerminalCell> cells_;
};

// Writes all the bytes to the descriptor, stopping early when its reader has gone; a SIGPIPE that
// this raises is taken back, so the test survives a program that has ended.
void writeIgnoringPipeSignal(int fd, std::string_view bytes);

// How a session is started.
struct SessionOptions {
  int rows = 25;
  int columns = 80;
  // The window size that the terminal reports to the program, when it is not rows x columns
  // (0 for the same): a window too large for the emulator to hold.
  int reportedRows = 0;
  int reportedColumns = 0;
  std::string program = programUnderTest();
  std::vector<std::string> arguments;
  EnvironmentChanges environment;  // on top of programEnvironment's defaults
  // Answer a keyboard-protocol query (CSI ? u) with CSI ? 0 u, as a terminal that speaks it.
  bool kittyKeyboard = false;
  // How late the terminal's answers reach the program, as over a distant link.
  Milliseconds answerDelay{0};
  // Standard input from a pipe that sendInput writes into, instead of the terminal.
  bool inputPipe = false;
  // A file to take standard input from, or to send standard output to, instead of the terminal.
  std::string standardInputPath;
  std::string standardOutputPath;
};

// The program running in a new pseudo-terminal, as a shell would run it: a stand-in shell leads
// the terminal's session, and the program runs in its own foreground process group. A reader
// thread feeds everything the program writes into the emulator and writes the emulator's answers
// (device attributes, cursor reports) back, as a real terminal does. Every wait is bounded; the
// destructor kills what still runs.
class PtySession {
 public:
  explicit PtySession(SessionOptions options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // The screen as it is now.
  TerminalScreen screen() const;
  // Waits until the predicate holds for the screen; false when the timeout passed first. The
  // predicate is tried at every change of the screen and at least every 20 ms; it runs with the
  // session locked, so it must not call the session's screen or wait functions.
  bool waitFor(const std::function<bool(const TerminalScreen&)>& predicate,
               Milliseconds timeout = kWaitLimit) const;
  // Waits until some row of the screen contains the text.
  bool waitForText(std::string_view text, Milliseconds timeout = kWaitLimit) const;
  // Waits until the screen has not changed for the quiet time; false when it kept changing.
  bool waitForQuiet(Milliseconds quiet, Milliseconds timeout = kWaitLimit) const;
  // Every byte the program has written to the terminal so far.
  std::string output() const;

  // Types bytes on the terminal's keyboard.
  void send(std::string_view bytes) const;
  // Writes bytes into the standard input pipe (SessionOptions::inputPipe).
  void sendInput(std::string_view bytes) const;
  // Closes the standard input pipe: the program reads its end.
  void closeInput();
  // Writes bytes to the terminal from the program's side, as another program on it (a shell
  // printing while the program is stopped) would.
  void writeToTerminal(std::string_view bytes) const;
  // Sends a signal to the program.
  void signal(int signal) const;
  // Changes the terminal's size, as a window manager would (the program gets SIGWINCH).
  void resize(int rows, int columns);
  // Closes the terminal's window side, as killing a terminal window does: reading stops, and
  // the programs on the terminal see it gone.
  void closeTerminal();

  // Waits for the program's end and for the last of its output; nothing when it still runs
  // after the timeout.
  std::optional<ExitStatus> waitExit(Milliseconds timeout = kWaitLimit);
  // Whether the program is still running after the time given.
  bool stillRunsAfter(Milliseconds time);
  // The program's scheduling state from /proc ('R', 'S', 'T' for stopped, ...), or 0 once gone.
  char processState() const;
  // The processor time the program has used, user and system.
  Milliseconds cpuTime() const;
  pid_t pid() const { return programPid_; }
  // A process of the terminal's session by its command name (its first 15 characters), for a
  // program that a shell in the session started; -1 when there is none.
  pid_t findInSession(const std::string& name) const;
  // Every process of the terminal's session.
  std::vector<pid_t> sessionMembers() const;

  // The terminal modes found before the program started, and the modes now.
  const termios& foundModes() const { return foundModes_; }
  termios modes() const;
  // The keyboard-protocol sequences (CSI with a leader of ?, >, < or =, ending in u) that the
  // program has sent, in order, each without its CSI.
  std::vector<std::string> keyboardModeSequences() const;

 private:
  void readLoop();
  TerminalScreen screenLocked() const;
  void answer(std::string_view bytes) const;

  SessionOptions options_;
  int master_ = -1;
  int inputPipe_ = -1;  // the write end of the standard input pipe
  pid_t shellPid_ = -1;
  pid_t programPid_ = -1;
  std::optional<ExitStatus> status_;
  termios foundModes_{};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  terminal::EmulatedTerminal emulator_;  // fed by the reader thread
  std::string output_;
  std::uint64_t generation_ = 0;  // counts the chunks of output fed to the emulator
  bool endOfOutput_ = false;
  // Answers held back by answerDelay, each with the moment it goes out.
  mutable std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> lateAnswers_;

  std::atomic<bool> stopReading_{false};
  std::thread reader_;
};

// Compares two sets of terminal modes byte for byte, naming the fields that differ.
::testing::AssertionResult sameModes(const termios& found, const termios& now);

}  // namespace e2e
