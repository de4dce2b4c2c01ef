#include "support/e2e/redirected_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// An unnamed temporary file for the program to write into.
int temporaryFile() {
  char name[] = "/tmp/quotrun-e2e-XXXXXX";
  const int fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(std::string("mkostemp: ") + std::strerror(errno));
  ::unlink(name);
  return fd;
}

std::string readWhole(int fd) {
  std::string text;
  char buffer[1 << 16];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return text;
}

}  // namespace

RedirectedResult runRedirected(const RedirectedOptions& options) {
  const Launch launch(options.program, options.arguments, options.environment);

  int inputPipe[2] = {-1, -1};
  int input = -1;
  if (options.input) {
    if (pipe2(inputPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    input = inputPipe[0];
  } else {
    input = ::open(options.inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) throw std::runtime_error("open " + options.inputPath);
  }
  const int output = temporaryFile();
  const int errors = temporaryFile();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    resetSignals();
    setsid();  // no controlling terminal: /dev/tty fails
    dup2(input, 0);
    dup2(options.outputFd >= 0 ? options.outputFd : output, 1);
    dup2(errors, 2);
    launch.exec();
  }
  ::close(input);
  const auto deadline = Clock::now() + options.timeout;
  if (options.input) {
    writeIgnoringPipeSignal(inputPipe[1], *options.input);
    ::close(inputPipe[1]);
  }

  RedirectedResult result;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      result.status = ExitStatus::ofWaitStatus(status);
      break;
    }
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(Milliseconds(2));
  }
  result.output = readWhole(output);
  result.errors = readWhole(errors);
  ::close(output);
  ::close(errors);
  return result;
}

}  // namespace e2e
