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

// The start-up with the terminal on standard input and output: the program's one thread beside
// the test's, the I/O thread, appears only at the last step, once the console is whole, and
// every thread has the handled signals and the terminal stops blocked from its first
// instruction. (A sanitizer may add a thread of its own, which blocks every signal.)
TEST(ConsoleStartDeathTest, TheIoThreadStartsLastWithTheHandledSignalsBlocked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Seen {
    StartStep step;
    std::vector<ThreadSeen> threads;
  };
  const auto startOnATerminal = [] {
    int master = -1, terminal = -1;
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) std::_Exit(3);
    dup2(terminal, 0);
    dup2(terminal, 1);
    setenv("TERM", "xterm", 1);
    static std::vector<Seen> seen;
    StartOptions options;
    options.afterStep = [](StartStep step, void*) {
      seen.push_back({step, threadsOfTheProcess()});
    };
    Console::start(options);

    std::uint64_t handled = 0;
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH, SIGTTOU, SIGTTIN})
      handled |= 1ull << (s - 1);
    const std::pair<StartStep, std::string> expected[] = {
        {StartStep::ArithmeticChosen, ""},  {StartStep::StreamsRecorded, ""},
        {StartStep::SignalsHeld, ""},       {StartStep::PartsMade, ""},
        {StartStep::EndsInstalled, ""},     {StartStep::TerminalTaken, ""},
        {StartStep::IoThreadStarted, "io"},
    };
    bool right = seen.size() == std::size(expected);
    for (std::size_t k = 0; right && k < seen.size(); ++k) {
      std::string named;
      for (const ThreadSeen& t : seen[k].threads) {
        if (t.name == "io" || t.name == "render" || t.name == "keys" || t.name == "signals")
          named += (named.empty() ? "" : " ") + t.name;
        if (seen[k].step >= StartStep::SignalsHeld)
          right = right && (t.blocked & handled) == handled;
      }
      right = right && seen[k].step == expected[k].first && named == expected[k].second;
    }
    for (const Seen& s : seen) {
      std::fprintf(stderr, "step %d:", static_cast<int>(s.step));
      for (const ThreadSeen& t : s.threads)
        std::fprintf(stderr, " %s %llx", t.name.c_str(),
                     static_cast<unsigned long long>(t.blocked));
      std::fprintf(stderr, "\n");
    }
    std::_Exit(right ? 0 : 1);
  };
  EXPECT_EXIT(startOnATerminal(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace console
