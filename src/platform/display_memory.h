// The display's memory: a grid of character cells and the hardware cursor, shared between the
// program (which writes it) and the renderer (which shows it on the terminal). Positions here are
// 0-based; the console's Screen counts from 1.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace platform {

// One cell of display memory: a code page 437 character and a PC attribute byte
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class DisplayMemory {
 public:
  static constexpr int kMaxWidth = 80;
  static constexpr int kMaxHeight = 50;

  // Geometry of the text mode in use: width 40 or 80, height 25, 43 or 50.
  void setGeometry(int width, int height);
  int width() const { return width_.load(std::memory_order_relaxed); }
  int height() const { return height_.load(std::memory_order_relaxed); }

  // Cells are read and written one at a time without locks; a reader may see a frame that is
  // half old and half new, and catches up on the next generation.
  void put(int row, int column, Cell cell) {
    cells_[index(row, column)].store(pack(cell), std::memory_order_relaxed);
  }
  Cell get(int row, int column) const {
    return unpack(cells_[index(row, column)].load(std::memory_order_relaxed));
  }
  // Fills columns [firstColumn, endColumn) of rows [firstRow, endRow).
  void fill(int firstRow, int endRow, int firstColumn, int endColumn, Cell cell);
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
  void setBackdrop(std::uint8_t attribute) { backdrop_.store(attribute, std::memory_order_relaxed); }
  std::uint8_t backdrop() const { return backdrop_.load(std::memory_order_relaxed); }

  // Publishes the changes made so far and wakes a renderer waiting in waitForChange.
  void publish();
  std::uint32_t generation() const { return generation_.load(std::memory_order_acquire); }
  // Blocks until the generation differs from `seen`.
  void waitForChange(std::uint32_t seen) const { generation_.wait(seen, std::memory_order_acquire); }

 private:
  static int index(int row, int column) { return row * kMaxWidth + column; }
  static std::uint16_t pack(Cell c) { return static_cast<std::uint16_t>(c.character | c.attribute << 8); }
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
};

}  // namespace platform
