/*
 * Handles the pushes that touch the ordered bucket or come before it, and the index sort for a
 * large bucket of equal weights. A push below the ordered bucket first returns its remaining
 * entries to unordered storage, where Top finds them again.
 */
#include "Vector/base/weight_bucket_queue.h"

#include <utility>

namespace kvtcore::vector {

void WeightBucketQueue::PushOrdering(int32_t index, double weight, size_t bucket) {
  if (buckets_.empty()) Allocate();
  if (bucket == current_) {
    // Disowns any copy still listed in another bucket, which Order then drops.
    bucket_of_[static_cast<size_t>(index)] = kNoBucket;
    joined_.push_back({weight, index});
    std::push_heap(joined_.begin(), joined_.end(), After);
    return;
  }
  if (current_ != kNone && bucket < current_) PutBackCurrent();
  PushUnordered(index, bucket);
}

void WeightBucketQueue::PutBackCurrent() {
  std::vector<int32_t>& indices = buckets_[current_];
  const auto put_back = [&](const Entry& entry) {
    // Moved to another bucket since, or put back already.
    uint16_t& of = bucket_of_[static_cast<size_t>(entry.index)];
    if (of != kNoBucket) return;
    of = static_cast<uint16_t>(current_);
    indices.push_back(entry.index);
  };
  for (size_t i = next_; i < sorted_.size(); ++i) put_back(sorted_[i]);
  for (const Entry& entry : joined_) put_back(entry);
  sorted_.clear();
  joined_.clear();
  next_ = 0;
  // Order had moved `lowest_` past this bucket; without lowering it, Top's scan would miss the
  // returned vertices.
  lowest_ = std::min(lowest_, current_);
  current_ = kNone;
}

void WeightBucketQueue::SortByIndex() {
  constexpr int kDigitBits = 11;
  constexpr uint32_t kDigits = 1u << kDigitBits;
  scratch_.resize(sorted_.size());
  std::vector<uint32_t> starts(kDigits);
  const auto highest = static_cast<uint32_t>(count_ - 1);
  // With 5000 vertices the highest index is 4999: 4999 >> 11 is 2, so a second pass runs, and >>
  // 22 is 0, which ends it.
  for (int shift = 0; shift < 32 && (highest >> shift) != 0; shift += kDigitBits) {
    const auto digit = [shift](const Entry& entry) {
      return (static_cast<uint32_t>(entry.index) >> shift) & (kDigits - 1);
    };
    std::fill(starts.begin(), starts.end(), 0);
    for (const Entry& entry : sorted_) ++starts[digit(entry)];
    uint32_t start = 0;
    // Turns counts into first positions: 3, 0, 2 become 0, 3, 3.
    for (uint32_t& s : starts) start += std::exchange(s, start);
    for (const Entry& entry : sorted_) scratch_[starts[digit(entry)]++] = entry;
    sorted_.swap(scratch_);
  }
}

}  // namespace kvtcore::vector
