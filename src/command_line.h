// The command line: quotrun takes no arguments, apart from the --help and --version that every
// command answers and --flawed-divider, which runs the test on a model of the flawed divider.
#pragma once

#include <optional>

// What the command line asks for: an answer already given, or a run of the test.
struct CommandLine {
  std::optional<int> answered;  // the exit status, when the command line has been answered
  bool flawedDivider = false;   // the run's divisions by the model of the flawed divider
};

// Answers --help (usage on standard output) or --version ("quotrun <version>" on standard output)
// and refuses every argument but those and a lone --flawed-divider: one line that names what was
// wrong, then a pointer to --help, on standard error, with status 2. "--" ends the options, as
// for other commands. Never touches the terminal or the console.
CommandLine handleCommandLine(int argc, const char* const* argv);
