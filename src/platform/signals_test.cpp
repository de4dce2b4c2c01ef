#include "platform/signals.h"
#include "support/case_names.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

using support::PrintTo;

// A run-time that takes signals in a handler of its own calls the program's handler later, from
// its own code, with every signal blocked, and may put back a mask that still blocks them all
// (the thread sanitizer's does when signals come close together). The fatal handler must end
// the process there and then, whatever mask its return would bring.
void callTheFatalHandlerWithEverythingBlocked(int signal) {
  holdSignals([] {});
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, nullptr);
  struct sigaction installed {};
  sigaction(signal, nullptr, &installed);
  installed.sa_handler(signal);
  _exit(0);  // the handler returned: the program would run on with its terminal given back
}

class FatalHandlerTest : public ::testing::TestWithParam<int> {};

TEST_P(FatalHandlerTest, DiesByTheSignalBeforeItReturns) {
  EXPECT_EXIT(callTheFatalHandlerWithEverythingBlocked(GetParam()),
              ::testing::KilledBySignal(GetParam()), "");
}

// An asynchronous signal, a fault and a real-time signal.
INSTANTIATE_TEST_SUITE_P(Signals, FatalHandlerTest,
                         ::testing::Values(SIGUSR1, SIGSEGV, SIGRTMIN + 2),
                         support::caseNamedBy([](int s) { return "Signal" + std::to_string(s); }));

}  // namespace
}  // namespace platform
