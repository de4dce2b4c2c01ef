// Job control as a user meets it: Ctrl+Z and fg under the programs that start quotrun, Ctrl+Z in
// a pause and in a pipeline, SIGTSTP and SIGCONT from outside, process groups of their own, a
// start in the background, signals that a shell had ignored, fatal signals that come close
// together or at any moment of the start, and a terminal that goes away. However it goes, the
// terminal comes back as it was found.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/case_names.h"
#include "support/e2e/panel_texts.h"
#include "support/e2e/processor_wait.h"
#include "support/e2e/pty_session.h"
#include "support/e2e/session_checks.h"

namespace e2e {
namespace {

using support::PrintTo;

using Clock = std::chrono::steady_clock;

struct WrapperCase {
  const char* name;
  std::string command;  // typed at the prompt; $Q is the program, $D a directory of the test's
};

class SuspendUnderWrapperTest : public ::testing::TestWithParam<WrapperCase> {};

// Ctrl+Z, then fg, twenty times, whatever started the program: each Ctrl+Z gives the terminal
// back (the shell says the job stopped, by SIGTSTP: status 148; its cursor and line wrapping are
// on), each fg takes it again (raw, repainted); a stop never swallows the continue that follows
// it. ESC then ends the test, and the wrapper goes on as usual.
TEST_P(SuspendUnderWrapperTest, StopsAndComesBackTwentyTimes) {
  TemporaryDirectory directory;
  std::ofstream(directory.path() + "/Makefile") << "run:\n\t\"$(Q)\"\n\t@echo done\n";
  SessionOptions options = interactiveBash();
  options.environment["Q"] = QUOTRUN_BINARY;
  options.environment["D"] = directory.path();
  PtySession session(options);
  ASSERT_TRUE(session.waitForText("$ ")) << session.screen().text();
  session.send(GetParam().command + "\r");
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
    return bool(allYellowOnBlue(s)) && programHasTheTerminal(session);
  })) << session.screen().text();

  for (int cycle = 1; cycle <= 20; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    session.send("\x1a");
    ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
      return s.contains("Stopped") && s.cursorVisible && s.autoWrap &&
             !programHasTheTerminal(session);
    })) << session.screen().text();
    if (cycle == 1) {  // the shell saw its job stopped by SIGTSTP
      session.send("echo status=$?\r");
      ASSERT_TRUE(session.waitForText("status=148")) << session.screen().text();
    }
    session.send("fg\r");
    ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
      return bool(allYellowOnBlue(s)) && !s.cursorVisible && programHasTheTerminal(session);
    })) << "not taken again after fg\n"
        << session.screen().text();
  }
  session.send("\x1b");
  ASSERT_TRUE(session.waitForText(kBanner)) << session.screen().text();
  ASSERT_TRUE(session.waitForText("$ ")) << session.screen().text();
  EXPECT_FALSE(programHasTheTerminal(session));
  session.send("exit\r");
  EXPECT_EQ(session.waitExit(), ExitStatus::exited(0));
}

INSTANTIATE_TEST_SUITE_P(Wrappers, SuspendUnderWrapperTest,
                         ::testing::Values(WrapperCase{"Alone", "\"$Q\""},
                                           WrapperCase{"UnderSh", "sh -c '\"$Q\"; echo done'"},
                                           WrapperCase{"UnderMake", "make -s -C \"$D\""},
                                           WrapperCase{"UnderTimeout", "timeout 600 \"$Q\""}),
                         support::kCaseName);

// Started in the background, the program waits stopped, the terminal untouched, until fg; then
// it takes the terminal and its keys as if started in the foreground.
TEST(BackgroundStartTest, WaitsStoppedUntilFgThenTakesTheKeyboard) {
  SessionOptions options = interactiveBash();
  options.environment["Q"] = QUOTRUN_BINARY;
  PtySession session(options);
  ASSERT_TRUE(session.waitForText("$ ")) << session.screen().text();
  session.send("\"$Q\" &\r");
  pid_t program = -1;
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen&) {
    program = session.findInSession("quotrun");
    std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
    std::string line;
    std::getline(stat, line);
    return program > 0 && line.find(") T ") != std::string::npos;
  })) << "not stopped in the background";
  EXPECT_FALSE(programHasTheTerminal(session));
  EXPECT_FALSE(session.screen().contains("Press ESC"));
  EXPECT_EQ(session.output().find("\x1b[?7l"), std::string::npos)
      << "took the screen from the background";

  session.send("fg\r");
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
    return bool(allYellowOnBlue(s)) && programHasTheTerminal(session);
  })) << session.screen().text();
  session.send("\x1b");
  ASSERT_TRUE(session.waitForText(kBanner)) << session.screen().text();
  session.send("echo status=$?\r");
  EXPECT_TRUE(session.waitForText("status=0")) << session.screen().text();
  session.send("exit\r");
  EXPECT_EQ(session.waitExit(), ExitStatus::exited(0));
}

struct IgnoredCase {
  const char* name;
  const char* prefix;  // before the program in the script's background job
  int signal;          // ignored by the shell for it
};

class IgnoredSignalTest : public ::testing::TestWithParam<IgnoredCase> {};

// A signal that was ignored when the program started stays ignored: SIGHUP under nohup, SIGINT
// and SIGQUIT for a background job of a script. SIGTERM still ends it.
TEST_P(IgnoredSignalTest, StaysIgnored) {
  TemporaryDirectory directory;
  const std::string pidFile = directory.path() + "/pid";
  SessionOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c",
                       std::string(GetParam().prefix) +
                           "\"$0\" < /dev/zero > \"$1/log\" 2>&1 & echo $! > \"$1/pid.new\"; mv "
                           "\"$1/pid.new\" \"$1/pid\"; "
                           "wait $!; echo status $? > \"$1/status\"",
                       QUOTRUN_BINARY, directory.path()};
  PtySession session(options);
  pid_t program = -1;
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen&) {
    std::ifstream file(pidFile);
    file >> program;
    std::error_code error;  // file_size gives -1 for a file not made yet
    const auto size = std::filesystem::file_size(directory.path() + "/log", error);
    return program > 0 && !error && size > 0;
  })) << "the program did not start";
  ::kill(program, GetParam().signal);
  EXPECT_TRUE(session.stillRunsAfter(Milliseconds(300)))
      << "ended by a signal ignored at its start: "
      << TemporaryPath::contentsOf(directory.path() + "/status") << "\n"
      << TemporaryPath::contentsOf(directory.path() + "/log").substr(0, 400);
  ::kill(program, SIGTERM);
  ASSERT_TRUE(session.waitExit().has_value());
  EXPECT_TRUE(sameModes(session.foundModes(), session.modes()));
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignalTest,
                         ::testing::Values(IgnoredCase{"SighupUnderNohup", "nohup ", SIGHUP},
                                           IgnoredCase{"SigintInAScriptsBackground", "", SIGINT},
                                           IgnoredCase{"SigquitInAScriptsBackground", "", SIGQUIT}),
                         support::kCaseName);

struct CloseSignalsCase {
  const char* name;
  std::vector<int> signals;  // sent one right after the other
};

class CloseFatalSignalsTest : public ::testing::TestWithParam<CloseSignalsCase> {};

std::vector<int> storm() {
  std::vector<int> signals;
  for (int round = 0; round < 4; ++round) {
    for (int s : {SIGUSR1, SIGALRM, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU}) signals.push_back(s);
    for (int s = SIGRTMIN; s < SIGRTMIN + 4; ++s) signals.push_back(s);
  }
  return signals;
}

// Each thread of a process that should have ended, for the failure's message: its name, state,
// where it waits in the kernel and its system call.
std::string threadsOf(pid_t pid) {
  std::string text;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const auto line = [&](const char* file) {
      std::ifstream in(task.path() / file);
      std::string got;
      std::getline(in, got);
      return got;
    };
    text += line("stat") + " | " + line("wchan") + " | " + line("syscall") + "\n";
  }
  return text;
}

// Fatal signals that come close together: the first gives the terminal back once and the
// process dies by one of them, the modes, the cursor and line wrapping back every time.
TEST_P(CloseFatalSignalsTest, GiveTheTerminalBackOnce) {
  for (int run = 1; run <= 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ClockWindow window = ClockWindow::openNow();
    PtySession session;
    waitForRefreshPanel(session, window);
    for (int s : GetParam().signals) session.signal(s);
    const std::optional<ExitStatus> status = session.waitExit();
    ASSERT_TRUE(status.has_value()) << "still running:\n" << threadsOf(session.pid());
    EXPECT_TRUE(status->signalled) << *status;
    SCOPED_TRACE(::testing::PrintToString(*status));
    expectTerminalGivenBack(session);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, CloseFatalSignalsTest,
                         ::testing::Values(CloseSignalsCase{"SameTwice", {SIGUSR1, SIGUSR1}},
                                           CloseSignalsCase{"UsrThenAlrm", {SIGUSR1, SIGALRM}},
                                           CloseSignalsCase{"AlrmThenUsr", {SIGALRM, SIGUSR1}},
                                           CloseSignalsCase{"TermThenUsr", {SIGTERM, SIGUSR1}},
                                           CloseSignalsCase{"Storm", storm()}),
                         support::kCaseName);

// A fatal signal at any moment from 1 ms after the program's start (before the terminal is
// taken, while it is taken, during the mode replies, at the first frames): the terminal comes
// back every time.
// The moments are drawn from a fixed seed, so a failure names one that can be tried again.
TEST(FatalSignalAtStartTest, GivesTheTerminalBackAtEveryMoment) {
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer takes an asynchronous signal in its own handler and hands it on only at
  // the thread's next call into the C library; the pass loop makes none for seconds, so the
  // signal waits there, not in the program. The other builds run this test.
  GTEST_SKIP() << "the thread sanitizer holds asynchronous signals back";
#endif
  std::mt19937 random(19);
  std::uniform_int_distribution<int> microseconds(1000, 30000);
  std::error_code error;
  for (int run = 1; run <= 200; ++run) {
    const int at = microseconds(random);
    SCOPED_TRACE("signal " + std::to_string(at) + " us after the start");
    PtySession session;
    // The moment counts from the program's own start, once the harness has started it.
    const std::string exe = "/proc/" + std::to_string(session.pid()) + "/exe";
    for (const auto until = Clock::now() + kWaitLimit;
         std::filesystem::read_symlink(exe, error) != std::filesystem::path(QUOTRUN_BINARY) &&
         Clock::now() < until;) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    session.signal(SIGUSR1);
    const std::optional<ExitStatus> status = session.waitExit();
    ASSERT_EQ(status, ExitStatus::killedBy(SIGUSR1))
        << "the program's state: " << session.processState();
    expectTerminalGivenBack(session);
    if (::testing::Test::HasFailure()) break;
  }
}

// How soon a termination signal ends the program (the bound of fault_test, for the same reason).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kEndBoundMs = 400;
#else
constexpr int kEndBoundMs = 100;
#endif

// Refused by the kernel (the program's process group has no shell left to continue it; SIGHUP,
// ignored here, would end it when the shell leaves): the suspend gives the terminal back and
// takes it again at once, and SIGTERM still ends the program within 100 ms.
TEST(RefusedSuspendTest, GoesOnAndStillEndsBySigterm) {
  SessionOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", "trap '' HUP; \"$0\" <&2 &", QUOTRUN_BINARY};  // not /dev/null
  PtySession session(options);
  // The shells end; the program runs on alone, and still has the terminal open.
  ASSERT_EQ(session.waitExit(Milliseconds(1000)), ExitStatus::exited(0));
  pid_t program = -1;
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
    program = session.findInSession("quotrun");
    return program > 0 && bool(allYellowOnBlue(s)) && programHasTheTerminal(session);
  })) << session.screen().text();
  const auto state = [&] {
    std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '\0' : line[close + 2];
  };
  ::kill(program, SIGTSTP);
  std::this_thread::sleep_for(Milliseconds(200));
  EXPECT_NE(state(), 'T');
  EXPECT_TRUE(session.waitFor([&](const TerminalScreen& s) {
    return !s.cursorVisible && programHasTheTerminal(session);
  })) << "not taken again";

  ProcessorWait processorWait(program);
  const auto sent = Clock::now();
  ::kill(program, SIGTERM);
  while (state() != '\0' && state() != 'Z' && Clock::now() - sent < kWaitLimit) {
    processorWait.sample();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_LT(ownTimeSince(sent, processorWait).count(), kEndBoundMs)
      << "ms from the signal to the end, less the " << processorWait.longest().count()
      << " ms that other programs kept it from a processor";
  EXPECT_TRUE(session.waitFor([&](const TerminalScreen& s) {
    return s.cursorVisible && s.autoWrap && bool(sameModes(session.foundModes(), session.modes()));
  }));
}

struct TerminationCase {
  const char* name;
  const char* keys;  // typed once the refresh panel shows, then the screen is let settle
  bool continued;    // stopped by SIGTSTP and continued before the signal
  int signal;
};

class TerminationStateTest : public ::testing::TestWithParam<TerminationCase> {};

// SIGTERM and SIGHUP end the program within 100 ms whatever it is doing: paused, waiting at the
// closing notice, or continued after a stop; the terminal given back, death by the signal.
TEST_P(TerminationStateTest, EndsWithin100Milliseconds) {
  const TerminationCase& c = GetParam();
  ClockWindow window = ClockWindow::openNow();
  PtySession session;
  waitForRefreshPanel(session, window);
  if (*c.keys != '\0') {
    session.send(c.keys);
    if (std::string_view(c.keys) == "\x1c") {
      ASSERT_TRUE(session.waitForText(kClosingNotice));
    }
    ASSERT_TRUE(session.waitForQuiet(Milliseconds(300)));
  }
  if (c.continued) {
    session.signal(SIGTSTP);
    ASSERT_TRUE(
        session.waitFor([&](const TerminalScreen&) { return session.processState() == 'T'; }));
    session.signal(SIGCONT);
    ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
      return !s.cursorVisible && programHasTheTerminal(session);
    }));
  }
  ProcessorWait processorWait(session.pid());
  const auto sent = Clock::now();
  session.signal(c.signal);
  while (session.processState() != 'Z' && session.processState() != '\0' &&
         Clock::now() - sent < kWaitLimit) {
    processorWait.sample();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_LT(ownTimeSince(sent, processorWait).count(), kEndBoundMs)
      << "ms from the signal to the end, less the " << processorWait.longest().count()
      << " ms that other programs kept it from a processor";
  EXPECT_EQ(session.waitExit(), ExitStatus::killedBy(c.signal));
  expectTerminalGivenBack(session);
}

INSTANTIATE_TEST_SUITE_P(States, TerminationStateTest,
                         ::testing::Values(TerminationCase{"PausedSigterm", "\x1d", false, SIGTERM},
                                           TerminationCase{"PausedSighup", "\x1d", false, SIGHUP},
                                           TerminationCase{"AtTheClosingNoticeSigterm", "\x1c",
                                                           false, SIGTERM},
                                           TerminationCase{"ContinuedSigterm", "", true, SIGTERM},
                                           TerminationCase{"ContinuedSighup", "", true, SIGHUP}),
                         support::kCaseName);

// A terminal that goes away without a hang-up (the program runs in a session of its own, so no
// SIGHUP comes when the window closes) ends the program as a hang-up does.
TEST(TerminalGoneTest, EndsTheRunWithoutAHangUpSignal) {
  SessionOptions options;
  options.program = "/usr/bin/setsid";
  options.arguments = {"-w", QUOTRUN_BINARY};
  PtySession session(options);
  ASSERT_TRUE(session.waitFor([](const TerminalScreen& s) { return bool(allYellowOnBlue(s)); }))
      << session.screen().text();
  session.closeTerminal();
  EXPECT_TRUE(session.waitExit(Milliseconds(2000)).has_value()) << "runs on without its terminal";
}

// The thread sanitizer's run-time adds a thread of its own to the program.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kRunTimeThreads = 1;
#else
constexpr std::size_t kRunTimeThreads = 0;
#endif

// While it runs on a terminal, the program has two threads: the test's and the I/O thread.
TEST(ThreadsTest, TheTestAndOneIoThread) {
  ClockWindow window = ClockWindow::openNow();
  PtySession session;
  waitForRefreshPanel(session, window);
  std::vector<std::string> names;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(session.pid()) + "/task")) {
    std::string name;
    std::ifstream(task.path() / "comm") >> name;
    names.push_back(name);
  }
  EXPECT_EQ(std::count(names.begin(), names.end(), "io"), 1);
  EXPECT_EQ(names.size(), 2 + kRunTimeThreads) << ::testing::PrintToString(names);
  session.send("\x1b");
  EXPECT_EQ(session.waitExit(), ExitStatus::exited(0));
}

// What a shell shows over the screen of a job that it stopped, and the fg that continues it.
void continueAsAShellWould(PtySession& session) {
  session.writeToTerminal("\x1b[0m\x1b[2J\x1b[H[1]+  Stopped\r\n$ fg\r\n");
  session.signal(SIGCONT);
}

// The characters of every row, without the cursor.
std::string rowsOf(const TerminalScreen& s) {
  std::string rows;
  for (int row = 1; row <= s.rows(); ++row) rows += s.rowText(row) + "\n";
  return rows;
}

// SIGTSTP gives the terminal back and stops; SIGCONT takes it again and repaints the whole
// screen over what was written to the terminal in between.
TEST(StopSignalTest, GivesTheTerminalBackWhileStoppedAndRepaintsOnContinue) {
  ClockWindow window = ClockWindow::openNow();
  PtySession session;
  waitForRefreshPanel(session, window);
  session.signal(SIGTSTP);
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen&) { return session.processState() == 'T'; }))
      << "not stopped: " << session.processState();
  EXPECT_TRUE(
      session.waitFor([](const TerminalScreen& s) { return s.cursorVisible && s.autoWrap; }));
  EXPECT_TRUE(sameModes(session.foundModes(), session.modes()));

  continueAsAShellWould(session);
  EXPECT_TRUE(session.waitFor([&](const TerminalScreen& s) {
    return refreshPanelCount(s, window).has_value() && allYellowOnBlue(s) && !s.cursorVisible;
  })) << session.screen().text();
  EXPECT_FALSE(sameModes(session.foundModes(), session.modes())) << "raw again";
  session.send("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  EXPECT_TRUE(session.screen().contains(kBanner));
  expectTerminalGivenBack(session);
}

// Ctrl+Z, as the byte 26 and in the kitty keyboard protocol's form, stops the program as SIGTSTP
// from outside does, with the terminal's modes as found; SIGCONT takes the terminal again and
// repaints. The key itself goes no further: the pause that it came in stays, and only the next
// key ends it.
TEST(CtrlZTest, GivesTheTerminalBackAndIsNoKeyOfTheTest) {
  struct Case {
    const char* name;
    const char* bytes;
    bool kitty;
  };
  for (const Case& c : {Case{"byte 26", "\x1a", false}, Case{"kitty", "\x1b[122;5u", true}}) {
    SCOPED_TRACE(c.name);
    SessionOptions options;
    options.kittyKeyboard = c.kitty;
    ClockWindow window = ClockWindow::openNow();
    PtySession session(options);
    ASSERT_TRUE(session.waitFor(panelShown(window)));
    session.send("\x1d");  // pause
    ASSERT_TRUE(session.waitForQuiet(Milliseconds(300)));
    const std::string frozen = rowsOf(session.screen());

    session.send(c.bytes);
    ASSERT_TRUE(session.waitFor([&](const TerminalScreen&) {
      return session.processState() == 'T';
    })) << "not stopped: "
        << session.processState();
    EXPECT_TRUE(
        session.waitFor([](const TerminalScreen& s) { return s.cursorVisible && s.autoWrap; }));
    EXPECT_TRUE(sameModes(session.foundModes(), session.modes()));

    continueAsAShellWould(session);
    EXPECT_TRUE(session.waitFor([&](const TerminalScreen& s) {
      return rowsOf(s) == frozen && !s.cursorVisible;
    })) << session.screen().text();
    EXPECT_TRUE(session.stillRunsAfter(Milliseconds(300))) << "still paused";
    EXPECT_EQ(rowsOf(session.screen()), frozen);
    session.send("x");  // ends the pause
    session.send("\x1b");
    ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
    EXPECT_TRUE(session.screen().contains(kBanner));
  }
}

// Ctrl+Z stops the whole job, as the terminal's own suspend key would: in a pipeline the program
// is not left stopped alone while the shell waits for the rest of it. SIGCONT to the job takes the
// terminal again.
TEST(CtrlZTest, StopsTheWholeJob) {
  SessionOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", "cat /dev/zero | \"$0\"", QUOTRUN_BINARY};
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  ASSERT_TRUE(session.waitFor(panelShown(window))) << session.screen().text();
  session.send("\x1a");
  // The rest of the job stops at once; the program once it has given the terminal back.
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen&) {
    return session.processState() == 'T' && bool(sameModes(session.foundModes(), session.modes()));
  })) << "the job's shell was not stopped ("
      << session.processState() << ") or "
      << sameModes(session.foundModes(), session.modes()).message();

  ::kill(-session.pid(), SIGCONT);  // the job's process group, as fg does
  // Taken again: raw (before that, Ctrl+\ would be the terminal's own quit key and would end the
  // whole job) and repainted.
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
    return !s.cursorVisible && !sameModes(session.foundModes(), session.modes());
  })) << "not taken again after SIGCONT";
  session.send("\x1c");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  EXPECT_TRUE(session.screen().contains("*Break*")) << session.screen().text();
  EXPECT_TRUE(sameModes(session.foundModes(), session.modes()));
}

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
