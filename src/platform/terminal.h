// The terminal that stands in for the PC's display and keyboard. It is found at the start, kept
// in step with display memory and given back exactly as it was found. Once the I/O thread runs,
// only that thread uses it (see IoThread). Its writes never block. A crash can give it back at
// any instant (see crash_give_back.h).
// Its jobs lie in units of their own: terminal_setup.h finds the terminal, terminfo_codes.h reads
// its codes, terminal_modes.cpp has its raw mode, terminal_foreground.cpp its job control, and
// terminal_answers.cpp the start's questions and what the answers change.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal_setup.h"
#include "terminal/display_memory.h"
#include "terminal/renderer.h"

namespace platform {

// What a write of what is waiting to go out came to.
enum class Written : std::uint8_t {
  Done,     // nothing is waiting any more
  Waiting,  // the terminal takes no more for now: wait for POLLOUT
  Lost,     // the terminal is gone (hang-up, EIO): nothing will be written any more
};

class Terminal {
 public:
  // Takes the terminal that findTerminalSetup() finds. A display whose TERM is unset or "dumb",
  // or that has no terminfo entry or no cursor addressing, counts as none. With no display,
  // display memory is all there is and hasDisplay() is false.
  // Sets the geometry of `display`. W is 40 when the terminal has exactly 40 columns, else 80.
  // H is 43 or 50 when the terminal has exactly that many rows, else 25.
  // Nothing on the terminal changes yet. How to give it back is recorded before anything does.
  static std::unique_ptr<Terminal> open(terminal::DisplayMemory& display);
  // The same with the descriptors and settings given instead of found.
  static std::unique_ptr<Terminal> open(terminal::DisplayMemory& display,
                                        const TerminalSetup& setup);

  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool hasDisplay() const { return renderer_.has_value(); }
  // The keyboard, a terminal whose modes could be read: the descriptor its keys are read from,
  // which never blocks (whatever another program sets the terminal's modes to), or -1.
  int inputFd() const { return foundModes_ ? readFd_ : -1; }
  // The descriptor that frames are written to (it never blocks), or -1.
  int displayFd() const { return renderer_ ? writeFd_ : -1; }

  // Job control: whether the program's process group is the terminal's foreground. True where
  // there is no terminal to share. A foreground group that has no process left is taken over
  // (the program was started in a group of its own, as `timeout` does).
  bool inForeground();
  // The same without taking over a foreground group that has no process left: between two jobs
  // a shell leaves the terminal so for a moment, and then takes it back.
  bool holdsForeground() const;
  // The terminal is another job's (it took the foreground, or the program was sent to the
  // background or started there): what waits to go out is dropped, the modes come back as they
  // were found, and nothing is written, since the screen is the other job's now. A crash then
  // changes nothing on the terminal. retake() takes it again, the whole screen repainted.
  void leave();
  // Raw mode on the keyboard. False when the terminal refused it (it is not ours).
  bool setRawModes();
  // The modes as found, unless another program has set its own since; never waits for the
  // terminal's output to drain.
  void restoreModes();
  // Raw mode again for the answers still to come, where another program has set its modes since
  // (a pager that quit: answers do not reach a canonical reader without a line end);
  // restoreModes() then puts that program's modes back. False when raw mode is not to be had.
  bool rawAgain();
  // Whether the display is the keyboard's terminal and standard output, which answers the
  // start's questions.
  bool answersQuestions() const;

  // What goes to the display; each appends to what waits to go out.
  // The questions of the start: keyboard protocol, line wrapping and cursor modes, device.
  void ask();
  // The status report request, whose answer (CSI 0 n) comes after those of every question
  // before it: the sentinel of the end, when answers are still on their way.
  void askStatus();
  // The terminal said it speaks the kitty keyboard protocol: its disambiguation goes on.
  void kittyFound();
  // The terminal told how it had a mode when asked; 0, a mode it does not know, leaves it on.
  void modeFound(int mode, int setting);
  // What brings the terminal from what it shows to `snapshot`.
  void drawFrame(const terminal::DisplaySnapshot& snapshot);
  // The next frame repaints the whole screen at the window's current size.
  void repaint();
  // Gives the screen back as it was found. The cursor goes to the display's cursor and is shown,
  // auto-wrap goes on (unless the terminal said it had them off), the colours are reset and the
  // kitty mode is popped. The modes follow once this has gone out (restoreModes).
  void giveBackScreen();
  // Takes the terminal again after a give-back or leave(): raw mode when `keyboard`, and the
  // kitty mode pushed. The next frame takes the screen and repaints it all.
  void retake(bool keyboard);

  // Writes what waits, as much as the terminal takes now.
  Written write();
  bool outputWaiting() const { return sent_ < out_.size(); }
  // Drops what has not gone out (the terminal is not read, and the program must go on).
  void dropOutput();
  // The terminal is back as found and the program is ending: a crash gives nothing back any more.
  void finish();

  // For fatal signals: gives the terminal back as the latest complete record says, with
  // async-signal-safe calls only. It does not wait long for a terminal that nobody reads. No
  // frame goes out after it. The first call does it; a later or concurrent one waits for it.
  static void restoreFromSignal() noexcept;

 private:
  static constexpr std::string_view kKittyPush = "\x1b[>1u";  // disambiguate escape codes
  static constexpr std::string_view kKittyPop = "\x1b[<u";

  explicit Terminal(terminal::DisplayMemory& display);

  // Records what a crash must give back now (before the change that needs it is made).
  void recordGiveBack();
  // The shared descriptors that are written or read as they are, made not to block.
  void setSharedFlags();
  void append(std::string_view bytes);
  terminal::TerminalSize windowSize() const;

  terminal::DisplayMemory& display_;
  int displayFd_ = -1;
  bool ownsDisplayFd_ = false;
  int writeFd_ = -1;      // displayFd_'s terminal opened again, not blocking; or displayFd_
  int sharedFlags_ = -1;  // displayFd_'s file flags, where writeFd_ is displayFd_ itself
  int inputFd_ = -1;
  bool ownsInputFd_ = false;
  int readFd_ = -1;            // inputFd_'s terminal opened again, not blocking; or inputFd_
  int sharedInputFlags_ = -1;  // inputFd_'s file flags, where readFd_ is inputFd_ itself
  terminal::TerminalSize
      fallbackSize_;  // terminfo's lines and cols, for a window that reports no size

  std::optional<terminal::Renderer> renderer_;
  std::string out_;  // what waits to go out, from sent_ on
  std::size_t sent_ = 0;
  std::string frame_;
  bool touched_ = false;        // something was drawn since the terminal was (re)taken
  bool givenBack_ = false;      // the screen was given back; nothing is drawn until retake()
  bool away_ = false;           // left to another job: nothing of it is the program's
  bool lost_ = false;           // a write failed (hang-up): nothing is written any more
  bool kittySpoken_ = false;    // the terminal speaks the kitty keyboard protocol
  bool kittyPushed_ = false;    // disambiguation pushed, to be popped on giving back
  bool recordPending_ = false;  // the crash record changes once what waits has gone out
  bool raw_ = false;
  termios rawModes_{};                  // the raw mode as the terminal took it
  std::optional<termios> othersModes_;  // another program's modes, which rawAgain() replaced
  terminal::ScreenModes
      foundScreenModes_;               // as the terminal said it had them; on where it did not say
  std::optional<termios> foundModes_;  // the input terminal's termios when taken
};

}  // namespace platform
