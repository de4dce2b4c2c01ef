// Output to a file descriptor with the device-fault rules of the console: buffered standard
// output, and the printer device. Every write of the program goes through writeAll or an
// OutputFile.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/device_fault.h"
#include "platform/wakeup.h"

namespace platform {

// The one write loop: writes all of `bytes` to `fd`, again after a signal. On a descriptor that
// does not block it waits for room: for ever when `timeoutMs` is negative, else up to that many
// milliseconds in all. Returns 0, or the errno of the failure (ETIMEDOUT when the time ran
// out, EIO for a write that took nothing). Async-signal-safe.
int writeAll(int fd, std::string_view bytes, int timeoutMs = -1) noexcept;

// The device fault of a failed write with `err` (an errno value); never None or ReaderGone.
DeviceFault deviceFaultFor(int err);

// The program is about to end (a key, a break, a termination signal). Every write that waits for
// room stops waiting kGraceMs after the first begin() at the latest. What has not gone by then is
// dropped, and so is everything written later that does not go at once.
class Hurry {
 public:
  static constexpr int kGraceMs = 20;
  // Any thread, and a signal handler.
  void begin() noexcept;
  // When waits end on the monotonic clock, in nanoseconds; 0 before begin().
  long long deadlineNs() const noexcept { return deadline_.load(std::memory_order_acquire); }
  // Readable from the first begin() on.
  int fd() const { return wakeup_.fd(); }

 private:
  std::atomic<long long> deadline_{0};
  Wakeup wakeup_;
};

// How an output file holds back what is written.
enum class Buffering : std::uint8_t {
  None,  // every write goes out at once (the printer)
  Line,  // held until a line end (a terminal that shows the text as lines)
  Full,  // held until 8 KiB gather or flush() (a redirected file or pipe)
};

// Which failed writes an output file reports. A failure that is no other device fault (a
// descriptor that cannot be written, EBADF, EINVAL) is DeviceFault::IoError.
enum class Faults : std::uint8_t {
  Device,  // every failure but a closed pipe, which is ReaderGone (redirected standard output)
  All,     // every failure, a closed pipe too (the printer)
};

class OutputFile {
 public:
  static constexpr std::size_t kCapacity = 8192;

  // Writes to `fd`, which the file closes at its end when `owned`. A pipe or a device is written
  // through a description of the file's own that does not block, so that a wait for room is a
  // poll. A write gives up with "Device timeout" once no byte has gone for `idleTimeoutMs`
  // (never when negative). Once `hurry` (if any) has begun, it gives up within the hurry's grace.
  OutputFile(int fd, Faults faults, Buffering buffering, bool owned = false, int idleTimeoutMs = -1,
             const Hurry* hurry = nullptr);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `path` for appending, as a printer is opened. The file is made (mode 0666 less the
  // umask) when it does not exist and `create` is set. The open never waits for a reader, so a
  // FIFO that nobody reads fails at once (ENXIO). Gives the file, unbuffered, with every failure
  // reported and the idle timeout given, or null and the fault of the failure in `fault`.
  static std::unique_ptr<OutputFile> openForAppend(const std::string& path, bool create,
                                                   int idleTimeoutMs, const Hurry* hurry,
                                                   DeviceFault& fault);

  // Appends `bytes`; returns None, ReaderGone, or the fault that must be reported.
  // A full buffer goes out up to its last line end, so that what has gone always ends a line.
  DeviceFault write(std::string_view bytes);
  // Writes out what is buffered; returns as write does.
  DeviceFault flush();
  int fd() const { return fd_; }

  // Makes this the file whose held lines a fatal signal writes out before the program dies
  // (one file at a time; the file lets go when it is destroyed). Call it on the thread that
  // writes the file, before the fatal signals can come.
  void keepLinesOnFatalSignal();
  // For a fatal signal's handler: writes what the kept file holds up to its last line end, with
  // a short bound for a reader that takes nothing. Async-signal-safe; does nothing a second time.
  static void writeLinesFromSignal() noexcept;

 private:
  // Writes `size` bytes from `data` to the device, waiting as the idle timeout allows. Returns 0
  // or the errno of the failure. With `held`, the bytes are the buffer's from sent_ on, and
  // sent_ follows every byte that goes. The asynchronous fatal signals are then held around each
  // write, so that the write and its count are one step to their handler.
  int transfer(const char* data, std::size_t size, bool held);
  // Writes out the buffer up to `end` (all of it when `end` is 0) and keeps the rest.
  DeviceFault writeOut(std::size_t end);
  DeviceFault report(int err) const;

  int fd_;
  int writeFd_;  // fd_, or the description of the file's own that does not block
  Faults faults_;
  Buffering buffering_;
  bool owned_;
  int idleTimeoutMs_;
  const Hurry* hurry_;
  // The buffer: filled_ bytes held, of which those before committed_ end a line; those before
  // sent_ have gone. The writer's thread alone changes them; a fatal signal's handler reads the
  // two atomics.
  std::array<char, kCapacity> buffer_{};
  std::size_t filled_ = 0;
  std::atomic<std::size_t> committed_{0};
  std::atomic<std::size_t> sent_{0};
};

}  // namespace platform
