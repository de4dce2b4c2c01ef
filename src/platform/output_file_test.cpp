// Output files on real descriptors: which failed writes count, and the one write loop's wait for
// room on a descriptor that does not block.
#include "platform/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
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

// What an unbuffered output file reports for one write, by the kind of its faults.
TEST(OutputFileTest, ReportsDeviceFaultsAndOnTheDeviceItselfEveryFailure) {
  const auto previous = signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    Faults faults;
    int fd;  // -2: a pipe whose reader has gone
    int error;
  };
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const Case cases[] = {
      {"full device, standard output", Faults::Device, full, 27},
      {"full device, printer", Faults::All, full, 27},
      {"null device", Faults::Device, null, 0},
      {"closed pipe, standard output", Faults::Device, -2, 0},
      {"closed pipe, printer", Faults::All, -2, 57},
  };
  for (const Case& c : cases) {
    Pipe pipe;
    close(pipe.read);
    pipe.read = -1;
    OutputFile out(c.fd == -2 ? pipe.write : c.fd, c.faults, Buffering::None);
    EXPECT_EQ(out.write("abc"), c.error) << c.name;
  }
  close(full);
  close(null);
  signal(SIGPIPE, previous);
}

// Fully buffered: nothing reaches the device until flush(), whose fault counts as any write's.
TEST(OutputFileTest, HoldsBackUntilFlushWhichReportsTheFault) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  OutputFile out(full, Faults::Device, Buffering::Full);
  EXPECT_EQ(out.write("ab\r\n"), 0);
  EXPECT_EQ(out.flush(), 27);
  close(full);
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
