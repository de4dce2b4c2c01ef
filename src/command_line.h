// The command line: the --help and --version that every command answers, --flawed-divider, which
// runs the test on a model of the flawed divider, and the options of a run in a script or on a
// test bench: a bound in passes or in time, quiet redirected output, a report a program can read
// and the test on chosen CPUs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the command line asks for: an answer already given, or a run of the test.
struct CommandLine {
  std::optional<int> answered;          // the exit status, when the command line has been answered
  bool flawedDivider = false;           // the run's divisions by the model of the flawed divider
  std::optional<std::uint64_t> passes;  // --passes=N: exactly N passes, then the end
  std::optional<std::chrono::nanoseconds> duration;  // --duration=D: the end once D has passed
  bool quiet = false;                 // --quiet: redirected output gets only what the end writes
  std::optional<std::string> report;  // --report=FILE: where the end's JSON goes; "-" stderr
  std::vector<int> cpus;  // --cpus=LIST: one pass loop pinned to each, ascending; empty: one loop

  bool bounded() const { return passes.has_value() || duration.has_value(); }
};

// The most passes --passes takes: 2^63 - 1.
inline constexpr std::uint64_t kMostPasses = 0x7FFF'FFFF'FFFF'FFFF;
// The longest --duration: 100 days.
inline constexpr std::chrono::nanoseconds kLongestDuration = std::chrono::hours(24 * 100);

// A pass count: digits, then at most one of the suffixes k, M, G, T (10^3 to 10^12); from 1 to
// kMostPasses. Nothing for anything else.
std::optional<std::uint64_t> parsePassCount(const std::string& text);
// A duration as timeout(1) takes it: a decimal number ("90", "1.5", ".5"), then at most one of
// the units s, m, h, d (seconds when there is none); above 0 and at most kLongestDuration,
// rounded up to a whole nanosecond. Nothing for anything else.
std::optional<std::chrono::nanoseconds> parseDuration(const std::string& text);
// A CPU list as taskset -c takes it: numbers and ranges ("0-3,8,10-11", a range with a stride
// as "0-10:2"), ascending and without repeats. Nothing for an empty list, a range that runs
// downwards or anything else.
std::optional<std::vector<int>> parseCpuList(const std::string& text);

// Answers --help (usage on standard output) or --version ("quotrun <version>" on standard
// output), each alone. Takes --flawed-divider, --passes=N, --duration=D, --quiet, --report=FILE
// and --cpus=LIST together, each at most once. Refuses everything else: one line that names
// what was wrong, then a pointer to --help, on standard error, with status 2; so too a CPU that
// is not online or not the process's to run on, and a report file that cannot be written. "--"
// ends the options, as for other commands. Never touches the terminal or the console.
CommandLine handleCommandLine(int argc, const char* const* argv);
