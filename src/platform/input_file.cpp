#include "platform/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// 1 MiB, the most that a process may ask for without privileges (fs.pipe-max-size).
constexpr int kPipeBuffer = 1 << 20;

}  // namespace

InputFile::InputFile(int fd) : fd_(fd) {
  // Fails harmlessly where `fd` is no pipe, or the system allows less.
  [[maybe_unused]] const int size = ::fcntl(fd_, F_SETPIPE_SZ, kPipeBuffer);
}

InputFile::Got InputFile::read(std::span<std::uint8_t> into) {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeup_.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return {Got::Failed, 0, errno};
    }
    if (fds[1].revents & POLLIN) {
      wakeup_.take();
      return {Got::Woken};
    }
    const ssize_t n = ::read(fd_, into.data(), into.size());
    if (n > 0) return {Got::Bytes, static_cast<std::size_t>(n)};
    if (n == 0) return {Got::End};
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return {Got::Failed, 0, errno};
  }
}

}  // namespace platform
