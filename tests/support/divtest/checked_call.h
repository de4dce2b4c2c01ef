// The checked call of an x87 pass kernel, for the kernel's test: before the call the registers
// that the calling convention has a function keep are loaded with values chosen for the call,
// and after it they and the x87 environment are saved, so that a kernel that changes one of them
// or leaves a value on the x87 stack is caught at once. Shared by its assembly and its C++.
#ifndef QUOTRUN_SUPPORT_DIVTEST_CHECKED_CALL_H
#define QUOTRUN_SUPPORT_DIVTEST_CHECKED_CALL_H

#include "divtest/pass_kernel_frame.h"

// The record of one call: the kept registers' values before it, then after it, then the x87
// environment (fnstenv, 28 bytes) after it.
#if defined(__x86_64__)
#define CALL_KEPT_REGISTERS 6 /* rbx, rbp, r12 to r15 */
#else
#define CALL_KEPT_REGISTERS 4 /* ebx, esi, edi, ebp */
#endif
#define CALL_BEFORE 0
#define CALL_AFTER (CALL_KEPT_REGISTERS * KERNEL_POINTER)
#define CALL_X87_ENVIRONMENT (2 * CALL_KEPT_REGISTERS * KERNEL_POINTER)

#ifndef __ASSEMBLER__

#include <cstddef>
#include <cstdint>
#include <string>

#include "divtest/pass_kernel.h"

namespace divtest::testing {

struct KernelCallRecord {
  std::uintptr_t before[CALL_KEPT_REGISTERS];
  std::uintptr_t after[CALL_KEPT_REGISTERS];
  std::uint32_t x87Environment[7];

  // A record whose values before the call are drawn from `seed`, each register's different.
  static KernelCallRecord seeded(std::uint64_t seed);
  // What the call broke, as "rbx changed" or "2 values left on the x87 stack", joined by "; ";
  // empty when it kept the convention.
  std::string faults() const;
};

static_assert(offsetof(KernelCallRecord, before) == CALL_BEFORE);
static_assert(offsetof(KernelCallRecord, after) == CALL_AFTER);
static_assert(offsetof(KernelCallRecord, x87Environment) == CALL_X87_ENVIRONMENT);

extern "C" {
// Calls `kernel` on `frame` with the kept registers loaded from `record->before`, and fills in
// the rest of `record`; returns what the kernel returned.
int checkedKernelCall(PassKernel* kernel, const PassKernelFrame* frame, KernelCallRecord* record);
}

}  // namespace divtest::testing

#endif
#endif
