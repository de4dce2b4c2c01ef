// The program's text screen: cells addressed by row and column from 1, one colour attribute, a
// hidden cursor that the program places, and the printing rules at the right edge and at the end
// of a line inside the scrolling text window (rows 1 to H - 1).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/text.h"
#include "console/console_control.h"
#include "terminal/display_memory.h"

namespace platform {
class OutputFile;
}

namespace console {

class Printer;

class Screen {
 public:
  // `redirected` is where printed characters go instead of the display when standard output is
  // not the console (null when it is); `printer` receives them too while the echo is on. A call
  // out of range, or a fault of redirected output, ends the program through `control`.
  Screen(ConsoleControl& control, terminal::DisplayMemory& display,
         platform::OutputFile* redirected, Printer* printer);
  // Where printed characters go from now on instead of the display; null for the display.
  // `framed` is for a terminal that shows the text as lines. There an update's text waits for
  // its end, and updates go out whole, at most one a frame interval. The latest one held back
  // goes out at a pause, before any text outside an update, and at the end (endUpdates).
  void redirect(platform::OutputFile* redirected, bool framed = false) {
    redirected_ = redirected;
    framed_ = redirected != nullptr && framed;
  }
  // Quiet redirected output (not framed): the text since the last clear is held back, and only
  // endQuiet writes it, once the end has come.
  void setQuiet() { quiet_ = redirected_ != nullptr && !framed_; }
  // The end of quiet output: the held text written when `keep` (it is the end's own screen),
  // else dropped. Text from now on goes out as it comes.
  void endQuiet(bool keep);

  // Sets the attribute for everything written, cleared or scrolled from now on; foreground 0-31
  // (16-31 blink), background 0-15 (8-15 show as 0-7). Out of range: "Illegal function call".
  void setColor(std::int16_t foreground, std::int16_t background);
  // Blanks the whole display in the attribute and puts the cursor at row 1, column 1.
  void clear();
  // Moves the cursor; the row must be in the text window or the bottom line, the column in
  // 1..W, else "Illegal function call". Writes nothing.
  void locate(std::int16_t row, std::int16_t column);
  // One print item: a new line first when the item does not fit in the rest of the line (never
  // in column 1), then its characters as write() puts them.
  void print(const base::Text& item);
  // The characters at the cursor, with the right-edge rule and without the line-fit rule.
  void write(const base::Text& text);
  // Column 1 of the next row, scrolling the text window on its last row.
  void newLine();

  // Screen work that is shown only once it is whole (a panel, a report) runs between
  // beginUpdate and endUpdate; the pairs may nest. Only the outermost end of a framed update
  // writes. endUpdates is for the close-down: it closes every update still open and writes out
  // what framed output holds back.
  void beginUpdate() {
    display_.beginUpdate();
    ++updateDepth_;
  }
  void endUpdate() {
    display_.endUpdate();
    if (updateDepth_ > 0 && --updateDepth_ == 0 && framed_) [[unlikely]]
      endFramedUpdate();
  }
  void endUpdates();
  // Writes out the update that framed output holds back: the program pauses. A fault there is
  // left for the next write to find.
  void writeHeld();

  // Console output, as the run-time error report and the break message use it: characters at the
  // display's own cursor, which the screen's cursor does not follow.
  void consoleWrite(std::string_view text);
  // A line end through console output: the screen's cursor follows it.
  void consoleLineEnd();

  int width() const { return width_; }
  int height() const { return height_; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  std::uint8_t attribute() const { return attribute_; }
  bool used() const { return taken_; }
  // Copies the screen's cursor to the display's (for the close-down, which shows it there), or
  // below what the console output wrote after it.
  void showCursorAtScreenCursor();

 private:
  void takeOver();
  void putText(std::string_view text);
  void lineEnd();
  void emit(std::string_view bytes);
  // Writes to redirected output. A fault there is the program's run-time error.
  void send(std::string_view bytes);
  void endFramedUpdate();
  void sendHeld();
  // Writes out the held update. With `open`, the text of the update in progress follows: the run
  // ends in it. Faults are not noticed, as with the close-down's own output.
  void writeHeldQuietly(bool open);
  void syncCursor();
  void publish();

  ConsoleControl& control_;
  terminal::DisplayMemory& display_;
  platform::OutputFile* redirected_;
  Printer* printer_;
  bool taken_ = false;

  int width_ = 80;
  int height_ = 25;
  int windowTop_ = 1;
  int windowBottom_ = 24;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int outputColumn_ = 1;  // column of redirected output, counted from 1 after each line end
  std::uint8_t attribute_ = 0x07;
  const void* caller_ = nullptr;  // the program's call in progress, named by a run-time error

  // Quiet output: the text since the last clear, held until the end.
  bool quiet_ = false;
  std::string quietHeld_;

  // Framed output. The text of the update in progress, the latest whole update not yet written,
  // and the time from which the next may go out.
  bool framed_ = false;
  int updateDepth_ = 0;
  std::string open_;
  std::string held_;
  std::chrono::steady_clock::time_point nextUpdate_{};
};

}  // namespace console
