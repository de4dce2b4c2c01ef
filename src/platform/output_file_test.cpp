// Output files on real descriptors: which failed writes count, and the one write loop's wait for
// room on a descriptor that does not block.
#include "platform/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace platform {
namespace {

// A pipe whose ends close with it.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
};

// What an unbuffered output file reports for one write, by the kind of its faults: standard
// output whose reader has gone is no fault but the end of the run; every other failure is one.
TEST(OutputFileTest, ReportsEveryFailureButAReaderGoneFromStandardOutput) {
  const auto previous = signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    Faults faults;
    int fd;  // -2: a pipe whose reader has gone
    DeviceFault fault;
  };
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int counter = eventfd(0, EFD_CLOEXEC);  // takes writes of 8 bytes only
  const Case cases[] = {
      {"full device, standard output", Faults::Device, full, DeviceFault::OutOfPaper},
      {"full device, printer", Faults::All, full, DeviceFault::OutOfPaper},
      {"null device", Faults::Device, null, DeviceFault::None},
      {"closed pipe, standard output", Faults::Device, -2, DeviceFault::ReaderGone},
      {"closed pipe, printer", Faults::All, -2, DeviceFault::IoError},
      {"read-only descriptor, standard output", Faults::Device, readOnly, DeviceFault::IoError},
      {"eventfd, standard output", Faults::Device, counter, DeviceFault::IoError},
  };
  for (const Case& c : cases) {
    Pipe pipe;
    close(pipe.read);
    pipe.read = -1;
    OutputFile out(c.fd == -2 ? pipe.write : c.fd, c.faults, Buffering::None);
    EXPECT_EQ(out.write("abc"), c.fault) << c.name;
  }
  for (int fd : {full, null, readOnly, counter}) close(fd);
  signal(SIGPIPE, previous);
}

// Fully buffered: nothing reaches the device until flush(), whose fault counts as any write's.
TEST(OutputFileTest, HoldsBackUntilFlushWhichReportsTheFault) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  OutputFile out(full, Faults::Device, Buffering::Full);
  EXPECT_EQ(out.write("ab\r\n"), DeviceFault::None);
  EXPECT_EQ(out.flush(), DeviceFault::OutOfPaper);
  close(full);
}

// A full buffer goes out up to its last line end: what has reached the device ends a line, and the
// rest of the line follows it with the next.
TEST(OutputFileTest, SendsAFullBufferUpToItsLastLineEnd) {
  Pipe pipe;
  OutputFile out(pipe.write, Faults::Device, Buffering::Full);
  const std::string line(78, 'x');
  std::string written;
  while (written.size() < OutputFile::kCapacity - 40) {
    ASSERT_EQ(out.write(line + "\r\n"), DeviceFault::None);
    written += line + "\r\n";
  }
  ASSERT_EQ(out.write(line), DeviceFault::None);  // crosses the buffer's end
  const auto readAll = [&] {
    std::string got(2 * OutputFile::kCapacity, '\0');
    fcntl(pipe.read, F_SETFL, O_NONBLOCK);
    const ssize_t n = ::read(pipe.read, got.data(), got.size());
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return got;
  };
  EXPECT_EQ(readAll(), written);
  ASSERT_EQ(out.write("\r\n"), DeviceFault::None);
  ASSERT_EQ(out.flush(), DeviceFault::None);
  EXPECT_EQ(readAll(), line + "\r\n");
}

// A device that takes its bytes slowly is waited for as long as it goes on taking some; one that
// takes none for the idle timeout is "Device timeout" (24). The pipe here blocks: the file
// writes it through a description of its own that does not.
TEST(OutputFileTest, TimesOutOnlyWhenNoByteGoesForTheIdleTimeout) {
  const std::string block(1 << 20, 'x');  // many times what the pipe holds
  Pipe slow;
  OutputFile printer(slow.write, Faults::All, Buffering::None, false, 200);
  std::thread reader([&] {
    char buffer[16384];
    std::size_t got = 0;
    while (got < block.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const ssize_t n = ::read(slow.read, buffer, sizeof buffer);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  });
  EXPECT_EQ(printer.write(block), DeviceFault::None) << "a slow reader is no timeout";
  reader.join();

  Pipe stalled;
  OutputFile stuck(stalled.write, Faults::All, Buffering::None, false, 200);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stuck.write(block), DeviceFault::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

// A write that waits for room is not deaf to the program's end: once the hurry begins, it stops
// waiting within the grace and drops what has not gone, as every later write that cannot go at
// once does.
TEST(OutputFileTest, DropsWhatWaitsOnceTheHurryBegins) {
  using namespace std::chrono;
  const std::string block(1 << 20, 'x');
  Pipe stalled;
  Hurry hurry;
  OutputFile out(stalled.write, Faults::Device, Buffering::None, false, -1, &hurry);
  // The grace counts from begin(), which the ender's clock reads before it begins: a start read
  // here instead would follow the ender's sleep by however long this thread waited to run.
  steady_clock::time_point begun;
  std::thread ender([&] {
    std::this_thread::sleep_for(milliseconds(100));
    begun = steady_clock::now();
    hurry.begin();
  });
  EXPECT_EQ(out.write(block), DeviceFault::None) << "dropped, which is no fault";
  const auto ended = steady_clock::now();
  ender.join();
  EXPECT_GE(ended - begun, milliseconds(Hurry::kGraceMs)) << "the whole grace was waited";
  // What went is what the pipe holds, before the hurry and in a later write alike.
  const auto drained = [&] {
    fcntl(stalled.read, F_SETFL, O_NONBLOCK);
    std::string got(2 * block.size(), '\0');
    std::size_t size = 0;
    for (ssize_t n; (n = ::read(stalled.read, got.data() + size, got.size() - size)) > 0;)
      size += static_cast<std::size_t>(n);
    return size;
  };
  const auto holds = static_cast<std::size_t>(fcntl(stalled.write, F_GETPIPE_SZ));
  EXPECT_EQ(drained(), holds);
  EXPECT_EQ(out.write(block), DeviceFault::None);
  EXPECT_EQ(drained(), holds) << "a later write sends what goes at once and drops the rest";
}

// On a descriptor that does not block, writeAll waits for room: until the time given runs out,
// or until a reader makes room.
TEST(WriteAllTest, WaitsForRoomUpToItsBound) {
  Pipe pipe;
  fcntl(pipe.write, F_SETFL, O_NONBLOCK);
  const std::string block(1 << 20, 'x');  // more than the pipe holds
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(writeAll(pipe.write, block, 20), ETIMEDOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));

  Pipe drained;
  fcntl(drained.write, F_SETFL, O_NONBLOCK);
  std::thread reader([&] {
    char buffer[4096];
    std::size_t got = 0;
    while (got < block.size()) {
      const ssize_t n = ::read(drained.read, buffer, sizeof buffer);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  });
  EXPECT_EQ(writeAll(drained.write, block), 0) << "waits for ever without a bound";
  reader.join();
}

}  // namespace
}  // namespace platform
