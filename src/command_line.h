// The command line: quotrun takes no arguments, apart from the --help and --version that every
// command answers.
#pragma once

#include <optional>

// Answers --help (usage on standard output) or --version ("quotrun <version>" on standard output)
// and refuses every other argument (a one-line error and the usage on standard error). Returns
// the exit status when the command line has been answered, nothing when there are no arguments
// and the test should run. Never touches the terminal or the console.
std::optional<int> handleCommandLine(int argc, const char* const* argv);
