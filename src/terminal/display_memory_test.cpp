#include "terminal/display_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace terminal {
namespace {

Cell letter(int i) { return Cell{static_cast<std::uint8_t>('A' + i % 26), 0x1E}; }

// Whether every cell of the snapshot holds the same cell, and which.
bool uniform(const DisplaySnapshot& s, Cell& cell) {
  cell = s.get(0, 0);
  for (int r = 0; r < s.height(); ++r)
    for (int c = 0; c < s.width(); ++c)
      if (s.get(r, c) != cell) return false;
  return true;
}

// A writer fills the whole screen with one letter per update, cell by cell; a reader that takes
// whole snapshots meanwhile never sees two letters at once. Snapshots taken as the memory stands
// do, which shows that the writer and the reader really overlapped.
TEST(DisplayMemoryTest, AWholeSnapshotNeverHoldsHalfAnUpdate) {
  DisplayMemory display;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; !done.load(); ++i) {
      display.beginUpdate();
      display.fill(0, display.height(), 0, display.width(), letter(i));
      display.endUpdate();
      std::this_thread::yield();  // the program's passes, between two panels
    }
  });
  DisplaySnapshot snapshot;
  Cell cell;
  int whole = 0;
  int torn = 0;
  for (int tries = 0; tries < 200000 && (whole < 200 || torn < 20); ++tries) {
    if (display.snapshotWhole(snapshot)) {
      ++whole;
      ASSERT_TRUE(uniform(snapshot, cell)) << "a snapshot with two updates in it";
    }
    display.snapshot(snapshot);
    if (!uniform(snapshot, cell)) ++torn;
  }
  done.store(true);
  writer.join();
  EXPECT_GT(whole, 0);
  if (torn == 0) GTEST_LOG_(INFO) << "the writer and the reader never overlapped";
}

// A writer that updates all the time leaves a reader no gap to copy in; on request the writer
// hands a whole copy over at the end of its next update, so the reader still gets whole screens.
TEST(DisplayMemoryTest, AWriterWithoutPausesHandsWholeScreensOver) {
  DisplayMemory display;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; !done.load(); ++i) {
      display.beginUpdate();
      display.fill(0, display.height(), 0, display.width(), letter(i));
      display.endUpdate();
    }
  });
  DisplaySnapshot snapshot;
  Cell cell;
  int whole = 0;
  for (int frame = 0; frame < 50; ++frame) {
    if (display.snapshotWhole(snapshot)) {
      display.cancelHandover();
    } else {
      display.requestHandover();
      while (!display.takeHandover(snapshot)) std::this_thread::yield();
    }
    ASSERT_TRUE(uniform(snapshot, cell)) << "frame " << frame;
    ++whole;
  }
  done.store(true);
  writer.join();
  EXPECT_EQ(whole, 50);
}

// Inside an update, nothing is published and no whole snapshot is taken; nested updates end with
// the outermost; endUpdates closes them all, as the program's end does in the middle of a panel.
TEST(DisplayMemoryTest, UpdatesNestAndPublishAtTheirEnd) {
  DisplayMemory display;
  DisplaySnapshot snapshot;
  const std::uint32_t start = display.generation();
  display.beginUpdate();
  display.beginUpdate();
  display.put(0, 0, letter(1));
  display.publish();
  display.endUpdate();
  EXPECT_EQ(display.generation(), start) << "published inside an update";
  EXPECT_FALSE(display.snapshotWhole(snapshot));
  display.endUpdate();
  EXPECT_NE(display.generation(), start);
  ASSERT_TRUE(display.snapshotWhole(snapshot));
  EXPECT_EQ(snapshot.get(0, 0), letter(1));

  display.beginUpdate();
  display.beginUpdate();
  EXPECT_FALSE(display.snapshotWhole(snapshot));
  display.endUpdates();
  EXPECT_TRUE(display.snapshotWhole(snapshot));
  display.endUpdate();  // one too many does nothing
  EXPECT_TRUE(display.snapshotWhole(snapshot));
}

}  // namespace
}  // namespace terminal
