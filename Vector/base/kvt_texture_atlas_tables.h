#pragma once

// The compiled-in tables of the kit's prebuilt sprite sheets: each gives a sheet's size and
// every sprite's name and rectangle (pixels, rows from the top). The tables and the sheets
// (PNG resources of the kit's bundle named "<Family>-0-<scale>x") are written together by
// tools/gen_kit_images.py at build time. Six families, each at 1x, 2x and 3x.

#include <cstdint>

namespace kvtcore::vector {

struct KVTTextureAtlasEntry {
  const char* name;        // family name followed by the sprite's name
  const char* image_name;  // the sheet's resource name, the same for every entry of a table
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

struct KVTTextureAtlas {
  int32_t width;
  int32_t height;
  int32_t count;
  const KVTTextureAtlasEntry* entries;
};

extern const KVTTextureAtlas KVTSprites1x, KVTSprites2x, KVTSprites3x;
extern const KVTTextureAtlas KVTNavSprites1x, KVTNavSprites2x, KVTNavSprites3x;
extern const KVTTextureAtlas KVTNavNightModeSprites1x, KVTNavNightModeSprites2x,
    KVTNavNightModeSprites3x;
extern const KVTTextureAtlas KVTMapColors2Sprites1x, KVTMapColors2Sprites2x,
    KVTMapColors2Sprites3x;
extern const KVTTextureAtlas KVTMapColors2NavSprites1x, KVTMapColors2NavSprites2x,
    KVTMapColors2NavSprites3x;
extern const KVTTextureAtlas KVTMapColors2NavNightModeSprites1x,
    KVTMapColors2NavNightModeSprites2x, KVTMapColors2NavNightModeSprites3x;

}  // namespace kvtcore::vector
