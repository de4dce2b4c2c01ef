#include "platform/thread.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>

namespace platform {
namespace {

// The main thread of a run has traps enabled (the x87 control word of the run); a helper thread
// must not inherit them, nor the starting thread's rounding.
TEST(StartThreadTest, ANewThreadHasTheDefaultEnvironmentAndItsName) {
  std::fenv_t saved;
  std::fegetenv(&saved);
  std::fesetround(FE_UPWARD);
  const bool traps = feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != -1;

  int exceptions = -1;
  int rounding = -1;
  char name[16] = {};
  std::thread t = startThread("probe", [&] {
    exceptions = fegetexcept();
    rounding = std::fegetround();
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  t.join();
  std::fesetenv(&saved);

  if (traps) {
    EXPECT_EQ(exceptions, 0);
  }
  EXPECT_EQ(rounding, FE_TONEAREST);
  EXPECT_STREQ(name, "probe");
}

}  // namespace
}  // namespace platform
