#pragma once

// The list text of engine values: "[" + each value's StringValue() separated by ", " + "]".
// Works on containers of values and of pointers to values.

#include <string>
#include <type_traits>

namespace kvtcore::utils {

template <typename Container>
std::string CommaDelimitedStringValues(const Container& values) {
  std::string out = "[";
  bool first = true;
  for (const auto& value : values) {
    if (!first) out += ", ";
    first = false;
    if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(value)>>) {
      out += value->StringValue();
    } else {
      out += value.StringValue();
    }
  }
  out += "]";
  return out;
}

}  // namespace kvtcore::utils
