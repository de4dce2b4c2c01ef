// The names of the cases of parameterised suites, made one way for every suite: kCaseName for a
// parameter that has a `name`, caseNamedBy(f) for one named by f(parameter). And a PrintTo for
// every parameter with a name (`using support::PrintTo;` beside the parameter's type), so that a
// failure shows the case by its name rather than by its bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace support {

// `text` as a case name: its letters and digits, each word begun with a capital ("full device,
// printer" is "FullDevicePrinter", "Bits53Down" stays).
inline std::string caseName(std::string_view text) {
  std::string name;
  bool wordStart = true;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u)) {
      wordStart = true;
      continue;
    }
    name += wordStart ? static_cast<char>(std::toupper(u)) : c;
    wordStart = false;
  }
  return name.empty() ? "Empty" : name;
}

template <class Param>
concept Named = requires(const Param& p) {
  std::string_view(p.name);
};

// The name of a case whose parameter has a `name`.
struct CaseName {
  template <Named Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return caseName(info.param.name);
  }
};
inline constexpr CaseName kCaseName;

// The name of a case as `nameOf(parameter)` gives it.
template <class NameOf>
auto caseNamedBy(NameOf nameOf) {
  return [nameOf](const auto& info) { return caseName(nameOf(info.param)); };
}

// A parameter with a name, printed as its name.
template <Named Param>
void PrintTo(const Param& param, std::ostream* os) {
  *os << param.name;
}

}  // namespace support
