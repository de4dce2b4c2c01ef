// Texts: byte strings held by value, equal when their lengths and bytes are.
#pragma once

#include <string>

namespace base {

using Text = std::string;

}  // namespace base
