#include "support/divtest/fake_console.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace divtest::testing {

void refuse(const char* what) {
  std::fprintf(stderr, "unexpected %s in a run without requests\n", what);
  std::abort();
}

namespace {

int memoryFile() {
  const int fd = memfd_create("keys", MFD_CLOEXEC);
  if (fd < 0) refuse("failure to make the input file");
  return fd;
}

}  // namespace

platform::LocalTime testDay() { return {1994, 12, 7, 9, 5, 8, 0}; }

InputBytes::InputBytes(std::string_view bytes) : fd_(memoryFile()) {
  // write() may take fewer bytes than asked, so each pass goes on after those already written.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) refuse("failure to write the input file");
    done += static_cast<std::size_t>(n);
  }
  // Writing left the descriptor's offset at the end, where a read would find nothing.
  lseek(fd_, 0, SEEK_SET);
}

InputBytes InputBytes::zeros(off_t count) {
  InputBytes input;
  input.fd_ = memoryFile();
  if (ftruncate(input.fd_, count) != 0) refuse("failure to size the input file");
  return input;
}

InputBytes::~InputBytes() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace divtest::testing
