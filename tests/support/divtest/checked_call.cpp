/*
 * Prepares and judges the record of one kernel call: seeded() draws the values the kept registers
 * start with, and faults() afterwards compares them with the saved ones and counts what the x87
 * stack still holds.
 */
#include "support/divtest/checked_call.h"

namespace divtest::testing {
namespace {

#if defined(__x86_64__)
constexpr const char* kKeptNames[CALL_KEPT_REGISTERS] = {"rbx", "rbp", "r12", "r13", "r14", "r15"};
#else
constexpr const char* kKeptNames[CALL_KEPT_REGISTERS] = {"ebx", "esi", "edi", "ebp"};
#endif

// A well-mixed 64-bit value of `x` (splitmix64's finaliser).
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

}  // namespace

KernelCallRecord KernelCallRecord::seeded(std::uint64_t seed) {
  KernelCallRecord record{};
  // Each seed takes its own run of inputs: with 6 registers, seed 2 mixes 12 to 17 and seed 3
  // mixes 18 to 23.
  for (int i = 0; i < CALL_KEPT_REGISTERS; ++i)
    record.before[i] = static_cast<std::uintptr_t>(mix(seed * CALL_KEPT_REGISTERS + i));
  return record;
}

std::string KernelCallRecord::faults() const {
  std::string text;
  const auto add = [&text](const std::string& fault) {
    text += (text.empty() ? "" : "; ") + fault;
  };
  for (int i = 0; i < CALL_KEPT_REGISTERS; ++i)
    if (after[i] != before[i]) add(std::string(kKeptNames[i]) + " changed");
  // The tag word: two bits a register, 3 for an empty one.
  const std::uint32_t tags = x87Environment[2] & 0xFFFF;
  int held = 0;
  // An empty stack has tags 0xFFFF and counts 0; with 0x3FFF, register 7's tag is 0, so held
  // becomes 1.
  for (int r = 0; r < 8; ++r) held += ((tags >> (2 * r)) & 3) != 3;
  if (held != 0)
    add(std::to_string(held) + (held == 1 ? " value" : " values") + " left on the x87 stack");
  return text;
}

}  // namespace divtest::testing
