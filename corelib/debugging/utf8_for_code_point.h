#pragma once

#include <cstdint>

namespace KVTx_corex {
namespace debugging_internal {

// The UTF-8 encoding of one code point. Surrogates (U+D800 to U+DFFF) and values above
// U+10FFFF have no encoding: their length is 0.
struct Utf8ForCodePoint {
  explicit Utf8ForCodePoint(uint64_t code_point);

  bool ok() const { return length != 0; }

  char bytes[4] = {};
  uint32_t length = 0;
};

}  // namespace debugging_internal
}  // namespace KVTx_corex
