// What the tests of the program's ends share: a file for it to write to, the wait for a refresh
// panel, the terminal as the program must leave it, and an interactive shell to start it from.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "support/e2e/panel_texts.h"
#include "support/e2e/pty_session.h"

namespace e2e {

// A file name for the program to write to, removed at the end of the test.
class TemporaryPath {
 public:
  TemporaryPath() {
    char name[] = "/tmp/quotrun-e2e-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) ::close(fd);
    path_ = name;
  }
  ~TemporaryPath() { ::unlink(path_.c_str()); }
  TemporaryPath(const TemporaryPath&) = delete;
  TemporaryPath& operator=(const TemporaryPath&) = delete;
  const std::string& path() const { return path_; }
  std::string contents() const { return contentsOf(path_); }
  static std::string contentsOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

// Waits until the running program shows a whole refresh panel and gives its count; with
// `allYellow`, until every cell of the screen is yellow on blue as well.
inline std::uint64_t waitForRefreshPanel(const PtySession& session, const ClockWindow& window,
                                         bool allYellow = false) {
  std::uint64_t count = 0;
  const bool shown = session.waitFor([&](const TerminalScreen& s) {
    const auto found = refreshPanelCount(s, window);
    if (found) count = *found;
    return found.has_value() && (!allYellow || allYellowOnBlue(s));
  });
  EXPECT_TRUE(shown) << "no refresh panel at its place\n" << session.screen().text();
  return count;
}

// Whether a whole refresh panel is on the screen, its clock lines read up to now.
inline auto panelShown(ClockWindow& window) {
  return [&window](const TerminalScreen& s) {
    window.close();
    return refreshPanelCount(s, window).has_value();
  };
}

// The terminal as the program must leave it, however it ended; the cursor at `cursor` when given.
inline void expectTerminalGivenBack(const PtySession& session,
                                    std::optional<Position> cursor = {}) {
  const TerminalScreen screen = session.screen();
  EXPECT_TRUE(screen.cursorVisible);
  if (cursor) {
    EXPECT_EQ(screen.cursor, *cursor);
  }
  EXPECT_TRUE(screen.autoWrap);
  EXPECT_TRUE(sameModes(session.foundModes(), session.modes()));
}

// Ends the program with ESC and checks the cancel screen it leaves: the count of at least the
// passes seen, the cursor at row 15.
inline void cancelAndCheck(PtySession& session, ClockWindow& window, std::uint64_t passesSeen,
                           std::string_view escape = "\x1b") {
  session.send(escape);
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0)) << session.screen().text();
  window.close();
  const TerminalScreen last = session.screen();
  const auto count = iterationCountOf(last.rowText(14, Trailing::Keep).substr(24, 35));
  ASSERT_TRUE(count.has_value()) << last.text();
  EXPECT_GE(*count, passesSeen);
  EXPECT_TRUE(showsExactly(last, 8, 25, cancelScreen(*count), window));
  EXPECT_TRUE(allYellowOnBlue(last));
  expectTerminalGivenBack(session, Position{15, 1});
}

// The program has the terminal (raw: no signals from its keys) or has given it back to a shell
// that reads lines with its own editing (which keeps ISIG on).
inline bool programHasTheTerminal(const PtySession& session) {
  return (session.modes().c_lflag & ISIG) == 0;
}

// An interactive bash in the session, at its prompt.
inline SessionOptions interactiveBash() {
  SessionOptions options;
  options.program = "/bin/bash";
  options.arguments = {"--norc", "--noprofile", "-i"};
  options.environment = {{"PS1", "$ "}, {"HISTFILE", "/dev/null"}};
  return options;
}

// A directory of the test's own, removed at its end.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    char name[] = "/tmp/quotrun-jobs-XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~TemporaryDirectory() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The first row that begins with the text, or 0.
inline int rowStartingWith(const TerminalScreen& screen, std::string_view text) {
  for (int row = 1; row <= screen.rows(); ++row) {
    if (screen.rowText(row).starts_with(text)) return row;
  }
  return 0;
}

}  // namespace e2e
