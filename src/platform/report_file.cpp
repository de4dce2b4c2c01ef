#include "platform/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/output_file.h"

namespace platform {
namespace {

// The temporary name beside `path`: in the same folder, so that the rename stays on one file
// system, and named for the process, so that two runs do not share it.
std::string temporaryBeside(const std::string& path) {
  return path + ".tmp-" + std::to_string(::getpid());
}

std::string errorText(int error) { return std::strerror(error); }

}  // namespace

std::string checkReplaceable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return errorText(EISDIR);
  if (!path.empty() && path.back() == '/') return errorText(EISDIR);
  const std::string temporary = temporaryBeside(path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errorText(errno);
  ::close(fd);
  ::unlink(temporary.c_str());
  return {};
}

std::string replaceFile(const std::string& path, std::string_view text) {
  const std::string temporary = temporaryBeside(path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errorText(errno);
  int error = writeAll(fd, text);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return errorText(error);
  }
  return {};
}

}  // namespace platform
