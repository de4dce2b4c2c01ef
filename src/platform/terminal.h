// The terminal that stands in for the PC's display and keyboard: taken at the first screen
// operation, kept in step with display memory by a renderer thread, read by a key thread, and
// given back exactly as it was found.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/display_memory.h"
#include "platform/key_decoder.h"
#include "platform/key_thread.h"
#include "platform/keyboard_buffer.h"
#include "platform/renderer.h"

namespace platform {

// Which of the standard streams are terminals, recorded at start-up.
struct ConsoleStreams {
  bool inputIsConsole;
  bool outputIsConsole;
};

// isatty(0) and isatty(1).
ConsoleStreams probeConsoleStreams();

// Where a terminal comes from and how it is to be shown; open(display) fills it from the process.
struct TerminalSetup {
  int displayFd = -1;        // the terminal to draw on, -1 for none
  bool ownsDisplayFd = false;  // close displayFd when done (the /dev/tty that open() opened)
  int inputFd = -1;          // the terminal keys come from, -1 for none
  bool ownsInputFd = false;  // close inputFd when done (the /dev/tty that open() opened)
  std::string term;          // the terminfo name (TERM); empty when unset
  bool noColour = false;     // NO_COLOR is set and not empty
  bool utf8 = true;          // the locale's codeset is UTF-8
};

class Terminal {
 public:
  using KeyHook = platform::KeyHook;  // true: pass the key on

  // Takes the display terminal: standard output if it is a terminal, else /dev/tty if it can be
  // opened, else none (the display then lives in memory only; hasDisplay() is false). A terminal
  // whose TERM is unset, "dumb", has no terminfo entry or no cursor addressing counts as none.
  // Sets the geometry of `display` (W = 40 when the terminal has exactly 40 columns, else 80;
  // H = 43 or 50 when it has exactly that many rows, else 25) and starts the renderer thread
  // when there is a display. Puts nothing on the screen until display memory changes.
  static std::unique_ptr<Terminal> open(DisplayMemory& display);
  // The same with the descriptors and settings given instead of found.
  static std::unique_ptr<Terminal> open(DisplayMemory& display, const TerminalSetup& setup);

  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool hasDisplay() const { return renderer_.has_value(); }

  // Raw mode on the input terminal (when there is one) and the key thread that reads it (see
  // KeyThread). Asks the display terminal, when it is the input terminal too, whether it speaks
  // the kitty keyboard protocol and turns on its disambiguation when it does, and how it has
  // line wrapping and the cursor, which it gets back so; never waits for the answers. Keys typed before the call have reached `hook` and `buffer` when it returns (it
  // waits only for the end of a lone ESC). Ctrl+Z from then on stops the program by SIGTSTP.
  // Does nothing when called a second time.
  void startKeyboard(KeyboardBuffer& buffer, KeyHook hook, void* context);

  // Brings the terminal up to date with display memory now and waits until it is written.
  void flush();
  // Repaints the whole screen, at the window's current size, at the next frame. Only sets a flag
  // and wakes the renderer, so a thread that handles signals may call it at any time.
  void repaint();
  // Gives the terminal back as it was found: renderer paused, cursor at the display's cursor,
  // shown and auto-wrap on (unless the terminal said it had them off), colours reset, kitty mode
  // popped, termios restored.
  void suspend();
  // Takes it again after suspend(): raw mode, auto-wrap off, cursor hidden, kitty mode pushed,
  // and a full repaint.
  void resume();
  // The close-down: stops both threads, brings the screen up to date, then gives the terminal
  // back as suspend() does, with termios exactly as found. Safe to call twice.
  void restore();
  // For fatal signals: restores termios, then writes the reset bytes prepared by open() without
  // waiting long for a terminal that nobody reads, with async-signal-safe calls only; no frame
  // goes out after it. Does nothing a second time, or once restore() has run.
  static void restoreFromSignal() noexcept;

 private:
  explicit Terminal(DisplayMemory& display);

  // What restore() does, once.
  void closeDown();
  void renderLoop();
  void wakeRenderer();
  // The generations up to `generation` that the program published, not counting the wake-ups
  // of wakeRenderer().
  std::int32_t publishedBy(std::uint32_t generation) const;
  // Draws what changed; the caller holds frameMutex_. Takes display memory as it stands when
  // `asItStands` (the program is paused, or the caller is the program's own thread), else only
  // between two updates: false, and nothing drawn, while one is open.
  bool drawFrame(bool asItStands);
  // Gives the terminal back; the caller holds frameMutex_.
  void giveBack();
  void writeToDisplay(const std::string& bytes);
  void kittyFound();
  void modeFound(int mode, int setting);
  TerminalSize windowSize() const;

  DisplayMemory& display_;
  int displayFd_ = -1;
  bool ownsDisplayFd_ = false;
  int inputFd_ = -1;
  bool ownsInputFd_ = false;
  TerminalSize fallbackSize_;  // terminfo's lines and cols, for a window that reports no size

  std::mutex frameMutex_;  // guards everything below up to the threads, and writes to the terminal
  std::optional<Renderer> renderer_;
  DisplaySnapshot snapshot_;
  std::string frame_;
  bool touched_ = false;      // something was written since the terminal was (re)taken
  bool paused_ = false;       // suspended: nothing is written
  bool displayLost_ = false;  // a write failed (hang-up): nothing is written any more
  bool restored_ = false;
  bool kittyActive_ = false;  // disambiguation pushed, to be popped on giving back
  ScreenModes foundScreenModes_;  // as the terminal said it had them; on where it did not say
  std::optional<termios> foundModes_;  // the input terminal's termios when taken
  std::optional<termios> rawModes_;    // set by startKeyboard

  std::atomic<bool> repaintRequested_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint32_t> ownWakes_{0};  // generations that wakeRenderer published
  std::uint32_t startGeneration_ = 0;

  std::once_flag restoreOnce_;
  std::optional<KeyThread> keyThread_;
  std::thread renderThread_;
};

}  // namespace platform
