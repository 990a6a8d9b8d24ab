#pragma once

// A histogram of fixed-width buckets: bucket i counts the values in
// [minimum + i * width, minimum + (i + 1) * width); values above the last bucket count in it,
// values below the minimum in a separate outside count. Durations use milliseconds.

#include <cstdint>
#include <optional>
#include <vector>

namespace KVTx_imp {

class SimpleHistogram {
 public:
  struct Bucket {
    int64_t lower_bound;
    int64_t upper_bound;
    int64_t count;
  };

  SimpleHistogram(int64_t minimum, int64_t bucket_width, int64_t bucket_count);

  // Zeroes the counts (rebuilding the buckets: none when the bucket count is 0 or less).
  void Reset();
  // Counts `value`; returns its bucket index, or -1 when it counted as outside.
  int64_t Add(int64_t value);
  // The bucket of `value`: -1 below the minimum (or when value - minimum overflows); values
  // above the top land in the last bucket.
  int64_t IndexForValue(int64_t value) const;
  // The sum of the counts of the buckets whose upper bound is above `lower` and whose lower
  // bound is at most `upper` (each bound only when given).
  int64_t CountInRange(std::optional<int64_t> lower, std::optional<int64_t> upper) const;

  int64_t minimum() const { return minimum_; }
  int64_t bucket_width() const { return bucket_width_; }
  int64_t bucket_count() const { return bucket_count_; }
  int64_t outside_count() const { return outside_count_; }
  const std::vector<Bucket>& buckets() const { return buckets_; }

 private:
  int64_t minimum_;
  int64_t bucket_width_;
  int64_t bucket_count_;
  int64_t outside_count_ = 0;
  std::vector<Bucket> buckets_;
};

}  // namespace KVTx_imp
