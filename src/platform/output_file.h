// Output to a file descriptor with the device-fault rules of the console: buffered standard
// output, and the printer device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The run-time error number of a failed write with `err` (an errno value): 27 out of paper, 25
// device fault, 24 device timeout, 68 device unavailable, 70 permission denied, 57 otherwise.
int deviceErrorFor(int err);

// How an output file holds back what is written.
enum class Buffering : std::uint8_t {
  None,  // every write goes out at once (the printer)
  Line,  // held until a line end (a terminal that shows the text as lines)
  Full,  // held until 8 KiB gather or flush() (a redirected file or pipe)
};

class OutputFile {
 public:
  // When `reportFaults` is false, failed writes are not noticed (a redirected file or pipe).
  OutputFile(int fd, bool reportFaults, Buffering buffering)
      : fd_(fd), reportFaults_(reportFaults), buffering_(buffering) {}
  // Whether faults on `fd` are reported: it is a character device other than a terminal.
  static bool faultsMatter(int fd);

  // Appends `bytes`; returns 0, or the run-time error number of a fault that must be reported.
  int write(std::string_view bytes);
  // Writes out what is buffered; returns 0 or the error number as write does.
  int flush();
  int fd() const { return fd_; }

 private:
  int writeOut(std::string_view bytes);

  int fd_;
  bool reportFaults_;
  Buffering buffering_;
  std::string pending_;
};

}  // namespace platform
