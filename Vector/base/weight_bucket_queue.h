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
// its bucket costs nothing, and each vertex is ordered among its bucket's alone. A bucket whose
// vertices all weigh the same (a smooth line's are mostly a few small integers) is ordered by
// index in a pass or two over its digits, and one that comes in order is not sorted at all.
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
#include <span>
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
    const size_t bucket = BucketOf(weight);
    // Mostly a bucket heavier than the ordered one, which a push leaves unordered.
    if ((current_ == kNone || bucket > current_) && !buckets_.empty()) [[likely]] {
      PushUnordered(index, bucket);
    } else {
      PushOrdering(index, weight, bucket);
    }
  }

  // Every waiting vertex of `vertices` (see Top) pushed at once, into a queue that holds none:
  // each bucket is made at its size, in one pass to count and one to fill.
  template <typename Vertices>
  void PushAll(const Vertices& vertices) {
    if (buckets_.empty()) Allocate();
    std::vector<uint32_t> sizes(kBuckets, 0);
    for (size_t i = 0; i < count_; ++i) {
      const auto index = static_cast<int32_t>(i);
      if (!vertices.Waiting(index)) continue;
      const size_t bucket = BucketOf(vertices.Weight(index));
      bucket_of_[i] = static_cast<uint16_t>(bucket);
      ++sizes[bucket];
      lowest_ = std::min(lowest_, bucket);
    }
    for (size_t bucket = 0; bucket < kBuckets; ++bucket) buckets_[bucket].reserve(sizes[bucket]);
    for (size_t i = 0; i < count_; ++i) {
      if (bucket_of_[i] != kNoBucket) buckets_[bucket_of_[i]].push_back(static_cast<int32_t>(i));
    }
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

  // The ordered entries from the one Top gives next (until it is popped, the one it gave last),
  // in order, or none: for a caller to fetch ahead of need (they may no longer wait by then).
  std::span<const Entry> Ahead() const {
    if (current_ == kNone) return {};
    return std::span<const Entry>(sorted_).subspan(next_);
  }

 private:
  static constexpr int kStepsPerOctave = 64;
  // From 1/2 to 2^66, past any weight of 32-bit coordinates, and the first for below 1/2.
  static constexpr size_t kBuckets = 67 * kStepsPerOctave + 1;
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr uint16_t kNoBucket = UINT16_MAX;
  static_assert(kBuckets < kNoBucket);
  // A step of the pass that reads the weights is a few instructions: only vertices this far
  // ahead arrive in time.
  static constexpr size_t kFetchAhead = 64;
  // Below this many, a comparison sort costs less than clearing a pass's counts.
  static constexpr size_t kFewestSortedByDigits = 1024;

  static size_t BucketOf(double weight) {
    if (!(weight >= 0.5)) return 0;
    // A non-negative double's bits grow with it: exponent, then the leading fraction bits.
    constexpr int kShift = 52 - std::countr_zero(static_cast<unsigned>(kStepsPerOctave));
    constexpr uint64_t kHalf = uint64_t{1022} << (52 - kShift);
    const uint64_t bucket = (std::bit_cast<uint64_t>(weight) >> kShift) - kHalf + 1;
    return bucket < kBuckets ? static_cast<size_t>(bucket) : kBuckets - 1;
  }
  static bool After(const Entry& a, const Entry& b) { return Before(b, a); }

  void Allocate() {
    buckets_.resize(kBuckets);
    bucket_of_.assign(count_, kNoBucket);
  }

  [[gnu::always_inline]] void PushUnordered(int32_t index, size_t bucket) {
    uint16_t& of = bucket_of_[static_cast<size_t>(index)];
    // Already there: the bucket reads the newest weight when it is ordered.
    if (of == bucket) return;
    of = static_cast<uint16_t>(bucket);
    buckets_[bucket].push_back(index);
    lowest_ = std::min(lowest_, bucket);
  }
  // A push into the ordered bucket or a lighter one, or the first push of all.
  void PushOrdering(int32_t index, double weight, size_t bucket);

  void PopJoined() {
    std::pop_heap(joined_.begin(), joined_.end(), After);
    joined_.pop_back();
  }

  // Makes `bucket`, the lightest holding vertices, the ordered one: those that still wait in it,
  // each once, sorted by their weights now.
  // Out of line: once a bucket, while Top and Push run once a vertex.
  template <typename Vertices>
  [[gnu::noinline]] void Order(size_t bucket, const Vertices& vertices) {
    current_ = bucket;
    lowest_ = bucket + 1;
    sorted_.clear();
    joined_.clear();
    next_ = 0;
    std::vector<int32_t>& indices = buckets_[bucket];
    // First the vertices still in this bucket, each once, then their weights: the vertices
    // fetched ahead are only those that are read. The first pass takes no branch: most of a
    // bucket's indices moved on or repeat, in no pattern a branch could learn.
    size_t in_bucket = 0;
    for (const int32_t index : indices) {
      uint16_t& of = bucket_of_[static_cast<size_t>(index)];
      const bool here = of == bucket;  // else moved on, or met already
      of = here ? kNoBucket : of;
      indices[in_bucket] = index;
      in_bucket += here;
    }
    indices.resize(in_bucket);
    // Made at its size, not grown by copies into fresh memory: a smooth line's first buckets
    // hold a quarter of its vertices.
    sorted_.reserve(in_bucket);
    bool in_order = true;
    bool one_weight = true;
    for (size_t i = 0; i < indices.size(); ++i) {
      // The weights are the vertices' to tell: those far ahead are fetched meanwhile.
      if (i + kFetchAhead < indices.size()) vertices.Fetch(indices[i + kFetchAhead]);
      const int32_t index = indices[i];
      if (!vertices.Waiting(index)) continue;
      const Entry entry{vertices.Weight(index), index};
      if (!sorted_.empty()) {
        in_order = in_order && Before(sorted_.back(), entry);
        one_weight = one_weight && entry.weight == sorted_.front().weight;
      }
      sorted_.push_back(entry);
    }
    std::vector<int32_t>().swap(indices);
    if (in_order) return;
    if (one_weight && sorted_.size() >= kFewestSortedByDigits) {
      SortByIndex();
    } else {
      std::sort(sorted_.begin(), sorted_.end(), WeightOrder());
    }
  }

  // Sorts `sorted_`, of one weight, by index: a counting pass for each 11 bits of the highest
  // index.
  void SortByIndex();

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
  // SortByIndex's other half.
  std::vector<Entry> scratch_;
};

}  // namespace kvtcore::vector
