// The command line: the two answers every command gives and the refusal of anything else.
#include "command_line.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// Exit statuses of an answered command line.
constexpr int kExitAnswered = 0;
constexpr int kExitBadCommandLine = 2;

constexpr std::string_view kUsage =
    "Usage: quotrun [--flawed-divider | --help | --version]\n"
    "Tests, pass after pass, whether this machine's floating-point division is\n"
    "correct: 4195835 / 3145727, multiplied back by 3145727, must give 4195835.\n"
    "\n"
    "Runs on the terminal until ESC; Ctrl+\\ stops, Ctrl+] pauses, Ctrl+^ switches\n"
    "the printer echo. With standard input redirected, each byte is one key poll\n"
    "and the end of the input ends the run. NO87 set: software arithmetic.\n"
    "\n"
    "With --flawed-divider every division is done by a model of the flawed\n"
    "divider of the first Pentiums, in software: the first pass fails.\n"
    "\n"
    "Exit status: 0 cancelled, end of input or break; 1 a wrong product;\n"
    "2 a run-time error or a bad command line.\n"
    "\n"
    "  --flawed-divider  divide as the flawed Pentium divider does\n"
    "  --help            print this help and exit\n"
    "  --version         print the version and exit\n"
    "\n"
    "See quotrun(1).\n";

enum class Option { Unknown, FlawedDivider, Help, Version };

Option optionNamed(std::string_view argument) {
  if (argument == "--flawed-divider") return Option::FlawedDivider;
  if (argument == "--help") return Option::Help;
  if (argument == "--version") return Option::Version;
  return Option::Unknown;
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

std::string quoted(std::string_view argument) { return "'" + std::string(argument) + "'"; }

// Refuses the command line for `reason`: that one line and the pointer to the help, on standard
// error, as other command-line tools do.
int refuse(const std::string& reason) {
  writeAll(stderr, "quotrun: " + reason + "\nTry 'quotrun --help' for more information.\n");
  return kExitBadCommandLine;
}

}  // namespace

CommandLine handleCommandLine(int argc, const char* const* argv) {
  // The arguments up to "--" are options; what follows it is an operand whatever it looks like.
  int end = 1;
  while (end < argc && std::string_view(argv[end]) != "--") ++end;
  // The first argument that is not a known option is the one refused, wherever it stands.
  for (int i = 1; i < argc; ++i) {
    if (i == end) continue;
    const std::string_view argument = argv[i];
    if (i > end || !looksLikeOption(argument))
      return {refuse("unexpected argument " + quoted(argument))};
    if (optionNamed(argument) == Option::Unknown)
      return {refuse("unknown option " + quoted(argument))};
  }
  if (end > 2) {
    const std::string_view first = argv[1], second = argv[2];
    return {refuse("only one option at a time: " + quoted(first) +
                   (first == second ? " given twice" : " and " + quoted(second) + " given"))};
  }
  if (end == 1) return {};  // no option: the test
  switch (optionNamed(argv[1])) {
    case Option::Help: return {answer(kUsage)};
    case Option::Version: return {answer("quotrun " QUOTRUN_VERSION "\n")};
    case Option::FlawedDivider: return {std::nullopt, true};
    case Option::Unknown: break;  // refused above
  }
  return {};
}
