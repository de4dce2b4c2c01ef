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
      {std::nullopt, "/dev/lp0", false}, {"", "/dev/lp0", false},
      {"/dev/lp0", "/dev/lp0", false},   {"out.txt", "out.txt", true},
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

// QUOTRUN_PRINTER_TIMEOUT in seconds; anything that is not a time above 0 is the 30 s default.
TEST(PrinterSettingTest, TimesOutAsTheEnvironmentSays) {
  struct Case {
    std::optional<std::string> variable;
    int timeoutMs;
  };
  const Case cases[] = {
      {std::nullopt, 30000}, {"0.25", 250}, {"2", 2000},   {"0.0001", 1},  {"", 30000},
      {"0", 30000},          {"-1", 30000}, {"5s", 30000}, {"nan", 30000}, {"1e9", 30000},
  };
  for (const Case& c : cases) {
    if (c.variable) setenv("QUOTRUN_PRINTER_TIMEOUT", c.variable->c_str(), 1);
    else unsetenv("QUOTRUN_PRINTER_TIMEOUT");
    EXPECT_EQ(printerSetting().timeoutMs, c.timeoutMs) << c.variable.value_or("(unset)");
  }
  unsetenv("QUOTRUN_PRINTER_TIMEOUT");
}

}  // namespace
}  // namespace platform
