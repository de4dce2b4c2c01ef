// Turns display memory into the bytes that show it on a terminal: only the cells that changed
// since the last frame, each painted with its own colours. Owns no file descriptor and no thread;
// the terminal writes what it builds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/display_memory.h"

namespace terminal {

// What a terminal can show of the PC's sixteen colours.
enum class ColourDepth : std::uint8_t {
  None,     // text only: no colour or attribute sequences at all
  Eight,    // SGR 30-37 and 40-47; a bright foreground is bold (SGR 1) with its base colour
  Sixteen,  // bright foregrounds as SGR 90-97
};

// How the code page 437 bytes of the cells reach the terminal.
enum class Charset : std::uint8_t {
  Utf8,   // every byte as its code page 437 character, 1-31 and 127 as the PC's graphics
  Ascii,  // bytes 32-126 as they are, a blank for 0, '?' for the rest
};

// Expands a parametrised cursor address for a 0-based row and column into the sequence to send,
// or gives null where it cannot. The result may live in a buffer of the expander's own, valid
// until its next call.
using CursorAddressExpander = const char* (*)(const char* code, int row, int column);

// The escape sequences and abilities of one terminal, as its terminfo entry gives them.
struct TerminalCodes {
  std::string cursorAddress;  // cup: a parametrised string of 0-based row and column
  // What expands cursorAddress; none (or a null result) sends CSI row ; column H.
  CursorAddressExpander expandCursorAddress = nullptr;
  std::string hideCursor;       // civis (empty where the terminal cannot hide it)
  std::string showCursor;       // cnorm
  std::string resetAttributes;  // sgr0
  std::string autoWrapOn;       // smam, else CSI ? 7 h
  std::string autoWrapOff;      // rmam, else CSI ? 7 l
  ColourDepth colours = ColourDepth::Sixteen;
  Charset charset = Charset::Utf8;
};

// The size of the terminal's window, in character cells.
struct TerminalSize {
  int rows = 25;
  int columns = 80;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// The most of a window that frames paint: the largest display and a border of its backdrop
// to the right of it and below it, as far as a large window on a large monitor reaches. The
// cells of a larger window beyond it are left as they are, so that what the renderer keeps and
// sends stays bounded whatever size a window reports.
inline constexpr TerminalSize kMaxPaintedSize{256, 512};

// The terminal's own modes that the program changes while it draws, as it is to give them back.
struct ScreenModes {
  bool autoWrap = true;
  bool cursorVisible = true;
};

class Renderer {
 public:
  // A renderer for a terminal of `size` whose contents are unknown: the first frame paints all.
  Renderer(TerminalCodes codes, TerminalSize size);

  const TerminalCodes& codes() const { return codes_; }
  // The part of the window that frames paint: its size, clamped to kMaxPaintedSize.
  TerminalSize size() const { return size_; }

  // The terminal's window now has `size`; the next frame repaints every cell of it, up to
  // kMaxPaintedSize.
  void resize(TerminalSize size);
  // Forgets what the terminal shows; the next frame takes the terminal again (auto-wrap off,
  // cursor hidden) and repaints every cell.
  void invalidate();

  // Appends to `out` what brings the terminal from what it shows to `display`: the cells of the
  // window that differ, those outside the display's W x H as blanks in its backdrop attribute,
  // those outside the window left out. Appends nothing when nothing differs.
  void renderFrame(const DisplaySnapshot& display, std::string& out);
  // The same from display memory as it stands.
  void renderFrame(const DisplayMemory& display, std::string& out);

  // Appends what gives the terminal back: auto-wrap on, colours reset, the cursor shown at the
  // 0-based `row` and `column` (clipped to the display's last column and to the window). Of
  // auto-wrap and the cursor, only what `modes` has on is turned on; the rest stays off, as the
  // frames left it. A later frame takes the terminal again and repaints every cell.
  void appendGiveBack(const DisplayMemory& display, int row, int column, std::string& out,
                      ScreenModes modes = {});
  // What appendGiveBack appends but the cursor's move: for a crash, which cannot compute one.
  std::string giveBackCodes(ScreenModes modes = {}) const;

 private:
  void moveTo(int row, int column, std::string& out);
  void paint(int row, int column, Cell cell, std::string& out);
  void appendColour(std::uint8_t attribute, std::string& out) const;
  // The cell as the terminal can show it: the attribute dropped where there are no colours.
  Cell visible(Cell cell) const;

  TerminalCodes codes_;
  TerminalSize size_;
  std::array<std::string, 256> glyphs_;  // the bytes each code page 437 character is sent as
  std::vector<Cell> shown_;              // what the terminal shows, row by row, when known_
  bool known_ = false;
  int pen_ = -1;        // the attribute the terminal draws with, -1 when unknown
  int cursorRow_ = -1;  // where the terminal's cursor stands, -1 when unknown
  int cursorColumn_ = -1;
};

}  // namespace terminal
