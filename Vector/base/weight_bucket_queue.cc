#include "Vector/base/weight_bucket_queue.h"

namespace kvtcore::vector {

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
  lowest_ = std::min(lowest_, current_);
  current_ = kNone;
}

}  // namespace kvtcore::vector
