#include "platform/system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace platform {
namespace {

// The printer from QUOTRUN_PRINTER: a file that is made when missing; the default device never.
TEST(PrinterSettingTest, MakesOnlyAFileThatTheEnvironmentNames) {
  struct Case {
    std::optional<std::string> variable;
    std::string path;
    bool create;
  };
  const Case cases[] = {
      {std::nullopt, "/dev/lp0", false},
      {"", "/dev/lp0", false},
      {"/dev/lp0", "/dev/lp0", false},
      {"out.txt", "out.txt", true},
      {"/dev/full", "/dev/full", true},  // exists: made only when missing, so opened as it is
  };
  for (const Case& c : cases) {
    if (c.variable) setenv("QUOTRUN_PRINTER", c.variable->c_str(), 1);
    else unsetenv("QUOTRUN_PRINTER");
    const PrinterSetting setting = printerSetting();
    EXPECT_EQ(setting.path, c.path) << c.variable.value_or("(unset)");
    EXPECT_EQ(setting.create, c.create) << c.variable.value_or("(unset)");
  }
  unsetenv("QUOTRUN_PRINTER");
}

}  // namespace
}  // namespace platform
