#pragma once

// Wire bytes written out in tests: Bytes({0x08, 0x96, 0x01}).

#include <initializer_list>
#include <string>

namespace zrc_test {

inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

}  // namespace zrc_test
