// A second job on the terminal of an end-to-end test, as a shell's other jobs use it.
//   take_terminal modes FILE         writes the terminal's modes (a termios, as it is) to FILE
//   take_terminal hold WAIT HOLD     after WAIT ms takes the terminal's foreground for its own
//                                    process group, writes "<taken>" to it, and after HOLD ms
//                                    writes "<given>" and gives the foreground back
// The terminal is standard error. Status 1 when a step fails.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int kTerminal = 2;

void sleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int saveModes(const char* path) {
  termios modes{};
  if (tcgetattr(kTerminal, &modes) != 0) return 1;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  const bool written = ::write(fd, &modes, sizeof modes) == static_cast<ssize_t>(sizeof modes);
  ::close(fd);
  return written ? 0 : 1;
}

int hold(long waitMs, long holdMs) {
  // A job in the background may take the terminal only with SIGTTOU blocked.
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, nullptr);
  sleepMs(waitMs);
  const pid_t previous = tcgetpgrp(kTerminal);
  if (previous <= 0 || tcsetpgrp(kTerminal, getpgrp()) != 0) return 1;
  // A frame that the program began before it could see the change has reached the terminal
  // by now: what follows the mark is written while it knows.
  sleepMs(50);
  const char taken[] = "<taken>";
  if (::write(kTerminal, taken, std::strlen(taken)) < 0) return 1;
  sleepMs(holdMs);
  const char given[] = "<given>";
  if (::write(kTerminal, given, std::strlen(given)) < 0) return 1;
  return tcsetpgrp(kTerminal, previous) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "modes" && argc == 3) return saveModes(argv[2]);
  if (what == "hold" && argc == 4) return hold(std::atol(argv[2]), std::atol(argv[3]));
  std::fprintf(stderr, "usage: take_terminal modes FILE | hold WAIT_MS HOLD_MS\n");
  return 2;
}
