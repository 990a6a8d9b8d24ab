#include "messages/generated_enum_util.h"

#include <cstddef>

namespace KVTx_proto2 {
namespace internal {

bool ValidateEnum(int value, const uint32_t* data) {
  // The dense run: one subtraction and one comparison.
  const int64_t first = static_cast<int16_t>(data[0] & 0xFFFF);
  const uint64_t run = data[0] >> 16;
  uint64_t d = static_cast<uint64_t>(int64_t{value} - first);
  if (d < run) return true;
  d -= run;
  const uint64_t bitmap_bits = data[1] & 0xFFFF;
  if (d < bitmap_bits) return ((data[2 + d / 32] >> (d % 32)) & 1) != 0;
  // The rest: a search of the breadth-first tree, from its root, without recursion.
  const size_t sorted_count = data[1] >> 16;
  const uint32_t* const sorted = data + 2 + bitmap_bits / 32;
  size_t i = 0;
  while (i < sorted_count) {
    const auto x = static_cast<int32_t>(sorted[i]);
    if (x == value) return true;
    i = x < value ? 2 * i + 2 : 2 * i + 1;
  }
  return false;
}

}  // namespace internal
}  // namespace KVTx_proto2
