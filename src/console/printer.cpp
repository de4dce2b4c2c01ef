#include "console/printer.h"

namespace console {

void Printer::send(std::string_view bytes, const void* caller) {
  if (!out_) {
    platform::DeviceFault fault = platform::DeviceFault::None;
    out_ = platform::OutputFile::openForAppend(path_, create_, timeoutMs_, hurry_, fault);
    if (!out_) {
      echo_ = false;
      control_.runTimeError(platform::errorNumberOf(fault), caller);
    }
  }
  if (const platform::DeviceFault fault = out_->write(bytes);
      fault != platform::DeviceFault::None) {
    echo_ = false;
    control_.runTimeError(platform::errorNumberOf(fault), caller);
  }
}

}  // namespace console
