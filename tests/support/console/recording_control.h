// A console stand-in for the tests of the services beneath it: records every request that a
// service makes in `log`, one word each and a blank ("echo ", "frozen ", "thawed ", "break ",
// "signal 15 ", "error 5 ", "end 0 "), and makes every end throw Ended with its word.
#pragma once

#include <string>

#include "console/console_control.h"

namespace console::testing {

// What an end threw: its word in the log, without the blank.
struct Ended {
  std::string request;
};

class RecordingControl final : public ConsoleControl {
 public:
  std::string log;

  void switchEcho() override { log += "echo "; }
  void pauseChanged(bool paused) override { log += paused ? "frozen " : "thawed "; }

 private:
  void onRunTimeError(int errorNumber, const void*) override {
    end("error " + std::to_string(errorNumber));
  }
  void onEndProgram(int exitStatus) override { end("end " + std::to_string(exitStatus)); }
  void onStopByBreak() override { end("break"); }
  void onStopBySignal(int signal) override { end("signal " + std::to_string(signal)); }
  [[noreturn]] void end(const std::string& request) {
    log += request + " ";
    throw Ended{request};
  }
};

}  // namespace console::testing
