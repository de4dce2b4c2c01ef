#include "terminal/renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "support/terminal/emulated_terminal.h"
#include "terminal/cp437.h"

namespace terminal {
namespace {

// xterm's sequences, as its terminfo entry gives them.
TerminalCodes xtermCodes(ColourDepth colours = ColourDepth::Sixteen,
                         Charset charset = Charset::Utf8) {
  TerminalCodes codes;
  codes.cursorAddress = "\x1b[%i%p1%d;%p2%dH";
  codes.hideCursor = "\x1b[?25l";
  codes.showCursor = "\x1b[?12l\x1b[?25h";
  codes.resetAttributes = "\x1b(B\x1b[m";
  codes.autoWrapOn = "\x1b[?7h";
  codes.autoWrapOff = "\x1b[?7l";
  codes.colours = colours;
  codes.charset = charset;
  return codes;
}

// The palette index that SGR 30 + n selects, for PC colours 0-7 (black, blue, green, cyan, red,
// magenta, brown, light grey): SGR 30, 34, 32, 36, 31, 35, 33, 37.
constexpr int kSgrOfPc[8] = {30, 34, 32, 36, 31, 35, 33, 37};

// Counts the SGR sequences (CSI ... m) in `bytes`.
int countColourSequences(const std::string& bytes) {
  int count = 0;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 2)) {
    const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && bytes[end] == 'm') ++count;
  }
  return count;
}

// A renderer with an emulator of the same window size, fed with every frame.
struct Rig {
  Rig(TerminalSize size, TerminalCodes codes = xtermCodes())
      : renderer(std::move(codes), size), emulator(size.rows, size.columns) {}
  // Renders one frame into the emulator and returns its bytes.
  std::string frame() {
    std::string out;
    renderer.renderFrame(display, out);
    emulator.feed(out);
    return out;
  }
  DisplayMemory display;
  Renderer renderer;
  EmulatedTerminal emulator;
};

TEST(Renderer, ColoursFollowThePcPalette) {
  struct Case {
    ColourDepth depth;
    bool brightIsBold;  // bright foregrounds as bold with the base colour
    bool coloured;
  };
  for (const Case c :
       {Case{ColourDepth::Sixteen, false, true}, Case{ColourDepth::Eight, true, true},
        Case{ColourDepth::None, false, false}}) {
    Rig rig({25, 80}, xtermCodes(c.depth));
    for (int a = 0; a < 256; ++a)
      rig.display.put(a / 80, a % 80, Cell{'x', static_cast<std::uint8_t>(a)});
    rig.frame();
    for (int a = 0; a < 256; ++a) {
      SCOPED_TRACE(testing::Message() << "depth " << int(c.depth) << " attribute " << a);
      const ShownCell shown = rig.emulator.at(a / 80, a % 80);
      EXPECT_EQ(shown.character(), U'x');
      const bool bright = (a & 0x08) != 0;
      const int base = kSgrOfPc[a & 7] - 30;
      EXPECT_EQ(shown.foreground,
                !c.coloured ? kDefaultColour : base + (bright && !c.brightIsBold ? 8 : 0));
      EXPECT_EQ(shown.bold, bright && c.brightIsBold);
      EXPECT_EQ(shown.background, !c.coloured ? kDefaultColour : kSgrOfPc[a >> 4 & 7] - 30);
      EXPECT_EQ(shown.blink, c.coloured && (a & 0x80) != 0);
    }
  }
}

TEST(Renderer, YellowOnBlueIsBrightYellowOnBlue) {
  Rig rig({25, 80});
  rig.display.put(0, 0, Cell{'Q', 0x1E});
  EXPECT_NE(rig.frame().find("\x1b[0;93;44mQ"), std::string::npos);
}

TEST(Renderer, SendsAColourOnlyWhenItChanges) {
  Rig rig({25, 80});
  rig.display.fill(0, 25, 0, 80, Cell{' ', 0x1E});
  EXPECT_EQ(countColourSequences(rig.frame()), 1);

  Rig striped({25, 80});
  for (int r = 0; r < 25; ++r)
    striped.display.fill(r, r + 1, 0, 80,
                         Cell{'-', r % 2 ? std::uint8_t{0x4F} : std::uint8_t{0x1E}});
  EXPECT_EQ(countColourSequences(striped.frame()), 25);
}

TEST(Renderer, SendsOnlyTheCellsThatChanged) {
  Rig rig({25, 80});
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      rig.display.put(r, c, Cell{static_cast<std::uint8_t>('a' + (r + c) % 26), 0x1E});
  rig.frame();
  EXPECT_EQ(rig.frame(), "") << "nothing changed";

  rig.display.put(3, 10, Cell{'#', 0x1E});   // a character
  rig.display.put(24, 79, Cell{'z', 0x4F});  // a colour, in the bottom-right cell
  const std::string second = rig.frame();
  EXPECT_LT(second.size(), 40u) << "sent more than two cells: " << testing::PrintToString(second);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      const Cell cell = rig.display.get(r, c);
      const ShownCell shown = rig.emulator.at(r, c);
      ASSERT_EQ(shown.character(), char32_t{cell.character}) << r << "," << c;
      ASSERT_EQ(shown.background, cell.attribute == 0x4F ? 1 : 4) << r << "," << c;
    }
}

TEST(Renderer, ClipsToASmallerWindow) {
  Rig rig({10, 30});
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      rig.display.put(r, c, Cell{static_cast<std::uint8_t>('A' + (r * 7 + c) % 26), 0x1E});
  rig.frame();
  // Nothing wrapped into the next row, nothing scrolled the window.
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 30; ++c)
      ASSERT_EQ(rig.emulator.at(r, c).character(), char32_t{rig.display.get(r, c).character})
          << r << "," << c;
}

TEST(Renderer, FillsALargerWindowWithTheBackdrop) {
  Rig rig({25, 80});
  rig.display.fill(0, 25, 0, 80, Cell{'x', 0x1E});
  rig.display.setBackdrop(0x1E);
  rig.frame();

  rig.renderer.resize({30, 100});
  rig.emulator.resize(30, 100);
  rig.frame();
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 100; ++c) {
      const ShownCell shown = rig.emulator.at(r, c);
      const bool inside = r < 25 && c < 80;
      ASSERT_EQ(shown.character(), inside ? U'x' : U' ') << r << "," << c;
      ASSERT_EQ(shown.foreground, 11) << r << "," << c;
      ASSERT_EQ(shown.background, 4) << r << "," << c;
    }

  rig.display.setBackdrop(0x70);  // a later clear in another colour
  rig.frame();
  EXPECT_EQ(rig.emulator.at(29, 99).background, 7);
  EXPECT_EQ(rig.emulator.at(0, 80).background, 7);
  EXPECT_EQ(rig.emulator.at(24, 79).background, 4);
}

// A window of any size costs a bounded frame: the backdrop reaches only kMaxPaintedSize, and
// the cells beyond it, and the window's size beyond it, are left alone.
TEST(Renderer, PaintsAHugeWindowOnlyToItsBound) {
  Renderer renderer(xtermCodes(), {65535, 65535});
  EXPECT_EQ(renderer.size(), kMaxPaintedSize);
  DisplayMemory display;
  display.fill(0, 25, 0, 80, Cell{'x', 0x1E});
  display.setBackdrop(0x1E);
  std::string frame;
  renderer.renderFrame(display, frame);
  const std::size_t cells =
      static_cast<std::size_t>(kMaxPaintedSize.rows) * kMaxPaintedSize.columns;
  EXPECT_LT(frame.size(), cells + 16 * kMaxPaintedSize.rows + 64) << "more than one byte a cell";

  const int rows = kMaxPaintedSize.rows + 3;
  const int columns = kMaxPaintedSize.columns + 5;
  EmulatedTerminal emulator(rows, columns);
  emulator.feed(frame);
  for (const auto& [r, c, painted] : {std::tuple{0, 0, true},
                                      {24, 79, true},
                                      {200, 300, true},
                                      {kMaxPaintedSize.rows - 1, kMaxPaintedSize.columns - 1, true},
                                      {kMaxPaintedSize.rows, 0, false},
                                      {0, kMaxPaintedSize.columns, false},
                                      {rows - 1, columns - 1, false}}) {
    EXPECT_EQ(emulator.at(r, c).background, painted ? 4 : kDefaultColour) << r << "," << c;
  }
}

TEST(Renderer, ShowsEveryCharacterWithoutControlBytes) {
  for (const Charset charset : {Charset::Utf8, Charset::Ascii}) {
    Rig rig({25, 80}, xtermCodes(ColourDepth::Sixteen, charset));
    for (int b = 0; b < 256; ++b)
      rig.display.put(b / 64, b % 64, Cell{static_cast<std::uint8_t>(b), 0x07});
    const std::string frame = rig.frame();
    for (const char byte : frame) {
      const auto u = static_cast<unsigned char>(byte);
      ASSERT_TRUE(u >= 0x20 || u == 0x1B) << "control byte " << int(u);
      ASSERT_NE(u, 0x7F);
      if (charset == Charset::Ascii) {
        ASSERT_LT(u, 0x80);
      }
    }
    for (int b = 0; b < 256; ++b) {
      const char32_t expected = charset == Charset::Utf8 ? kCp437[b]
                                : b == 0                 ? U' '
                                : b >= 32 && b < 127     ? char32_t(b)
                                                         : U'?';
      EXPECT_EQ(rig.emulator.at(b / 64, b % 64).character(), expected) << "byte " << b;
    }
  }
}

TEST(Renderer, NoColourSendsNoColourSequences) {
  Rig rig({25, 80}, xtermCodes(ColourDepth::None));
  rig.display.fill(0, 25, 0, 80, Cell{'x', 0x1E});
  rig.display.put(5, 5, Cell{'y', 0xCF});
  const std::string frame = rig.frame();
  EXPECT_EQ(countColourSequences(frame), 1) << "only the reset of the start";
  rig.display.put(6, 6, Cell{'x', 0x4F});  // a colour alone changes nothing that can be seen
  EXPECT_EQ(rig.frame(), "");
}

TEST(Renderer, TakesTheTerminalAndGivesItBack) {
  struct Case {
    int row, column;            // the display's cursor
    int shownRow, shownColumn;  // where the terminal shows it
  };
  for (const Case c : {Case{14, 0, 14, 0}, Case{3, 80, 3, 79}, Case{24, 79, 24, 79}}) {
    Rig rig({25, 80});
    rig.display.fill(0, 25, 0, 80, Cell{' ', 0x1E});
    rig.frame();
    EXPECT_FALSE(rig.emulator.cursorVisible());

    std::string out;
    rig.renderer.appendGiveBack(rig.display, c.row, c.column, out);
    rig.emulator.feed(out);
    EXPECT_TRUE(rig.emulator.cursorVisible());
    EXPECT_EQ(rig.emulator.cursorRow(), c.shownRow);
    EXPECT_EQ(rig.emulator.cursorColumn(), c.shownColumn);
    // Auto-wrap is on again and the colours are the terminal's own.
    rig.emulator.feed("\x1b[1;80Hab");
    EXPECT_EQ(rig.emulator.at(1, 0).character(), U'b');
    EXPECT_EQ(rig.emulator.at(1, 0).background, kDefaultColour);

    // The next frame takes the terminal again and repaints every cell.
    const std::string again = rig.frame();
    EXPECT_FALSE(rig.emulator.cursorVisible());
    EXPECT_EQ(rig.emulator.at(1, 0).character(), U' ');
    EXPECT_EQ(rig.emulator.at(1, 0).background, 4);
    EXPECT_NE(again.find("\x1b[?7l"), std::string::npos);
  }
}

TEST(Renderer, ClipsTheGivenBackCursorToASmallerWindow) {
  Rig rig({10, 30});
  rig.frame();
  std::string out;
  rig.renderer.appendGiveBack(rig.display, 20, 50, out);
  rig.emulator.feed(out);
  EXPECT_EQ(rig.emulator.cursorRow(), 9);
  EXPECT_EQ(rig.emulator.cursorColumn(), 29);
}

// The terminal's own cursor address reaches the terminal wherever its expander gives one; where
// it gives none, the renderer falls back to CSI row ; column H.
TEST(Renderer, MovesTheCursorWithTheTerminalsExpander) {
  static int calls = 0;
  static std::string expanded;
  calls = 0;
  TerminalCodes codes = xtermCodes();
  codes.cursorAddress = "HVP";
  codes.expandCursorAddress = [](const char* code, int row, int column) -> const char* {
    ++calls;
    if (std::string(code) != "HVP" || row == 5) return nullptr;
    expanded = "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "f";
    return expanded.c_str();
  };
  Rig rig({25, 80}, codes);
  rig.frame();
  for (const int row : {3, 5}) {
    std::string out;
    rig.renderer.appendGiveBack(rig.display, row, 7, out);
    rig.emulator.feed(out);
    EXPECT_EQ(rig.emulator.cursorRow(), row);
    EXPECT_EQ(rig.emulator.cursorColumn(), 7);
    EXPECT_EQ(out.find("f") != std::string::npos, row != 5) << out;
  }
  EXPECT_GT(calls, 1);
}

}  // namespace
}  // namespace terminal
