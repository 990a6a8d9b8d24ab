#include "Vector/lines/element_fill.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <vector>

namespace kvtcore::vector {
namespace element_fill_test {

// Copies of the element, one after another, and not a byte past them.
template <size_t kSize>
void CheckFill(uint64_t count) {
  CAPTURE(kSize);
  CAPTURE(count);
  // Distinct bytes, so that a word out of place shows; 16 readable bytes.
  uint8_t element[16];
  for (size_t i = 0; i < 16; ++i) element[i] = static_cast<uint8_t>(0x11 * (i + 1));
  constexpr uint8_t kUntouched = 0xEE;
  std::vector<uint8_t> out(count * kSize + 32, kUntouched);
  FillElements<kSize>(out.data(), element, count);
  std::vector<uint8_t> expected(out.size(), kUntouched);
  for (uint64_t e = 0; e < count; ++e) {
    for (size_t b = 0; b < kSize; ++b) expected[e * kSize + b] = element[b];
  }
  CHECK(out == expected);
}

TEST_CASE("an element repeated over a buffer lands whole in every slot and nowhere past them") {
  // Counts around the 48-byte rounds: none, a partial round, whole rounds, rounds and a tail.
  for (uint64_t count : {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 24, 25, 97}) {
    CheckFill<4>(count);
    CheckFill<8>(count);
    CheckFill<12>(count);
  }
}

}  // namespace element_fill_test
}  // namespace kvtcore::vector
