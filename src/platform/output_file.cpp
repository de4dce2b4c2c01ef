#include "platform/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {
namespace {

constexpr int kDeviceIoError = 57;

constexpr long long kNsPerMs = 1000000;

// Nanoseconds on the monotonic clock (clock_gettime is async-signal-safe). Whole milliseconds
// would make a bound up to one millisecond short.
long long nowNs() noexcept {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

int writeAll(int fd, std::string_view bytes, int timeoutMs) noexcept {
  const long long deadline = timeoutMs < 0 ? 0 : nowNs() + timeoutMs * kNsPerMs;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    int wait = -1;
    if (timeoutMs >= 0) {
      const long long left = deadline - nowNs();
      if (left <= 0) return ETIMEDOUT;
      wait = static_cast<int>((left + kNsPerMs - 1) / kNsPerMs);  // never short of the deadline
    }
    pollfd room{fd, POLLOUT, 0};
    if (::poll(&room, 1, wait) == 0) return ETIMEDOUT;
  }
  return 0;
}

int deviceErrorFor(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 27;
    case EIO: return 25;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ETIMEDOUT:
    case EBUSY: return 24;
    case ENOENT:
    case ENODEV:
    case ENXIO: return 68;
    case EACCES:
    case EPERM:
    case EROFS: return 70;
    default: return kDeviceIoError;
  }
}

OutputFile::~OutputFile() {
  if (owned_) ::close(fd_);
}

std::unique_ptr<OutputFile> OutputFile::openForAppend(const std::string& path, bool create, int& error) {
  const int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    error = deviceErrorFor(errno);
    return nullptr;
  }
  // Opened; from now on a write waits for the device as any other.
  if (const int fl = fcntl(fd, F_GETFL); fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  error = 0;
  return std::make_unique<OutputFile>(fd, Faults::All, Buffering::None, true);
}

int OutputFile::write(std::string_view bytes) {
  if (buffering_ == Buffering::None) return writeOut(bytes);
  pending_.append(bytes);
  const bool lineEnded = buffering_ == Buffering::Line && bytes.find('\n') != std::string_view::npos;
  return lineEnded || pending_.size() >= 8192 ? flush() : 0;
}

int OutputFile::flush() {
  if (pending_.empty()) return 0;
  const std::string out = std::move(pending_);
  pending_.clear();
  return writeOut(out);
}

int OutputFile::writeOut(std::string_view bytes) {
  const int err = writeAll(fd_, bytes);
  if (err == 0) return 0;
  const int error = deviceErrorFor(err);
  return faults_ == Faults::Device && error == kDeviceIoError ? 0 : error;
}

}  // namespace platform
