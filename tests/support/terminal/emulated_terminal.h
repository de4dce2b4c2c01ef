// A real terminal emulator (libvterm) for the tests: fed with the bytes the program writes, it
// shows which characters and colours each cell ends up with, where the cursor stands, and the
// modes the program set that the emulator keeps to itself. The renderer's and terminal's tests
// and the end-to-end harness all read the program's output through it.
#pragma once

#include <vterm.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

// Colour numbers of a cell beside the ANSI indexes 0-15.
inline constexpr int kDefaultColour = -1;  // the terminal's own default colour
inline constexpr int kOtherColour = -2;    // a colour outside the 16 ANSI colours

// One cell as the emulator shows it.
struct ShownCell {
  // A blank when erased, nothing for the right half of a wide character, otherwise the
  // character with any combining marks after it.
  std::u32string characters = U" ";
  int foreground = kDefaultColour;  // ANSI index 0-15, kDefaultColour or kOtherColour
  int background = kDefaultColour;
  bool bold = false;
  bool blink = false;

  // The character of the cell (0 for the right half of a wide character).
  char32_t character() const { return characters.empty() ? U'\0' : characters.front(); }
  // The cell's characters as UTF-8.
  std::string text() const;
};

class EmulatedTerminal {
 public:
  // Where the emulator's answers to the program (device attributes, cursor reports) go.
  using Answer = std::function<void(std::string_view bytes)>;

  // A window of rows x columns. With `answer` the emulator answers the program as a terminal
  // does; with `speaksKittyKeyboard` it also answers a keyboard-protocol query (CSI ? u) with
  // CSI ? 0 u. Without `answer` every answer is dropped.
  EmulatedTerminal(int rows, int columns, Answer answer = {}, bool speaksKittyKeyboard = false);
  ~EmulatedTerminal();
  EmulatedTerminal(const EmulatedTerminal&) = delete;
  EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

  void feed(std::string_view bytes);
  void resize(int rows, int columns);

  int rows() const;
  int columns() const;
  // Positions count from 0 at the top left, as display memory counts them.
  ShownCell at(int row, int column) const;
  int cursorRow() const;
  int cursorColumn() const;
  bool cursorVisible() const { return cursorVisible_; }
  // Whether auto-wrap is on (DEC private mode 7; on until the program turns it off).
  bool autoWrap() const;
  // The keyboard-protocol sequences (CSI with a leader of ?, >, < or =, ending in u) that the
  // program has sent, in order, each without its CSI.
  const std::vector<std::string>& keyboardModeSequences() const { return keyboardSequences_; }

 private:
  void scanControls(std::string_view bytes);
  int colourIndex(const VTermColor& colour, bool foreground) const;
  static void onOutput(const char* bytes, std::size_t length, void* user);
  static int onUnrecognisedCsi(const char* leader, const long arguments[], int argumentCount,
                               const char* intermediates, char command, void* user);
  static int onProperty(VTermProp property, VTermValue* value, void* user);

  VTerm* vt_;
  VTermScreen* screen_;
  Answer answer_;
  bool speaksKittyKeyboard_;
  bool cursorVisible_ = true;
  // What the emulator does not report, followed in the raw bytes: the DEC private modes set
  // (true) or reset, and the keyboard-protocol requests.
  std::map<int, bool> privateModes_;
  std::vector<std::string> keyboardSequences_;
  int scanState_ = 0;  // 0 text, 1 after ESC, 2 inside CSI
  std::string scanSequence_;
};

}  // namespace terminal
