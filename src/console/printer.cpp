#include "console/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "console/program_stop.h"

namespace console {

Printer::~Printer() {
  if (fd_ >= 0) ::close(fd_);
}

void Printer::send(std::string_view bytes, const void* caller) {
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
      const int err = errno;
      echo_ = false;
      runTimeError(platform::deviceErrorFor(err), caller);
    }
    out_ = std::make_unique<platform::OutputFile>(fd_, true, platform::Buffering::None);
  }
  if (const int error = out_->write(bytes)) {
    echo_ = false;
    runTimeError(error, caller);
  }
}

}  // namespace console
