// Programs started in process groups of their own, as `timeout` starts them.
#include <gtest/gtest.h>

#include "e2e/pty_session.h"

namespace e2e {
namespace {

// From a shell with job control the program is in the foreground and keys work.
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

// A script's shell has no job control: `timeout` puts the program in a background group while
// the shell waits in the foreground. As an editor does, the program waits stopped, the terminal
// untouched, until it is in the foreground; here that never comes, and timeout's SIGTERM (with
// the SIGCONT that timeout sends after it) ends it.
TEST(ProcessGroupTest, WaitsStoppedInTheBackgroundAndEndsByTimeout) {
  SessionOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", std::string("timeout 2 ") + QUOTRUN_BINARY + "; echo status=$?"};
  PtySession session(options);
  ASSERT_TRUE(session.waitForText("status=124", Milliseconds(5000))) << session.screen().text();
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0)) << session.screen().text();
  EXPECT_FALSE(session.screen().contains("Press ESC")) << "drew on a terminal that was not its own";
  EXPECT_EQ(session.output().find("\x1b["), std::string::npos) << "wrote to the terminal";
  EXPECT_TRUE(sameModes(session.foundModes(), session.modes()));
}

}  // namespace
}  // namespace e2e
