// The command line: the answers, the runs it starts, and a refusal in one line for anything else.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/e2e/redirected_run.h"

namespace e2e {
namespace {

using support::PrintTo;

constexpr const char* kTryHelp = "Try 'quotrun --help' for more information.\n";

std::string badPasses(const std::string& value) {
  return "invalid pass count '" + value +
         "': a whole number from 1 to 9223372036854775807, with an optional suffix k, M, G or T";
}
std::string badDuration(const std::string& value) {
  return "invalid duration '" + value +
         "': a number above 0 with an optional unit s, m, h or d, at most 100 days";
}
std::string badCpus(const std::string& value) {
  return "invalid CPU list '" + value + "': 'all', or numbers and ascending ranges as 0-3,8,10-11";
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  // The refusal's line on standard error, before the pointer to --help; nothing for a command
  // line that is taken, which leaves standard error empty.
  std::optional<std::string> refusal;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, AnswersRunsOrRefusesInOneLine) {
  const CommandLineCase& c = GetParam();
  RedirectedOptions options;
  options.arguments = c.arguments;
  const RedirectedResult result = runRedirected(options);
  EXPECT_EQ(result.status, ExitStatus::exited(c.status));
  if (c.refusal) {
    EXPECT_EQ(result.errors, "quotrun: " + *c.refusal + "\n" + kTryHelp);
    EXPECT_EQ(result.output, "");
  } else {
    EXPECT_EQ(result.errors, "");
    EXPECT_NE(result.output, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"Help", {"--help"}, 0, std::nullopt},
        CommandLineCase{"Version", {"--version"}, 0, std::nullopt},
        // The end of /dev/null ends the run: the screens, then status 0, or 1 for the flawed
        // divider's first pass.
        CommandLineCase{"NoOption", {}, 0, std::nullopt},
        CommandLineCase{"FlawedDivider", {"--flawed-divider"}, 1, std::nullopt},
        CommandLineCase{"EndOfOptionsAlone", {"--"}, 0, std::nullopt},
        CommandLineCase{"FlawedDividerThenEnd", {"--flawed-divider", "--"}, 1, std::nullopt},
        CommandLineCase{"Unknown", {"--bogus"}, 2, "unknown option '--bogus'"},
        CommandLineCase{"ShortOption", {"-h"}, 2, "unknown option '-h'"},
        CommandLineCase{"WithValue", {"--help=all"}, 2, "unknown option '--help=all'"},
        CommandLineCase{"Operand", {"extra"}, 2, "unexpected argument 'extra'"},
        CommandLineCase{"Dash", {"-"}, 2, "unexpected argument '-'"},
        CommandLineCase{"Empty", {""}, 2, "unexpected argument ''"},
        CommandLineCase{
            "OperandAfterAnswer", {"--version", "extra"}, 2, "unexpected argument 'extra'"},
        CommandLineCase{"UnknownAfterKnown", {"--help", "--bogus"}, 2, "unknown option '--bogus'"},
        CommandLineCase{"UnknownBeforeKnown", {"--bogus", "--help"}, 2, "unknown option '--bogus'"},
        CommandLineCase{"OptionAfterEnd", {"--", "--help"}, 2, "unexpected argument '--help'"},
        CommandLineCase{"TwoAnswers",
                        {"--help", "--version"},
                        2,
                        "only one option at a time: '--help' and '--version' given"},
        CommandLineCase{"RunAndAnswer",
                        {"--flawed-divider", "--version"},
                        2,
                        "only one option at a time: '--flawed-divider' and '--version' given"},
        CommandLineCase{"Repeated",
                        {"--flawed-divider", "--flawed-divider"},
                        2,
                        "option '--flawed-divider' given twice"},
        CommandLineCase{"RepeatedWithValues",
                        {"--passes=5", "--quiet", "--passes=6"},
                        2,
                        "option '--passes' given twice"},
        CommandLineCase{"AnswerWithRunOption",
                        {"--version", "--quiet"},
                        2,
                        "only one option at a time: '--version' and '--quiet' given"},
        CommandLineCase{
            "ValueMissing", {"--passes"}, 2, "option '--passes' needs a value: --passes=N"},
        CommandLineCase{"FlagWithValue", {"--quiet=yes"}, 2, "unknown option '--quiet=yes'"},
        // Every option of a run together: the bound ends it, as the flawed divider's first pass.
        CommandLineCase{
            "RunOptionsTogether",
            {"--flawed-divider", "--duration=10", "--passes=1k", "--quiet", "--cpus=all"},
            1,
            std::nullopt},
        CommandLineCase{"PassesSuffix", {"--passes=2k"}, 0, std::nullopt},
        CommandLineCase{
            "PassesMost", {"--passes=9223372036854775807", "--duration=.01"}, 0, std::nullopt},
        CommandLineCase{"DurationUnits", {"--duration=0.0001m"}, 0, std::nullopt},
        CommandLineCase{"DurationMost", {"--duration=100d", "--passes=1"}, 0, std::nullopt},
        CommandLineCase{"PassesZero", {"--passes=0"}, 2, badPasses("0")},
        CommandLineCase{"PassesNotANumber", {"--passes=abc"}, 2, badPasses("abc")},
        CommandLineCase{"PassesExponent", {"--passes=1e99"}, 2, badPasses("1e99")},
        CommandLineCase{
            "PassesTooMany", {"--passes=9223372036854775808"}, 2, badPasses("9223372036854775808")},
        CommandLineCase{"PassesSuffixTooMany", {"--passes=9223373T"}, 2, badPasses("9223373T")},
        CommandLineCase{"PassesTwoSuffixes", {"--passes=1kk"}, 2, badPasses("1kk")},
        CommandLineCase{"PassesNegative", {"--passes=-5"}, 2, badPasses("-5")},
        CommandLineCase{"DurationNegative", {"--duration=-1"}, 2, badDuration("-1")},
        CommandLineCase{"DurationUnknownUnit", {"--duration=5x"}, 2, badDuration("5x")},
        CommandLineCase{"DurationZero", {"--duration=0s"}, 2, badDuration("0s")},
        CommandLineCase{"DurationOverHundredDays", {"--duration=100.1d"}, 2, badDuration("100.1d")},
        CommandLineCase{"DurationEmpty", {"--duration="}, 2, badDuration("")},
        CommandLineCase{"CpusEmpty", {"--cpus="}, 2, badCpus("")},
        CommandLineCase{"CpusDownwards", {"--cpus=3-1"}, 2, badCpus("3-1")},
        CommandLineCase{"CpusTrailingComma", {"--cpus=0,"}, 2, badCpus("0,")},
        CommandLineCase{"CpusNotOnline", {"--cpus=9999"}, 2, "CPU 9999 is not online"},
        CommandLineCase{
            "ReportFolder", {"--report=/"}, 2, "cannot write the report '/': Is a directory"},
        CommandLineCase{"ReportMissingFolder",
                        {"--report=/nonexistent/r.json"},
                        2,
                        "cannot write the report '/nonexistent/r.json': No such file or directory"},
        CommandLineCase{"ReportEmpty",
                        {"--report="},
                        2,
                        "invalid report file '': a file name, or '-' for standard error"}),
    support::kCaseName);

}  // namespace
}  // namespace e2e
