#pragma once

// Helpers for the atlas caches' tests: solid images to put in, atlas pixels to read back.

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics

namespace kvtcore::vector {
class MutableTextureAtlas;
}  // namespace kvtcore::vector

namespace kvt_atlas_test {

// An opaque premultiplied RGBA image of one colour.
std::shared_ptr<const platform::coregraphics::Image> SolidImage(int width, int height, uint8_t r,
                                                                uint8_t g, uint8_t b);
// The bytes of an atlas pixel (4 for RGBA atlases, 1 for alpha ones).
std::vector<uint8_t> Pixel(const kvtcore::vector::MutableTextureAtlas& atlas, int x, int y);

}  // namespace kvt_atlas_test
