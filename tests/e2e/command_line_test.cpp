// The command line: the answers, the runs it starts, and a refusal in one line for anything else.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/e2e/redirected_run.h"

namespace e2e {
namespace {

constexpr const char* kTryHelp = "Try 'quotrun --help' for more information.\n";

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
                        "only one option at a time: '--flawed-divider' given twice"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace e2e
