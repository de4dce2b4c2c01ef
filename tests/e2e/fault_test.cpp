// Faults and bad input: closed standard descriptors, devices that fail under the program's
// output, and terminals or pipes that nobody reads when a
// termination signal comes. None hangs, none is reported as success, and the terminal's modes
// are given back in every case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/case_names.h"
#include "support/e2e/panel_texts.h"
#include "support/e2e/processor_wait.h"
#include "support/e2e/pty_session.h"
#include "support/e2e/redirected_run.h"
#include "support/e2e/session_checks.h"

namespace e2e {
namespace {

using support::PrintTo;

using Clock = std::chrono::steady_clock;

// How soon a termination signal ends the program. The bound is the shipped program's; under a
// sanitizer's run-time the I/O thread and the end run several times slower (a loaded
// machine once took the thread sanitizer's build past 100 ms).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kEndBoundMs = 400;
#else
constexpr int kEndBoundMs = 100;
#endif

constexpr std::string_view kTitle = "Pentium Division Bug Test";

// The program started by `sh -c SCRIPT`, in which "$0" is the program.
SessionOptions underShell(const std::string& script) {
  SessionOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", script, QUOTRUN_BINARY};
  return options;
}

struct DescriptorCase {
  const char* name;
  const char* script;
  const char* keys;  // typed once the program shows its screen, or nothing
  ExitStatus status;
  std::string_view seen;  // a text on the terminal at the end (the printed text goes there only
                          // when standard output is the terminal)
};

class DescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

// A closed standard descriptor is the null device to the program: no descriptor of its own
// takes its place. A standard input that cannot be read is a run-time error, not its end.
TEST_P(DescriptorTest, EndsAsItsDescriptorsSay) {
  const DescriptorCase& c = GetParam();
  PtySession session(underShell(c.script));
  if (*c.keys != '\0') {
    ASSERT_TRUE(session.waitFor([](const TerminalScreen& s) { return bool(allYellowOnBlue(s)); }))
        << session.screen().text();
    session.send(c.keys);
  }
  ASSERT_EQ(session.waitExit(), c.status) << session.screen().text();
  EXPECT_TRUE(session.screen().contains(c.seen)) << session.screen().text();
  expectTerminalGivenBack(session);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, DescriptorTest,
    ::testing::Values(
        // As with < /dev/null: one pass, the end of the input, status 0.
        DescriptorCase{"InputClosed", "exec \"$0\" <&-", "", ExitStatus::exited(0), kTitle},
        // The printed text goes nowhere; ESC still comes from the terminal.
        DescriptorCase{"OutputClosed", "exec \"$0\" >&-", "\x1b", ExitStatus::exited(0), ""},
        DescriptorCase{"ErrorClosed", "exec \"$0\" 2>&-", "\x1b", ExitStatus::exited(0), kBanner},
        DescriptorCase{"AllThreeClosed", "exec \"$0\" <&- >&- 2>&-", "", ExitStatus::exited(0), ""},
        // A directory cannot be read: "Device I/O error", status 2.
        DescriptorCase{"InputADirectory", "exec \"$0\" < /", "", ExitStatus::exited(2),
                       "Device I/O error in line No line number in module QUOTRUN  at address "}),
    support::kCaseName);

struct OutputFaultCase {
  const char* name;
  // Reports the program's status on standard error; "$1" is a FIFO for the script's own use.
  const char* script;
  std::string input;
  std::string_view report;  // what standard error says before the status, when anything
  const char* status;
  bool toEventFd = false;  // the script's standard output is an eventfd, which takes no text
};

class RedirectedOutputFaultTest : public ::testing::TestWithParam<OutputFaultCase> {};

// A device fault under redirected output, and any other write that fails (a descriptor that
// cannot be written), is a run-time error (status 2) whatever the amount of output, the last of
// it held back until the end included, and its report, which cannot reach standard output, is
// on standard error; a pipe whose reader has gone ends the program by SIGPIPE, as a filter ends.
TEST_P(RedirectedOutputFaultTest, CountsEveryWrite) {
  const OutputFaultCase& c = GetParam();
  char folder[] = "/tmp/quotrun-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/go";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RedirectedOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", c.script, QUOTRUN_BINARY, fifo};
  options.input = c.input;
  if (c.toEventFd) options.outputFd = eventfd(0, EFD_CLOEXEC);
  const RedirectedResult result = runRedirected(options);
  if (options.outputFd >= 0) ::close(options.outputFd);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(result.status, ExitStatus::exited(0));
  const std::string status = std::string("status ") + c.status + "\n";
  EXPECT_TRUE(result.errors.starts_with(c.report) && result.errors.ends_with(status))
      << result.errors;
  const std::size_t lines =
      static_cast<std::size_t>(std::count(result.errors.begin(), result.errors.end(), '\n'));
  EXPECT_EQ(lines, c.report.empty() ? 1u : 2u) << result.errors;
}

const char* const kToFullDevice = "\"$0\" > /dev/full; echo status $? >&2";
constexpr std::string_view kOutOfPaperReport =
    "quotrun: Out of paper in line No line number in module QUOTRUN  at address ";
constexpr std::string_view kDeviceIoErrorReport =
    "quotrun: Device I/O error in line No line number in module QUOTRUN  at address ";
INSTANTIATE_TEST_SUITE_P(
    Outputs, RedirectedOutputFaultTest,
    ::testing::Values(
        // Out of paper on the final flush: a few hundred bytes, all held back until the end.
        OutputFaultCase{"FullDeviceAtTheEnd", kToFullDevice, "ab\x1b", kOutOfPaperReport, "2"},
        // Out of paper on the way: ten redraws.
        OutputFaultCase{"FullDeviceOnTheWay", kToFullDevice, std::string(249999, '\0'),
                        kOutOfPaperReport, "2"},
        OutputFaultCase{"NullDevice", "\"$0\" > /dev/null; echo status $? >&2", "ab\x1b", "", "0"},
        // Standard output open for reading only: every write fails (EBADF).
        OutputFaultCase{"ReadOnly", "\"$0\" 1< /dev/null; echo status $? >&2", "ab\x1b",
                        kDeviceIoErrorReport, "2"},
        OutputFaultCase{"ReadOnlyOnTheWay", "\"$0\" 1< /dev/null; echo status $? >&2",
                        std::string(249999, '\0'), kDeviceIoErrorReport, "2"},
        // An eventfd takes writes of 8 bytes alone (EINVAL).
        OutputFaultCase{"EventFd", "\"$0\"; echo status $? >&2", "ab\x1b", kDeviceIoErrorReport,
                        "2", true},
        // The reader has gone before the program starts: it says so through the FIFO.
        OutputFaultCase{"PipeNobodyReads",
                        "{ read go < \"$1\"; \"$0\"; echo status $? >&2; } | { exec 0<&-; echo > "
                        "\"$1\"; sleep 0.3; }",
                        std::string(249999, '\0'), "", "141"},
        // The reader goes once it has what it wanted, while the input would last for ever.
        OutputFaultCase{"ReaderGoneAfterThreeLines",
                        "{ \"$0\" < /dev/zero; echo status $? >&2; } | head -3 > /dev/null", "", "",
                        "141"},
        // The same where SIGPIPE was ignored when the program started: no death by it.
        OutputFaultCase{
            "ReaderGoneWithSigpipeIgnored",
            "trap '' PIPE; { \"$0\" < /dev/zero; echo status $? >&2; } | head -3 > /dev/null", "",
            "quotrun: standard output: Broken pipe\n", "2"}),
    support::kCaseName);

struct ReaderCase {
  const char* name;
  const char* script;
};

class ReaderGoneTest : public ::testing::TestWithParam<ReaderCase> {};

// A reader of standard output that goes away (`quotrun | head -3`) ends the run at once, on a
// terminal as with redirected input: the terminal given back, death by SIGPIPE, and the
// reader's lines on the terminal.
TEST_P(ReaderGoneTest, EndsTheRunBySigpipe) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr int kBoundMs = 4000;
#else
  constexpr int kBoundMs = 1000;
#endif
  const auto start = Clock::now();
  PtySession session(underShell(GetParam().script));
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0)) << session.screen().text();
  const auto took = std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
  EXPECT_LT(took.count(), kBoundMs) << "ms from the start to the end";
  EXPECT_TRUE(session.output().find(std::string(kTitle)) != std::string::npos) << "head's lines";
  EXPECT_TRUE(session.screen().contains("status 141")) << session.screen().text();
  expectTerminalGivenBack(session);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, ReaderGoneTest,
    ::testing::Values(
        ReaderCase{"KeysFromTheTerminal", "{ \"$0\"; echo status $? >&2; } | head -3"},
        ReaderCase{"InputRedirected", "{ \"$0\" < /dev/zero; echo status $? >&2; } | head -3"}),
    support::kCaseName);

struct StandardErrorCase {
  const char* name;
  const char* script;        // runs the program on the terminal
  std::string_view message;  // the start of the line on standard error, the terminal here
  bool drawn;                // whether the program drew its screen before it ended
};

class StandardErrorTest : public ::testing::TestWithParam<StandardErrorCase> {};

// A start-up that cannot go on, and a report that cannot reach standard output, say so in one
// line on standard error, status 2; a start-up leaves the terminal as it was, and the terminal
// that the program drew on is given back before the line.
TEST_P(StandardErrorTest, SaysWhyInOneLine) {
  const StandardErrorCase& c = GetParam();
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  if (std::string_view(c.script).find("ulimit -v") != std::string_view::npos)
    GTEST_SKIP() << "the sanitizers' run-times cannot start under a limit of address space";
#endif
  PtySession session(underShell(c.script));
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(2)) << session.screen().text();
  const TerminalScreen screen = session.screen();
  const int row = rowStartingWith(screen, c.message);
  ASSERT_GT(row, 0) << screen.text();
  EXPECT_EQ(rowStartingWith(screen, "quotrun: "), row) << "more than one line";
  if (!c.drawn) {
    EXPECT_EQ(session.output().find('\x1b'), std::string::npos)
        << "wrote to the terminal: " << testing::PrintToString(session.output());
  }
  expectTerminalGivenBack(session);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StandardErrorTest,
    ::testing::Values(
        // Each thread's stack is as large as the stack limit: no thread fits in the address space.
        StandardErrorCase{"ThreadCannotStart", "ulimit -s 1048576; ulimit -v 262144; exec \"$0\"",
                          "quotrun: cannot start a thread: ", false},
        StandardErrorCase{"StackTooSmall", "ulimit -s 96; exec \"$0\"",
                          "quotrun: a stack limit of 96 KiB is too small: it needs 256 KiB or more",
                          false},
        StandardErrorCase{"OutputToAFullDevice", "exec \"$0\" > /dev/full", kOutOfPaperReport,
                          true},
        StandardErrorCase{"OutputReadOnly", "exec \"$0\" 1< /dev/null", kDeviceIoErrorReport,
                          true}),
    support::kCaseName);

struct FatalSignalCase {
  const char* name;
  const char* script;  // runs the program on endless input, reports its status on standard error
  int signal;
};

class FatalSignalOutputTest : public ::testing::TestWithParam<FatalSignalCase> {};

// A fatal signal that the program cannot act on as an end of its own still loses no line of
// redirected output: what it had written reaches the file up to its last line end, and the
// program dies by the signal.
TEST_P(FatalSignalOutputTest, KeepsEveryWholeLine) {
  const FatalSignalCase& c = GetParam();
  RedirectedOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", c.script, QUOTRUN_BINARY};
  const RedirectedResult result = runRedirected(options);
  // (The shell may name the signal first.)
  EXPECT_TRUE(result.errors.ends_with("status " + std::to_string(128 + c.signal) + "\n"))
      << result.errors;
  ASSERT_GT(result.output.size(), 2u);
  EXPECT_EQ(result.output.substr(result.output.size() - 2), "\r\n")
      << "ends with " << testing::PrintToString(result.output.substr(result.output.size() - 60));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, FatalSignalOutputTest,
    ::testing::Values(
        FatalSignalCase{
            "Sigusr1",
            "\"$0\" < /dev/zero & p=$!; sleep 0.3; kill -USR1 $p; wait $p; echo status $? >&2",
            SIGUSR1},
        FatalSignalCase{
            "Sigalrm",
            "\"$0\" < /dev/zero & p=$!; sleep 0.3; kill -ALRM $p; wait $p; echo status $? >&2",
            SIGALRM},
        // The processor-time limit: the kernel's own signal, after a second of the test.
        FatalSignalCase{"Sigxcpu", "ulimit -S -t 1; \"$0\" < /dev/zero; echo status $? >&2",
                        SIGXCPU}),
    support::kCaseName);

// A FIFO that has a reader for as long as it lives: the reader never reads.
class UnreadFifo {
 public:
  UnreadFifo() {
    std::filesystem::remove(path_);
    ::mkfifo(path_.c_str(), 0600);
    reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~UnreadFifo() {
    if (reader_ >= 0) ::close(reader_);
    std::filesystem::remove(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_ = testing::TempDir() + "quotrun-unread-" + std::to_string(getpid());
  int reader_ = -1;
};

struct BlockedCase {
  const char* name;
  enum Kind { TerminalStopped, OutputPipeFull } kind;
  int signal;
  // Before the signal: nothing; SIGTSTP, the signal following while the give-back waits for
  // the terminal; or SIGTSTP until the program has stopped, the signal, then SIGCONT as
  // `kill %1` sends it (the time counts from the SIGCONT).
  enum Before { Nothing, Suspend, SuspendedThenContinued } before = Nothing;
};

class BlockedTerminalTest : public ::testing::TestWithParam<BlockedCase> {};

// SIGTERM and SIGHUP end the program within 100 ms even while its terminal or its standard
// output takes nothing, also after SIGTSTP: the terminal's modes come back first, then it dies
// by the signal. A program that the kernel has stopped acts on the signal once continued.
TEST_P(BlockedTerminalTest, EndsWithin100Milliseconds) {
  const BlockedCase& c = GetParam();
  UnreadFifo fifo;
  SessionOptions options;
  if (c.kind == BlockedCase::OutputPipeFull) options.standardOutputPath = fifo.path();
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  if (c.kind == BlockedCase::OutputPipeFull) {  // the printed text goes into the pipe
    ASSERT_TRUE(session.waitFor([](const TerminalScreen& s) { return bool(allYellowOnBlue(s)); }));
  } else {
    waitForRefreshPanel(session, window);
  }
  ASSERT_FALSE(sameModes(session.foundModes(), session.modes())) << "raw while it runs";
  // The terminal stops taking output, as after XOFF; the program's next write waits.
  const int terminal = ::open(("/proc/" + std::to_string(session.pid()) + "/fd/2").c_str(),
                              O_WRONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  if (c.kind == BlockedCase::TerminalStopped) {
    ASSERT_EQ(tcflow(terminal, TCOOFF), 0);
  }
  // Time for the program to fill what still takes its output and to wait on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));

  if (c.before == BlockedCase::Suspend) {
    session.signal(SIGTSTP);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (c.before == BlockedCase::SuspendedThenContinued) {
    session.signal(SIGTSTP);
    ASSERT_TRUE(
        session.waitFor([&](const TerminalScreen&) { return session.processState() == 'T'; }));
    session.signal(c.signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ProcessorWait processorWait(session.pid());
  const auto sent = Clock::now();
  session.signal(c.before == BlockedCase::SuspendedThenContinued ? SIGCONT : c.signal);
  while (session.processState() != 'Z' && session.processState() != '\0' &&
         Clock::now() - sent < kWaitLimit) {
    processorWait.sample();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_LT(ownTimeSince(sent, processorWait).count(), kEndBoundMs)
      << "ms from the signal to the end, less the " << processorWait.longest().count()
      << " ms that other programs kept it from a processor";
  EXPECT_TRUE(sameModes(session.foundModes(), session.modes()));
  tcflow(terminal, TCOON);
  ::close(terminal);
  EXPECT_EQ(session.waitExit(), ExitStatus::killedBy(c.signal));
}

INSTANTIATE_TEST_SUITE_P(
    Blocked, BlockedTerminalTest,
    ::testing::Values(BlockedCase{"TerminalStoppedSigterm", BlockedCase::TerminalStopped, SIGTERM},
                      BlockedCase{"TerminalStoppedSighup", BlockedCase::TerminalStopped, SIGHUP},
                      BlockedCase{"OutputPipeFullSigterm", BlockedCase::OutputPipeFull, SIGTERM},
                      BlockedCase{"OutputPipeFullSighup", BlockedCase::OutputPipeFull, SIGHUP},
                      BlockedCase{"TerminalStoppedSigtermAfterSigtstp",
                                  BlockedCase::TerminalStopped, SIGTERM, BlockedCase::Suspend},
                      BlockedCase{"TerminalStoppedSighupAfterSigtstp", BlockedCase::TerminalStopped,
                                  SIGHUP, BlockedCase::Suspend},
                      BlockedCase{"TerminalStoppedSigtermWhileStopped",
                                  BlockedCase::TerminalStopped, SIGTERM,
                                  BlockedCase::SuspendedThenContinued}),
    support::kCaseName);

// The program's peak resident memory so far, from /proc, in KiB; 0 when it cannot be read.
long peakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// A window of the largest size a terminal can report costs no more memory than any other: the
// screen is drawn with a bounded border around it, and ESC ends the run as always. (Far above
// the program's few MiB, the bound only tells a bounded use from one that grows with the window.)
TEST(HugeWindowTest, TakesBoundedMemoryAndEndsByEsc) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr long kBoundKiB = 1024 * 1024;  // the sanitizers' run-times take hundreds of MiB
#else
  constexpr long kBoundKiB = 64 * 1024;
#endif
  SessionOptions options;
  options.reportedRows = 65535;
  options.reportedColumns = 65535;
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  waitForRefreshPanel(session, window);
  const long peak = peakResidentKiB(session.pid());
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, kBoundKiB) << "KiB at the peak";
  session.send("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  expectTerminalGivenBack(session);
}

struct WaitingWriteCase {
  const char* name;
  enum Output { StandardOutput, Printer } output;  // which takes nothing
  int signal;                                      // sent, or 0 for `keys`
  const char* keys;                                // typed on the terminal
  bool closingNotice;  // the end shows the closing notice, which a key then ends
  ExitStatus status;
};

class WaitingWriteTest : public ::testing::TestWithParam<WaitingWriteCase> {};

// While a write to standard output or to the printer waits for a reader that takes nothing,
// ESC, the break key and the break and termination signals are still heard: the program ends as
// they say within 100 ms (or shows its closing notice), what could not be written dropped, the
// terminal given back.
TEST_P(WaitingWriteTest, EndsWithin100Milliseconds) {
  const WaitingWriteCase& c = GetParam();
  UnreadFifo fifo;
  SessionOptions options;
  if (c.output == WaitingWriteCase::StandardOutput) {
    options.standardOutputPath = fifo.path();
  } else {
    options.environment["QUOTRUN_PRINTER"] = fifo.path();
    options.environment["QUOTRUN_PRINTER_TIMEOUT"] = "60";
  }
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  if (c.output == WaitingWriteCase::StandardOutput) {  // the printed text goes into the pipe
    ASSERT_TRUE(session.waitFor([](const TerminalScreen& s) { return bool(allYellowOnBlue(s)); }));
  } else {
    waitForRefreshPanel(session, window);
    session.send("\x1e");  // the printer echo on
  }
  // Time for the program to fill the pipe and to wait on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_NE(session.processState(), 'Z') << "ended before it was asked to";

  ProcessorWait processorWait(session.pid());
  const auto sent = Clock::now();
  if (c.signal != 0) session.signal(c.signal);
  else session.send(c.keys);
  if (c.closingNotice) {
    ASSERT_TRUE(session.waitForText(kClosingNotice)) << session.screen().text();
    processorWait.sample();
  } else {
    while (session.processState() != 'Z' && session.processState() != '\0' &&
           Clock::now() - sent < kWaitLimit) {
      processorWait.sample();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  EXPECT_LT(ownTimeSince(sent, processorWait).count(), kEndBoundMs)
      << "ms from the key or signal to the end, less the " << processorWait.longest().count()
      << " ms that other programs kept it from a processor";
  if (c.closingNotice) {
    EXPECT_TRUE(
        session.stillRunsAfter(Milliseconds(200)));  // a key typed in its pause is discarded
    session.send(" ");
  }
  EXPECT_EQ(session.waitExit(), c.status);
  expectTerminalGivenBack(session);
}

INSTANTIATE_TEST_SUITE_P(
    Waiting, WaitingWriteTest,
    ::testing::Values(WaitingWriteCase{"OutputEsc", WaitingWriteCase::StandardOutput, 0, "\x1b",
                                       false, ExitStatus::exited(0)},
                      WaitingWriteCase{"OutputBreakKey", WaitingWriteCase::StandardOutput, 0,
                                       "\x1c", false, ExitStatus::exited(0)},
                      WaitingWriteCase{"OutputSigint", WaitingWriteCase::StandardOutput, SIGINT, "",
                                       false, ExitStatus::killedBy(SIGINT)},
                      WaitingWriteCase{"OutputSigquit", WaitingWriteCase::StandardOutput, SIGQUIT,
                                       "", false, ExitStatus::exited(0)},
                      WaitingWriteCase{"PrinterEsc", WaitingWriteCase::Printer, 0, "\x1b", false,
                                       ExitStatus::exited(0)},
                      WaitingWriteCase{"PrinterBreakKey", WaitingWriteCase::Printer, 0, "\x1c",
                                       true, ExitStatus::exited(0)},
                      WaitingWriteCase{"PrinterSigint", WaitingWriteCase::Printer, SIGINT, "",
                                       false, ExitStatus::killedBy(SIGINT)},
                      WaitingWriteCase{"PrinterSigterm", WaitingWriteCase::Printer, SIGTERM, "",
                                       false, ExitStatus::killedBy(SIGTERM)}),
    support::kCaseName);

struct EchoCase {
  const char* name;
  const char* no87;  // NO87's value, which the program echoes
};

class EchoedModesTest : public ::testing::TestWithParam<EchoCase> {};

// NO87's echo goes to the terminal after the program has asked how the terminal has its modes,
// so that a value that changes them (here, the cursor hidden or line wrapping off) does not
// outlive the run: the end gives back what was there before the program wrote a byte.
TEST_P(EchoedModesTest, DoNotOutliveTheRun) {
  SessionOptions options;
  options.environment["NO87"] = GetParam().no87;
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  waitForRefreshPanel(session, window);
  session.send("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  expectTerminalGivenBack(session);
}

INSTANTIATE_TEST_SUITE_P(Echoes, EchoedModesTest,
                         ::testing::Values(EchoCase{"CursorHidden", "\x1b[?25l"},
                                           EchoCase{"WrapOff", "\x1b[?7l"},
                                           EchoCase{"Both", "\x1b[?25l\x1b[?7l"}),
                         support::kCaseName);

}  // namespace
}  // namespace e2e
