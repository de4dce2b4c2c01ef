#include "console/screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/output_file.h"
#include "support/console/recording_control.h"

namespace console {
namespace {

// A screen on display memory alone, yellow on blue and cleared, as the program starts it.
struct ScreenFixture {
  testing::RecordingControl control;
  terminal::DisplayMemory display;
  Screen screen{control, display, nullptr, nullptr};
  ScreenFixture() {
    screen.setColor(14, 1);
    screen.clear();
  }
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < display.width(); ++c)
      s += static_cast<char>(display.get(r - 1, c).character);
    return s;
  }
};

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

TEST(ScreenTest, ClearFillsEveryCellIncludingTheBottomLine) {
  ScreenFixture f;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      ASSERT_EQ(f.display.get(r, c), (terminal::Cell{' ', 0x1E})) << r << "," << c;
  EXPECT_EQ(f.screen.cursorRow(), 1);
  EXPECT_EQ(f.screen.cursorColumn(), 1);
  EXPECT_EQ(f.display.backdrop(), 0x1E);
}

TEST(ScreenTest, SetColorGivesThePcAttribute) {
  struct Case {
    std::int16_t foreground, background;
    std::uint8_t attribute;
  };
  for (const Case& c : {Case{14, 1, 0x1E}, Case{30, 9, 0x9E}, Case{7, 0, 0x07}, Case{16, 0, 0x80},
                        Case{15, 15, 0x7F}}) {
    testing::RecordingControl control;
    terminal::DisplayMemory display;
    Screen screen(control, display, nullptr, nullptr);
    screen.setColor(c.foreground, c.background);
    EXPECT_EQ(screen.attribute(), c.attribute) << c.foreground << "/" << c.background;
  }
}

TEST(ScreenTest, CellsWrittenBeforeSetColorKeepTheirAttribute) {
  ScreenFixture f;
  f.screen.print("A");
  f.screen.setColor(7, 0);
  f.screen.print("B");
  EXPECT_EQ(f.display.get(0, 0), (terminal::Cell{'A', 0x1E}));
  EXPECT_EQ(f.display.get(0, 1), (terminal::Cell{'B', 0x07}));
}

// Where the cursor stands and what the rows show after a sequence of operations from (row, column).
TEST(ScreenTest, PrintingRules) {
  // Past column 1, print() has room for width - column + 1 characters before it starts a new line:
  // 9 at column 72 but 8 at column 73, so the same 9-character item stays in one case and moves in
  // the other. The 256 characters at column 2 move to row 4, fill rows 4 to 6 and leave 16 on row
  // 7, with the cursor at column 17.
  struct Case {
    const char* name;
    std::int16_t row, column;
    std::function<void(Screen&)> act;
    int cursorRow, cursorColumn;
    int checkRow;
    std::string rowStartsWith;
  };
  const std::string eighty = repeat('x', 80), forty = repeat('y', 40), hundred = repeat('z', 100);
  // A cursor at column 81 is a pending wrap: the row is full, but putCharacter ends the line only
  // when another character comes.
  const Case cases[] = {
      {"80 characters then a line end advance one line", 3, 1,
       [&](Screen& s) {
         s.print(eighty);
         // The line end takes the place of the pending wrap, so the cursor goes from row 3 to row
         // 4 with no empty row between.
         s.newLine();
       },
       4, 1, 3, eighty},
      {"40 characters at column 41 fit and end in column 80", 3, 41,
       [&](Screen& s) { s.print(forty); }, 3, 81, 3, repeat(' ', 40) + forty},
      {"a following item starts the next row", 3, 41,
       [&](Screen& s) {
         s.print(forty);
         // At column 81 there is room for 80 - 81 + 1 = 0 characters, so print() ends the line
         // itself before the q.
         s.print("q");
       },
       4, 2, 4, "q "},
      {"40 characters at column 50 start a new line first", 3, 50,
       [&](Screen& s) { s.print(forty); }, 4, 41, 4, forty + " "},
      {"100 characters at column 1 wrap without a line first", 3, 1,
       [&](Screen& s) { s.print(hundred); }, 4, 21, 4, repeat('z', 20) + " "},
      {"an empty item at the pending wrap writes nothing", 3, 41,
       [&](Screen& s) {
         s.print(forty);
         s.print("");
       },
       3, 81, 4, repeat(' ', 80)},
      {"the pending wrap and a line end advance one line", 3, 41,
       [&](Screen& s) {
         s.print(forty);
         s.print("");
         s.newLine();
       },
       4, 1, 4, repeat(' ', 80)},
      {"write of 35 at column 60 continues on the next row", 3, 60,
       [&](Screen& s) { s.write(repeat('w', 35)); }, 4, 15, 4, repeat('w', 14) + " "},
      {"a 9-character item at column 72 fits", 3, 72, [&](Screen& s) { s.print(repeat('n', 9)); },
       3, 81, 3, repeat(' ', 71) + repeat('n', 9)},
      {"a 9-character item at column 73 starts the next row", 3, 73,
       [&](Screen& s) { s.print(repeat('n', 9)); }, 4, 10, 4, repeat('n', 9) + " "},
      {"a 256-character item at column 2 starts a new line", 3, 2,
       [&](Screen& s) { s.print(repeat('m', 256)); }, 7, 17, 4, repeat('m', 80)},
      {"the bottom line takes text and does not scroll", 25, 1,
       [&](Screen& s) { s.print("bottom"); }, 25, 7, 25, "bottom"},
  };
  for (const Case& c : cases) {
    ScreenFixture f;
    f.screen.locate(c.row, c.column);
    c.act(f.screen);
    EXPECT_EQ(f.screen.cursorRow(), c.cursorRow) << c.name;
    EXPECT_EQ(f.screen.cursorColumn(), c.cursorColumn) << c.name;
    EXPECT_EQ(f.row(c.checkRow).substr(0, c.rowStartsWith.size()), c.rowStartsWith) << c.name;
  }
}

TEST(ScreenTest, LineEndOnTheWindowsLastRowScrollsTheWindowOnly) {
  // From the bottom line, lineEnd first moves the cursor up to row 24 and then scrolls, so both
  // starts must end alike.
  for (std::int16_t startRow : {std::int16_t{24}, std::int16_t{25}}) {
    ScreenFixture f;
    for (int r = 1; r <= 25; ++r) {
      f.screen.locate(static_cast<std::int16_t>(r), 1);
      f.screen.print(std::to_string(r));
    }
    // The colour changes after the rows are filled, so the blank row scrolled in can be told from
    // older cells, which carry 0x1E.
    f.screen.setColor(7, 0);
    f.screen.locate(startRow, 5);
    f.screen.newLine();
    EXPECT_EQ(f.row(1).substr(0, 2), "2 ") << startRow;
    EXPECT_EQ(f.row(23).substr(0, 2), "24") << startRow;
    EXPECT_EQ(f.row(24), repeat(' ', 80)) << startRow;
    EXPECT_EQ(f.display.get(23, 0).attribute, 0x07)
        << "the new row is blank in the current attribute";
    EXPECT_EQ(f.row(25).substr(0, 2), "25") << "the bottom line does not move";
    EXPECT_EQ(f.screen.cursorRow(), 24);
    EXPECT_EQ(f.screen.cursorColumn(), 1);
  }
}

TEST(ScreenTest, DisplayCursorFollowsPositioningAndLineEndsOnly) {
  ScreenFixture f;
  f.screen.locate(7, 3);
  f.screen.print("abc");
  // putCharacter moves the screen's cursor alone; the display's stays where locate() put it until
  // the next line end.
  EXPECT_EQ(f.display.cursorRow(), 6);
  EXPECT_EQ(f.display.cursorColumn(), 2);
  f.screen.newLine();
  EXPECT_EQ(f.display.cursorRow(), 7);
  EXPECT_EQ(f.display.cursorColumn(), 0);
}

TEST(ScreenTest, LocateAndColorChecksAreIllegalFunctionCalls) {
  struct Case {
    std::int16_t row, column;
  };
  for (const Case& c :
       {Case{26, 1}, Case{0, 5}, Case{5, 0}, Case{5, 81}, Case{256, 1}, Case{-1, 1}}) {
    ScreenFixture f;
    EXPECT_THROW(f.screen.locate(c.row, c.column), testing::Ended) << c.row << "," << c.column;
    EXPECT_EQ(f.control.log, "error 5 ") << c.row << "," << c.column;
  }
  ScreenFixture f;
  EXPECT_THROW(f.screen.setColor(32, 0), testing::Ended);
  EXPECT_EQ(f.control.log, "error 5 ");
}

TEST(ScreenTest, LocateAcceptsTheBottomLine) {
  ScreenFixture f;
  f.screen.locate(25, 80);
  EXPECT_EQ(f.screen.cursorRow(), 25);
  EXPECT_EQ(f.screen.cursorColumn(), 80);
}

// A screen on display memory whose redirected output, buffered as `buffering` says, goes into a
// pipe; what came out is read once the output file is gone.
struct PipedScreen {
  explicit PipedScreen(platform::Buffering buffering) {
    if (pipe(fds) == 0) out.emplace(fds[1], platform::Faults::Device, buffering);
  }
  ~PipedScreen() {
    out.reset();
    for (const int fd : fds) close(fd);
  }
  // Everything the screen wrote: call it after the screen's last write.
  std::string output() {
    out->flush();
    out.reset();  // with the pipe's other description, which it holds
    close(fds[1]);
    fds[1] = -1;
    std::string got;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<std::size_t>(n));
    return got;
  }

  int fds[2] = {-1, -1};
  std::optional<platform::OutputFile> out;
  testing::RecordingControl control;
  terminal::DisplayMemory display;
  Screen screen{control, display, nullptr, nullptr};
};

TEST(ScreenTest, RedirectedOutputGetsTheTextWithCrLfAndCountsItsOwnColumns) {
  PipedScreen piped(platform::Buffering::Full);
  Screen& screen = piped.screen;
  screen.redirect(&*piped.out);
  {
    screen.setColor(14, 1);
    screen.clear();
    screen.locate(5, 70);  // positioning acts on the display only
    screen.print(repeat('a', 75));
    screen.print(repeat('b', 6));  // does not fit in the 80 columns of the output line
    screen.newLine();
    screen.write("c");
    screen.newLine();
    EXPECT_EQ(piped.display.get(4, 69).character, ' ') << "nothing printed reaches the display";
  }
  EXPECT_EQ(piped.output(), repeat('a', 75) + "\r\n" + repeat('b', 6) + "\r\nc\r\n");
}

// On a terminal that shows the text as lines, panels that come close together are held back,
// but none that the run ends on is lost and the end's own text comes after them: a whole panel
// not yet written, the panel that a report cuts short, then the report, in the order drawn.
TEST(ScreenTest, FramedOutputKeepsTheLastPanelsAndTheirOrderAtTheEnd) {
  PipedScreen piped(platform::Buffering::Line);
  Screen& screen = piped.screen;
  screen.redirect(&*piped.out, true);
  {
    for (const char* panel : {"one", "two", "three"}) {
      screen.beginUpdate();
      screen.print(panel);
      screen.newLine();
      screen.endUpdate();
    }
    screen.beginUpdate();
    screen.print("cut");
    screen.newLine();
    screen.beginUpdate();  // nested: only the outermost end counts
    screen.print("short");
    screen.endUpdate();
    screen.consoleWrite("report");
    screen.endUpdates();
  }
  const std::string got = piped.output();
  // "two" comes only where the three panels took longer than a frame interval.
  const std::string end = "three\r\ncut\r\nshortreport";
  EXPECT_TRUE(got == "one\r\n" + end || got == "one\r\ntwo\r\n" + end) << got;
}

}  // namespace
}  // namespace console
