// The static program for the original Pentium, run on qemu-user's model of that processor in a
// terminal read by libvterm: the panel drawn through its own libtinfo, ESC typed on the
// terminal's keyboard, the cancel screen, and the terminal given back.
#include <gtest/gtest.h>

#include "support/e2e/panel_texts.h"
#include "support/e2e/pty_session.h"
#include "support/e2e/session_checks.h"

namespace e2e {

const char* programUnderTest() { return QUOTRUN_BINARY; }

namespace {

TEST(PentiumTerminalTest, DrawsThePanelAndEndsOnEscapeWithTheCancelScreen) {
  SessionOptions options;
  options.program = QEMU_I386;
  options.arguments = {"-cpu", "pentium", QUOTRUN_BINARY};
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  const std::uint64_t seen = waitForRefreshPanel(session, window, true);
  EXPECT_FALSE(session.screen().cursorVisible);
  cancelAndCheck(session, window, seen);
}

}  // namespace
}  // namespace e2e
