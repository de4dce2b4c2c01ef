#include "platform/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int deviceErrorFor(int err) {
  switch (err) {
    case ENOSPC: return 27;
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
    default: return 57;
  }
}

bool OutputFile::faultsMatter(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && !isatty(fd);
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
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return reportFaults_ ? deviceErrorFor(n < 0 ? errno : EIO) : 0;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace platform
