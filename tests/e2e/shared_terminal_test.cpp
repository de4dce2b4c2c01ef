// The terminal shared as Unix users share it, under a real interactive bash: a pager that reads
// the program's output and quits, jobs in the background, another job that takes the terminal
// for a while, and a terminal whose answers come late. The program touches the terminal only
// while its job is in the foreground, never waits on it, and leaves nothing for the shell.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/case_names.h"
#include "support/e2e/panel_texts.h"
#include "support/e2e/pty_session.h"
#include "support/e2e/session_checks.h"

namespace e2e {
namespace {

using support::PrintTo;

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr Milliseconds kEndBound{4000};  // the sanitizers' run-times end several times slower
#else
constexpr Milliseconds kEndBound{1000};
#endif

// An interactive bash with $Q the program, $H the second job's tool and $D a folder of the test's.
SessionOptions bashWith(const TemporaryDirectory& directory) {
  SessionOptions options = interactiveBash();
  options.environment["Q"] = QUOTRUN_BINARY;
  options.environment["H"] = TAKE_TERMINAL_BINARY;
  options.environment["D"] = directory.path();
  return options;
}

// Two screens cell for cell, with the cursor and the modes that the emulator keeps.
::testing::AssertionResult sameScreen(const TerminalScreen& before, const TerminalScreen& after) {
  if (before.cursor != after.cursor)
    return ::testing::AssertionFailure()
           << "the cursor moved from " << before.cursor << " to " << after.cursor;
  if (before.cursorVisible != after.cursorVisible || before.autoWrap != after.autoWrap)
    return ::testing::AssertionFailure()
           << "cursor shown " << after.cursorVisible << ", line wrap " << after.autoWrap;
  for (int row = 1; row <= before.rows(); ++row) {
    for (int column = 1; column <= before.columns(); ++column) {
      const TerminalCell& a = before.cell(row, column);
      const TerminalCell& b = after.cell(row, column);
      if (a.characters != b.characters || a.foreground != b.foreground ||
          a.background != b.background || a.bold != b.bold || a.blink != b.blink)
        return ::testing::AssertionFailure()
               << "row " << row << ", column " << column << " changed:\n"
               << after.text();
    }
  }
  return ::testing::AssertionSuccess();
}

std::uintmax_t sizeOf(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// Waits until the bytes written to the terminal contain the text.
bool waitForOutput(const PtySession& session, std::string_view text) {
  for (const auto until = Clock::now() + kWaitLimit; Clock::now() < until;) {
    if (session.output().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(Milliseconds(5));
  }
  return false;
}

// Waits until the program, started from the shell, is gone from the session.
bool waitUntilGone(const PtySession& session, const std::string& name, Milliseconds timeout) {
  return session.waitFor([&](const TerminalScreen&) { return session.findInSession(name) < 0; },
                         timeout);
}

struct PagerCase {
  const char* name;
  const char* pager;    // its command name
  const char* command;  // the pipeline, typed at the prompt
};

class PagerTest : public ::testing::TestWithParam<PagerCase> {};

// The pager puts the terminal back in canonical mode when it quits, under the program's poll:
// quotrun is not held up by it, and ends by SIGPIPE at its next write, within a second, twenty
// times in a row. (Both read the terminal; a q that the program reads is one of its keys, and is
// typed again.)
TEST_P(PagerTest, QuitEndsTheProgramWithinASecond) {
  TemporaryDirectory directory;
  PtySession session(bashWith(directory));
  ASSERT_TRUE(session.waitForText("$ ")) << session.screen().text();
  for (int run = 1; run <= 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string end = "end" + std::to_string(run) + "=";
    session.send(std::string("clear; ") + GetParam().command + "; echo " + end +
                 "${PIPESTATUS[0]}\r");
    ASSERT_TRUE(session.waitFor([&](const TerminalScreen&) {
      return session.findInSession("quotrun") > 0 && session.findInSession(GetParam().pager) > 0;
    })) << "the pipeline does not start\n"
        << session.screen().text();
    bool quit = false;
    for (const auto until = Clock::now() + kWaitLimit; !quit && Clock::now() < until;) {
      session.send("q");
      quit = waitUntilGone(session, GetParam().pager, Milliseconds(200));
    }
    ASSERT_TRUE(quit) << "the pager does not quit\n" << session.screen().text();
    const auto quitAt = Clock::now();
    ASSERT_TRUE(session.waitForText(end + "141")) << session.screen().text();
    EXPECT_LT(Clock::now() - quitAt, kEndBound);
    EXPECT_TRUE(waitUntilGone(session, "quotrun", kWaitLimit));
    EXPECT_FALSE(programHasTheTerminal(session));
  }
  session.send("exit\r");
  EXPECT_EQ(session.waitExit(), ExitStatus::exited(0));
}

INSTANTIATE_TEST_SUITE_P(Pagers, PagerTest,
                         ::testing::Values(PagerCase{"Less", "less", "\"$Q\" | less"},
                                           PagerCase{"More", "more", "\"$Q\" | more"},
                                           PagerCase{"LessWithInputRedirected", "less",
                                                     "\"$Q\" < /dev/zero | less"}),
                         support::kCaseName);

class PagerSignalTest : public ::testing::TestWithParam<int> {};

// While the pager runs, SIGTERM and a break (SIGINT, as Ctrl+C sends it where the pager has
// turned the terminal's signals on) end the program.
TEST_P(PagerSignalTest, EndsTheProgramWhileThePagerRuns) {
  TemporaryDirectory directory;
  PtySession session(bashWith(directory));
  ASSERT_TRUE(session.waitForText("$ ")) << session.screen().text();
  session.send("\"$Q\" | less\r");
  pid_t program = -1;
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen&) {
    program = session.findInSession("quotrun");
    return program > 0 && session.findInSession("less") > 0;
  })) << session.screen().text();
  std::this_thread::sleep_for(Milliseconds(300));  // the pager has the program's output
  ::kill(program, GetParam());
  EXPECT_TRUE(waitUntilGone(session, "quotrun", kEndBound)) << "the program still runs" << [&] {
    std::string text;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(program) + "/task")) {
      std::string a, b, c;
      std::getline(std::ifstream(task.path() / "stat"), a);
      std::getline(std::ifstream(task.path() / "wchan"), b);
      std::getline(std::ifstream(task.path() / "syscall"), c);
      text += a + " | " + b + " | " + c + "\n";
    }
    return text;
  }();
  const pid_t pager = session.findInSession("less");
  EXPECT_GT(pager, 0) << "the pager ended first";
  ::kill(pager, SIGTERM);
  EXPECT_TRUE(waitUntilGone(session, "less", kWaitLimit));
  session.send("exit 0\r");
  EXPECT_EQ(session.waitExit(), ExitStatus::exited(0));
}

INSTANTIATE_TEST_SUITE_P(Signals, PagerSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         support::caseNamedBy([](int signal) {
                           return signal == SIGTERM ? "Sigterm" : "Sigint";
                         }));

// How a job in the background ends.
enum class BackgroundEnd : std::uint8_t {
  Fg,    // brought to the foreground, where it takes the terminal and its keys (break ends it)
  Kill,  // kill %1 while still in the background
};

struct BackgroundCase {
  const char* name;
  const char* command;  // typed at the prompt; it writes its output to $D/log
  bool suspendThenBg;   // started in the foreground, then Ctrl+Z and bg
  BackgroundEnd end;
};

class BackgroundJobTest : public ::testing::TestWithParam<BackgroundCase> {};

// With both standard streams redirected, the program runs on in the background and touches
// nothing on the terminal meanwhile: no byte written, the shell's screen and modes as they were,
// `stty tostop` or not. Brought to the foreground it takes the terminal and its keys; killed in
// the background it writes nothing at its end.
TEST_P(BackgroundJobTest, TouchesNothingUntilFg) {
  const BackgroundCase& c = GetParam();
  TemporaryDirectory directory;
  const std::string log = directory.path() + "/log";
  PtySession session(bashWith(directory));
  ASSERT_TRUE(session.waitForText("$ ")) << session.screen().text();
  session.send(std::string(c.command) + "\r");
  if (c.suspendThenBg) {
    ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
      return bool(allYellowOnBlue(s)) && programHasTheTerminal(session);
    })) << session.screen().text();
    session.send("\x1a");
    ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
      return s.contains("Stopped") && !programHasTheTerminal(session);
    })) << session.screen().text();
    session.send("bg\r");
    ASSERT_TRUE(session.waitForText("&")) << session.screen().text();
  }
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen&) { return sizeOf(log) > 0; }))
      << "the program does not run";
  ASSERT_TRUE(session.waitForQuiet(Milliseconds(300))) << session.screen().text();

  const TerminalScreen before = session.screen();
  const termios modesBefore = session.modes();
  const std::size_t written = session.output().size();
  const std::uintmax_t logged = sizeOf(log);
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen&) { return sizeOf(log) > logged; }))
      << "the program does not run on in the background";
  std::this_thread::sleep_for(Milliseconds(500));
  EXPECT_NE(session.processState(), 'T');
  EXPECT_EQ(session.output().size(), written)
      << "written from the background: "
      << ::testing::PrintToString(session.output().substr(written));
  EXPECT_TRUE(sameScreen(before, session.screen()));
  EXPECT_TRUE(sameModes(modesBefore, session.modes()));

  if (c.end == BackgroundEnd::Kill) {
    session.send("kill %1; wait %1; echo killed=$?\r");
    ASSERT_TRUE(session.waitForText("killed=143")) << session.screen().text();
    ASSERT_TRUE(waitUntilGone(session, "quotrun", kWaitLimit));
    ASSERT_TRUE(session.waitForQuiet(Milliseconds(300)));
    const TerminalScreen after = session.screen();
    EXPECT_TRUE(after.cursorVisible);
    EXPECT_TRUE(after.autoWrap);
    // Only the shell has written since, its lines and its bracketed paste mode.
    std::string since = session.output().substr(written);
    for (const std::string_view own : {"\x1b[?2004h", "\x1b[?2004l"}) {
      for (std::size_t at; (at = since.find(own)) != std::string::npos;)
        since.erase(at, own.size());
    }
    EXPECT_EQ(since.find('\x1b'), std::string::npos) << ::testing::PrintToString(since);
  } else {
    session.send("fg\r");
    ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
      return bool(allYellowOnBlue(s)) && !s.cursorVisible && programHasTheTerminal(session);
    })) << "not taken at fg\n"
        << session.screen().text();
    session.send("\x1c");  // the break key; with standard input redirected, no closing notice
    ASSERT_TRUE(waitUntilGone(session, "quotrun", kWaitLimit)) << "the keys are not taken";
    session.send("echo status=$?\r");
    EXPECT_TRUE(session.waitForText("status=0")) << session.screen().text();
    EXPECT_FALSE(programHasTheTerminal(session));
    EXPECT_TRUE(session.screen().cursorVisible);
    EXPECT_TRUE(session.screen().autoWrap);
  }
  session.send("exit\r");
  EXPECT_TRUE(session.waitExit().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, BackgroundJobTest,
    ::testing::Values(
        BackgroundCase{"Started", "\"$Q\" < /dev/zero > \"$D/log\" &", false, BackgroundEnd::Fg},
        BackgroundCase{"UnderNohup", "nohup \"$Q\" < /dev/zero > \"$D/log\" 2> /dev/null &", false,
                       BackgroundEnd::Fg},
        BackgroundCase{"WithTostop", "stty tostop; \"$Q\" < /dev/zero > \"$D/log\" &", false,
                       BackgroundEnd::Fg},
        BackgroundCase{"SuspendedThenBg", "\"$Q\" < /dev/zero > \"$D/log\"", true,
                       BackgroundEnd::Fg},
        BackgroundCase{"StartedThenKilled", "\"$Q\" < /dev/zero > \"$D/log\" &", false,
                       BackgroundEnd::Kill},
        BackgroundCase{"SuspendedBgThenKilled", "\"$Q\" < /dev/zero > \"$D/log\"", true,
                       BackgroundEnd::Kill}),
    support::kCaseName);

// Another job takes the terminal (tcsetpgrp) while the program runs and gives it back: the
// program draws nothing while the other job has it, puts the modes back as it found them, and
// once the terminal is back, repaints the whole screen and takes the keys again (ESC cancels).
TEST(AnotherJobTest, TakesTheTerminalAndGivesItBack) {
  TemporaryDirectory directory;
  const std::string modesFile = directory.path() + "/modes";
  PtySession session(bashWith(directory));
  ASSERT_TRUE(session.waitForText("$ ")) << session.screen().text();
  // The modes that the shell gives a foreground job are those the program finds.
  session.send("\"$H\" modes \"$D/modes\"; \"$H\" hold 1200 800 & \"$Q\"\r");
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
    return bool(allYellowOnBlue(s)) && programHasTheTerminal(session);
  })) << session.screen().text();
  termios found{};
  std::ifstream(modesFile, std::ios::binary).read(reinterpret_cast<char*>(&found), sizeof found);

  ASSERT_TRUE(waitForOutput(session, "<taken>")) << "the other job did not take the terminal";
  EXPECT_TRUE(session.waitFor(
      [&](const TerminalScreen&) { return bool(sameModes(found, session.modes())); },
      Milliseconds(500)))
      << sameModes(found, session.modes());
  ASSERT_TRUE(waitForOutput(session, "<given>")) << "the other job did not give the terminal back";
  const std::string output = session.output();
  const std::size_t taken = output.find("<taken>") + 7;
  EXPECT_EQ(output.substr(taken, output.find("<given>") - taken), "")
      << "drawn while the other job had the terminal";

  ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
    return bool(allYellowOnBlue(s)) && !s.contains("<taken>") && !s.contains("<given>") &&
           programHasTheTerminal(session);
  })) << "not taken again\n"
      << session.screen().text();
  session.send("\x1b");
  ASSERT_TRUE(session.waitForText(kBanner)) << "ESC does not cancel\n" << session.screen().text();
  ASSERT_TRUE(waitUntilGone(session, "quotrun", kWaitLimit));
  session.send("echo status=$?\r");
  EXPECT_TRUE(session.waitForText("status=0")) << session.screen().text();
  session.send("exit\r");
  EXPECT_TRUE(session.waitExit().has_value());
}

class LateAnswersTest : public ::testing::TestWithParam<bool> {};

// The terminal answers the start's questions 0.4 s late, as over a distant link, and the program
// ends before they come: it waits for them, so that none reaches the shell's input.
TEST_P(LateAnswersTest, NothingIsLeftForTheShell) {
  TemporaryDirectory directory;
  SessionOptions options = bashWith(directory);
  options.answerDelay = Milliseconds(400);
  options.kittyKeyboard = GetParam();
  PtySession session(options);
  ASSERT_TRUE(session.waitForText("$ ")) << session.screen().text();
  session.send(
      "\"$Q\"; sleep 1; read -r -s -t 0.3 -n 200 left; echo \"left=[${#left}]\"; echo done\r");
  ASSERT_TRUE(session.waitFor([](const TerminalScreen& s) { return bool(allYellowOnBlue(s)); }))
      << session.screen().text();
  session.send("\x1b");
  ASSERT_TRUE(session.waitForText("done")) << session.screen().text();
  EXPECT_TRUE(session.screen().contains("left=[0]")) << session.screen().text();
  EXPECT_FALSE(session.screen().contains("$y")) << session.screen().text();
  session.send("exit\r");
  EXPECT_TRUE(session.waitExit().has_value());
}

INSTANTIATE_TEST_SUITE_P(Terminals, LateAnswersTest, ::testing::Bool(),
                         support::caseNamedBy([](bool kitty) {
                           return kitty ? "SpeaksKittyKeyboard" : "Plain";
                         }));

}  // namespace
}  // namespace e2e
