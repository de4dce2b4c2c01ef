// A program started in a process group of its own, as `timeout` starts it, finds nobody in the
// terminal's foreground: it takes the terminal instead of being stopped by its first change of
// the terminal's modes.
#include <gtest/gtest.h>

#include "e2e/pty_session.h"

namespace e2e {
namespace {

TEST(ProcessGroupTest, RunsUnderTimeoutAndEndsOnEscape) {
  SessionOptions options;
  options.program = "/usr/bin/timeout";
  options.arguments = {"20", QUOTRUN_BINARY};
  PtySession session(options);
  ASSERT_TRUE(session.waitForText("Press ESC to cancel test")) << session.screen().text();
  session.send("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0)) << session.screen().text();
  EXPECT_TRUE(session.waitForText("****** CANCELLED ******"));
  EXPECT_TRUE(session.screen().cursorVisible);
  EXPECT_TRUE(sameModes(session.foundModes(), session.modes()));
}

}  // namespace
}  // namespace e2e
