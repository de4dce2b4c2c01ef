#include "console/screen.h"

#include <signal.h>

#include <algorithm>
#include <utility>

#include "console/printer.h"
#include "console/program_stop.h"
#include "platform/io_thread.h"
#include "platform/output_file.h"

namespace console {

Screen::Screen(ConsoleControl& control, terminal::DisplayMemory& display,
               platform::OutputFile* redirected, Printer* printer)
    : control_(control), display_(display), redirected_(redirected), printer_(printer) {}

void Screen::takeOver() {
  if (taken_) return;
  taken_ = true;
  width_ = display_.width();
  height_ = display_.height();
  windowTop_ = 1;
  windowBottom_ = height_ - 1;
  cursorRow_ = display_.cursorRow() + 1;
  cursorColumn_ = display_.cursorColumn() + 1;
  if (cursorRow_ == height_) {
    display_.scrollUp(windowTop_ - 1, windowBottom_, terminal::Cell{' ', 0x07});
    cursorRow_ = height_ - 1;
  }
}

void Screen::setColor(std::int16_t foreground, std::int16_t background) {
  takeOver();
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
    control_.runTimeError(stop::kIllegalFunctionCall, __builtin_return_address(0));
  attribute_ = static_cast<std::uint8_t>((background % 8) * 16 + foreground % 16 +
                                         (foreground >= 16 ? 128 : 0));
}

void Screen::clear() {
  takeOver();
  const terminal::Cell blank{' ', attribute_};
  display_.fill(windowTop_ - 1, windowBottom_, 0, width_, blank);
  display_.fill(height_ - 1, height_, 0, width_, blank);
  display_.setBackdrop(attribute_);
  if (quiet_) quietHeld_.clear();
  cursorRow_ = windowTop_;
  cursorColumn_ = 1;
  syncCursor();
  publish();
}

void Screen::locate(std::int16_t row, std::int16_t column) {
  takeOver();
  const bool inRange = row >= 0 && row <= 255 && column >= 0 && column <= 255;
  const bool rowOk = (row >= windowTop_ && row <= windowBottom_) || row == height_;
  const bool columnOk = column >= 1 && column <= width_;
  if (!inRange || !rowOk || !columnOk)
    control_.runTimeError(stop::kIllegalFunctionCall, __builtin_return_address(0));
  cursorRow_ = row;
  cursorColumn_ = column;
  syncCursor();
  publish();
}

void Screen::print(const base::Text& item) {
  caller_ = __builtin_return_address(0);
  takeOver();
  const std::size_t length = item.size();
  const int k = redirected_ ? outputColumn_ : cursorColumn_;
  if (k > 1 && length > 0 && (length >= 256 || length > static_cast<std::size_t>(width_ - k + 1)))
    lineEnd();
  putText(item);
  publish();
}

void Screen::write(const base::Text& text) {
  caller_ = __builtin_return_address(0);
  takeOver();
  putText(text);
  publish();
}

// The characters of `text` at the cursor, with the right-edge rule: a run at a time, the part of
// a row up to the right edge into display memory (and to the printer) at once; redirected, all of
// them in one piece.
void Screen::putText(std::string_view text) {
  if (redirected_) {
    emit(text);
    outputColumn_ += static_cast<int>(text.size());
    return;
  }
  while (!text.empty()) {
    if (cursorColumn_ > width_) lineEnd();
    const std::string_view run =
        text.substr(0, std::min(text.size(), static_cast<std::size_t>(width_ - cursorColumn_ + 1)));
    display_.putRun(cursorRow_ - 1, cursorColumn_ - 1, run, attribute_);
    cursorColumn_ += static_cast<int>(run.size());
    if (printer_) printer_->put(run, caller_);
    text.remove_prefix(run.size());
  }
}

void Screen::newLine() {
  caller_ = __builtin_return_address(0);
  takeOver();
  lineEnd();
  publish();
}

void Screen::lineEnd() {
  if (redirected_) {
    emit("\r\n");
    outputColumn_ = 1;
    return;
  }
  cursorColumn_ = 1;
  if (cursorRow_ == height_) cursorRow_ = windowBottom_;
  if (cursorRow_ == windowBottom_)
    display_.scrollUp(windowTop_ - 1, windowBottom_, terminal::Cell{' ', attribute_});
  else ++cursorRow_;
  syncCursor();
  if (printer_) printer_->put("\r\n", caller_);
}

void Screen::emit(std::string_view bytes) {
  if (quiet_) {
    quietHeld_ += bytes;
  } else if (!framed_) {
    send(bytes);
  } else if (updateDepth_ > 0) {
    open_ += bytes;
  } else {
    sendHeld();
    send(bytes);
  }
  if (printer_) printer_->put(bytes, caller_);
}

void Screen::send(std::string_view bytes) {
  const platform::DeviceFault fault = redirected_->write(bytes);
  if (fault == platform::DeviceFault::None) [[likely]]
    return;
  // As a filter whose reader has gone.
  if (fault == platform::DeviceFault::ReaderGone) control_.stopBySignal(SIGPIPE);
  control_.runTimeError(platform::errorNumberOf(fault), caller_);
}

// While updates come faster than a frame interval, each replaces the one held back. The first
// one goes out at once, and so does each one a frame interval after the last written.
void Screen::endFramedUpdate() {
  const auto now = std::chrono::steady_clock::now();
  if (now < nextUpdate_) {
    held_.swap(open_);
    open_.clear();
    return;
  }
  nextUpdate_ = now + platform::IoThread::kFrameInterval;
  held_.clear();
  held_.swap(open_);
  sendHeld();
}

void Screen::sendHeld() {
  if (held_.empty()) return;
  // Taken out first: a fault in the write ends the program, whose close-down comes back here.
  const std::string update = std::move(held_);
  held_.clear();
  send(update);
}

void Screen::writeHeld() { writeHeldQuietly(false); }

void Screen::writeHeldQuietly(bool open) {
  if (!framed_) return;
  if (!held_.empty()) redirected_->write(held_);
  held_.clear();
  if (open && !open_.empty()) redirected_->write(open_);
  open_.clear();
}

void Screen::endQuiet(bool keep) {
  if (!quiet_) return;
  quiet_ = false;
  // Already on its way out, as the close-down's own output: a fault here is not noticed.
  if (keep && !quietHeld_.empty()) redirected_->write(quietHeld_);
  quietHeld_.clear();
}

void Screen::endUpdates() {
  display_.endUpdates();
  writeHeldQuietly(updateDepth_ > 0);
  updateDepth_ = 0;
}

void Screen::consoleWrite(std::string_view text) {
  if (redirected_) {
    writeHeldQuietly(true);    // a report or a message that ends the run comes after the text
    redirected_->write(text);  // the report is already on its way out: a fault here is not noticed
    return;
  }
  int row = display_.cursorRow();
  int column = std::min(display_.cursorColumn(), width_ - 1);
  for (char c : text) {
    display_.put(row, column,
                 terminal::Cell{static_cast<std::uint8_t>(c), display_.get(row, column).attribute});
    if (++column == width_) {
      column = 0;
      if (row + 1 < height_) ++row;
      else display_.scrollUp(0, height_, terminal::Cell{' ', attribute_});
    }
  }
  display_.setCursor(row, column);
  publish();
}

void Screen::consoleLineEnd() {
  if (redirected_) {
    writeHeldQuietly(true);  // a report or a message that ends the run comes after the text
    redirected_->write("\r\n");
  }
  cursorColumn_ = 1;
  if (cursorRow_ == height_) cursorRow_ = windowBottom_;
  else if (cursorRow_ < windowBottom_) ++cursorRow_;
  else if (!redirected_)
    display_.scrollUp(windowTop_ - 1, windowBottom_, terminal::Cell{' ', attribute_});
  syncCursor();
  publish();
}

void Screen::showCursorAtScreenCursor() {
  int row = cursorRow_ - 1;
  int column = std::min(cursorColumn_, width_) - 1;
  // The shell writes its prompt at the cursor with no line end first, as the PC's did not: text
  // that the console output left after the cursor, as "*Break*" with no line end after it, would
  // be written over. The cursor then comes at the start of the row after that text.
  const int textRow = display_.cursorRow(), textEnd = display_.cursorColumn();
  if (textRow > row || (textRow == row && textEnd > column)) {
    row = textEnd > 0 ? textRow + 1 : textRow;
    column = 0;
    if (row == height_) {  // no row below: after the text
      row = textRow;
      column = textEnd;
    }
  }
  display_.setCursor(row, column);
  display_.publish();
}

void Screen::syncCursor() { display_.setCursor(cursorRow_ - 1, cursorColumn_ - 1); }

void Screen::publish() { display_.publish(); }

}  // namespace console
