#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// One thread of the process as /proc shows it.
struct ThreadSeen {
  std::string name;
  std::uint64_t blocked;  // bit n - 1 for signal n
};

std::vector<ThreadSeen> threadsOfTheProcess() {
  std::vector<ThreadSeen> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ThreadSeen seen{};
    std::ifstream(task.path() / "comm") >> seen.name;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("SigBlk:")) seen.blocked = std::stoull(line.substr(7), nullptr, 16);
    }
    threads.push_back(seen);
  }
  return threads;
}

// The start-up with the terminal on standard input and output: the program has the test's
// thread and one I/O thread, and every thread blocks the handled signals and the terminal stops,
// which only the I/O thread's signalfd hears. (A sanitizer may add a thread of its own, which
// blocks every signal.)
TEST(ConsoleStartDeathTest, StartsOneIoThreadWithTheHandledSignalsBlocked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto startOnATerminal = [] {
    int master = -1, terminal = -1;
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) std::_Exit(3);
    dup2(terminal, 0);
    dup2(terminal, 1);
    setenv("TERM", "xterm", 1);
    Console::start({});

    std::uint64_t handled = 0;
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH, SIGTTOU, SIGTTIN})
      handled |= 1ull << (s - 1);
    const std::vector<ThreadSeen> threads = threadsOfTheProcess();
    const long io = std::count_if(threads.begin(), threads.end(),
                                  [](const ThreadSeen& t) { return t.name == "io"; });
    bool right = io == 1 && threads.size() >= 2;
    for (const ThreadSeen& t : threads) {
      right = right && (t.blocked & handled) == handled;
      std::fprintf(stderr, "%s %llx\n", t.name.c_str(), static_cast<unsigned long long>(t.blocked));
    }
    std::_Exit(right ? 0 : 1);
  };
  EXPECT_EXIT(startOnATerminal(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace console
