#pragma once

// kvtcore::renderer::RunRanges: the room of a run's merged stream, handed out first fit in
// units (vertices, words) below an end that grows as needed. A freed range joins its free
// neighbours, and room that reaches the end goes back to it, so members that leave and join
// a run in turn reuse their room instead of growing the stream.
//
// Thread safety: none; each run's streams own theirs.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

namespace kvtcore::renderer {

class RunRanges {
 public:
  static constexpr uint64_t kNone = UINT64_MAX;

  // The first of `count` units: in a free range, else at the end unless that would pass
  // `limit` (kNone then).
  uint64_t Allocate(uint64_t count, uint64_t limit) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->second < count) continue;
      const uint64_t first = it->first;
      if (it->second > count) free_.emplace(first + count, it->second - count);
      free_.erase(it);
      return first;
    }
    if (end_ > limit || limit - end_ < count) return kNone;
    end_ += count;
    return end_ - count;
  }

  // Gives back [first, first + count), which Allocate handed out.
  void Free(uint64_t first, uint64_t count) {
    if (count == 0) return;
    auto next = free_.lower_bound(first);
    if (next != free_.end() && next->first == first + count) {
      count += next->second;
      next = free_.erase(next);
    }
    if (next != free_.begin()) {
      const auto previous = std::prev(next);
      if (previous->first + previous->second == first) {
        first = previous->first;
        count += previous->second;
        free_.erase(previous);
      }
    }
    if (first + count == end_) {
      end_ = first;
    } else {
      free_.emplace(first, count);
    }
  }

  void Clear() {
    free_.clear();
    end_ = 0;
  }

  // Units in use or freed below it.
  uint64_t end() const { return end_; }

 private:
  std::map<uint64_t, uint64_t> free_;  // first -> count, below end_
  uint64_t end_ = 0;
};

// A serial no other run entity of the process has had: entities are named by it, not by their
// address, which a new entity may take over from a deleted one.
inline uint64_t NewRunSerial() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

// Whether `entities` are, in order, the members a run last laid out, named by their serials
// (each entity's run_serial()): the run then keeps its index streams.
template <typename Entity>
bool SameRunMembers(const std::vector<uint64_t>& serials, Entity* const* entities, size_t count) {
  if (count != serials.size()) return false;
  for (size_t i = 0; i < count; ++i) {
    if (entities[i]->run_serial() != serials[i]) return false;
  }
  return true;
}

}  // namespace kvtcore::renderer
