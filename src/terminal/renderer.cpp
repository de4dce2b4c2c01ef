#include "terminal/renderer.h"

#include <algorithm>
#include <utility>

#include "terminal/cp437.h"
// terminfo's capability macros would replace these ordinary words below.
#undef columns
#undef lines

namespace terminal {
namespace {

// The ANSI colour number (SGR 30 + n) of each PC colour 0-7: black, blue, green, cyan, red,
// magenta, brown, light grey.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void appendNumber(int n, std::string& out) { out += std::to_string(n); }

}  // namespace

Renderer::Renderer(TerminalCodes codes, TerminalSize size) : codes_(std::move(codes)) {
  for (int b = 0; b < 256; ++b) {
    std::string& glyph = glyphs_[b];
    if (codes_.charset == Charset::Utf8) appendUtf8(kCp437[b], glyph);
    else glyph = b == 0 ? ' ' : (b >= 32 && b < 127 ? static_cast<char>(b) : '?');
  }
  resize(size);
}

void Renderer::resize(TerminalSize size) {
  size_ = TerminalSize{std::clamp(size.rows, 0, kMaxPaintedSize.rows),
                       std::clamp(size.columns, 0, kMaxPaintedSize.columns)};
  shown_.assign(static_cast<std::size_t>(size_.rows) * size_.columns, Cell{});
  invalidate();
}

void Renderer::invalidate() {
  known_ = false;
  pen_ = -1;
  cursorRow_ = cursorColumn_ = -1;
}

void Renderer::renderFrame(const DisplayMemory& display, std::string& out) {
  DisplaySnapshot snapshot;
  display.snapshot(snapshot);
  renderFrame(snapshot, out);
}

void Renderer::renderFrame(const DisplaySnapshot& display, std::string& out) {
  const int width = display.width();
  const int height = display.height();
  const Cell backdrop{' ', display.backdrop()};
  const bool full = !known_;
  if (full) {
    out += codes_.autoWrapOff;
    out += codes_.hideCursor;
    if (codes_.colours == ColourDepth::None) out += codes_.resetAttributes;
  }
  for (int row = 0; row < size_.rows; ++row) {
    for (int column = 0; column < size_.columns; ++column) {
      const Cell cell =
          visible(row < height && column < width ? display.get(row, column) : backdrop);
      Cell& shown = shown_[static_cast<std::size_t>(row) * size_.columns + column];
      if (full || shown != cell) {
        paint(row, column, cell, out);
        shown = cell;
      }
    }
  }
  known_ = true;
}

std::string Renderer::giveBackCodes(ScreenModes modes) const {
  return (modes.autoWrap ? codes_.autoWrapOn : std::string()) + codes_.resetAttributes +
         (modes.cursorVisible ? codes_.showCursor : std::string());
}

void Renderer::appendGiveBack(const DisplayMemory& display, int row, int column, std::string& out,
                              ScreenModes modes) {
  if (modes.autoWrap) out += codes_.autoWrapOn;
  out += codes_.resetAttributes;
  row = std::clamp(row, 0, std::max(size_.rows - 1, 0));
  column = std::clamp(column, 0, std::max(std::min(display.width(), size_.columns) - 1, 0));
  cursorRow_ = -1;
  moveTo(row, column, out);
  if (modes.cursorVisible) out += codes_.showCursor;
  invalidate();
}

void Renderer::moveTo(int row, int column, std::string& out) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  // One thread at a time expands the cursor address, the one that draws the frames: terminfo's
  // expander keeps its result in a static buffer.
  const char* move = codes_.expandCursorAddress == nullptr
                         ? nullptr
                         : codes_.expandCursorAddress(codes_.cursorAddress.c_str(), row, column);
  if (move != nullptr) {
    out += move;
  } else {
    out += "\x1b[";
    appendNumber(row + 1, out);
    out += ';';
    appendNumber(column + 1, out);
    out += 'H';
  }
  cursorRow_ = row;
  cursorColumn_ = column;
}

void Renderer::paint(int row, int column, Cell cell, std::string& out) {
  moveTo(row, column, out);
  if (codes_.colours != ColourDepth::None && pen_ != cell.attribute) {
    appendColour(cell.attribute, out);
    pen_ = cell.attribute;
  }
  const std::string& glyph = glyphs_[cell.character];
  out += glyph;
  // Terminals disagree on the width of some graphics, and on where the cursor stays after the
  // last column: after either, the next cell places the cursor itself.
  if (glyph.size() == 1 && column + 1 < size_.columns) ++cursorColumn_;
  else cursorRow_ = cursorColumn_ = -1;
}

void Renderer::appendColour(std::uint8_t attribute, std::string& out) const {
  const int foreground = attribute & 0x07;
  const bool bright = (attribute & 0x08) != 0;
  const int background = attribute >> 4 & 0x07;
  out += "\x1b[0;";
  if (!bright) appendNumber(30 + kAnsiColour[foreground], out);
  else if (codes_.colours == ColourDepth::Sixteen) appendNumber(90 + kAnsiColour[foreground], out);
  else {
    out += "1;";
    appendNumber(30 + kAnsiColour[foreground], out);
  }
  out += ';';
  appendNumber(40 + kAnsiColour[background], out);
  if (attribute & 0x80) out += ";5";
  out += 'm';
}

Cell Renderer::visible(Cell cell) const {
  if (codes_.colours == ColourDepth::None) cell.attribute = 0;
  return cell;
}

}  // namespace terminal
