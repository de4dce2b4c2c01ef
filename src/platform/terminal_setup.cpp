#include "platform/terminal_setup.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {
namespace {

// Whether the locale that the environment names uses UTF-8. The program's own locale is left
// as it was.
bool localeIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous = current != nullptr ? current : "C";
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

}  // namespace

TerminalSetup findTerminalSetup() {
  TerminalSetup setup;
  if (isatty(STDOUT_FILENO) == 1) {
    setup.displayFd = STDOUT_FILENO;
  } else if (const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); tty >= 0) {
    setup.displayFd = tty;
    setup.ownsDisplayFd = true;
  }
  if (isatty(STDIN_FILENO) == 1) {
    setup.inputFd = STDIN_FILENO;
  } else if (setup.displayFd >= 0 && tcgetsid(setup.displayFd) == getsid(0)) {
    // Standard input is redirected, but the controlling terminal drawn on stays the keyboard: of
    // the control keys, and of the keys that the program ignores, which must not show on its
    // screen. Opened by its own name, so that it is seen to be the terminal drawn on.
    const char* name = setup.ownsDisplayFd ? "/dev/tty" : ttyname(setup.displayFd);
    if (const int tty = name ? ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC) : -1; tty >= 0) {
      setup.inputFd = tty;
      setup.ownsInputFd = true;
    }
  }
  if (const char* term = std::getenv("TERM")) setup.term = term;
  const char* noColour = std::getenv("NO_COLOR");
  setup.noColour = noColour != nullptr && *noColour != '\0';
  setup.utf8 = localeIsUtf8();
  return setup;
}

bool sameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
         sa.st_rdev == sb.st_rdev;
}

}  // namespace platform
