/*
 * Sorts int64 values into equal-width buckets and counts them. The constructor stores the shape
 * and lets Reset build the buckets, and Add relies on IndexForValue to choose one. Bucket bounds
 * saturate at the int64 limits, so extreme shapes do not wrap.
 */
#include "vizeduv/core/monitor/simple_histogram.h"

#include <limits>

namespace KVTx_imp {
namespace {

// a + b, held at the int64 limits instead of wrapping.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both operands have the same sign, so the sign of b gives the
  // direction.
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t SaturatingMul(int64_t a, int64_t b) {
  int64_t product;
  if (!__builtin_mul_overflow(a, b, &product)) return product;
  return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min()
                            : std::numeric_limits<int64_t>::max();
}

}  // namespace

SimpleHistogram::SimpleHistogram(int64_t minimum, int64_t bucket_width, int64_t bucket_count)
    : minimum_(minimum), bucket_width_(bucket_width), bucket_count_(bucket_count) {
  Reset();
}

void SimpleHistogram::Reset() {
  outside_count_ = 0;
  buckets_.clear();
  if (bucket_count_ <= 0) return;
  buckets_.reserve(static_cast<size_t>(bucket_count_));
  for (int64_t i = 0; i < bucket_count_; ++i) {
    // With minimum -10 and width 5, bucket 2 gets [0, 5).
    const int64_t lower = SaturatingAdd(minimum_, SaturatingMul(i, bucket_width_));
    buckets_.push_back({lower, SaturatingAdd(lower, bucket_width_), 0});
  }
}

int64_t SimpleHistogram::IndexForValue(int64_t value) const {
  if (value < minimum_) return -1;
  int64_t offset;
  if (__builtin_sub_overflow(value, minimum_, &offset)) return -1;
  // The zero check avoids a division by zero; with no width, values from the minimum up share
  // bucket 0.
  int64_t index = bucket_width_ == 0 ? 0 : offset / bucket_width_;
  // With no buckets this clamp makes the index negative, so Add counts the value as outside
  // instead of indexing an empty vector.
  if (index > bucket_count_ - 1) index = bucket_count_ - 1;
  return index < 0 ? -1 : index;
}

int64_t SimpleHistogram::Add(int64_t value) {
  const int64_t index = IndexForValue(value);
  if (index == -1) {
    ++outside_count_;
  } else {
    ++buckets_[static_cast<size_t>(index)].count;
  }
  return index;
}

int64_t SimpleHistogram::CountInRange(std::optional<int64_t> lower,
                                      std::optional<int64_t> upper) const {
  int64_t total = 0;
  for (const Bucket& bucket : buckets_) {
    // Buckets count whole or not at all, so the result can include values outside the range.
    if (lower.has_value() && bucket.upper_bound <= *lower) continue;
    if (upper.has_value() && bucket.lower_bound > *upper) continue;
    total += bucket.count;
  }
  return total;
}

}  // namespace KVTx_imp
