// Starting the program under test in a forked child: the environment it gets, its argv and envp
// built before the fork, and how it ended.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

// The path of the program the tests run by default: each test program that links the harness
// defines it.
const char* programUnderTest();

// The time zone every run gets: a fixed offset (UTC+9:30) that needs no zone files, so a clock
// text that ignored TZ would show.
inline constexpr const char* kTimeZone = "QRT-9:30";
inline constexpr long kTimeZoneOffsetSeconds = 9 * 3600 + 30 * 60;

// Variables to set (or, with no value, remove) in a program's environment.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// The environment a program under test starts with: TERM=xterm-256color, LANG and LC_ALL C.UTF-8,
// TZ kTimeZone, PATH and HOME, and the sanitizer options of the test itself, then the changes.
// Nothing else of the test's own environment reaches the program.
std::vector<std::string> programEnvironment(const EnvironmentChanges& changes);

// A program with its arguments and environment, ready to be started by a forked child. The
// vectors are built in the parent: a child forked from a threaded process may make only
// async-signal-safe calls.
class Launch {
 public:
  Launch(const std::string& program, const std::vector<std::string>& arguments,
         const EnvironmentChanges& environment);
  Launch(const Launch&) = delete;  // argv and envp point into the strings
  Launch& operator=(const Launch&) = delete;

  // Replaces the forked child with the program; _exit(127) when it cannot be started.
  // Async-signal-safe.
  [[noreturn]] void exec() const;

 private:
  std::vector<std::string> strings_;  // the program and its arguments, then the environment
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Gives a forked child the signal mask and dispositions of a freshly started process.
// Async-signal-safe.
void resetSignals();

// How a program ended.
struct ExitStatus {
  bool signalled = false;  // killed by a signal rather than exited
  int value = 0;           // the exit code, or the number of the signal
  static ExitStatus exited(int code) { return {false, code}; }
  static ExitStatus killedBy(int signal) { return {true, signal}; }
  // From a status that waitpid gave for a program that has ended.
  static ExitStatus ofWaitStatus(int status);
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ExitStatus& s);
};

}  // namespace e2e
