// The program the end-to-end tests run: the one this build made.
#include "support/e2e/launch.h"

const char* e2e::programUnderTest() { return QUOTRUN_BINARY; }
