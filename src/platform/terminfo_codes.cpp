#include "platform/terminfo_codes.h"

#include <string>
#include <string_view>

#include <term.h>
// terminfo's capability macros would replace these ordinary words below.
#undef columns
#undef lines

namespace platform {
namespace {

// `s` without terminfo's padding marks ($<5>, $<2*/>): delays that only tputs acts on, and
// which would otherwise reach the terminal as text.
std::string withoutPadding(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // "$<5>" at 0 finds '>' at 3 and resumes at 4; an unfinished "$<5" stays as text.
    if (s.compare(i, 2, "$<") == 0) {
      const std::size_t end = s.find_first_not_of("0123456789.*/", i + 2);
      if (end != std::string_view::npos && s[end] == '>') {
        i = end;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

const char* expandCursorAddress(const char* code, int row, int column) {
  return tiparm(code, row, column);
}

}  // namespace

std::optional<terminal::TerminalCodes> loadTerminalCodes(const TerminalSetup& setup,
                                                         terminal::TerminalSize& fallbackSize) {
  if (setup.term.empty() || setup.term == "dumb") return std::nullopt;
  int error = 0;
  if (setupterm(setup.term.c_str(), setup.displayFd, &error) != 0) return std::nullopt;
  const auto text = [](const char* name, std::string_view otherwise = {}) {
    const char* s = tigetstr(name);
    return s == nullptr || s == reinterpret_cast<const char*>(-1) ? std::string(otherwise)
                                                                  : withoutPadding(s);
  };
  terminal::TerminalCodes codes;
  codes.cursorAddress = text("cup");
  codes.expandCursorAddress = expandCursorAddress;
  codes.hideCursor = text("civis");
  codes.showCursor = text("cnorm");
  codes.resetAttributes = text("sgr0");
  codes.autoWrapOn = text("smam", "\x1b[?7h");
  codes.autoWrapOff = text("rmam", "\x1b[?7l");
  const int colours = tigetnum("colors");
  codes.colours = setup.noColour || colours < 8 ? terminal::ColourDepth::None
                  : colours < 16                ? terminal::ColourDepth::Eight
                                                : terminal::ColourDepth::Sixteen;
  codes.charset = setup.utf8 ? terminal::Charset::Utf8 : terminal::Charset::Ascii;
  if (const int rows = tigetnum("lines"); rows > 0) fallbackSize.rows = rows;
  if (const int columns = tigetnum("cols"); columns > 0) fallbackSize.columns = columns;
  del_curterm(cur_term);
  if (codes.cursorAddress.empty()) return std::nullopt;
  return codes;
}

}  // namespace platform
