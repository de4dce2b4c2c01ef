// The harness itself, on small shell scripts whose effect is known: a fault here would hide a
// fault of the program.
#include "support/e2e/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "support/e2e/redirected_run.h"

namespace e2e {
namespace {

SessionOptions script(const std::string& commands) {
  SessionOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", commands};
  return options;
}

TEST(PtySessionTest, ReadsTextColoursCursorAndModesFromTheEmulator) {
  // Hello fills columns 5 to 9 of row 3 and X column 10, so the cursor rests at column 11. The
  // read keeps the shell waiting until the newline sent below.
  PtySession session(script(
      R"(printf '\033[?25l\033[?7l\033[3;5H\033[93;44mHello\033[1;5;31;47mX\033[0m'; read x)"));
  ASSERT_TRUE(session.waitForText("HelloX")) << session.screen().text();
  const TerminalScreen screen = session.screen();
  EXPECT_EQ(screen.rowText(3), "    HelloX");
  EXPECT_EQ(screen.rowText(3, Trailing::Keep).size(), 80u);
  EXPECT_EQ(screen.rowTextFrom(3, 5), "HelloX");
  // SGR 93 is the bright form of colour 3, so index 8 + 3 = 11; 44 is background 4.
  EXPECT_EQ(screen.cell(3, 5).foreground, 11);
  EXPECT_EQ(screen.cell(3, 9).background, 4);
  EXPECT_FALSE(screen.cell(3, 9).bold);
  EXPECT_EQ(screen.cell(3, 10).foreground, 1);
  EXPECT_EQ(screen.cell(3, 10).background, 7);
  EXPECT_TRUE(screen.cell(3, 10).bold);
  EXPECT_TRUE(screen.cell(3, 10).blink);
  EXPECT_EQ(screen.cell(1, 1).background, kDefaultColour);
  EXPECT_EQ(screen.cursor, (Position{3, 11}));
  EXPECT_FALSE(screen.cursorVisible);
  EXPECT_FALSE(screen.autoWrap);
  session.send("\n");
  EXPECT_EQ(session.waitExit(), ExitStatus::exited(0));
}

TEST(PtySessionTest, SeesTerminalModesThatAProgramLeavesChanged) {
  PtySession changed(script("stty raw -echo"));
  EXPECT_EQ(changed.waitExit(), ExitStatus::exited(0));
  // The modes are read after the exit, so they are what the script left behind.
  EXPECT_FALSE(sameModes(changed.foundModes(), changed.modes()));

  PtySession restored(script("saved=$(stty -g); stty raw -echo; stty \"$saved\"; exit 3"));
  EXPECT_EQ(restored.waitExit(), ExitStatus::exited(3));
  EXPECT_TRUE(sameModes(restored.foundModes(), restored.modes()));
}

TEST(PtySessionTest, ReportsDeathBySignal) {
  // The shell signals itself, so the session must report the signal, not an exit status such as
  // 128 + 15 = 143.
  PtySession session(script("kill -TERM $$"));
  EXPECT_EQ(session.waitExit(), ExitStatus::killedBy(SIGTERM));
}

// The program runs in a foreground process group of a session that a shell leads, so a stop
// signal stops it (in an orphaned group it would be discarded), and SIGCONT resumes it.
TEST(PtySessionTest, StopsAndContinuesUnderJobControl) {
  PtySession session(script("kill -TSTP $$; echo resumed; read x"));
  // Stopping draws nothing, so this relies on waitFor trying its predicate at intervals as well as
  // at screen changes.
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen&) { return session.processState() == 'T'; },
                              Milliseconds(3000)))
      << session.processState();
  session.signal(SIGCONT);
  ASSERT_TRUE(session.waitForText("resumed")) << session.screen().text();
  session.send("\n");
  EXPECT_EQ(session.waitExit(), ExitStatus::exited(0));
}

TEST(PtySessionTest, AnswersLikeAKeyboardProtocolTerminalWhenAsked) {
  // Raw mode without echo lets dd read the answers without a newline and keeps them off the
  // screen. The count of 12 is exact: 5 bytes of ESC [ ? 0 u and 7 of ESC [ ? 1 ; 2 c; with fewer,
  // dd would go on waiting. od prints each ESC as 033.
  const std::string probe =
      "stty raw -echo; printf '\\033[?u\\033[c\\033[>1u'; "
      "a=$(dd bs=1 count=12 2>/dev/null | od -An -c | tr -d ' \\n'); "
      "stty sane; printf '\\033[<u\\r\\n[%s]' \"$a\"";
  SessionOptions options = script(probe);
  options.kittyKeyboard = true;
  PtySession session(options);
  ASSERT_TRUE(session.waitForText("[033[?0u033[?1;2c]")) << session.screen().text();
  EXPECT_EQ(session.waitExit(), ExitStatus::exited(0));
  // The ESC [ c query is not listed, as it does not end in u.
  EXPECT_EQ(session.keyboardModeSequences(), (std::vector<std::string>{"?u", ">1u", "<u"}));
}

TEST(PtySessionTest, RedirectedRunHasNoTerminal) {
  RedirectedOptions options;
  options.program = "/bin/sh";
  // A failed redirection on the special builtin : ends the shell that runs it, so an inner sh
  // takes the failure and the outer one reaches its else branch.
  options.arguments = {
      "-c", "cat; if sh -c ': >/dev/tty' 2>/dev/null; then echo tty; else echo none; fi"};
  // Without the length, the NUL would end the string after 3 bytes. These 5 bytes and the 5 of
  // "none\n" make the 10 expected below.
  options.input = std::string("abc\0\x1b", 5);
  const RedirectedResult result = runRedirected(options);
  EXPECT_EQ(result.status, ExitStatus::exited(0));
  EXPECT_EQ(result.output, std::string("abc\0\x1bnone\n", 10));
}

}  // namespace
}  // namespace e2e
