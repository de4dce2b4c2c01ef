// The display's memory: a grid of character cells and the hardware cursor, shared between the
// program (which writes it) and the renderer (which shows it on the terminal). Positions here are
// 0-based; the console's Screen counts from 1.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "terminal/waker.h"

namespace terminal {

// One cell of display memory: a code page 437 character and a PC attribute byte
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

inline constexpr int kMaxDisplayWidth = 80;
inline constexpr int kMaxDisplayHeight = 50;

// A plain copy of display memory at one moment, for the renderer to draw from.
class DisplaySnapshot {
 public:
  int width() const { return width_; }
  int height() const { return height_; }
  Cell get(int row, int column) const { return cells_[row * kMaxDisplayWidth + column]; }
  std::uint8_t backdrop() const { return backdrop_; }

 private:
  friend class DisplayMemory;
  std::array<Cell, kMaxDisplayWidth * kMaxDisplayHeight> cells_{};
  int width_ = 80;
  int height_ = 25;
  std::uint8_t backdrop_ = 0x07;
};

class DisplayMemory {
 public:
  static constexpr int kMaxWidth = kMaxDisplayWidth;
  static constexpr int kMaxHeight = kMaxDisplayHeight;

  // Geometry of the text mode in use: width 40 or 80, height 25, 43 or 50.
  void setGeometry(int width, int height);
  int width() const { return width_.load(std::memory_order_relaxed); }
  int height() const { return height_.load(std::memory_order_relaxed); }

  // Cells are read and written one at a time without locks. A reader that wants a whole screen
  // takes it with snapshotWhole, which sees no half-done update.
  // (Release and acquire, so that a reader that sees a cell of an update also sees that the
  // update had begun: see snapshotWhole.)
  void put(int row, int column, Cell cell) {
    cells_[index(row, column)].store(pack(cell), std::memory_order_release);
  }
  Cell get(int row, int column) const {
    return unpack(cells_[index(row, column)].load(std::memory_order_acquire));
  }
  // Fills columns [firstColumn, endColumn) of rows [firstRow, endRow), a row at a time.
  void fill(int firstRow, int endRow, int firstColumn, int endColumn, Cell cell);
  // Puts the characters of `text` in `attribute` from (row, column) on, all in that row.
  void putRun(int row, int column, std::string_view text, std::uint8_t attribute);
  // Moves rows [firstRow + 1, endRow) up by one and blanks row endRow - 1 with `blank`.
  void scrollUp(int firstRow, int endRow, Cell blank);

  // Where the cursor stands (0-based; the column may be `width`, the pending wrap).
  void setCursor(int row, int column) {
    cursorRow_.store(row, std::memory_order_relaxed);
    cursorColumn_.store(column, std::memory_order_relaxed);
  }
  int cursorRow() const { return cursorRow_.load(std::memory_order_relaxed); }
  int cursorColumn() const { return cursorColumn_.load(std::memory_order_relaxed); }

  // The attribute of the latest clear: what the part of a larger terminal outside the grid shows.
  void setBackdrop(std::uint8_t attribute) {
    backdrop_.store(attribute, std::memory_order_relaxed);
  }
  std::uint8_t backdrop() const { return backdrop_.load(std::memory_order_relaxed); }

  // The writer's side, the program's thread only. A piece of screen work that must not be shown
  // half done (a panel, a report) runs between beginUpdate and endUpdate; the pairs may nest, and
  // the outermost end publishes. endUpdates closes every update still open: the program is
  // ending, and what display memory holds now is its last screen.
  void beginUpdate() {
    if (updateDepth_++ == 0)
      sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  void endUpdate() {
    if (updateDepth_ > 0 && --updateDepth_ == 0) closeUpdate();
  }
  void endUpdates() {
    if (updateDepth_ > 0) {
      updateDepth_ = 0;
      closeUpdate();
    }
  }
  // Publishes the changes made so far (and tells a reader that asked for it); inside an update
  // only its end publishes.
  void publish() {
    if (updateDepth_ == 0) wake();
  }

  // The reader's side, any thread. A copy of every cell, the geometry and the backdrop as they
  // stand, whatever the writer is doing.
  void snapshot(DisplaySnapshot& out) const;
  // The same, only when no update was open or ran while it was taken; false otherwise (out is
  // then unusable). An update that is not closed, say by a program paused in its middle, keeps
  // this false until it ends.
  bool snapshotWhole(DisplaySnapshot& out) const;
  // For a reader that snapshotWhole keeps failing (the program updates nearly all the time, or
  // copying is slow): asks the writer for a copy. The writer takes it itself at the end of its
  // next update. That end is a change, as every end of an update is.
  void requestHandover();
  // The copy handed over since the last request, if there is one.
  bool takeHandover(DisplaySnapshot& out);
  // Drops a request and a copy not taken: the reader has a whole screen at least as new.
  void cancelHandover();

  // Counts the changes published (and the freezes); the reader compares it with what it drew.
  void wake() {
    generation_.fetch_add(1, std::memory_order_seq_cst);
    if (noticeWanted_.load(std::memory_order_seq_cst)) [[unlikely]]
      giveNotice();
  }
  std::uint32_t generation() const { return generation_.load(std::memory_order_acquire); }
  // The wake-up of the reader (the I/O thread) that is to hear of the next change: it is woken
  // once, on the writer's thread, at the next wake() after wantNotice(); null for none. Set
  // before any reader waits.
  void setChangeNotice(Waker* wakeup) { notice_ = wakeup; }
  // Asks for a notice of the next change; the reader looks at generation() again afterwards, so
  // that a change between its last look and this call is not missed.
  void wantNotice() { noticeWanted_.store(true, std::memory_order_seq_cst); }

  // The program is paused (or goes on again): while frozen, what display memory holds is shown
  // as it stands, even in the middle of an update. A change like any other (any thread).
  void setFrozen(bool frozen);
  bool frozen() const { return frozen_.load(std::memory_order_acquire); }

 private:
  static int index(int row, int column) { return row * kMaxWidth + column; }
  static std::uint16_t pack(Cell c) {
    return static_cast<std::uint16_t>(c.character | c.attribute << 8);
  }
  static Cell unpack(std::uint16_t v) {
    return Cell{static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)};
  }

  std::array<std::atomic<std::uint16_t>, kMaxWidth * kMaxHeight> cells_{};
  std::atomic<int> width_{80};
  std::atomic<int> height_{25};
  std::atomic<int> cursorRow_{0};
  std::atomic<int> cursorColumn_{0};
  std::atomic<std::uint8_t> backdrop_{0x07};
  std::atomic<std::uint32_t> generation_{0};

  void closeUpdate() {
    if (handoverWanted_.load(std::memory_order_acquire)) handOver();
    sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    wake();
  }
  void handOver();
  int updateDepth_ = 0;                     // the writer's own count of open updates
  std::atomic<std::uint32_t> sequence_{0};  // odd while an update is open
  std::atomic<bool> frozen_{false};
  [[gnu::cold]] void giveNotice();
  std::atomic<bool> noticeWanted_{false};
  Waker* notice_ = nullptr;
  std::atomic<bool> handoverWanted_{false};
  std::mutex handoverMutex_;  // guards the two below
  DisplaySnapshot handover_;
  bool handedOver_ = false;
};

}  // namespace terminal
