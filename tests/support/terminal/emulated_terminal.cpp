#include "support/terminal/emulated_terminal.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace terminal {

namespace {

void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string ShownCell::text() const {
  std::string out;
  for (const char32_t c : characters) appendUtf8(out, c);
  return out;
}

EmulatedTerminal::EmulatedTerminal(int rows, int columns, Answer answer, bool speaksKittyKeyboard)
    : vt_(vterm_new(rows, columns)),
      answer_(std::move(answer)),
      speaksKittyKeyboard_(speaksKittyKeyboard) {
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  static const VTermScreenCallbacks screenCallbacks = [] {
    VTermScreenCallbacks callbacks{};
    callbacks.settermprop = &EmulatedTerminal::onProperty;
    return callbacks;
  }();
  static const VTermParserCallbacks fallbacks = [] {
    VTermParserCallbacks callbacks{};
    callbacks.csi = &EmulatedTerminal::onUnrecognisedCsi;
    return callbacks;
  }();
  vterm_screen_set_callbacks(screen_, &screenCallbacks, this);
  vterm_screen_set_unrecognised_fallbacks(screen_, &fallbacks, this);
  if (answer_) vterm_output_set_callback(vt_, &EmulatedTerminal::onOutput, this);
  vterm_screen_reset(screen_, 1);
}

EmulatedTerminal::~EmulatedTerminal() { vterm_free(vt_); }

void EmulatedTerminal::feed(std::string_view bytes) {
  scanControls(bytes);
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

void EmulatedTerminal::resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }

int EmulatedTerminal::rows() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(vt_, &rows, &columns);
  return rows;
}

int EmulatedTerminal::columns() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(vt_, &rows, &columns);
  return columns;
}

// The ANSI index 0-15 of a colour of the emulator, matching RGB colours against its palette.
int EmulatedTerminal::colourIndex(const VTermColor& colour, bool foreground) const {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return kDefaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour))
    return colour.indexed.idx < 16 ? colour.indexed.idx : kOtherColour;
  const VTermState* state = vterm_obtain_state(vt_);
  for (int i = 0; i < 16; ++i) {
    VTermColor entry;
    vterm_state_get_palette_color(state, i, &entry);
    if (entry.rgb.red == colour.rgb.red && entry.rgb.green == colour.rgb.green &&
        entry.rgb.blue == colour.rgb.blue) {
      return i;
    }
  }
  return kOtherColour;
}

ShownCell EmulatedTerminal::at(int row, int column) const {
  VTermScreenCell source{};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &source);
  ShownCell shown;
  if (source.chars[0] == static_cast<std::uint32_t>(-1)) {
    shown.characters.clear();  // the right half of a wide character
  } else if (source.chars[0] != 0) {
    shown.characters.clear();
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && source.chars[i] != 0; ++i) {
      shown.characters += static_cast<char32_t>(source.chars[i]);
    }
  }
  shown.foreground = colourIndex(source.fg, true);
  shown.background = colourIndex(source.bg, false);
  shown.bold = source.attrs.bold != 0;
  shown.blink = source.attrs.blink != 0;
  return shown;
}

int EmulatedTerminal::cursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return position.row;
}

int EmulatedTerminal::cursorColumn() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return position.col;
}

bool EmulatedTerminal::autoWrap() const {
  const auto wrap = privateModes_.find(7);
  return wrap == privateModes_.end() || wrap->second;
}

void EmulatedTerminal::scanControls(std::string_view bytes) {
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == 0x1B) {
      scanState_ = 1;
      continue;
    }
    if (scanState_ == 1) {
      scanState_ = c == '[' ? 2 : 0;
      scanSequence_.clear();
      continue;
    }
    if (scanState_ != 2 || c < 0x20) continue;
    scanSequence_ += static_cast<char>(c);
    if (c < 0x40 || c > 0x7E) {
      if (scanSequence_.size() > 64) scanState_ = 0;
      continue;
    }
    scanState_ = 0;
    const char leader = scanSequence_.front();
    const char command = scanSequence_.back();
    if (command == 'u' && std::strchr("<=>?", leader) != nullptr) {
      keyboardSequences_.push_back(scanSequence_);
    }
    if (leader == '?' && (command == 'h' || command == 'l')) {
      std::istringstream parameters(scanSequence_.substr(1, scanSequence_.size() - 2));
      std::string parameter;
      while (std::getline(parameters, parameter, ';')) {
        if (!parameter.empty()) privateModes_[std::atoi(parameter.c_str())] = command == 'h';
      }
    }
  }
}

void EmulatedTerminal::onOutput(const char* bytes, std::size_t length, void* user) {
  static_cast<EmulatedTerminal*>(user)->answer_(std::string_view(bytes, length));
}

int EmulatedTerminal::onUnrecognisedCsi(const char* leader, const long[], int, const char*,
                                        char command, void* user) {
  auto* self = static_cast<EmulatedTerminal*>(user);
  if (self->speaksKittyKeyboard_ && self->answer_ && command == 'u' && leader != nullptr &&
      std::strcmp(leader, "?") == 0) {
    self->answer_("\x1b[?0u");
    return 1;
  }
  return 0;
}

int EmulatedTerminal::onProperty(VTermProp property, VTermValue* value, void* user) {
  if (property == VTERM_PROP_CURSORVISIBLE)
    static_cast<EmulatedTerminal*>(user)->cursorVisible_ = value->boolean != 0;
  return 1;
}

}  // namespace terminal
