// The program with no terminal: keys read from standard input byte by byte, the printed text on
// standard output with CR LF line ends.
#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/e2e/panel_texts.h"
#include "support/e2e/redirected_run.h"

namespace e2e {
namespace {

using support::PrintTo;

struct RedirectedCase {
  const char* name;
  std::string input;
  std::vector<ExpectedLine> output;
};

std::vector<ExpectedLine> refreshPanels(std::uint64_t last) {
  std::vector<ExpectedLine> lines;
  for (std::uint64_t count = 25000; count <= last; count += 25000) {
    lines = lines + refreshPanel(count);
  }
  return lines;
}

class RedirectedTest : public ::testing::TestWithParam<RedirectedCase> {};

TEST_P(RedirectedTest, PrintsThePanelsInOrder) {
  RedirectedOptions options;
  options.input = GetParam().input;
  ClockWindow window = ClockWindow::openNow();
  const RedirectedResult result = runRedirected(options);
  window.close();
  EXPECT_EQ(result.status, ExitStatus::exited(0));
  EXPECT_EQ(result.errors, "");
  const auto lines = crLfLines(result.output);
  ASSERT_TRUE(lines.has_value()) << "not all lines end in CR LF: "
                                 << ::testing::PrintToString(result.output);
  EXPECT_TRUE(linesMatch(*lines, GetParam().output, window));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RedirectedTest,
    ::testing::Values(
        // The end of input ends the program on the first pass.
        RedirectedCase{"Empty", "", openingPanel()},
        // printf '\033' | quotrun > out: ESC on pass 1.
        RedirectedCase{"Escape", "\x1b", openingPanel() + cancelScreen(1)},
        // Every byte is a key, none of them ESC, until the ESC read on pass 30,000, after the
        // redraw of pass 25,000.
        RedirectedCase{"EscapeOnPass30000", std::string(29999, '\0') + "\x1b",
                       openingPanel() + refreshPanels(25000) + cancelScreen(30000)},
        // Ten redraws; the end of input on pass 250,000, right after the tenth.
        RedirectedCase{"EndOfInputOnPass250000", std::string(249999, '\0'),
                       openingPanel() + refreshPanels(250000)},
        // The byte 254 and the bytes of an escape sequence are keys like any other.
        RedirectedCase{"OtherBytes", "\xfe\x1b[A\r", openingPanel() + cancelScreen(2)}),
    support::kCaseName);

}  // namespace
}  // namespace e2e
