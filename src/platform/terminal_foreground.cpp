// Job control: whether the program's process group has the terminal, and taking a terminal
// whose foreground group has no process left.
#include "platform/terminal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool Terminal::holdsForeground() const {
  const int fd = inputFd_ >= 0 ? inputFd_ : displayFd_;
  if (fd < 0) return true;
  const pid_t foreground = tcgetpgrp(fd);
  return foreground <= 0 || foreground == getpgrp();  // true also with no job control on it
}

bool Terminal::inForeground() {
  if (holdsForeground()) return true;
  const int fd = inputFd_ >= 0 ? inputFd_ : displayFd_;
  const pid_t foreground = tcgetpgrp(fd);
  // Nobody is left in the foreground group: the terminal is free, and the program takes it.
  if (kill(-foreground, 0) == 0 || errno != ESRCH) return false;
  sigset_t ttou, saved;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &saved);
  tcsetpgrp(fd, getpgrp());
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return tcgetpgrp(fd) == getpgrp();
}

}  // namespace platform
