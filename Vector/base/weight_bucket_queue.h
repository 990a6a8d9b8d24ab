#pragma once

// kvtcore::vector::WeightBucketQueue: vertices waiting by weight, lightest first and of equal
// weights the lowest index first, for a process that mostly takes the lightest and then queues
// weights no lighter than it (a simplification, where a removed vertex's neighbours never come
// to weigh less than it).
//
// Weights fall into buckets of 1/64 of an octave. A bucket holds only the indices of its
// vertices, unordered; only the lightest bucket holding any is ever ordered, sorted by the
// weights its vertices have when it is reached, with a small heap for those that come to it
// while it is the ordered one. A push is a few instructions, a vertex whose weight moves within
// its bucket costs nothing, and each vertex is ordered among its bucket's alone.
//
// The caller keeps each vertex's weight and whether it waits, and pushes every vertex that comes
// to wait, or whose weight changes while it waits; a vertex leaves by no longer waiting. What
// the queue holds of vertices that left or moved is dropped where it is met. A weight lighter
// than the ordered bucket puts that bucket's vertices back unordered, and the lighter bucket is
// ordered next. Weights are non-negative and not NaN; those below 1/2 share the first bucket.
//
// Thread safety: a value type, used by one thread at a time.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvtcore::vector {

class WeightBucketQueue {
 public:
  struct Entry {
    double weight;
    int32_t index;
  };
  // The order vertices are taken in: a before b when a is lighter; of equal weights, when a's
  // index is lower.
  struct WeightOrder {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.weight < b.weight || (a.weight == b.weight && a.index < b.index);
    }
  };
  static bool Before(const Entry& a, const Entry& b) { return WeightOrder()(a, b); }

  // For vertices 0 to `count` - 1; nothing is allocated before the first push.
  explicit WeightBucketQueue(size_t count) : count_(count) {}

  // Vertex `index` waits, now under `weight`.
  void Push(int32_t index, double weight) {
    if (buckets_.empty()) {
      buckets_.resize(kBuckets);
      bucket_of_.assign(count_, kNoBucket);
    }
    const size_t bucket = BucketOf(weight);
    uint16_t& of = bucket_of_[static_cast<size_t>(index)];
    if (bucket == current_) {
      of = kNoBucket;
      joined_.push_back({weight, index});
      std::push_heap(joined_.begin(), joined_.end(), After);
      return;
    }
    if (current_ != kNone && bucket < current_) PutBackCurrent();
    // Already there: the bucket reads the newest weight when it is ordered.
    if (of == bucket) return;
    of = static_cast<uint16_t>(bucket);
    buckets_[bucket].push_back(index);
    lowest_ = std::min(lowest_, bucket);
  }

  // The lightest waiting vertex; false when none waits. `vertices` answers Waiting(index) and
  // Weight(index), and may Fetch(index) ahead of asking.
  template <typename Vertices>
  bool Top(const Vertices& vertices, Entry* top) {
    const auto live = [&](const Entry& entry) {
      return vertices.Waiting(entry.index) && vertices.Weight(entry.index) == entry.weight;
    };
    while (true) {
      if (current_ != kNone) {
        while (next_ < sorted_.size() && !live(sorted_[next_])) ++next_;
        while (!joined_.empty() && !live(joined_.front())) PopJoined();
        const bool in_sorted = next_ < sorted_.size();
        if (in_sorted || !joined_.empty()) {
          top_joined_ = !in_sorted || (!joined_.empty() && Before(joined_.front(), sorted_[next_]));
          *top = top_joined_ ? joined_.front() : sorted_[next_];
          return true;
        }
      }
      size_t bucket = lowest_;
      while (bucket < buckets_.size() && buckets_[bucket].empty()) ++bucket;
      if (bucket >= buckets_.size()) return false;
      Order(bucket, vertices);
    }
  }

  // Drops the entry Top gave last; call it before the next Push.
  void PopTop() {
    if (top_joined_) {
      PopJoined();
    } else {
      ++next_;
    }
  }

  // The entry `k` places after the one Top gave last among those ordered, if any: for a caller
  // to fetch ahead of need (it may no longer wait by then).
  const Entry* Ahead(size_t k) const {
    return current_ != kNone && next_ + k < sorted_.size() ? &sorted_[next_ + k] : nullptr;
  }

 private:
  static constexpr int kStepsPerOctave = 64;
  // From 1/2 to 2^66, past any weight of 32-bit coordinates, and the first for below 1/2.
  static constexpr size_t kBuckets = 67 * kStepsPerOctave + 1;
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr uint16_t kNoBucket = UINT16_MAX;
  static_assert(kBuckets < kNoBucket);
  static constexpr size_t kFetchAhead = 16;

  static size_t BucketOf(double weight) {
    if (!(weight >= 0.5)) return 0;
    // A non-negative double's bits grow with it: exponent, then the leading fraction bits.
    constexpr int kShift = 52 - std::countr_zero(static_cast<unsigned>(kStepsPerOctave));
    constexpr uint64_t kHalf = uint64_t{1022} << (52 - kShift);
    const uint64_t bucket = (std::bit_cast<uint64_t>(weight) >> kShift) - kHalf + 1;
    return bucket < kBuckets ? static_cast<size_t>(bucket) : kBuckets - 1;
  }
  static bool After(const Entry& a, const Entry& b) { return Before(b, a); }

  void PopJoined() {
    std::pop_heap(joined_.begin(), joined_.end(), After);
    joined_.pop_back();
  }

  // Makes `bucket`, the lightest holding vertices, the ordered one: those that still wait in it,
  // each once, sorted by their weights now.
  template <typename Vertices>
  void Order(size_t bucket, const Vertices& vertices) {
    current_ = bucket;
    lowest_ = bucket + 1;
    sorted_.clear();
    joined_.clear();
    next_ = 0;
    std::vector<int32_t>& indices = buckets_[bucket];
    for (size_t i = 0; i < indices.size(); ++i) {
      // The weights are the vertices' to tell: those far ahead are fetched meanwhile.
      if (i + kFetchAhead < indices.size()) vertices.Fetch(indices[i + kFetchAhead]);
      const int32_t index = indices[i];
      uint16_t& of = bucket_of_[static_cast<size_t>(index)];
      if (of != bucket) continue;  // moved on, or met already
      of = kNoBucket;
      if (vertices.Waiting(index)) sorted_.push_back({vertices.Weight(index), index});
    }
    indices.clear();
    std::sort(sorted_.begin(), sorted_.end(), WeightOrder());
  }

  // A lighter bucket is coming: the ordered one's vertices wait unordered again.
  void PutBackCurrent();

  size_t count_;
  // By bucket, the indices of vertices pushed there; `bucket_of_` names each vertex's bucket,
  // kNoBucket when it is in none unordered (the ordered one's, or none). Buckets below `lowest_`
  // are empty, and so is the ordered one's own.
  std::vector<std::vector<int32_t>> buckets_;
  std::vector<uint16_t> bucket_of_;
  size_t lowest_ = 0;
  // The ordered bucket: its entries from `next_` of `sorted_`, and those that came to it since,
  // in a heap. kNone before the first is ordered and after one is put back.
  size_t current_ = kNone;
  std::vector<Entry> sorted_;
  size_t next_ = 0;
  std::vector<Entry> joined_;
  bool top_joined_ = false;
};

}  // namespace kvtcore::vector
