/*
 * Opens the printer at the first bytes sent and reports its faults as run-time errors.
 */
#include "console/printer.h"

#include "console/program_stop.h"

namespace console {

void Printer::send(std::string_view bytes, const void* caller) {
  if (!out_) {
    int error = 0;
    out_ = platform::OutputFile::openForAppend(path_, create_, timeoutMs_, hurry_, error);
    if (!out_) {
      // With the echo off, text put out while the program ends does not reach the failed device
      // again.
      echo_ = false;
      runTimeError(error, caller);
    }
  }
  if (const int error = out_->write(bytes)) {
    echo_ = false;
    runTimeError(error, caller);
  }
}

}  // namespace console
