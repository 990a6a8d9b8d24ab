/*
 * Checks bucket choice, counting and range sums on small histograms whose results can be worked
 * out by hand, along with shapes at the edges such as zero width or no buckets.
 */
#include "vizeduv/core/monitor/simple_histogram.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <limits>

namespace KVTx_imp {
namespace {

TEST_CASE("values land in their bucket, the last bucket takes values above the top") {
  SimpleHistogram h(0, 1, 200);  // the panorama frame histogram, in milliseconds
  const struct {
    int64_t value;
    int64_t index;
  } kCases[] = {{0, 0},     {5, 5},   {199, 199},
                {350, 199}, {-1, -1}, {std::numeric_limits<int64_t>::max(), 199}};
  for (const auto& c : kCases) {
    CAPTURE(c.value);
    CHECK(h.IndexForValue(c.value) == c.index);
    CHECK(h.Add(c.value) == c.index);
  }
  // 199, 350 and the int64 maximum all end up here.
  CHECK(h.buckets()[199].count == 3);
  CHECK(h.buckets()[5].lower_bound == 5);
  CHECK(h.buckets()[5].upper_bound == 6);
  CHECK(h.outside_count() == 1);
  h.Reset();
  CHECK(h.outside_count() == 0);
  CHECK(h.buckets()[199].count == 0);
}

TEST_CASE("offsets, widths and degenerate histograms") {
  SimpleHistogram shifted(-10, 5, 4);  // [-10,-5) [-5,0) [0,5) [5,10)
  CHECK(shifted.IndexForValue(-10) == 0);
  // The offset is -6 + 10 = 4, and 4 / 5 gives bucket 0.
  CHECK(shifted.IndexForValue(-6) == 0);
  CHECK(shifted.IndexForValue(-5) == 1);
  CHECK(shifted.IndexForValue(9) == 3);
  CHECK(shifted.IndexForValue(-11) == -1);

  // value - minimum would overflow: outside.
  SimpleHistogram low(std::numeric_limits<int64_t>::min(), 10, 3);
  CHECK(low.IndexForValue(std::numeric_limits<int64_t>::max()) == -1);
  // The offset from the minimum is 15, and 15 / 10 gives bucket 1.
  CHECK(low.IndexForValue(std::numeric_limits<int64_t>::min() + 15) == 1);

  SimpleHistogram zero_width(3, 0, 4);
  CHECK(zero_width.IndexForValue(100) == 0);
  SimpleHistogram empty(0, 1, 0);
  CHECK(empty.buckets().empty());
  // With no bucket to clamp to, even a value above the minimum counts as outside.
  CHECK(empty.Add(3) == -1);
  CHECK(empty.outside_count() == 1);
  SimpleHistogram negative(0, 1, -2);
  CHECK(negative.buckets().empty());
}

TEST_CASE("counting in a range uses bucket bounds") {
  SimpleHistogram h(0, 10, 5);  // [0,10) ... [40,50)
  for (int64_t v : {1, 12, 15, 25, 33, 48}) h.Add(v);
  CHECK(h.CountInRange(std::nullopt, std::nullopt) == 6);
  // [0,10) drops out because its upper bound equals 10, which loses the value 1.
  CHECK(h.CountInRange(10, std::nullopt) == 5);  // buckets with upper bound above 10
  CHECK(h.CountInRange(9, std::nullopt) == 6);
  // [20,30) starts exactly at 20 and is included, so 25 counts.
  CHECK(h.CountInRange(std::nullopt, 20) == 4);  // lower bound at most 20
  CHECK(h.CountInRange(std::nullopt, 19) == 3);
  // Takes [10,20), [20,30) and [30,40) whole, so 12 and 33 count although they lie outside 15 to
  // 30.
  CHECK(h.CountInRange(15, 30) == 4);
}

}  // namespace
}  // namespace KVTx_imp
