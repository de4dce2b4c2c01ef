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
  // The keyboard: a terminal whose modes could be read, or -1.
  int inputFd() const { return foundModes_ ? inputFd_ : -1; }
  // The descriptor that frames are written to (it never blocks), or -1.
  int displayFd() const { return renderer_ ? writeFd_ : -1; }

  // Job control: whether the program's process group is the terminal's foreground. True where
  // there is no terminal to share. A foreground group that has no process left is taken over
  // (the program was started in a group of its own, as `timeout` does).
  bool inForeground();
  // Raw mode on the keyboard. False when the terminal refused it (it is not ours).
  bool setRawModes();
  // The modes as found; never waits for the terminal's output to drain.
  void restoreModes();
  // Whether the display is the keyboard's terminal, which answers the start's questions.
  bool answersQuestions() const;

  // What goes to the display; each appends to what waits to go out.
  // The questions of the start: keyboard protocol, line wrapping and cursor modes, device.
  void ask();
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
  // Takes the terminal again after a give-back: raw mode when `keyboard`, and the kitty mode
  // pushed. The next frame takes the screen and repaints it all.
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
  void append(std::string_view bytes);
  terminal::TerminalSize windowSize() const;

  terminal::DisplayMemory& display_;
  int displayFd_ = -1;
  bool ownsDisplayFd_ = false;
  int writeFd_ = -1;      // displayFd_'s terminal opened again, not blocking; or displayFd_
  int sharedFlags_ = -1;  // displayFd_'s file flags, where writeFd_ is displayFd_ itself
  int inputFd_ = -1;
  bool ownsInputFd_ = false;
  terminal::TerminalSize
      fallbackSize_;  // terminfo's lines and cols, for a window that reports no size

  std::optional<terminal::Renderer> renderer_;
  std::string out_;  // what waits to go out, from sent_ on
  std::size_t sent_ = 0;
  std::string frame_;
  bool touched_ = false;        // something was drawn since the terminal was (re)taken
  bool givenBack_ = false;      // the screen was given back; nothing is drawn until retake()
  bool lost_ = false;           // a write failed (hang-up): nothing is written any more
  bool kittySpoken_ = false;    // the terminal speaks the kitty keyboard protocol
  bool kittyPushed_ = false;    // disambiguation pushed, to be popped on giving back
  bool recordPending_ = false;  // the crash record changes once what waits has gone out
  bool raw_ = false;
  terminal::ScreenModes
      foundScreenModes_;               // as the terminal said it had them; on where it did not say
  std::optional<termios> foundModes_;  // the input terminal's termios when taken
};

}  // namespace platform
