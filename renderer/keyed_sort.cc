#include "renderer/keyed_sort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

namespace kvtcore::renderer {
namespace {

// Stretches up to this long are sorted by insertion.
constexpr size_t kInsertionSortLength = 16;
// Fewer slots than this are sorted by comparison alone: ranking them costs more than it saves.
constexpr size_t kRankSortLength = 64;
// The largest rank, as a double: ranks fill 32 bits so that only second numbers closer than a
// four-billionth of their range share one.
constexpr double kTopRank = 4294967295.0;

template <typename T, typename Less>
void SortStretch(T* first, T* last, const Less& less) {
  if (static_cast<size_t>(last - first) > kInsertionSortLength) {
    std::sort(first, last, less);
    return;
  }
  for (T* i = first + 1; i < last; ++i) {
    const T entry = *i;
    T* j = i;
    for (; j > first && less(entry, j[-1]); --j) *j = j[-1];
    *j = entry;
  }
}

}  // namespace

bool KeyedBefore(const EntitySortKey& a, const BaseEntity* ea, const EntitySortKey& b,
                 const BaseEntity* eb) {
  if (a.first != b.first) return a.first < b.first;
  if (a.second != b.second) return a.second < b.second;
  if (a.third != b.third) return a.third < b.third;
  return std::less<const BaseEntity*>()(ea, eb);
}

void SortSlotsByComparison(const EntitySortKey* keys, BaseEntity* const* entities, uint32_t* slots,
                           size_t count) {
  std::sort(slots, slots + count, [&](uint32_t a, uint32_t b) {
    return KeyedBefore(keys[a], entities[a], keys[b], entities[b]);
  });
}

bool SortSlotsByKeys(const EntitySortKey* keys, BaseEntity* const* entities, uint32_t* slots,
                     size_t count, KeyedSortScratch* scratch) {
  const auto by_comparison = [&] {
    const auto before = [&](uint32_t a, uint32_t b) {
      return KeyedBefore(keys[a], entities[a], keys[b], entities[b]);
    };
    if (std::is_sorted(slots, slots + count, before)) return false;
    SortSlotsByComparison(keys, entities, slots, count);
    return true;
  };
  if (count < kRankSortLength) return by_comparison();
  const double first = keys[slots[0]].first;
  bool one_first = true;
  double lo = keys[slots[0]].second;
  double hi = lo;
  for (size_t i = 0; i < count; ++i) {
    const EntitySortKey& key = keys[slots[i]];
    one_first = one_first && key.first == first;
    lo = std::min(lo, key.second);
    hi = std::max(hi, key.second);
  }
  const double range = hi - lo;
  const double scale = kTopRank / range;
  if (!one_first || !(range > 0) || !std::isfinite(range) || !std::isfinite(scale)) {
    return by_comparison();
  }
  // A rank never decreases as the second number grows (a difference and a product by a
  // positive number round monotonically): a slot of a lower rank goes first, and only slots of
  // one rank need their keys compared.
  // About two slots a bucket, by the rank's top bits. Each slot is placed by value as its rank
  // above its slot number, which makes every entry distinct.
  const int bits = std::bit_width(count - 1) - 1;
  const int shift = 32 - bits;
  const size_t buckets = size_t{1} << bits;
  std::vector<uint32_t>& ends = scratch->bucket_ends;
  ends.assign(buckets + 1, 0);
  std::vector<uint64_t>& ranked = scratch->ranked;
  ranked.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t slot = slots[i];
    const double at = (keys[slot].second - lo) * scale;
    const uint32_t rank = at < kTopRank ? static_cast<uint32_t>(at) : UINT32_MAX;
    ranked[i] = (uint64_t{rank} << 32) | slot;
    ++ends[(rank >> shift) + 1];
  }
  uint32_t most = 0;
  for (size_t b = 1; b <= buckets; ++b) {
    most = std::max(most, ends[b]);
    ends[b] += ends[b - 1];
  }
  std::vector<uint64_t>& placed = scratch->placed;
  placed.resize(count);
  // Each bucket's start moves to its end as its entries are placed.
  for (const uint64_t entry : ranked) placed[ends[entry >> (32 + shift)]++] = entry;
  uint64_t* const data = placed.data();
  if (most > kInsertionSortLength) {
    uint32_t begin = 0;
    for (size_t b = 0; b < buckets; ++b) {
      if (ends[b] - begin > kInsertionSortLength) std::sort(data + begin, data + ends[b]);
      begin = ends[b];
    }
  }
  // One insertion pass over every bucket at once: no entry moves past an earlier bucket's,
  // which are all smaller.
  for (size_t i = 1; i < count; ++i) {
    const uint64_t entry = data[i];
    if (!(entry < data[i - 1])) continue;
    size_t j = i;
    do {
      data[j] = data[j - 1];
      --j;
    } while (j > 0 && entry < data[j - 1]);
    data[j] = entry;
  }
  // Slots of one rank, now in slot order, in the keyed order.
  const auto before = [&](uint64_t a, uint64_t b) {
    const auto sa = static_cast<uint32_t>(a);
    const auto sb = static_cast<uint32_t>(b);
    return KeyedBefore(keys[sa], entities[sa], keys[sb], entities[sb]);
  };
  for (size_t i = 1; i < count; ++i) {
    if ((data[i] >> 32) != (data[i - 1] >> 32)) continue;
    const size_t begin = i - 1;
    size_t end = i + 1;
    while (end < count && (data[end] >> 32) == (data[i] >> 32)) ++end;
    SortStretch(data + begin, data + end, before);
    i = end;
  }
  bool moved = false;
  for (size_t i = 0; i < count; ++i) {
    const auto slot = static_cast<uint32_t>(data[i]);
    moved = moved || slots[i] != slot;
    slots[i] = slot;
  }
  return moved;
}

}  // namespace kvtcore::renderer
