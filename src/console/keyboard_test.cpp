#include "console/keyboard.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "support/console/recording_control.h"

namespace console {
namespace {

using terminal::KeyWord;

TEST(KeyboardTest, BufferWordsBecomeTexts) {
  struct Case {
    KeyWord word;
    KeyText text;
  };
  // The scan code counts only after character 0, 224 or 240: {3, 46} stays character 3, while {0,
  // 3} is extended key 3. Scan codes 74 and 141 lie outside the reported ranges and give the empty
  // text.
  const Case cases[] = {
      {{27, 1}, KeyText::of(27)},
      {{13, 28}, KeyText::of(13)},
      {{3, 46}, KeyText::of(3)},
      {{'a', 30}, KeyText::of('a')},
      {{0, 59}, KeyText::extended(59)},
      {{224, 72}, KeyText::extended(72)},
      {{240, 134}, KeyText::extended(134)},
      {{0, 114}, KeyText::extended(114)},
      {{0, 3}, KeyText::extended(3)},
      {{0, 0}, KeyText{}},
      {{224, 0}, KeyText{}},
      {{240, 0}, KeyText{}},
      {{253, 0}, KeyText{}},
      {{0, 141}, KeyText{}},
      {{0, 74}, KeyText{}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Keyboard::textOf(c.word), c.text) << int(c.word.character) << "/" << int(c.word.scan);
}

TEST(KeyboardTest, ConsolePollReturnsKeysInOrderThenNothing) {
  terminal::KeyboardBuffer buffer;
  testing::RecordingControl control;
  Keyboard keyboard(control, buffer, true);
  EXPECT_TRUE(keyboard.poll().empty());
  EXPECT_FALSE(keyboard.poll() == KeyText::of(27));
  for (KeyWord w : {KeyWord{'x', 0}, KeyWord{0, 0}, KeyWord{0, 59}, KeyWord{27, 1}}) buffer.push(w);
  EXPECT_EQ(keyboard.poll(), KeyText::of('x'));
  EXPECT_EQ(keyboard.poll(), KeyText::extended(59)) << "the dropped break marker is skipped";
  EXPECT_EQ(keyboard.poll(), KeyText::of(27));
  EXPECT_TRUE(keyboard.poll().empty());
}

TEST(KeyboardTest, RedirectedPollReadsEveryByteAsOneCharacter) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const unsigned char bytes[] = {0, 254, 224, 253, 27, 'a'};
  ASSERT_EQ(write(fds[1], bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
  terminal::KeyboardBuffer buffer;
  testing::RecordingControl control;
  Keyboard keyboard(control, buffer, false, fds[0]);
  for (unsigned char b : bytes) EXPECT_EQ(keyboard.poll(), KeyText::of(b));
  close(fds[1]);
  EXPECT_THROW(keyboard.poll(), testing::Ended);
  EXPECT_EQ(control.log, "end 0 ") << "the end of the input ends the program normally";
  close(fds[0]);
}

// Input of several chunks, from a file and from a pipe whose writer hands it over in pieces that
// straddle the chunks' ends: every byte comes once, in order, then the end.
TEST(KeyboardTest, RedirectedPollReadsAcrossChunks) {
  constexpr std::size_t kChunk = Keyboard::kInputChunk;
  std::string bytes(2 * kChunk + 7, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  auto writeAll = [](int fd, std::string_view text, std::size_t piece) {
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = write(fd, text.data() + done, std::min(piece, text.size() - done));
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  };
  for (const bool fromPipe : {false, true}) {
    SCOPED_TRACE(fromPipe ? "from a pipe" : "from a file");
    int fds[2] = {-1, -1};
    std::thread writer;
    if (fromPipe) {
      ASSERT_EQ(pipe(fds), 0);
      writer = std::thread([&] {
        writeAll(fds[1], bytes, kChunk / 3 + 1);
        close(fds[1]);
      });
    } else {
      fds[0] = memfd_create("keyboard-test", 0);
      ASSERT_GE(fds[0], 0);
      writeAll(fds[0], bytes, bytes.size());
      ASSERT_EQ(lseek(fds[0], 0, SEEK_SET), 0);
    }
    terminal::KeyboardBuffer buffer;
    testing::RecordingControl control;
    Keyboard keyboard(control, buffer, false, fds[0]);
    std::size_t wrong = 0;
    for (const char b : bytes)
      wrong += keyboard.poll() != KeyText::of(static_cast<unsigned char>(b));
    EXPECT_EQ(wrong, 0u);
    EXPECT_THROW(keyboard.poll(), testing::Ended);
    EXPECT_EQ(control.log, "end 0 ");
    if (writer.joinable()) writer.join();
    close(fds[0]);
  }
}

}  // namespace
}  // namespace console
