#include "terminal/display_memory.h"

namespace terminal {

void DisplayMemory::setGeometry(int width, int height) {
  width_.store(width, std::memory_order_relaxed);
  height_.store(height, std::memory_order_relaxed);
}

// A row at a time: the row's cells are found once, each stored as put() stores it (a release,
// which costs no more than a plain store on x86).
void DisplayMemory::fill(int firstRow, int endRow, int firstColumn, int endColumn, Cell cell) {
  const std::uint16_t packed = pack(cell);
  for (int r = firstRow; r < endRow; ++r) {
    std::atomic<std::uint16_t>* row = &cells_[index(r, 0)];
    for (int c = firstColumn; c < endColumn; ++c) row[c].store(packed, std::memory_order_release);
  }
}

void DisplayMemory::putRun(int row, int column, std::string_view text, std::uint8_t attribute) {
  std::atomic<std::uint16_t>* cells = &cells_[index(row, column)];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Cell cell{static_cast<std::uint8_t>(text[i]), attribute};
    cells[i].store(pack(cell), std::memory_order_release);
  }
}

void DisplayMemory::scrollUp(int firstRow, int endRow, Cell blank) {
  const int w = width();
  for (int r = firstRow; r + 1 < endRow; ++r)
    for (int c = 0; c < w; ++c) put(r, c, get(r + 1, c));
  fill(endRow - 1, endRow, 0, w, blank);
}

// Taken once for each wantNotice(): a few times a second at most.
void DisplayMemory::giveNotice() {
  if (noticeWanted_.exchange(false, std::memory_order_seq_cst) && notice_ != nullptr)
    notice_->wake();
}

void DisplayMemory::snapshot(DisplaySnapshot& out) const {
  const int w = width();
  const int h = height();
  out.width_ = w;
  out.height_ = h;
  out.backdrop_ = backdrop();
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) out.cells_[index(r, c)] = get(r, c);
}

// A sequence lock: the writer makes the sequence odd before an update's first store and even
// again after its last; a copy taken while it stayed the same even number holds no store of an
// update. A cell read from an update's store (a release) brings with it the odd sequence stored
// before, so the second look at the sequence, which the cells' acquire loads keep after them,
// sees that the update had begun.
bool DisplayMemory::snapshotWhole(DisplaySnapshot& out) const {
  const std::uint32_t before = sequence_.load(std::memory_order_acquire);
  if (before % 2 != 0) return false;
  snapshot(out);
  return sequence_.load(std::memory_order_relaxed) == before;
}

void DisplayMemory::requestHandover() { handoverWanted_.store(true, std::memory_order_release); }

bool DisplayMemory::takeHandover(DisplaySnapshot& out) {
  std::lock_guard lock(handoverMutex_);
  if (!handedOver_) return false;
  out = handover_;
  handedOver_ = false;
  return true;
}

void DisplayMemory::cancelHandover() {
  std::lock_guard lock(handoverMutex_);
  handoverWanted_.store(false, std::memory_order_relaxed);
  handedOver_ = false;
}

// The writer at the end of an update, on a reader's request: a cold path, a few times a second.
void DisplayMemory::handOver() {
  std::lock_guard lock(handoverMutex_);
  snapshot(handover_);
  handedOver_ = true;
  handoverWanted_.store(false, std::memory_order_relaxed);
}

void DisplayMemory::setFrozen(bool frozen) {
  frozen_.store(frozen, std::memory_order_release);
  wake();
}

}  // namespace terminal
