// The pass count past 2^53 on the real binary: a debugger sets the record's count just below it
// at the first redraw, as one would after two days of passes on many processors, and the panels
// that follow count on exactly (a double would stop at 9,007,199,254,740,992).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e/launch.h"
#include "support/e2e/redirected_run.h"

namespace e2e {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

// The counts of the iteration lines in `output`, in their order, commas dropped.
std::vector<std::string> iterationCounts(const std::string& output) {
  std::vector<std::string> counts;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("Iteration");
    if (at == std::string::npos) continue;
    std::string digits;
    for (const char c : line.substr(at + 9))
      if (c >= '0' && c <= '9') digits += c;
    counts.push_back(digits);
  }
  return counts;
}

TEST(ExactCountTest, PanelsCountOnPast2To53) {
  if (kUnderThreadSanitizer) GTEST_SKIP() << "the thread sanitizer's run-time under a debugger";
  if (std::system("command -v gdb > /dev/null") != 0) GTEST_SKIP() << "no gdb";
  char folder[] = "/tmp/quotrun-count-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string input = std::string(folder) + "/input";
  const std::string output = std::string(folder) + "/output";
  // 60,000 passes: the first redraw, where the count is set, and one more.
  std::ofstream(input) << std::string(60000, '\0');
  RedirectedOptions options;
  options.program = "/usr/bin/env";
  options.arguments = {"gdb",
                       "-nx",
                       "-batch",
                       "-iex",
                       "set debuginfod enabled off",
                       "-ex",
                       "set pagination off",
                       "-ex",
                       "break divtest::redraw",
                       "-ex",
                       "run < " + input + " > " + output,
                       "-ex",
                       "set var s.iterationCount = 9007199254735992",
                       "-ex",
                       "delete",
                       "-ex",
                       "continue",
                       programUnderTest()};
  const RedirectedResult result = runRedirected(options);
  std::ostringstream printed;
  printed << std::ifstream(output).rdbuf();
  std::remove(input.c_str());
  std::remove(output.c_str());
  rmdir(folder);
  EXPECT_NE(result.output.find("exited normally"), std::string::npos) << result.output;
  // 2^53 - 5,000 + 25,000: past 2^53 by 20,000.
  EXPECT_EQ(iterationCounts(printed.str()),
            (std::vector<std::string>{"9007199254735992", "9007199254760992"}))
      << result.output;
}

}  // namespace
}  // namespace e2e
