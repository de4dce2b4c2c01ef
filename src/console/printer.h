// The standard printer device and the printer echo: while the echo is on, every character that
// goes to the display also goes to the printer, each line end there as CR LF.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/console_control.h"
#include "platform/output_file.h"

namespace console {

class Printer {
 public:
  // `path` is the device, opened at the first character echoed; made there when missing and
  // `create` is set (a file, not a device). A device that takes no byte for `timeoutMs` is
  // "Device timeout". A write that waits gives up within the grace of `hurry` once it begins. A
  // fault of the device is a run-time error of `control`.
  Printer(ConsoleControl& control, std::string path, bool create = false, int timeoutMs = 30000,
          const platform::Hurry* hurry = nullptr)
      : control_(control),
        path_(std::move(path)),
        create_(create),
        timeoutMs_(timeoutMs),
        hurry_(hurry) {}

  void switchEcho() { echo_ = !echo_; }
  // Sends `bytes` to the printer when the echo is on; a fault of the device is a run-time error
  // naming `caller`.
  void put(std::string_view bytes, const void* caller) {
    if (echo_) send(bytes, caller);
  }

 private:
  void send(std::string_view bytes, const void* caller);

  ConsoleControl& control_;
  std::string path_;
  bool create_;
  int timeoutMs_;
  const platform::Hurry* hurry_;
  bool echo_ = false;
  std::unique_ptr<platform::OutputFile> out_;
};

}  // namespace console
