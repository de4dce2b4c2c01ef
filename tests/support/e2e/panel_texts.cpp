#include "support/e2e/panel_texts.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <sstream>

namespace e2e {

namespace {

using SystemClock = std::chrono::system_clock;

// The broken-down time in kTimeZone of a whole second since the epoch.
std::tm zoneTime(long long second) {
  const std::time_t local = static_cast<std::time_t>(second + kTimeZoneOffsetSeconds);
  std::tm broken{};
  gmtime_r(&local, &broken);
  return broken;
}

std::string twoDigits(int value) {
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

std::string timeText(const std::tm& t) {
  return twoDigits(t.tm_hour) + ":" + twoDigits(t.tm_min) + ":" + twoDigits(t.tm_sec);
}

std::string dateText(const std::tm& t) {
  const int year = t.tm_year + 1900;
  return twoDigits(t.tm_mon + 1) + "-" + twoDigits(t.tm_mday) + "-" + twoDigits(year / 100) +
         twoDigits(year % 100);
}

long long secondsOf(SystemClock::time_point t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

ClockWindow ClockWindow::openNow() { return {SystemClock::now(), std::nullopt}; }

void ClockWindow::close() { closedAt = SystemClock::now(); }

SystemClock::time_point ClockWindow::latest() const {
  return closedAt.value_or(SystemClock::now());
}

::testing::AssertionResult isClockLine(std::string_view line, std::string_view label,
                                       const ClockWindow& window) {
  const std::size_t size = label.size() + 10 + 3 + 8;
  if (line.size() != size || line.substr(0, label.size()) != label ||
      line.substr(label.size() + 10, 3) != " @ ") {
    return ::testing::AssertionFailure()
           << "\"" << line << "\" is not \"" << label << "mm-dd-yyyy @ hh:mm:ss\"";
  }
  const std::string date(line.substr(label.size(), 10));
  const std::string time(line.substr(label.size() + 13, 8));
  // Each text is its own reading, rounded to the nearest second, so any second from the one the
  // window opens in to the one after it closes will do; a time that rounds up past midnight is
  // 24:00:00 on the ending day.
  std::set<std::string> dates;
  std::set<std::string> times;
  for (long long s = secondsOf(window.earliest); s <= secondsOf(window.latest()) + 1; ++s) {
    const std::tm t = zoneTime(s);
    dates.insert(dateText(t));
    times.insert(timeText(t));
    if (timeText(t) == "00:00:00") times.insert("24:00:00");
  }
  if (dates.count(date) == 0 || times.count(time) == 0) {
    return ::testing::AssertionFailure()
           << "\"" << line << "\": expected a date among " << *dates.begin() << ".."
           << *dates.rbegin() << " and a time among " << *times.begin() << ".." << *times.rbegin()
           << " (" << kTimeZone << ")";
  }
  return ::testing::AssertionSuccess();
}

ExpectedLine exactly(std::string_view text) { return {std::string(text), false}; }
ExpectedLine clockLine(std::string_view label) { return {std::string(label), true}; }

std::vector<ExpectedLine> openingPanel() {
  return {exactly(kTitle), exactly(kCredit), exactly(kHint), clockLine("Started: "),
          clockLine("Now    : ")};
}

std::vector<ExpectedLine> refreshPanel(std::uint64_t count) {
  return {exactly(kTitle),
          exactly(kCredit),
          exactly(kHint),
          clockLine("    Started: "),
          clockLine("        Now: "),
          exactly(iterationLine(count))};
}

std::vector<ExpectedLine> cancelScreen(std::uint64_t count) {
  return std::vector<ExpectedLine>{exactly(kBanner)} + refreshPanel(count);
}

std::vector<ExpectedLine> operator+(std::vector<ExpectedLine> a,
                                    const std::vector<ExpectedLine>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

::testing::AssertionResult linesMatch(const std::vector<std::string>& lines,
                                      const std::vector<ExpectedLine>& expected,
                                      const ClockWindow& window) {
  std::optional<std::string> start;
  for (std::size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
    if (i >= lines.size() || i >= expected.size()) {
      return ::testing::AssertionFailure()
             << lines.size() << " lines where " << expected.size() << " were expected";
    }
    const ExpectedLine& want = expected[i];
    if (!want.clock) {
      if (lines[i] != want.text) {
        return ::testing::AssertionFailure() << "line " << i + 1 << " is \"" << lines[i]
                                             << "\", expected \"" << want.text << "\"";
      }
      continue;
    }
    if (auto clock = isClockLine(lines[i], want.text, window); !clock) {
      return ::testing::AssertionFailure() << "line " << i + 1 << ": " << clock.message();
    }
    if (want.text.find("Started: ") != std::string::npos) {
      const std::string reading = lines[i].substr(want.text.size());
      if (start && *start != reading) {
        return ::testing::AssertionFailure() << "line " << i + 1 << " shows the start as "
                                             << reading << ", an earlier line as " << *start;
      }
      start = reading;
    }
  }
  return ::testing::AssertionSuccess();
}

std::optional<std::vector<std::string>> crLfLines(std::string_view output) {
  std::vector<std::string> lines;
  while (!output.empty()) {
    const auto end = output.find("\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = output.substr(0, end);
    if (line.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    lines.emplace_back(line);
    output.remove_prefix(end + 2);
  }
  return lines;
}

std::string iterationLine(std::uint64_t count) {
  std::string digits = std::to_string(count);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return "Iteration  " + std::string(23 - grouped.size(), ' ') + grouped + " ";
}

Position refreshPanelPlace(std::uint64_t redraw) {
  std::uint32_t state = 0x050000;
  const auto next = [&state] {
    state = (state * 0xFD43FDu + 0xC39EC3u) & 0xFFFFFFu;
    return state;
  };
  Position place;
  for (std::uint64_t i = 0; i < redraw; ++i) {
    place.row = static_cast<int>((std::uint64_t{next()} * 17) >> 24) + 1;
    place.column = static_cast<int>((std::uint64_t{next()} * 40) >> 24) + 1;
  }
  return place;
}

::testing::AssertionResult allYellowOnBlue(const TerminalScreen& screen) {
  int wrong = 0;
  std::ostringstream first;
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      const TerminalCell& cell = screen.cell(row, column);
      if (cell.foreground == 11 && cell.background == 4) continue;
      if (wrong++ == 0) {
        first << " the first at row " << row << ", column " << column << ": foreground "
              << cell.foreground << ", background " << cell.background;
      }
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << wrong << " cells are not yellow (11) on blue (4);" << first.str();
}

std::optional<std::uint64_t> iterationCountOf(std::string_view line) {
  if (line.size() != 35 || line.substr(0, 11) != "Iteration  ") return std::nullopt;
  std::uint64_t count = 0;
  for (const char c : line.substr(11, 23)) {
    if (c >= '0' && c <= '9') count = count * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (iterationLine(count) != line) return std::nullopt;
  return count;
}

::testing::AssertionResult showsExactly(const TerminalScreen& screen, int firstRow, int column,
                                        const std::vector<ExpectedLine>& lines,
                                        const ClockWindow& window) {
  std::vector<std::string> shown;
  for (int row = 1; row <= screen.rows(); ++row) {
    const int k = row - firstRow;
    if (k >= 0 && k < static_cast<int>(lines.size())) {
      const std::string text = screen.rowText(row, Trailing::Keep);
      const std::string before = text.substr(0, static_cast<std::size_t>(column - 1));
      if (before.find_first_not_of(' ') != std::string::npos) {
        return ::testing::AssertionFailure()
               << "row " << row << " has text before column " << column << "\n"
               << screen.text();
      }
      const std::size_t width = lines[static_cast<std::size_t>(k)].clock
                                    ? lines[static_cast<std::size_t>(k)].text.size() + 21
                                    : lines[static_cast<std::size_t>(k)].text.size();
      std::string line = text.substr(before.size(), width);
      if (text.substr(before.size() + line.size()).find_first_not_of(' ') != std::string::npos) {
        return ::testing::AssertionFailure() << "row " << row << " has text after its line\n"
                                             << screen.text();
      }
      shown.push_back(std::move(line));
    } else if (!screen.rowText(row).empty()) {
      return ::testing::AssertionFailure() << "row " << row << " is not blank\n" << screen.text();
    }
  }
  if (auto match = linesMatch(shown, lines, window); !match) {
    return ::testing::AssertionFailure()
           << match.message() << " (counting from row " << firstRow << ")\n"
           << screen.text();
  }
  return ::testing::AssertionSuccess();
}

std::optional<std::uint64_t> refreshPanelCount(const TerminalScreen& screen,
                                               const ClockWindow& window) {
  for (int row = 6; row <= screen.rows(); ++row) {
    const std::string text = screen.rowText(row, Trailing::Keep);
    const auto at = text.find("Iteration  ");
    if (at == std::string::npos) continue;
    const auto count = iterationCountOf(std::string_view(text).substr(at, 35));
    if (!count || *count == 0 || *count % 25000 != 0) return std::nullopt;
    const Position place{row - 5, static_cast<int>(at) + 1};
    if (refreshPanelPlace(*count / 25000) != place) return std::nullopt;
    if (!showsExactly(screen, place.row, place.column, refreshPanel(*count), window)) {
      return std::nullopt;
    }
    return count;
  }
  return std::nullopt;
}

}  // namespace e2e
