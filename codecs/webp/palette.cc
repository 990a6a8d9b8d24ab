/*
 * Gathers the distinct colours of a picture with a small hash table and arranges them in one of
 * three orders. The ascending list from WebPGetColorPalette is the input PaletteSort expects, and
 * PaletteSort hands it to the chosen ordering. The neighbour-based ordering also rereads the
 * picture, turning each pixel into a palette index through PrepareMapToPalette and
 * SearchColorNoIdx. Colours are compared as unsigned 32-bit words throughout, and the search
 * relies on the list being ascending and free of duplicates. No state is kept between calls.
 */
#include "codecs/webp/palette.h"

#include "codecs/webp/memory.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace kvt_webp {
namespace {

// Must stay a power of two, since probing wraps with a mask. With at most 256 colours stored, a
// free slot always remains and the probe loop ends.
constexpr int kHashSize = 1024;
constexpr int kHashShift = 22;  // 32 − log2(kHashSize)

// Distance around a circle of 256 values: a difference of 250 counts as 6, and the maximum is 128.
int ChannelDistance(uint32_t v) {
  return v <= 128 ? static_cast<int>(v) : 256 - static_cast<int>(v);
}

// Green, red and blue steps weigh 9 times an alpha step.
int ColorDistance(uint32_t a, uint32_t b) {
  int score = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // Masking after the subtraction keeps the difference modulo 256, so borrows from higher
    // channels drop out: 0x01 − 0xFF gives 2.
    const uint32_t diff = ((a >> shift) - (b >> shift)) & 0xFF;
    score += (shift == 24 ? 1 : 9) * ChannelDistance(diff);
  }
  return score;
}

// In an ascending list 0 can only come first, so one look is enough. With 18 colours, the 17
// others move down one place and 0 lands at index 17.
void SortedDefault(const uint32_t* sorted, int count, uint32_t* palette) {
  if (count > 17 && sorted[0] == 0) {
    std::memcpy(palette, sorted + 1, (count - 1) * sizeof(uint32_t));
    palette[count - 1] = 0;
  } else {
    std::memcpy(palette, sorted, count * sizeof(uint32_t));
  }
}

void MinimizeDelta(const uint32_t* sorted, int count, uint32_t* palette) {
  std::memcpy(palette, sorted, count * sizeof(uint32_t));
  // Already monotonic in each of red, green and blue: keep the sorted order.
  bool rising[3] = {}, falling[3] = {};
  uint32_t predict = 0;
  for (int i = 0; i < count; ++i) {
    const uint32_t diff = palette[i] - predict;
    for (int c = 0; c < 3; ++c) {
      const uint32_t d = (diff >> (8 * c)) & 0xFF;
      // A step below 0x80 modulo 256 counts as rising, a larger one as falling, and an unchanged
      // channel as neither. The first step is taken from 0.
      if (d != 0) (d < 0x80 ? rising[c] : falling[c]) = true;
    }
    predict = palette[i];
  }
  if (!(rising[0] && falling[0]) && !(rising[1] && falling[1]) && !(rising[2] && falling[2])) {
    return;
  }
  int n = count;
  if (count > 17 && palette[0] == 0) {
    // Transparent black is parked in the last place and left out of n, so the greedy pass below
    // never moves it.
    std::swap(palette[0], palette[count - 1]);
    --n;
  }
  predict = 0;
  for (int i = 0; i < n; ++i) {
    // Each round moves the colour nearest to the one just placed into position i. The strict
    // comparison keeps the earlier entry on a tie.
    int best = i;
    int best_score = ColorDistance(palette[i], predict);
    for (int k = i + 1; k < n; ++k) {
      const int score = ColorDistance(palette[k], predict);
      if (score < best_score) {
        best_score = score;
        best = k;
      }
    }
    std::swap(palette[best], palette[i]);
    predict = palette[i];
  }
}

// m[a][b] and m[b][a] count the 4-connected neighbours of indices a ≠ b in the picture.
bool CoOccurrence(const ArgbPicture* picture, const uint32_t* sorted, int count, uint32_t* m) {
  auto* lines = static_cast<uint32_t*>(
      WebPSafeMalloc(2 * static_cast<uint64_t>(picture->width), sizeof(uint32_t)));
  if (lines == nullptr) return false;
  uint32_t sorted_copy[kMaxPaletteSize];
  uint32_t index_map[kMaxPaletteSize];
  PrepareMapToPalette(sorted, count, sorted_copy, index_map);
  uint32_t* top = lines;
  uint32_t* current = lines + picture->width;
  // The complement differs from the first pixel, so the first lookup always happens and index is
  // never used before it is set.
  uint32_t previous = ~picture->argb[0];
  uint32_t index = 0;
  auto count_pair = [&](uint32_t a, uint32_t b) {
    ++m[a * count + b];
    ++m[b * count + a];
  };
  for (int y = 0; y < picture->height; ++y) {
    const uint32_t* row = picture->argb + static_cast<int64_t>(y) * picture->argb_stride;
    for (int x = 0; x < picture->width; ++x) {
      if (row[x] != previous) {
        previous = row[x];
        index = index_map[SearchColorNoIdx(sorted_copy, previous, count)];
      }
      current[x] = index;
      // Looking only left and up meets each adjacent pair once; count_pair then writes both halves
      // of the symmetric table.
      if (x > 0 && index != current[x - 1]) count_pair(index, current[x - 1]);
      if (y > 0 && index != top[x]) count_pair(index, top[x]);
    }
    std::swap(top, current);
  }
  WebPSafeFree(lines);
  return true;
}

int ModifiedZeng(const ArgbPicture* picture, const uint32_t* sorted, int count, uint32_t* palette) {
  if (count <= 1) return 1;
  if (count > kMaxPaletteSize) return 0;
  auto* m = static_cast<uint32_t*>(
      WebPSafeCalloc(static_cast<uint64_t>(count) * count, sizeof(uint32_t)));
  if (m == nullptr) return 0;
  if (!CoOccurrence(picture, sorted, count, m)) {
    WebPSafeFree(m);
    return 0;
  }
  auto row = [&](int i) { return m + i * count; };
  int c1 = 0;
  uint64_t best_sum = 0;
  for (int i = 0; i < count; ++i) {
    uint64_t sum = 0;
    for (int j = 0; j < count; ++j) sum += row(i)[j];
    if (i == 0 || sum > best_sum) {
      best_sum = sum;
      c1 = i;
    }
  }
  // c1 is the colour with the most differing neighbours and c2 its most frequent partner. The two
  // can coincide only when the whole table is zero, and then both are 0.
  int c2 = 0;
  for (int j = 1; j < count; ++j) {
    if (row(c1)[j] > row(c1)[c2]) c2 = j;
  }
  if (c1 == c2) {
    // No two neighbouring pixels differ: nothing to order by.
    WebPSafeFree(m);
    return 1;
  }
  int list[kMaxPaletteSize];
  // The list is a ring of count slots: the front grows down from 0 to count − 1 and the back grows
  // up from 1. The ends can't collide, since at most count colours are placed.
  int first = 0, last = 1;
  list[0] = c1;
  list[1] = c2;
  int remaining[kMaxPaletteSize];
  uint64_t sums[kMaxPaletteSize];
  int left = 0;
  for (int i = 0; i < count; ++i) {
    if (i == c1 || i == c2) continue;
    remaining[left] = i;
    sums[left] = uint64_t{row(i)[c1]} + row(i)[c2];
    ++left;
  }
  auto pick_best = [&] {
    int best = 0;
    for (int k = 1; k < left; ++k) {
      if (sums[k] > sums[best]) best = k;
    }
    return best;
  };
  int placed = 2;
  while (left > 0) {
    const int position = pick_best();
    const int best = remaining[position];
    int64_t delta = 0;
    for (int j = 0; j < placed; ++j) {
      // Weights fall from front to back, +1, −1 for two placed colours and +2, 0, −2 for three. A
      // positive total means the candidate's neighbours sit mostly towards the front.
      delta += static_cast<int64_t>(placed - 1 - 2 * j) * row(best)[list[(first + j) % count]];
    }
    if (delta > 0) {
      first = first == 0 ? count - 1 : first - 1;
      list[first] = best;
    } else {
      list[++last] = best;
    }
    ++placed;
    // The last entry fills the hole, and its sum must move with it. Adding the new colour's row
    // then keeps each sum equal to the contacts with all colours placed so far.
    remaining[position] = remaining[left - 1];
    sums[position] = sums[left - 1];
    --left;
    for (int k = 0; k < left; ++k) sums[k] += row(best)[remaining[k]];
  }
  for (int i = 0; i < count; ++i) palette[i] = sorted[list[(first + i) % count]];
  WebPSafeFree(m);
  return 1;
}

}  // namespace

int WebPGetColorPalette(const ArgbPicture* picture, uint32_t* palette) {
  bool in_use[kHashSize] = {};
  uint32_t colors[kHashSize];
  int count = 0;
  uint32_t previous = ~picture->argb[0];
  for (int y = 0; y < picture->height; ++y) {
    const uint32_t* row = picture->argb + static_cast<int64_t>(y) * picture->argb_stride;
    for (int x = 0; x < picture->width; ++x) {
      if (row[x] == previous) continue;
      previous = row[x];
      uint32_t key = (previous * 0x1E35A7BDu) >> kHashShift;
      while (true) {
        if (!in_use[key]) {
          in_use[key] = true;
          colors[key] = previous;
          // Leaves before the palette is written, so with too many colours the caller's array is
          // unchanged.
          if (++count > kMaxPaletteSize) return kMaxPaletteSize + 1;
          break;
        }
        if (colors[key] == previous) break;
        key = (key + 1) & (kHashSize - 1);
      }
    }
  }
  if (palette != nullptr) {
    count = 0;
    for (int i = 0; i < kHashSize; ++i) {
      if (in_use[i]) palette[count++] = colors[i];
    }
    std::qsort(palette, count, sizeof(uint32_t), PaletteCompareColorsForQsort);
  }
  return count;
}

int PaletteSort(int method, const ArgbPicture* picture, const uint32_t* sorted, int count,
                uint32_t* palette) {
  switch (method) {
  case kSortedDefault:
    SortedDefault(sorted, count, palette);
    return 1;
  case kMinimizeDelta:
    MinimizeDelta(sorted, count, palette);
    return 1;
  case kModifiedZeng:
    return ModifiedZeng(picture, sorted, count, palette);
  default:
    return 0;
  }
}

void PrepareMapToPalette(const uint32_t* palette, int count, uint32_t* sorted,
                         uint32_t* index_map) {
  std::memcpy(sorted, palette, count * sizeof(uint32_t));
  std::qsort(sorted, count, sizeof(uint32_t), PaletteCompareColorsForQsort);
  for (int i = 0; i < count; ++i) {
    index_map[SearchColorNoIdx(sorted, palette[i], count)] = static_cast<uint32_t>(i);
  }
}

// Index 0 is tested first because the loop never probes it. After that the colour stays strictly
// between positions low and high until it is found.
int SearchColorNoIdx(const uint32_t* sorted, uint32_t color, int count) {
  if (sorted[0] == color) return 0;
  int low = 0, high = count;
  while (high - low > 1) {
    const int mid = (low + high) >> 1;
    if (sorted[mid] == color) return mid;
    if (sorted[mid] < color) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;  // only reached for a colour that is missing, which callers rule out
}

// Never reports equality, so the sorted colours have to be distinct.
int PaletteCompareColorsForQsort(const void* a, const void* b) {
  return *static_cast<const uint32_t*>(a) < *static_cast<const uint32_t*>(b) ? -1 : 1;
}

}  // namespace kvt_webp
