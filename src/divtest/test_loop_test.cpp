#include "divtest/test_loop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "arithmetic/arithmetic.h"
#include "support/divtest/fake_console.h"

namespace divtest {
namespace {

using testing::ProgramEnded;

struct CountChecks {
  int count = 0;
  void operator()() { ++count; }
};

// The redirected input of a TestConsole, made before its key poll.
struct KeysToRead {
  std::optional<testing::InputBytes> bytes;
};

// The stand-in console with a fixed clock, counting its break checks. With `escOnPoll` the key
// poll reads redirected input that gives ESC at that poll and a letter at every one before it;
// without, it finds no key.
struct TestConsole : KeysToRead, testing::FakeConsole<CountChecks> {
  // KeysToRead is the first base, so `bytes` is already built when FakeConsole's initializer asks
  // it for a descriptor; as a plain member it would be built too late. With escOnPoll 3 the input
  // is "kk" and then ESC, so the third pass is the one cancelled.
  explicit TestConsole(long escOnPoll = 0)
      : KeysToRead{escOnPoll > 0 ? std::optional(testing::InputBytes(
                                       std::string(escOnPoll - 1, 'k') + '\x1b'))
                                 : std::nullopt},
        FakeConsole({.inputFd = bytes ? bytes->fd() : -1, .clock = testing::testDay}) {}

  int breakChecks() const { return onCheck.count; }

  // Every row with text, as (row, text with its leading blanks cut, column of its first letter).
  struct Line {
    int row;
    int column;
    std::string text;
    friend bool operator==(const Line&, const Line&) = default;
  };
  // Rows and columns come out counted from 1, as the program counts them. Rows of blanks are left
  // out, and trailing blanks are cut, so a check on a line's full width has to read row() instead.
  std::vector<Line> lines() const {
    std::vector<Line> out;
    for (int r = 1; r <= 25; ++r) {
      std::string s = row(r);
      const auto first = s.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      s.erase(s.find_last_not_of(' ') + 1);
      out.push_back({r, static_cast<int>(first) + 1, s.substr(first)});
    }
    return out;
  }
  bool allYellowOnBlue() const {
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c)
        if (display.get(r, c).attribute != 0x1E) return false;
    // The attribute holds the background in its high four bits and the foreground in its low four:
    // 0x1E is 1 and 14, the pair startTest gives to setColor.
    return true;
  }
};

// A divider with the flaw: its quotient of 4195835 by 3145727 is 1.333739068902037589.
struct FlawedArithmetic : arithmetic::HardwareArithmetic {
  // Hides the base's function rather than overriding it; that is enough because the loop is a
  // template on the arithmetic's own type. The product comes to about 4195579, some 256 below the
  // dividend, so the comparison of the first pass already fails.
  void quotientProduct(const double&, const double& y, double& product) {
    product = storeDouble(mul(load(1.333739068902037589), y));
  }
};

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(RunTestTest, OpeningPanel) {
  TestConsole con;
  arithmetic::HardwareArithmetic arith;
  TestState s;
  startTest(con, arith, s);
  EXPECT_EQ(con.breakChecks(), 16);
  EXPECT_EQ(con.lines(), (std::vector<TestConsole::Line>{
                             {2, 1, std::string(kTitleLine)},
                             {3, 4, std::string(kCreditLine).substr(3)},
                             {4, 9, "Press ESC to cancel test"},
                             {5, 1, "Started: 12-07-1994 @ 09:05:08"},
                             {6, 1, "Now    : 12-07-1994 @ 09:05:08"},
                         }));
  EXPECT_TRUE(con.allYellowOnBlue());
  EXPECT_EQ(con.screen.cursorRow(), 7);
  EXPECT_EQ(s.dividend, 4195835);
  EXPECT_EQ(s.divisor, 3145727);
}

// The count is right-aligned in a field of 23 after two blanks, which makes 25 characters:
// "25,000" gets 19 blanks before it.
std::vector<TestConsole::Line> cancelScreen(const std::string& count) {
  return {
      {8, 29, "****** CANCELLED ******"},
      {9, 25, std::string(kTitleLine)},
      {10, 28, std::string(kCreditLine).substr(3)},
      {11, 33, "Press ESC to cancel test"},
      {12, 29, "Started: 12-07-1994 @ 09:05:08"},
      {13, 33, "Now: 12-07-1994 @ 09:05:08"},
      {14, 25, "Iteration" + blanks(25 - static_cast<int>(count.size())) + count},
  };
}

TEST(RunTestTest, EscapeGivesTheCancelScreenWithTheFinalCount) {
  struct Case {
    long pass;
    const char* count;
  };
  for (const Case& c : {Case{1, "1"}, Case{25000, "25,000"}, Case{30000, "30,000"}}) {
    TestConsole con(c.pass);
    arithmetic::HardwareArithmetic arith;
    TestState s;
    runTest(con, arith, s);
    EXPECT_EQ(s.iterationCount, static_cast<std::uint64_t>(c.pass));
    EXPECT_EQ(con.lines(), cancelScreen(c.count)) << c.pass;
    EXPECT_EQ(
        con.row(14).substr(24, 35),
        "Iteration" + blanks(25 - static_cast<int>(std::string(c.count).size())) + c.count + " ")
        << "the iteration line is 35 characters with its trailing blank";
    EXPECT_TRUE(con.allYellowOnBlue());
    EXPECT_EQ(con.screen.cursorRow(), 15);
    EXPECT_EQ(con.screen.cursorColumn(), 1);
  }
}

TEST(RunTestTest, AFlawedQuotientGivesTheFailureReportOnTheFirstPass) {
  TestConsole con;
  FlawedArithmetic arith;
  TestState s;
  try {
    runTest(con, arith, s);
    FAIL() << "the test went on after a wrong product";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(s.iterationCount, 1u);
  EXPECT_EQ(con.row(12).substr(0, 49), "Failure after " + blanks(22) + "1 iterations!");
  EXPECT_EQ(con.row(13).substr(0, 18), " 4195835  3145727 ");
  EXPECT_EQ(con.row(14).substr(0, 65),
            "Started at 09:05:08 on 12-07-1994 Ended at 09:05:08 on 12-07-1994");
  EXPECT_TRUE(con.allYellowOnBlue());
  EXPECT_EQ(con.screen.cursorRow(), 15);
  EXPECT_EQ(con.screen.cursorColumn(), 1);
}

TEST(RunTestTest, TheFailureReportShowsTheCountAndTheProduct) {
  TestConsole con;
  arithmetic::HardwareArithmetic arith;
  TestState s;
  startTest(con, arith, s);
  s.iterationCount = 123456789;
  s.product = 4195835 - 0x1p-30;
  try {
    showFailureReport(con, s);
  } catch (const ProgramEnded&) {
  }
  EXPECT_EQ(con.row(12).substr(0, 49), "Failure after " + blanks(12) + "123,456,789 iterations!");
  EXPECT_EQ(con.row(13).substr(0, 49), " 4195835  3145727  4195834.999999999  123456789  ");
}

TEST(RunTestTest, TheFirstTenRefreshPanelsFollowTheFixedSequence) {
  const std::pair<int, int> places[] = {{12, 22}, {10, 12}, {6, 31}, {1, 31}, {14, 29},
                                        {1, 17},  {15, 32}, {7, 39}, {15, 3}, {17, 15}};
  TestConsole con;
  arithmetic::HardwareArithmetic arith;
  TestState s;
  startTest(con, arith, s);
  int redraw = 0;
  for (const auto& [row, column] : places) {
    ++redraw;
    s.iterationCount = static_cast<std::uint64_t>(redraw) * 25000;
    con.onCheck.count = 0;
    drawRefreshPanel(con, arith, s);
    EXPECT_EQ(con.breakChecks(), 11);
    EXPECT_EQ(s.refreshCounter, 0);
    const auto lines = con.lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].row, row) << "redraw " << redraw;
    EXPECT_EQ(lines[0].column, column) << "redraw " << redraw;
    EXPECT_EQ(lines[3].text, "Started: 12-07-1994 @ 09:05:08");
    EXPECT_EQ(lines[3].column, column + 4);
    EXPECT_EQ(lines[4].text, "Now: 12-07-1994 @ 09:05:08");
    EXPECT_EQ(lines[5].row, row + 5);
    EXPECT_EQ(con.row(row + 5).substr(column - 1, 35).size(), 35u);
  }
  EXPECT_EQ(con.row(22).substr(14, 35), "Iteration" + blanks(18) + "250,000 ");
}

TEST(RunTestTest, ThePassesRedrawEvery25000AndCountSixBreakChecks) {
  TestConsole con(50001);
  arithmetic::HardwareArithmetic arith;
  TestState s;
  startTest(con, arith, s);
  con.onCheck.count = 0;
  EXPECT_EQ(runPasses(con, arith, s), Outcome::Cancelled);
  EXPECT_EQ(con.breakChecks(), 6 * 50001 + 2 * 11);
  EXPECT_EQ(s.refreshCounter, 1);
  EXPECT_EQ(con.lines()[0].row, 10) << "the second redraw's place";
}

// The pass count is a whole number and stays exact past 2^53, where a double's count would stop;
// the refresh counter is a single, whose sum stops growing at 2^24 (2^24 + 1 rounds back), and
// every later pass must start from the stored value, not from the unrounded sum. A stretch that
// holds the refresh counter as an integer must not start there. On both arithmetic paths.
template <class Arithmetic>
void expectCountersAsTheirFormatsKeepThem(Arithmetic& arith) {
  struct Case {
    std::uint64_t iterationCount;
    float refreshCounter;
    long passes;
    std::uint64_t expectedCount;
    float expectedCounter;
  };
  const Case cases[] = {
      {(1ull << 53) - 2, 0, 4, (1ull << 53) + 2, 4},
      {1ull << 53, 0, 4, (1ull << 53) + 4, 4},
      {7, 0x1p24f - 2, 4, 11, 0x1p24f},
      // A stretch through 2^53 and a redraw on the way.
      {(1ull << 53) - 25000 + 10, 24990, 25002, (1ull << 53) + 12, 25002 - 10},
      {0xFFFFFFFEull, 3, 5, 0x100000003ull, 8},  // through the low word's carry
  };
  for (const Case& c : cases) {
    TestConsole con(c.passes);
    TestState s;
    startTest(con, arith, s);
    s.iterationCount = c.iterationCount;
    s.refreshCounter = c.refreshCounter;
    EXPECT_EQ(runPasses(con, arith, s), Outcome::Cancelled);
    EXPECT_EQ(s.iterationCount, c.expectedCount) << c.iterationCount;
    EXPECT_EQ(s.refreshCounter, c.expectedCounter) << c.refreshCounter;
  }
}

TEST(RunTestTest, CountersAsTheirFormatsKeepThem) {
  arithmetic::HardwareArithmetic hardware;
  expectCountersAsTheirFormatsKeepThem(hardware);
  arithmetic::SoftArithmetic software({[](void*, std::uint8_t) { FAIL() << "arithmetic trap"; }});
  expectCountersAsTheirFormatsKeepThem(software);
}

// A pass limit stops the passes once the count reaches it, after that pass's last step, with no
// screen of its own; ESC read on that pass still cancels. On both arithmetic paths.
template <class Arithmetic>
void expectThePassLimitEndsThePasses(Arithmetic& arith) {
  struct Case {
    const char* name;
    std::uint64_t passLimit;
    std::uint64_t startCount;
    long escOnPoll;  // 0: no key
    Outcome outcome;
    std::uint64_t count;
    int redraws;
  };
  const Case cases[] = {
      {"one pass", 1, 0, 0, Outcome::PassLimit, 1, 0},
      {"within the first stretch", 1000, 0, 0, Outcome::PassLimit, 1000, 0},
      {"on a redraw's pass", 50000, 0, 0, Outcome::PassLimit, 50000, 2},
      {"just after a redraw", 25001, 0, 0, Outcome::PassLimit, 25001, 1},
      {"ESC first", 1000, 0, 500, Outcome::Cancelled, 500, 0},
      {"ESC on the last pass", 1000, 0, 1000, Outcome::Cancelled, 1000, 0},
      {"reached already", 5, 5, 0, Outcome::PassLimit, 5, 0},
      {"past 2^53", (1ull << 53) + 3, (1ull << 53) - 3, 0, Outcome::PassLimit, (1ull << 53) + 3, 0},
  };
  for (const Case& c : cases) {
    TestConsole con(c.escOnPoll);
    TestState s;
    startTest(con, arith, s);
    s.iterationCount = c.startCount;
    con.onCheck.count = 0;
    const std::vector<TestConsole::Line> before = con.lines();
    EXPECT_EQ(runPasses(con, arith, s, c.passLimit), c.outcome) << c.name;
    EXPECT_EQ(s.iterationCount, c.count) << c.name;
    const auto passes = static_cast<int>(c.count - c.startCount);
    EXPECT_EQ(con.breakChecks(), 6 * passes + 11 * c.redraws) << c.name;
    if (c.redraws == 0) {
      EXPECT_EQ(con.lines(), before) << c.name << ": no screen of its own";
    }
  }
}

TEST(RunTestTest, ThePassLimitEndsThePasses) {
  arithmetic::HardwareArithmetic hardware;
  expectThePassLimitEndsThePasses(hardware);
  arithmetic::SoftArithmetic software({[](void*, std::uint8_t) { FAIL() << "arithmetic trap"; }});
  expectThePassLimitEndsThePasses(software);
}

TEST(RunTestTest, APassLimitReturnsWithoutTheCancelScreen) {
  TestConsole con;
  arithmetic::HardwareArithmetic arith;
  TestState s;
  EXPECT_EQ(runTest(con, arith, s, ReferencePasses{}, {.passLimit = 30000}), Outcome::PassLimit);
  EXPECT_EQ(s.iterationCount, 30000u);
  EXPECT_EQ(con.row(8).find("CANCELLED"), std::string::npos);
  EXPECT_NE(con.row(17).find("25,000"), std::string::npos) << "the first redraw's panel";
}

}  // namespace
}  // namespace divtest
