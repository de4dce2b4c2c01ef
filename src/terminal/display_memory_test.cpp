#include "terminal/display_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// A writer fills the whole screen with one letter per update, row by row; a reader that takes
// whole snapshots meanwhile never sees two letters at once. The writer paces itself by the
// reader, whatever the speed of either: after one update it waits until a whole round of the
// reader has run in the gap (a whole snapshot to be had), after the next it begins again as soon
// as the reader begins a round, so that the update runs while the reader copies. The reader's
// unchecked snapshots show that it did: the test goes on until they have caught the writer
// mid-update 100 times, for up to ten seconds.
TEST(DisplayMemoryTest, AWholeSnapshotNeverHoldsHalfAnUpdate) {
  DisplayMemory display;
  std::atomic<bool> done{false};
  std::atomic<int> roundsBegun{0};
  std::atomic<int> roundsEnded{0};
  std::thread writer([&] {
    for (int i = 0; !done.load(); ++i) {
      display.beginUpdate();
      // From the bottom row up, against the reader's order, so that an update that begins
      // while a copy runs shows in it.
      for (int row = display.height() - 1; row >= 0; --row)
        display.fill(row, row + 1, 0, display.width(), letter(i));
      display.endUpdate();
      const int begun = roundsBegun.load();
      if (i % 2 == 0) {
        while (roundsEnded.load() <= begun && !done.load()) std::this_thread::yield();
      } else {
        while (roundsBegun.load() == begun && !done.load()) std::this_thread::yield();
      }
    }
  });
  DisplaySnapshot snapshot;
  Cell cell;
  int whole = 0;
  int torn = 0;
  int tornWhole = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int round = 1;
       (whole < 500 || torn < 100) && tornWhole == 0 && std::chrono::steady_clock::now() < until;
       ++round) {
    roundsBegun.store(round);
    if (display.snapshotWhole(snapshot)) {
      ++whole;
      if (!uniform(snapshot, cell)) ++tornWhole;
    }
    display.snapshot(snapshot);
    if (!uniform(snapshot, cell)) ++torn;
    roundsEnded.store(round);
  }
  done.store(true);
  writer.join();
  ASSERT_EQ(tornWhole, 0) << "a whole snapshot with two updates in it";
  EXPECT_GE(whole, 500) << "too few whole snapshots";
  EXPECT_GE(torn, 100) << "the writer and the reader overlapped too seldom to show anything";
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
