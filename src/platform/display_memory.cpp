#include "platform/display_memory.h"

namespace platform {

void DisplayMemory::setGeometry(int width, int height) {
  width_.store(width, std::memory_order_relaxed);
  height_.store(height, std::memory_order_relaxed);
}

void DisplayMemory::fill(int firstRow, int endRow, int firstColumn, int endColumn, Cell cell) {
  for (int r = firstRow; r < endRow; ++r)
    for (int c = firstColumn; c < endColumn; ++c) put(r, c, cell);
}

void DisplayMemory::scrollUp(int firstRow, int endRow, Cell blank) {
  const int w = width();
  for (int r = firstRow; r + 1 < endRow; ++r)
    for (int c = 0; c < w; ++c) put(r, c, get(r + 1, c));
  fill(endRow - 1, endRow, 0, w, blank);
}

void DisplayMemory::publish() {
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
}

}  // namespace platform
