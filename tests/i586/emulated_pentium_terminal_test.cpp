// The static program on the whole emulated Pentium (tests/i586/emulated_pentium.sh terminal),
// with the emulator's first serial port as its terminal: a pseudo-terminal read by libvterm, as a
// serial terminal on a real Pentium would be. The panel is drawn through the program's own
// libtinfo for vt100 (which has neither colours nor a hidden cursor), ESC typed on the terminal's
// keyboard gives the cancel screen and status 0, and the terminal is given back: on the screen, and
// in the modes of the line the emulator used.
#include <gtest/gtest.h>

#include "support/e2e/panel_texts.h"
#include "support/e2e/pty_session.h"
#include "support/e2e/session_checks.h"

namespace e2e {

const char* programUnderTest() { return QUOTRUN_BINARY; }

namespace {

// Booting the machine comes before the panel, and its power-off after the program's end.
constexpr Milliseconds kBootLimit{40000};

TEST(EmulatedPentiumTerminalTest, DrawsThePanelAndEndsOnEscapeWithTheCancelScreen) {
  SessionOptions options;
  options.program = EMULATED_PENTIUM;
  options.arguments = {"terminal", PENTIUM_SYSTEM, QUOTRUN_BINARY, PENTIUM_INIT, PENTIUM_PROBE};
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  std::uint64_t seen = 0;
  const bool shown = session.waitFor(
      [&](const TerminalScreen& s) {
        const auto found = refreshPanelCount(s, window);
        if (found) seen = *found;
        return found.has_value();
      },
      kBootLimit);
  ASSERT_TRUE(shown) << "no refresh panel at its place\n" << session.screen().text();

  session.send("\x1b");
  ASSERT_EQ(session.waitExit(kBootLimit), ExitStatus::exited(0)) << session.screen().text();
  window.close();
  const TerminalScreen last = session.screen();
  const auto count = iterationCountOf(last.rowText(14, Trailing::Keep).substr(24, 35));
  ASSERT_TRUE(count.has_value()) << last.text();
  EXPECT_GE(*count, seen);
  EXPECT_TRUE(showsExactly(last, 8, 25, cancelScreen(*count), window));
  expectTerminalGivenBack(session, Position{15, 1});
}

}  // namespace
}  // namespace e2e
