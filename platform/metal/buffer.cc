/*
 * Holds the CPU bytes of a buffer and a sorted list of the ranges marked as written. Marking
 * merges ranges as they arrive and keeps their number bounded; taking them empties the list for
 * the next round.
 */
#include "platform/metal/buffer.h"

#include "platform/metal/live_resources.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform::metal {

Buffer::Buffer(std::shared_ptr<Device> device, uint64_t length, const void* bytes)
    : device_(std::move(device)), length_(length), made_zero_(bytes == nullptr) {
  // Counted even when the allocation below fails, since the destructor always subtracts the same
  // length.
  internal::CountBuffer(1, static_cast<int64_t>(length));
  if (length == 0) return;
  bytes_.reset(static_cast<uint8_t*>(std::calloc(length, 1)));
  if (bytes_ != nullptr && bytes != nullptr) std::memcpy(bytes_.get(), bytes, length);
}

Buffer::~Buffer() {
  internal::CountBuffer(-1, -static_cast<int64_t>(length_));
}

void Buffer::didModifyRange(uint64_t offset, uint64_t length) {
  if (offset >= length_ || length == 0) return;
  // Clamped without an addition that could wrap: in 100 bytes, offset 90 and length 20 give [90,
  // 100).
  Range range{offset, length > length_ - offset ? length_ : offset + length};
  // The first range that ends at or after this one's start: the ones before it lie apart.
  auto it = std::lower_bound(modified_.begin(), modified_.end(), range.first,
                             [](const Range& r, uint64_t at) { return r.second < at; });
  // Joined with every range it touches or overlaps.
  auto last = it;
  // Touching counts as joining: with [0, 4) and [8, 12) kept, marking [4, 8) leaves the single
  // range [0, 12).
  while (last != modified_.end() && last->first <= range.second) {
    range = {std::min(range.first, last->first), std::max(range.second, last->second)};
    ++last;
  }
  it = modified_.erase(it, last);
  modified_.insert(it, range);
  if (modified_.size() <= kMaxModifiedRanges) return;
  // One too many: the two nearest join.
  size_t nearest = 0;
  // One call adds at most one range, so a single join restores the limit. On equal gaps the lowest
  // pair wins.
  for (size_t i = 1; i + 1 < modified_.size(); ++i) {
    if (modified_[i + 1].first - modified_[i].second <
        modified_[nearest + 1].first - modified_[nearest].second) {
      nearest = i;
    }
  }
  modified_[nearest].second = modified_[nearest + 1].second;
  modified_.erase(modified_.begin() + static_cast<std::ptrdiff_t>(nearest) + 1);
}

std::vector<Buffer::Range> Buffer::takeModifiedRanges() {
  std::vector<Range> taken;
  taken.swap(modified_);
  return taken;
}

}  // namespace platform::metal
