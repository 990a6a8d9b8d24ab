#pragma once

// A damaged keyed archive of `size` bytes for tests of what reading it costs: arrays nested as
// deep as a reader accepts, each claiming as many elements as bytes remain after its count, the
// rest filled with array tags. A reader that reserved room for the claimed elements at every
// level would need (nesting depth) x (size) nodes; the archive is refused as nested too deep.

#include "platform/foundation/keyed_archive.h"

#include <cstddef>
#include <string>

namespace kvt_foundation_test {

inline std::string NestedArraysClaimingEverything(size_t size) {
  constexpr char kArrayTag = 0x08;
  constexpr size_t kLevelBytes = 6;  // the tag and a five-byte count
  std::string bytes = "KVTA\x01";
  for (int level = 0;
       level < platform::foundation::kMaxKeyedArchiveDepth && bytes.size() + kLevelBytes <= size;
       ++level) {
    const size_t claimed = size - bytes.size() - kLevelBytes;
    bytes += kArrayTag;
    // Counts are varints; five bytes always, so that each level's length is known in advance.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(((claimed >> (7 * i)) & 0x7F) | 0x80);
    bytes += static_cast<char>((claimed >> 28) & 0x7F);
  }
  bytes.resize(size, kArrayTag);
  return bytes;
}

}  // namespace kvt_foundation_test
