#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace console {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The start-up on an old system, with standard output in a file: what it writes and its status.
TEST(ConsoleStartDeathTest, OldSystemsEndTheProgramAtStartUp) {
  struct Case {
    platform::SystemVersion version;
    int status;
    const char* output;
  };
  const Case cases[] = {
      {{1, 99}, kExitNormal, ""},
      {{2, 0}, kExitRunTimeError, "\r\nRequires DOS 2.10 or later\r\n"},
      {{2, 9}, kExitRunTimeError, "\r\nRequires DOS 2.10 or later\r\n"},
  };
  for (const Case& c : cases) {
    const std::string path = testing::TempDir() + "quotrun_old_system.txt";
    std::remove(path.c_str());
    const auto startOnOldSystem = [&] {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      const char* const environment[] = {"NO87=  seen", nullptr};
      Console::start({environment, c.version});
    };
    EXPECT_EXIT(startOnOldSystem(), testing::ExitedWithCode(c.status), "")
        << c.version.major << "." << c.version.minor;
    // The arithmetic is chosen (and NO87 echoed) before the version is checked, except on a
    // system too old to say anything.
    const std::string echo = c.version.major < 2 ? "" : "seen\r\n";
    EXPECT_EQ(readFile(path), echo + c.output) << c.version.major << "." << c.version.minor;
  }
}

}  // namespace
}  // namespace console
