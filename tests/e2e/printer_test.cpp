// The printer echo: Ctrl+^ copies what the panels write to the printer until a second Ctrl+^, a
// printer file is made where it is missing, and a printer that fails is a run-time error.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/case_names.h"
#include "support/e2e/panel_texts.h"
#include "support/e2e/pty_session.h"
#include "support/e2e/session_checks.h"

namespace e2e {
namespace {

using support::PrintTo;

// Whether the lines are whole panel lines in their order, as a printer echo of refresh panels
// gives them: it starts and ends between two lines, and the counts go up by 25,000.
::testing::AssertionResult arePanelLines(const std::vector<std::string>& lines,
                                         const ClockWindow& window) {
  std::optional<std::size_t> kind;
  std::optional<std::uint64_t> lastCount;
  for (const std::string& line : lines) {
    const std::vector<ExpectedLine> panel = refreshPanel(0);
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < panel.size(); ++k) {
      const bool match = k == 5           ? iterationCountOf(line).has_value()
                         : panel[k].clock ? bool(isClockLine(line, panel[k].text, window))
                                          : line == panel[k].text;
      if (match) found = k;
    }
    if (!found || (kind && *found != (*kind + 1) % 6)) {
      return ::testing::AssertionFailure() << "\"" << line << "\" is not the next panel line";
    }
    kind = found;
    if (*found == 5) {
      const std::uint64_t count = *iterationCountOf(line);
      if (lastCount && count != *lastCount + 25000) {
        return ::testing::AssertionFailure() << "count " << count << " after " << *lastCount;
      }
      lastCount = count;
    }
  }
  return ::testing::AssertionSuccess();
}

// Ctrl+^ switches the echo on at the next check and a second Ctrl+^ off again: what the panels
// write in between goes to the printer (here a file) with CR LF line ends.
TEST(PrinterEchoTest, CopiesWhatIsWrittenToThePrinterUntilSwitchedOff) {
  TemporaryPath printer;
  SessionOptions options;
  options.environment["QUOTRUN_PRINTER"] = printer.path();
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  waitForRefreshPanel(session, window);
  EXPECT_EQ(printer.contents(), "");
  session.send("\x1e");
  EXPECT_TRUE(session.waitFor([&](const TerminalScreen&) {
    return printer.contents().find(iterationLine(0).substr(0, 11)) != std::string::npos;
  })) << "nothing echoed";
  session.send("\x1e");
  EXPECT_TRUE(session.stillRunsAfter(Milliseconds(200)));
  const std::string echoed = printer.contents();
  EXPECT_TRUE(session.stillRunsAfter(Milliseconds(300)));
  EXPECT_EQ(printer.contents().size(), echoed.size()) << "the second Ctrl+^ ends the echo";
  session.send("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  window.close();
  EXPECT_EQ(printer.contents().size(), echoed.size()) << "the cancel screen is not echoed";
  const auto lines = crLfLines(echoed);
  ASSERT_TRUE(lines.has_value()) << ::testing::PrintToString(echoed);
  EXPECT_TRUE(arePanelLines(*lines, window));
}

// A printer file that does not exist is made, as a shell's redirection would make it (0666 less
// the umask), and gets the echoed lines.
TEST(PrinterFileTest, IsMadeWhenMissing) {
  const std::string path = testing::TempDir() + "quotrun-new-printer-" + std::to_string(getpid());
  std::filesystem::remove(path);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  SessionOptions options;
  options.environment["QUOTRUN_PRINTER"] = path;
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  waitForRefreshPanel(session, window);
  session.send("\x1e");
  EXPECT_TRUE(session.waitFor([&](const TerminalScreen&) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str().find("\r\n") != std::string::npos;
  })) << "nothing echoed";
  session.send("\x1e\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  expectTerminalGivenBack(session);
  std::filesystem::remove(path);
}

// What addr2line says of an offset into the program (hexadecimal digits, without 0x).
std::string sourceLineOf(const std::string& offset) {
  const std::string command = std::string("addr2line -i -e ") + QUOTRUN_BINARY + " 0x" + offset;
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

struct PrinterFaultCase {
  const char* name;
  enum Kind { FifoWithoutReader, FifoNeverRead, Directory, MissingDirectory, OutOfPaper } kind;
  std::string_view message;
};

class PrinterFaultTest : public ::testing::TestWithParam<PrinterFaultCase> {};

// A printer that cannot be opened, or is out of paper (writes to /dev/full fail with ENOSPC), is
// the run-time error of its fault at the first character echoed, at once (a FIFO nobody reads
// never holds the program up); one that takes no byte for the printer's timeout (made short
// here) is "Device timeout". The report's address names the line of the division test's code
// that made the failing call; then the closing notice, and status 2.
TEST_P(PrinterFaultTest, ReportsTheFaultAtOnce) {
  const PrinterFaultCase& c = GetParam();
  const std::string base = testing::TempDir() + "quotrun-printer-" + std::to_string(getpid());
  std::filesystem::remove_all(base);
  std::string path = base + "/missing/printer";
  if (c.kind != PrinterFaultCase::MissingDirectory) std::filesystem::create_directory(base);
  if (c.kind == PrinterFaultCase::Directory) path = base;
  if (c.kind == PrinterFaultCase::OutOfPaper) path = "/dev/full";
  int reader = -1;  // holds the FIFO open and never reads it
  if (c.kind == PrinterFaultCase::FifoWithoutReader || c.kind == PrinterFaultCase::FifoNeverRead) {
    path = base + "/fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  if (c.kind == PrinterFaultCase::FifoNeverRead) {
    reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ::fcntl(reader, F_SETPIPE_SZ, 4096);  // filled by the first few panels
  }
  SessionOptions options;
  options.environment["QUOTRUN_PRINTER"] = path;
  options.environment["QUOTRUN_PRINTER_TIMEOUT"] = "0.3";
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  waitForRefreshPanel(session, window);
  session.send("\x1e");
  ASSERT_TRUE(session.waitForText(kClosingNotice)) << session.screen().text();
  const TerminalScreen report = session.screen();
  const int row = rowStartingWith(report, c.message);
  ASSERT_GT(row, 0) << report.text();
  // A report longer than the screen's 80 columns goes on in the next row.
  std::string line = report.rowText(row);
  int last = row;
  if (line.size() == 80) line += report.rowText(++last);
  EXPECT_TRUE(std::regex_match(
      line, std::regex(std::string(c.message) + " in line No line number in module QUOTRUN  at "
                                                "address [0-9A-F]{4}:[0-9A-F]{4}")))
      << line;
  const std::string address = line.substr(line.size() - 9, 4) + line.substr(line.size() - 4);
  EXPECT_THAT(sourceLineOf(address), ::testing::HasSubstr("src/divtest/")) << address;
  EXPECT_GT(rowStartingWith(report, kClosingNotice), last);
  // The notice may show before its short pause ends; a key typed in the pause is discarded.
  EXPECT_TRUE(session.stillRunsAfter(Milliseconds(200)));
  session.send(" ");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(2));
  expectTerminalGivenBack(session);
  if (reader >= 0) ::close(reader);
  std::filesystem::remove_all(base);
}

INSTANTIATE_TEST_SUITE_P(
    Printers, PrinterFaultTest,
    ::testing::Values(
        PrinterFaultCase{"FifoWithoutReader", PrinterFaultCase::FifoWithoutReader,
                         "Device unavailable"},
        PrinterFaultCase{"FifoNeverRead", PrinterFaultCase::FifoNeverRead, "Device timeout"},
        PrinterFaultCase{"Directory", PrinterFaultCase::Directory, "Device I/O error"},
        PrinterFaultCase{"MissingDirectory", PrinterFaultCase::MissingDirectory,
                         "Device unavailable"},
        PrinterFaultCase{"OutOfPaper", PrinterFaultCase::OutOfPaper, "Out of paper"}),
    support::kCaseName);

}  // namespace
}  // namespace e2e
