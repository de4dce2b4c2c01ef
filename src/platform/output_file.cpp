#include "platform/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/signals.h"

namespace platform {
namespace {

constexpr long long kNsPerMs = 1000000;

// Nanoseconds on the monotonic clock (clock_gettime is async-signal-safe). Whole milliseconds
// would make a bound up to one millisecond short.
long long nowNs() noexcept {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// How a write waits for room.
struct WriteWait {
  int timeoutMs = -1;  // the bound, none when negative
  bool idle = false;   // the bound counts from the last byte that went, not from the start
  // Follows every byte that goes; then the asynchronous fatal signals are held around each
  // write, so that to their handler a write and its count are one step.
  std::atomic<std::size_t>* sent = nullptr;
  const Hurry* hurry = nullptr;  // ends the wait within its grace once begun: ECANCELED
};

// The write loop under writeAll and OutputFile. Async-signal-safe.
int writeLoop(int fd, std::string_view bytes, const WriteWait& how) noexcept {
  long long deadline = how.timeoutMs < 0 ? 0 : nowNs() + how.timeoutMs * kNsPerMs;
  while (!bytes.empty()) {
    ssize_t n = 0;
    if (how.sent != nullptr) {
      const AsynchronousFatalSignalsHeld held;
      n = ::write(fd, bytes.data(), bytes.size());
      if (n > 0) how.sent->fetch_add(static_cast<std::size_t>(n), std::memory_order_release);
    } else {
      n = ::write(fd, bytes.data(), bytes.size());
    }
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      if (how.idle && how.timeoutMs >= 0) deadline = nowNs() + how.timeoutMs * kNsPerMs;
      continue;
    }
    if (n == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    const long long hurried = how.hurry != nullptr ? how.hurry->deadlineNs() : 0;
    int wait = -1;
    if (how.timeoutMs >= 0 || hurried != 0) {
      const long long now = nowNs();
      const long long end = how.timeoutMs < 0 ? hurried
                            : hurried == 0    ? deadline
                                              : std::min(deadline, hurried);
      if (end - now <= 0) return end == hurried ? ECANCELED : ETIMEDOUT;
      wait = static_cast<int>((end - now + kNsPerMs - 1) / kNsPerMs);  // never short of the end
    }
    // Until the hurry begins, its wake-up ends the wait too; after that only its grace does.
    pollfd fds[2] = {{fd, POLLOUT, 0}, {how.hurry != nullptr ? how.hurry->fd() : -1, POLLIN, 0}};
    const nfds_t count = how.hurry != nullptr && hurried == 0 ? 2 : 1;
    if (::poll(fds, count, wait) == 0 && hurried == 0) return ETIMEDOUT;
  }
  return 0;
}

}  // namespace

int writeAll(int fd, std::string_view bytes, int timeoutMs) noexcept {
  return writeLoop(fd, bytes, WriteWait{.timeoutMs = timeoutMs});
}

DeviceFault deviceFaultFor(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DeviceFault::OutOfPaper;
    case EIO: return DeviceFault::Fault;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ETIMEDOUT:
    case EBUSY: return DeviceFault::Timeout;
    case ENOENT:
    case ENODEV:
    case ENXIO: return DeviceFault::Unavailable;
    case EACCES:
    case EPERM:
    case EROFS: return DeviceFault::PermissionDenied;
    default: return DeviceFault::IoError;
  }
}

namespace {

// The file whose held lines a fatal signal writes out.
std::atomic<OutputFile*> keptFile{nullptr};

// How long a fatal signal's handler waits for room for the held lines.
constexpr int kLinesBoundMs = 50;

// A description of `fd`'s pipe or device of the file's own, which does not block, or `fd` itself
// where there is none (a regular file, which never waits, a socket, no /proc) or where `fd` is
// not open for writing (its writes must fail as they would on `fd`).
int descriptorThatDoesNotBlock(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return fd;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) != 0 || (flags & O_ACCMODE) == O_RDONLY) return fd;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  return own >= 0 ? own : fd;
}

}  // namespace

void Hurry::begin() noexcept {
  long long none = 0;
  if (deadline_.compare_exchange_strong(none, nowNs() + kGraceMs * kNsPerMs,
                                        std::memory_order_acq_rel))
    wakeup_.wake();
}

OutputFile::OutputFile(int fd, Faults faults, Buffering buffering, bool owned, int idleTimeoutMs,
                       const Hurry* hurry)
    : fd_(fd),
      writeFd_(descriptorThatDoesNotBlock(fd)),
      faults_(faults),
      buffering_(buffering),
      owned_(owned),
      idleTimeoutMs_(idleTimeoutMs),
      hurry_(hurry) {}

OutputFile::~OutputFile() {
  OutputFile* self = this;
  keptFile.compare_exchange_strong(self, nullptr);
  if (writeFd_ != fd_) ::close(writeFd_);
  if (owned_) ::close(fd_);
}

std::unique_ptr<OutputFile> OutputFile::openForAppend(const std::string& path, bool create,
                                                      int idleTimeoutMs, const Hurry* hurry,
                                                      DeviceFault& fault) {
  const int flags =
      O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    fault = deviceFaultFor(errno);
    return nullptr;
  }
  fault = DeviceFault::None;
  return std::make_unique<OutputFile>(fd, Faults::All, Buffering::None, true, idleTimeoutMs, hurry);
}

DeviceFault OutputFile::write(std::string_view bytes) {
  if (buffering_ == Buffering::None) return report(transfer(bytes.data(), bytes.size(), false));
  bool lineEnded = false;
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kCapacity - filled_);
    std::memcpy(buffer_.data() + filled_, bytes.data(), n);
    if (const std::size_t end = bytes.substr(0, n).rfind('\n'); end != std::string_view::npos) {
      committed_.store(filled_ + end + 1, std::memory_order_release);
      lineEnded = true;
    }
    filled_ += n;
    bytes.remove_prefix(n);
    if (filled_ == kCapacity) {
      const DeviceFault fault = writeOut(committed_.load(std::memory_order_relaxed));
      if (fault != DeviceFault::None) return fault;
    }
  }
  return buffering_ == Buffering::Line && lineEnded ? flush() : DeviceFault::None;
}

DeviceFault OutputFile::flush() { return writeOut(filled_); }

DeviceFault OutputFile::writeOut(std::size_t end) {
  if (end == 0) end = filled_;  // no line end at all: the whole buffer
  if (end == 0) return DeviceFault::None;
  const int err = transfer(buffer_.data(), end, true);
  // Gone, or lost to a fault: the handler's view of the buffer starts again first, then the
  // part of a line after `end` moves to its start.
  committed_.store(0, std::memory_order_release);
  sent_.store(0, std::memory_order_release);
  std::memmove(buffer_.data(), buffer_.data() + end, filled_ - end);
  filled_ -= end;
  return report(err);
}

int OutputFile::transfer(const char* data, std::size_t size, bool held) {
  return writeLoop(writeFd_, std::string_view(data, size),
                   WriteWait{.timeoutMs = idleTimeoutMs_,
                             .idle = true,
                             .sent = held ? &sent_ : nullptr,
                             .hurry = hurry_});
}

DeviceFault OutputFile::report(int err) const {
  if (err == 0 || err == ECANCELED) return DeviceFault::None;  // gone, or dropped in a hurry
  if (err == EPIPE && faults_ == Faults::Device) return DeviceFault::ReaderGone;
  return deviceFaultFor(err);
}

void OutputFile::keepLinesOnFatalSignal() { keptFile.store(this, std::memory_order_release); }

void OutputFile::writeLinesFromSignal() noexcept {
  const OutputFile* file = keptFile.exchange(nullptr, std::memory_order_acq_rel);
  if (file == nullptr) return;
  const std::size_t sent = file->sent_.load(std::memory_order_acquire);
  const std::size_t committed = file->committed_.load(std::memory_order_acquire);
  if (committed <= sent) return;
  const int fd = file->writeFd_;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  writeAll(fd, std::string_view(file->buffer_.data() + sent, committed - sent), kLinesBoundMs);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags);
}

}  // namespace platform
