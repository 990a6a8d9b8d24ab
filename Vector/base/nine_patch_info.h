#pragma once

// kvtcore::vector::NinePatchInfo: how a stretchable icon image (a nine-patch) stretches: its
// horizontal and vertical bands (fixed or stretchable), the rectangle that holds the content,
// and how the bands move when the image is stretched to fit a larger content.
//
// A nine-patch image carries a one-pixel marker border: opaque black pixels in the top row mark
// the horizontal stretchable bands, in the left column the vertical ones, in the bottom row and
// right column the content range. Sizes are in points: the pixel size without the border, times
// the scale. Bands run from the left and from the bottom; their fractions are their place in
// the unstretched image and never change.
//
// Images smaller than 3 x 3 pixels, or that cannot be read, have no border to read: they give
// a plain image of their drawable size (at least 0). Stretching an axis whose stretchable total
// is 0 leaves its bands in place and only moves the far edge.
//
// Thread safety: a value; once built it is only read.

#include "model/geometry/vector2f.h"
#include "renderer/math/vector3f.h"

#include <vector>

namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics

namespace vuvizar::labeler {
class NinePatchRegions;
}  // namespace vuvizar::labeler

namespace kvtcore::vector {

// Sizes and positions are (x, y); rectangles (x, y, width, height).
using Float2 = math::Vector2f;
using Float4 = math::Vector4f;

// The four marker lines of a nine-patch image.
enum class NinePatchRange { kTop = 0, kLeft = 1, kBottom = 2, kRight = 3 };

class NinePatchInfo {
 public:
  struct Region {
    int type = 0;  // 0 fixed, 1 stretchable
    float start = 0;
    float end = 0;
    float start_fraction = 0;
    float end_fraction = 0;
    friend bool operator==(const Region&, const Region&) = default;
  };

  // Reads the marker border of `image`.
  NinePatchInfo(const platform::coregraphics::Image& image, float scale);
  // `source` stretched so that its content is at least `target`.
  NinePatchInfo(const NinePatchInfo& source, Float2 target);
  // A plain image: one stretchable band per axis, content everywhere.
  NinePatchInfo(float width, float height);
  // Bands from explicit stretchable ranges (start, length) in points.
  NinePatchInfo(Float2 size, const std::vector<Float2>& x_ranges,
                const std::vector<Float2>& y_ranges, Float4 content_rect);
  NinePatchInfo(const NinePatchInfo&) = default;
  NinePatchInfo& operator=(const NinePatchInfo&) = default;

  // The size stretched to `target`; fills whichever outputs are given.
  Float2 CreateStretchedRegionsAndContentRect(Float2 target, std::vector<Region>* x_out,
                                              std::vector<Region>* y_out,
                                              Float4* content_out) const;
  void CalculateStretchablePixels();
  // The stretchable bands as the label engine describes an unstretched nine-patch: band ends as
  // they are stored, the content rectangle in pixels of an image drawn at `scale`.
  vuvizar::labeler::NinePatchRegions CalculateUnstretchedNinePatchRegions(float scale) const;

  Float2 size() const { return size_; }
  Float4 content_rect() const { return content_rect_; }
  const std::vector<Region>& x_regions() const { return x_regions_; }
  const std::vector<Region>& y_regions() const { return y_regions_; }
  float stretchable_x() const { return stretchable_x_; }
  float stretchable_y() const { return stretchable_y_; }

 private:
  Float2 size_;
  Float4 content_rect_;
  std::vector<Region> x_regions_;
  std::vector<Region> y_regions_;
  float stretchable_x_ = 0;
  float stretchable_y_ = 0;
};

}  // namespace kvtcore::vector
