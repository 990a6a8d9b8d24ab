#pragma once

// Palette utilities of the image codecs: the distinct colours of a picture (up to 256), three
// ways of ordering a palette, and the mapping of colours to palette positions. Nothing in the
// decoder calls them; they are exported with its kernels.

#include "codecs/webp/alpha_processing.h"

#include <cstdint>

namespace kvt_webp {

enum PaletteSorting : int {
  kSortedDefault = 0,  // ascending, transparent black moved last in large palettes
  kMinimizeDelta = 1,  // greedy order of smallest colour steps
  kModifiedZeng = 2,   // neighbours in the picture become neighbours in the palette
};

inline constexpr int kMaxPaletteSize = 256;

// The number of distinct colours, or 257 once a 257th is found. With a palette (room for 256),
// the colours in ascending order.
int WebPGetColorPalette(const ArgbPicture* picture, uint32_t* palette);

// Orders the `count` colours of `sorted` (ascending, distinct) into `palette`. 1 on success, 0 on
// allocation failure or an unknown method. kModifiedZeng on a picture where no two neighbouring
// pixels differ leaves `palette` as it was: the ordering has nothing to go by.
int PaletteSort(int method, const ArgbPicture* picture, const uint32_t* sorted, int count,
                uint32_t* palette);

// sorted = the palette ascending; index_map[position of palette[i] in sorted] = i.
void PrepareMapToPalette(const uint32_t* palette, int count, uint32_t* sorted, uint32_t* index_map);
// The position of `color`, which must be present in `sorted`.
int SearchColorNoIdx(const uint32_t* sorted, uint32_t color, int count);
// −1 when a < b as unsigned values, else 1.
int PaletteCompareColorsForQsort(const void* a, const void* b);

}  // namespace kvt_webp
