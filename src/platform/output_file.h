// Output to a file descriptor with the device-fault rules of the console: buffered standard
// output, and the printer device. Every write of the program goes through writeAll.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The one write loop: writes all of `bytes` to `fd`, again after a signal, and on a descriptor
// that does not block waits for room, for ever when `timeoutMs` is negative, else up to that
// many milliseconds in all. Returns 0, or the errno of the failure (ETIMEDOUT when the time ran
// out, EIO for a write that took nothing). Async-signal-safe.
int writeAll(int fd, std::string_view bytes, int timeoutMs = -1) noexcept;

// The run-time error number of a failed write with `err` (an errno value): 27 out of paper, 25
// device fault, 24 device timeout, 68 device unavailable, 70 permission denied, 57 otherwise.
int deviceErrorFor(int err);

// How an output file holds back what is written.
enum class Buffering : std::uint8_t {
  None,  // every write goes out at once (the printer)
  Line,  // held until a line end (a terminal that shows the text as lines)
  Full,  // held until 8 KiB gather or flush() (a redirected file or pipe)
};

// Which failed writes an output file reports.
enum class Faults : std::uint8_t {
  Device,  // the device faults of deviceErrorFor; any other failure (a closed pipe) unnoticed
  All,     // every failure, those that are no device fault as 57 (the printer)
};

class OutputFile {
 public:
  // Writes to `fd`, which the file closes at its end when `owned`.
  OutputFile(int fd, Faults faults, Buffering buffering, bool owned = false)
      : fd_(fd), faults_(faults), buffering_(buffering), owned_(owned) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `path` for appending, as a printer is opened: made (mode 0666 less the umask) when it
  // does not exist and `create` is set; never waiting for a reader, so that a FIFO nobody reads
  // fails at once (ENXIO); once open, writes block. Gives the file, or null and the run-time
  // error number of the failure in `error`.
  static std::unique_ptr<OutputFile> openForAppend(const std::string& path, bool create, int& error);

  // Appends `bytes`; returns 0, or the run-time error number of a fault that must be reported.
  int write(std::string_view bytes);
  // Writes out what is buffered; returns 0 or the error number as write does.
  int flush();
  int fd() const { return fd_; }

 private:
  int writeOut(std::string_view bytes);

  int fd_;
  Faults faults_;
  Buffering buffering_;
  bool owned_;
  std::string pending_;
};

}  // namespace platform
