// Runs the program with no terminal at all: standard input from a pipe or a file, standard output
// and standard error into files, in a session of its own so that /dev/tty cannot be opened.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/e2e/pty_session.h"

namespace e2e {

// How a redirected run is started.
struct RedirectedOptions {
  std::string program = programUnderTest();
  std::vector<std::string> arguments;
  // Bytes written into a pipe on standard input, which is then closed; without them standard
  // input is the file inputPath.
  std::optional<std::string> input;
  std::string inputPath = "/dev/null";
  EnvironmentChanges environment;  // on top of programEnvironment's defaults
  // A descriptor to be standard output instead of a file (its output is then not kept), or -1.
  int outputFd = -1;
  Milliseconds timeout = kWaitLimit;
};

// What a redirected run gave.
struct RedirectedResult {
  std::string output;                // every byte written to standard output
  std::string errors;                // every byte written to standard error
  std::optional<ExitStatus> status;  // nothing when the program was killed at the timeout
};

// Runs the program to its end, or kills it at the timeout.
RedirectedResult runRedirected(const RedirectedOptions& options);

}  // namespace e2e
