// What the tests' references give for one operation: its result and the exception flags raised.
#pragma once

#include <cstdint>

namespace arithmetic::testing {

template <typename T>
struct ReferenceResult {
  T value{};
  std::uint8_t flags = 0;  // status word bits 0-5
};

}  // namespace arithmetic::testing
