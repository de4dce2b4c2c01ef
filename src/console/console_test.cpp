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

// Every thread of the process, oldest first: its blocked signals, as /proc shows them (bit n - 1
// for signal n).
std::vector<std::uint64_t> blockedSignalsOfEachThread() {
  std::vector<std::pair<long, std::uint64_t>> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("SigBlk:"))
        threads.emplace_back(std::stol(task.path().filename()), std::stoull(line.substr(7), nullptr, 16));
    }
  }
  std::sort(threads.begin(), threads.end());
  std::vector<std::uint64_t> masks;
  for (const auto& [tid, mask] : threads) masks.push_back(mask);
  return masks;
}

// The start-up with the terminal on standard input and output: threads appear only at the steps
// that start them, each one with the handled signals blocked from its first instruction, and
// the signal thread last, once the console is whole.
TEST(ConsoleStartDeathTest, ThreadsStartWithTheHandledSignalsBlockedAndTheSignalThreadLast) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Seen {
    StartStep step;
    std::vector<std::uint64_t> masks;
  };
  const auto startOnATerminal = [] {
    int master = -1, terminal = -1;
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) std::_Exit(3);
    dup2(terminal, 0);
    dup2(terminal, 1);
    setenv("TERM", "xterm", 1);
    static std::vector<Seen> seen;
    StartOptions options;
    options.afterStep = [](StartStep step, void*) { seen.push_back({step, blockedSignalsOfEachThread()}); };
    Console::start(options);

    std::uint64_t handled = 0;
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) handled |= 1ull << (s - 1);
    const std::pair<StartStep, std::size_t> expected[] = {
        {StartStep::ArithmeticChosen, 1}, {StartStep::StreamsRecorded, 1},     {StartStep::SignalsHeld, 1},
        {StartStep::PartsMade, 1},        {StartStep::EndsInstalled, 1},       {StartStep::TerminalTaken, 2},
        {StartStep::KeyboardStarted, 3},  {StartStep::SignalThreadStarted, 4},
    };
    bool right = seen.size() == std::size(expected);
    for (std::size_t k = 0; right && k < seen.size(); ++k) {
      right = seen[k].step == expected[k].first && seen[k].masks.size() == expected[k].second;
      if (seen[k].step < StartStep::SignalsHeld) continue;
      // The signal thread, the newest, shows the signals it waits for as not blocked while it waits.
      const std::size_t waiting = seen[k].step == StartStep::SignalThreadStarted ? 1 : 0;
      for (std::size_t t = 0; right && t + waiting < seen[k].masks.size(); ++t)
        right = (seen[k].masks[t] & handled) == handled;
    }
    for (const Seen& s : seen) {
      std::fprintf(stderr, "step %d:", static_cast<int>(s.step));
      for (std::uint64_t mask : s.masks) std::fprintf(stderr, " %llx", static_cast<unsigned long long>(mask));
      std::fprintf(stderr, "\n");
    }
    std::_Exit(right ? 0 : 1);
  };
  EXPECT_EXIT(startOnATerminal(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace console
