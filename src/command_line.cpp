// The command line: the two answers every command gives and the refusal of anything else.
#include "command_line.h"

#include <cstdio>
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

// Refuses `argument`: the one-line reason, then the usage, on standard error.
int refuse(std::string_view argument) {
  const bool isOption = argument.size() > 1 && argument.front() == '-';
  std::fprintf(stderr, "quotrun: %s '%.*s'\n", isOption ? "unknown option" : "unexpected argument",
               static_cast<int>(argument.size()), argument.data());
  writeAll(stderr, kUsage);
  return kExitBadCommandLine;
}

}  // namespace

CommandLine handleCommandLine(int argc, const char* const* argv) {
  if (argc <= 1) return {};
  const std::string_view first = argv[1];
  const bool known = first == "--help" || first == "--version" || first == "--flawed-divider";
  if (argc > 2) return {refuse(known ? argv[2] : first)};
  if (first == "--help") return {answer(kUsage)};
  if (first == "--version") return {answer("quotrun " QUOTRUN_VERSION "\n")};
  if (first == "--flawed-divider") return {std::nullopt, true};
  return {refuse(first)};
}
