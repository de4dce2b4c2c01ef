// What a person sees and types while the test runs: whole panels at a pace that can be read, an
// ESC typed before the start, the terminal's modes given back as found.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e/panel_texts.h"
#include "support/e2e/pty_session.h"
#include "support/e2e/session_checks.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A screen that stood still: the same text from `since` to `until`.
struct SettledScreen {
  TerminalScreen screen;
  Clock::time_point since;
  Clock::time_point until;
};

// Every screen the terminal shows during `span`, keeping those that stood for at least `still`.
// The emulator may be handed one frame in pieces, and shows a piece as soon as it comes; such a
// screen is gone again within a millisecond, so it never stands still that long.
std::vector<SettledScreen> watchScreens(const PtySession& session, Milliseconds span,
                                        Milliseconds still) {
  std::vector<SettledScreen> seen;
  std::optional<SettledScreen> current;
  const auto end = Clock::now() + span;
  const auto keep = [&] {
    if (current && current->until - current->since >= still) seen.push_back(*current);
  };
  session.waitFor(
      [&](const TerminalScreen& s) {
        const auto now = Clock::now();
        if (current && current->screen.text() == s.text() &&
            current->screen.cell(1, 1).background == s.cell(1, 1).background) {
          current->until = now;
        } else {
          keep();
          current = SettledScreen{s, now, now};
        }
        return now >= end;
      },
      span + Milliseconds(1000));
  keep();
  return seen;
}

// Over several seconds of running, every screen that stands still is one whole refresh panel at
// the place that its count gives (no lines of two redraws, no panel half drawn), the counts only
// grow, and new screens come at most about four times a second. With the printer echo on, each
// character of a redraw is also written to the printer, so that a redraw takes long and a frame
// taken in its middle would show it half done.
TEST(FramesTest, EveryScreenShownIsOneWholePanelAtAReadablePace) {
  for (const bool echo : {false, true}) {
    SCOPED_TRACE(echo ? "printer echo on" : "printer echo off");
    SessionOptions options;
    const std::string printer = ::testing::TempDir() + "frames_printer.txt";
    if (echo) {
      std::FILE* made = std::fopen(printer.c_str(), "w");
      ASSERT_NE(made, nullptr);
      std::fclose(made);
      options.environment = {{"QUOTRUN_PRINTER", printer}};
    }
    ClockWindow window = ClockWindow::openNow();
    PtySession session(options);
    ASSERT_TRUE(session.waitFor(panelShown(window))) << session.screen().text();
    if (echo) session.send("\x1e");
    constexpr Milliseconds kSpan{3000};
    const std::vector<SettledScreen> screens = watchScreens(session, kSpan, Milliseconds(30));
    window.close();

    std::uint64_t previous = 0;
    for (const SettledScreen& settled : screens) {
      const std::optional<std::uint64_t> count = refreshPanelCount(settled.screen, window);
      ASSERT_TRUE(count.has_value()) << "not one whole panel:\n" << settled.screen.text();
      EXPECT_TRUE(allYellowOnBlue(settled.screen)) << settled.screen.text();
      EXPECT_GT(*count, previous);
      previous = *count;
    }
    EXPECT_GE(screens.size(), 2u) << "the panel moves on while the test runs";
    // One frame each 250 ms: 12 in three seconds, with one to spare at either end.
    EXPECT_LE(screens.size(), 14u);

    session.send("\x1b");
    ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
    EXPECT_TRUE(session.screen().contains(kBanner)) << session.screen().text();
    if (echo) std::remove(printer.c_str());
  }
}

// The terminal's screen as it stands.
TerminalScreen shownBy(const terminal::EmulatedTerminal& terminal) {
  TerminalScreen screen(terminal.rows(), terminal.columns());
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      screen.cell(row, column) = terminal.at(row - 1, column - 1);
    }
  }
  return screen;
}

// The first whole panel that the terminal shows is the opening panel, at rows 2 to 6, however
// many passes the test makes before the terminal is drawn, and it stands for a frame interval
// before the refresh panels follow. What the program wrote is played again one byte at a time
// into a terminal of its own, so that no panel can be missed between two looks.
TEST(FramesTest, TheFirstPanelShownIsTheOpeningPanel) {
  ClockWindow window = ClockWindow::openNow();
  PtySession session;
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
    window.close();
    return refreshPanelCount(s, window).has_value();
  })) << session.screen().text();
  session.send("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  window.close();

  terminal::EmulatedTerminal terminal(25, 80);
  const std::string output = session.output();
  std::size_t fed = 0;
  std::optional<TerminalScreen> opening;
  for (; fed < output.size() && !opening; ++fed) {
    terminal.feed(std::string_view(output).substr(fed, 1));
    if (output[fed] == '\x1b' || !shownBy(terminal).contains(kTitle)) continue;
    const TerminalScreen screen = shownBy(terminal);
    if (showsExactly(screen, 2, 1, openingPanel(), window)) opening = screen;
    ASSERT_FALSE(refreshPanelCount(screen, window).has_value()) << "a refresh panel came first:\n"
                                                                << screen.text();
  }
  ASSERT_TRUE(opening.has_value()) << "never shown whole";
  // The rest of the first frame: the opening panel on a screen all blue.
  for (; fed < output.size() && !allYellowOnBlue(shownBy(terminal)); ++fed)
    terminal.feed(std::string_view(output).substr(fed, 1));
  EXPECT_TRUE(showsExactly(shownBy(terminal), 2, 1, openingPanel(), window))
      << shownBy(terminal).text();
  EXPECT_TRUE(allYellowOnBlue(shownBy(terminal))) << shownBy(terminal).text();
}

// An ESC typed before the program starts (here while a shell still sleeps before starting it)
// waits in the terminal; the first pass reads it, so the cancel screen shows the count 1.
TEST(FramesTest, AnEscapeTypedAheadCancelsOnTheFirstPass) {
  SessionOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", std::string("sleep 0.3; exec ") + QUOTRUN_BINARY};
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  session.send("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0)) << session.screen().text();
  window.close();
  EXPECT_TRUE(showsExactly(session.screen(), 8, 25, cancelScreen(1), window))
      << session.screen().text();
}

// On redirected standard input a byte 26 is the key poll's byte like any other: pass 1 reads it,
// pass 2 the ESC after it, and nothing stops.
TEST(FramesTest, AByte26OnRedirectedInputIsAnOrdinaryByte) {
  SessionOptions options;
  options.inputPipe = true;
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  session.sendInput("\x1a\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0)) << session.screen().text();
  window.close();
  EXPECT_TRUE(showsExactly(session.screen(), 8, 25, cancelScreen(2), window))
      << session.screen().text();
}

// A terminal whose line wrapping is off and whose cursor is hidden before the start (another
// program left it so) has them so again after the end: the program asks the terminal how it has
// them and gives back what it found. Where the terminal has them on, it ends with them on.
TEST(FramesTest, GivesLineWrappingAndTheCursorBackAsFound) {
  for (const bool onAtStart : {false, true}) {
    SCOPED_TRACE(onAtStart ? "found on" : "found off");
    SessionOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", std::string("sleep 0.3; exec ") + QUOTRUN_BINARY};
    ClockWindow window = ClockWindow::openNow();
    PtySession session(options);
    if (!onAtStart) session.writeToTerminal("\x1b[?7l\x1b[?25l");
    ASSERT_TRUE(session.waitFor(panelShown(window))) << session.screen().text();
    session.send("\x1b");
    ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
    const TerminalScreen last = session.screen();
    EXPECT_TRUE(last.contains(kBanner)) << last.text();
    EXPECT_EQ(last.autoWrap, onAtStart);
    EXPECT_EQ(last.cursorVisible, onAtStart);
    EXPECT_EQ(last.cursor, (Position{15, 1}));
    EXPECT_TRUE(sameModes(session.foundModes(), session.modes()));
  }
}

}  // namespace
}  // namespace e2e
