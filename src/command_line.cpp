// The command line: the two answers every command gives, the options of a run and the refusal of
// anything else.
#include "command_line.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "platform/processors.h"
#include "platform/report_file.h"

namespace {

// Exit statuses of an answered command line.
constexpr int kExitAnswered = 0;
constexpr int kExitBadCommandLine = 2;

constexpr std::string_view kUsage =
    "Usage: quotrun [--flawed-divider] [--passes=N] [--duration=D] [--quiet]\n"
    "               [--report=FILE] [--cpus=LIST]\n"
    "   or: quotrun --help | --version\n"
    "Tests, pass after pass, whether this machine's floating-point division is\n"
    "correct: 4195835 / 3145727, multiplied back by 3145727, must give 4195835.\n"
    "\n"
    "Runs on the terminal until ESC; Ctrl+\\ stops, Ctrl+] pauses, Ctrl+^ switches\n"
    "the printer echo, Ctrl+C interrupts. With standard input redirected, each\n"
    "byte is one key poll and the end of the input ends the run (not so with\n"
    "--passes or --duration, which leave such an input unread). NO87 set:\n"
    "software arithmetic.\n"
    "\n"
    "  --flawed-divider  divide as the flawed Pentium divider does: the first\n"
    "                    pass fails\n"
    "  --passes=N        end after exactly N passes (N from 1; suffixes k, M, G, T\n"
    "                    for 10^3 to 10^12), with the panel's final count\n"
    "  --duration=D      end once D has passed (a number with an optional unit s,\n"
    "                    m, h or d; at most 100 days), with the panel's final count\n"
    "  --quiet           redirected output gets only what the end writes, no\n"
    "                    refresh panels\n"
    "  --report=FILE     at the end write the result as one JSON line to FILE\n"
    "                    (renamed into place whole; '-' for standard error)\n"
    "  --cpus=LIST       one pass loop pinned to each CPU of LIST ('all', or as\n"
    "                    taskset -c takes it: 0-3,8); the count is their sum\n"
    "  --help            print this help and exit\n"
    "  --version         print the version and exit\n"
    "\n"
    "Exit status: 0 the bound reached, cancelled, end of input or Ctrl+\\;\n"
    "1 a wrong product; 2 a run-time error or a bad command line; 130 Ctrl+C or\n"
    "SIGINT; 128+N another signal N.\n"
    "\n"
    "See quotrun(1).\n";

enum class Option { Unknown, FlawedDivider, Help, Version, Passes, Duration, Quiet, Report, Cpus };

struct OptionName {
  std::string_view name;
  Option option;
  std::string_view value;  // what its value stands for; empty for an option without one
  bool takesValue() const { return !value.empty(); }
};

constexpr OptionName kOptions[] = {
    {"--flawed-divider", Option::FlawedDivider, ""},
    {"--help", Option::Help, ""},
    {"--version", Option::Version, ""},
    {"--passes", Option::Passes, "N"},
    {"--duration", Option::Duration, "D"},
    {"--quiet", Option::Quiet, ""},
    {"--report", Option::Report, "FILE"},
    {"--cpus", Option::Cpus, "LIST"},
};

// An option as given: which one, and its value after '=' for one that takes a value.
struct GivenOption {
  const OptionName* known = nullptr;
  std::string value;
  bool hasValue = false;
};

GivenOption optionNamed(std::string_view argument) {
  const std::size_t equals = argument.find('=');
  const std::string_view name = argument.substr(0, equals);
  for (const OptionName& o : kOptions) {
    if (o.takesValue() ? name != o.name : argument != o.name) continue;
    GivenOption given{&o, {}, equals != std::string_view::npos};
    if (given.hasValue) given.value = std::string(argument.substr(equals + 1));
    return given;
  }
  return {};
}

// An argument that reads as an option: a dash and more ("-" alone names standard input).
bool looksLikeOption(std::string_view argument) {
  return argument.size() > 1 && argument.front() == '-';
}

// Writes `text` to `out` and flushes it; false when the text could not be written whole.
bool writeAll(std::FILE* out, std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fflush(out) == 0 && written;
}

// Writes an answer to standard output; a failed write (a full disk, a closed pipe) is an error.
int answer(std::string_view text) {
  if (writeAll(stdout, text)) return kExitAnswered;
  writeAll(stderr, "quotrun: cannot write to standard output\n");
  return kExitBadCommandLine;
}

// A command line answered with `status`.
CommandLine answered(int status) {
  CommandLine c;
  c.answered = status;
  return c;
}

std::string quoted(std::string_view argument) { return "'" + std::string(argument) + "'"; }

// Refuses the command line for `reason`: that one line and the pointer to the help, on standard
// error, as other command-line tools do.
CommandLine refuse(const std::string& reason) {
  writeAll(stderr, "quotrun: " + reason + "\nTry 'quotrun --help' for more information.\n");
  return answered(kExitBadCommandLine);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The CPUs that `list` names, each online and the process's to run on; or why not.
std::string checkCpus(const std::string& list, std::vector<int>& cpus) {
  const std::vector<int> online = platform::onlineCpus();
  const std::vector<int> allowed = platform::allowedCpus();
  const auto has = [](const std::vector<int>& set, int cpu) {
    return std::binary_search(set.begin(), set.end(), cpu);
  };
  if (list == "all") {
    cpus.clear();
    for (int cpu : allowed)
      if (online.empty() || has(online, cpu)) cpus.push_back(cpu);
    return cpus.empty() ? "no CPU is online and the process's to run on" : "";
  }
  const std::optional<std::vector<int>> parsed = parseCpuList(list);
  if (!parsed) {
    return "invalid CPU list " + quoted(list) +
           ": 'all', or numbers and ascending ranges as 0-3,8,10-11";
  }
  for (int cpu : *parsed) {
    if (!online.empty() && !has(online, cpu))
      return "CPU " + std::to_string(cpu) + " is not online";
    if (!has(allowed, cpu)) {
      return "CPU " + std::to_string(cpu) +
             " is not in the process's affinity mask (taskset, cgroups)";
    }
  }
  cpus = *parsed;
  return {};
}

// Takes the value of one option of a run into `run`; an empty text, or the reason to refuse it.
std::string takeValue(const GivenOption& given, CommandLine& run) {
  const std::string& v = given.value;
  switch (given.known->option) {
    case Option::Passes:
      run.passes = parsePassCount(v);
      if (!run.passes) {
        return "invalid pass count " + quoted(v) +
               ": a whole number from 1 to 9223372036854775807, with an optional suffix k, M, G "
               "or T";
      }
      return {};
    case Option::Duration:
      run.duration = parseDuration(v);
      if (!run.duration) {
        return "invalid duration " + quoted(v) +
               ": a number above 0 with an optional unit s, m, h or d, at most 100 days";
      }
      return {};
    case Option::Report:
      if (v.empty()) return "invalid report file '': a file name, or '-' for standard error";
      if (v != "-") {
        if (const std::string why = platform::checkReplaceable(v); !why.empty())
          return "cannot write the report " + quoted(v) + ": " + why;
      }
      run.report = v;
      return {};
    case Option::Cpus: return checkCpus(v, run.cpus);
    default: return {};
  }
}

}  // namespace

std::optional<std::uint64_t> parsePassCount(const std::string& text) {
  std::size_t i = 0;
  std::uint64_t n = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
    if (n > (kMostPasses - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  if (i == 0) return std::nullopt;
  std::uint64_t scale = 1;
  if (i + 1 == text.size()) {
    switch (text[i]) {
      case 'k': scale = 1'000; break;
      case 'M': scale = 1'000'000; break;
      case 'G': scale = 1'000'000'000; break;
      case 'T': scale = 1'000'000'000'000; break;
      default: return std::nullopt;
    }
  } else if (i != text.size()) {
    return std::nullopt;
  }
  if (n == 0 || n > kMostPasses / scale) return std::nullopt;
  return n * scale;
}

std::optional<std::chrono::nanoseconds> parseDuration(const std::string& text) {
  // The number's digits as one whole number over 10^decimals.
  std::size_t i = 0;
  long double digits = 0, scale = 1;
  bool any = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (isDigit(c)) {
      any = true;
      digits = digits * 10 + (c - '0');
      if (point) scale *= 10;
      if (digits > 1e30L) return std::nullopt;  // far beyond 100 days in any unit
    } else {
      break;
    }
  }
  if (!any) return std::nullopt;
  long double unit = 1;
  if (i + 1 == text.size()) {
    switch (text[i]) {
      case 's': unit = 1; break;
      case 'm': unit = 60; break;
      case 'h': unit = 3600; break;
      case 'd': unit = 86400; break;
      default: return std::nullopt;
    }
  } else if (i != text.size()) {
    return std::nullopt;
  }
  const long double ns = digits * unit * 1e9L / scale;
  if (!(ns > 0) || ns > static_cast<long double>(kLongestDuration.count())) return std::nullopt;
  auto whole = static_cast<std::chrono::nanoseconds::rep>(ns);
  if (static_cast<long double>(whole) < ns) ++whole;
  return std::chrono::nanoseconds(whole);
}

std::optional<std::vector<int>> parseCpuList(const std::string& text) {
  constexpr long kMostCpu = 1 << 20;
  std::set<int> cpus;
  std::size_t i = 0;
  const auto number = [&](long& n) {
    const std::size_t start = i;
    n = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
      n = n * 10 + (text[i] - '0');
      if (n > kMostCpu) return false;
    }
    return i > start;
  };
  for (;;) {
    long first = 0, last = 0, stride = 1;
    if (!number(first)) return std::nullopt;
    last = first;
    if (i < text.size() && text[i] == '-') {
      ++i;
      if (!number(last) || last < first) return std::nullopt;
      if (i < text.size() && text[i] == ':') {
        ++i;
        if (!number(stride) || stride == 0) return std::nullopt;
      }
    }
    for (long cpu = first; cpu <= last; cpu += stride) cpus.insert(static_cast<int>(cpu));
    if (i == text.size()) break;
    if (text[i] != ',') return std::nullopt;
    ++i;
  }
  return std::vector<int>(cpus.begin(), cpus.end());
}

CommandLine handleCommandLine(int argc, const char* const* argv) {
  // The arguments up to "--" are options; what follows it is an operand whatever it looks like.
  int end = 1;
  while (end < argc && std::string_view(argv[end]) != "--") ++end;
  // The first argument that is not a known option is the one refused, wherever it stands.
  std::vector<GivenOption> given;
  for (int i = 1; i < argc; ++i) {
    if (i == end) continue;
    const std::string_view argument = argv[i];
    if (i > end || !looksLikeOption(argument))
      return refuse("unexpected argument " + quoted(argument));
    given.push_back(optionNamed(argument));
    if (given.back().known == nullptr) return refuse("unknown option " + quoted(argument));
  }
  // --help and --version stand alone.
  for (const GivenOption& g : given) {
    const Option o = g.known->option;
    if ((o == Option::Help || o == Option::Version) && given.size() > 1) {
      const std::string_view first = argv[1], second = argv[2];
      return refuse("only one option at a time: " + quoted(first) +
                    (first == second ? " given twice" : " and " + quoted(second) + " given"));
    }
  }
  CommandLine run;
  std::set<Option> seen;
  for (const GivenOption& g : given) {
    const std::string name(g.known->name);
    if (!seen.insert(g.known->option).second)
      return refuse("option " + quoted(name) + " given twice");
    if (g.known->takesValue() && !g.hasValue)
      return refuse("option " + quoted(name) + " needs a value: " + name + "=" +
                    std::string(g.known->value));
  }
  // The values, checked once the options are known to go together, so that a report file is
  // tried only for a command line that is taken otherwise.
  for (const GivenOption& g : given) {
    switch (g.known->option) {
      case Option::Help: return answered(answer(kUsage));
      case Option::Version: return answered(answer("quotrun " QUOTRUN_VERSION "\n"));
      case Option::FlawedDivider: run.flawedDivider = true; break;
      case Option::Quiet: run.quiet = true; break;
      case Option::Unknown: break;  // refused above
      default:
        if (const std::string why = takeValue(g, run); !why.empty()) return refuse(why);
    }
  }
  return run;
}
