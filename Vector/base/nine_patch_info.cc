/*
 * Turns marker pixels or explicit ranges into bands along each axis, and stretches those bands to
 * fit larger content. For an image, the pixels are redrawn into one known format, each border line
 * is scanned into runs, and the runs become alternating fixed and stretchable bands plus a content
 * rectangle. Stretching reads the stretchable totals, so every constructor that builds bands ends
 * by recomputing them. An image that cannot be read falls back to the plain form, which is one
 * stretchable band per axis.
 */
#include "Vector/base/nine_patch_info.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "schemas/vuvizar/labeler/placed_icon.schema.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace kvtcore::vector {

namespace cg = platform::coregraphics;

namespace {

using Ranges = std::vector<Float2>;  // (start, length)

// Fills the gaps between stretchable ranges with fixed bands, so the ranges must come in ascending
// order. Range (10, 4) at scale 2 with total 64 gives fixed 0-20, stretchable 20-28 and fixed
// 28-64. The ranges are scaled here, while total is already in points. With no ranges the whole
// axis stretches.
std::vector<NinePatchInfo::Region> BandsFromRanges(const Ranges& ranges, float scale,
                                                   float total) {
  if (ranges.empty()) return {{1, 0, total, 0, 1}};
  std::vector<NinePatchInfo::Region> bands;
  float cursor = 0;
  for (const Float2& range : ranges) {
    const float from = scale * range.x;
    // A range that starts at the cursor adds no fixed band, which avoids bands of zero length; the
    // check after the loop does the same at the far edge.
    if (from > cursor) bands.push_back({0, cursor, from, cursor / total, from / total});
    cursor = (range.x + range.y) * scale;
    bands.push_back({1, from, cursor, from / total, cursor / total});
  }
  if (cursor < total) bands.push_back({0, cursor, total, cursor / total, 1});
  return bands;
}

// Spreads extra over the stretchable bands in proportion to their length. With a stretchable total
// of 2 and extra 6 the factor is 4: a band 4-6 becomes 4-12, and a fixed band 6-10 after it moves
// to 12-16. The fractions are copied, since they refer to the unstretched image.
std::vector<NinePatchInfo::Region> StretchBands(const std::vector<NinePatchInfo::Region>& bands,
                                                float stretchable, float extra) {
  // With nothing to stretch, the bands stay where they are.
  const float factor = stretchable > 0 ? (stretchable + extra) / stretchable : 1;
  std::vector<NinePatchInfo::Region> out;
  out.reserve(bands.size());
  float shift = 0;
  for (const NinePatchInfo::Region& band : bands) {
    const float length = band.end - band.start;
    const float growth = band.type == 1 ? length * factor - length : 0;
    out.push_back({band.type, shift + band.start, shift + band.end + growth, band.start_fraction,
                   band.end_fraction});
    // Added only after the band is stored, so a band's own growth moves its end but not its start.
    shift += growth;
  }
  return out;
}

// The marker runs of one border line of a W x H bitmap (0xAABBGGRR words).
Ranges ScanLine(const uint32_t* pixels, int width, int height, NinePatchRange line) {
  // Lines along a row are measured from the left, and lines along a column from the bottom.
  const bool row = line == NinePatchRange::kTop || line == NinePatchRange::kBottom;
  const int n = row ? width : height;
  Ranges ranges;
  if (n < 2) return ranges;
  int run = 0;
  bool previous_marker = false;
  // k counts pixels after the near corner, so k = 0 is the first content pixel and k = n - 2 is
  // the far corner. That last step never counts as a marker, so it closes a run that is still open
  // and no run is lost at the end of the line.
  for (int k = 0; k < n - 1; ++k) {
    int x, y;
    switch (line) {
      case NinePatchRange::kTop: x = 1 + k, y = 0; break;
      case NinePatchRange::kLeft: x = 0, y = 1 + k; break;
      case NinePatchRange::kBottom: x = 1 + k, y = height - 1; break;
      case NinePatchRange::kRight: x = width - 1, y = 1 + k; break;
    }
    // The far corner never counts.
    const bool marker = k < n - 2 && pixels[static_cast<size_t>(y) * width + x] == 0xFF000000u;
    if (marker) {
      ++run;
    } else if (previous_marker) {
      // k is one past the run here. In a column of height 18, a run over rows 5 to 14 closes at k
      // = 14, which gives a start of 18 - 2 - 14 = 2 rows above the bottom border.
      const float start = row ? static_cast<float>(k - run) : static_cast<float>(height - 2 - k);
      ranges.push_back({start, static_cast<float>(run)});
      run = 0;
    }
    previous_marker = marker;
  }
  // Columns are scanned from the top but measured from the bottom, so their runs come out in
  // descending order; BandsFromRanges needs them ascending.
  if (!row) std::reverse(ranges.begin(), ranges.end());
  return ranges;
}

}  // namespace

NinePatchInfo::NinePatchInfo(const cg::Image& image, float scale) {
  const int width = image.width(), height = image.height();
  // The border takes 2 pixels from each axis. The clamp keeps a 1-pixel image from getting a
  // negative size.
  size_ = {std::max(width - 2, 0) * scale, std::max(height - 2, 0) * scale};
  std::unique_ptr<cg::BitmapContext> context;
  if (width >= 3 && height >= 3) {
    // Drawing into an 8-bit RGBA context gives the scan one byte order and depth, whatever format
    // the image has.
    context = cg::BitmapContext::create(
        nullptr, width, height, 8, static_cast<size_t>(width) * 4, cg::ColorSpace::deviceRGB(),
        cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast));
  }
  if (context == nullptr || !context->drawImage(image)) {
    *this = NinePatchInfo(size_.x, size_.y);
    return;
  }
  // Repacks the rows without padding, since the context's stride may be longer than the width.
  // Building each word by shifts puts alpha in the top byte on any byte order, so opaque black is
  // 0xFF000000.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = context->data() + static_cast<size_t>(y) * context->bytesPerRow();
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * 4;
      pixels[static_cast<size_t>(y) * width + x] =
          p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
  }
  const Ranges top = ScanLine(pixels.data(), width, height, NinePatchRange::kTop);
  const Ranges left = ScanLine(pixels.data(), width, height, NinePatchRange::kLeft);
  const Ranges bottom = ScanLine(pixels.data(), width, height, NinePatchRange::kBottom);
  const Ranges right = ScanLine(pixels.data(), width, height, NinePatchRange::kRight);
  x_regions_ = BandsFromRanges(top, scale, size_.x);
  y_regions_ = BandsFromRanges(left, scale, size_.y);
  // Only the first run counts for the content, which on the right line means the lowest one. A run
  // of start 2 and length 5 at scale 2 gives x = 4 and width 10. A line without markers gives the
  // full extent.
  content_rect_.x = bottom.empty() ? 0 : bottom[0].x * scale;
  content_rect_.z = bottom.empty() ? size_.x : bottom[0].y * scale;
  content_rect_.y = right.empty() ? 0 : right[0].x * scale;
  content_rect_.w = right.empty() ? size_.y : right[0].y * scale;
  CalculateStretchablePixels();
}

// The bands are longer than those of source, so the totals are computed anew rather than copied.
NinePatchInfo::NinePatchInfo(const NinePatchInfo& source, Float2 target) {
  size_ = source.CreateStretchedRegionsAndContentRect(target, &x_regions_, &y_regions_,
                                                      &content_rect_);
  CalculateStretchablePixels();
}

NinePatchInfo::NinePatchInfo(float width, float height)
    : size_{width, height}, content_rect_{0, 0, width, height},
      x_regions_{{1, 0, width, 0, 1}}, y_regions_{{1, 0, height, 0, 1}} {
  CalculateStretchablePixels();
}

// Ranges and content are taken as given, already in points and unclamped. They have to be in
// ascending order, with the y ranges measured from the bottom.
NinePatchInfo::NinePatchInfo(Float2 size, const std::vector<Float2>& x_ranges,
                             const std::vector<Float2>& y_ranges, Float4 content_rect)
    : size_(size), content_rect_(content_rect), x_regions_(BandsFromRanges(x_ranges, 1, size.x)),
      y_regions_(BandsFromRanges(y_ranges, 1, size.y)) {
  CalculateStretchablePixels();
}

// The target is compared with the content, not with the whole image, so the margins around the
// content add to the result. Size 10 with content 2 and target 8 needs 6 more, giving size 16 and
// content 8. The axes are independent; one whose content is already large enough is passed on
// unchanged. The content's origin stays.
Float2 NinePatchInfo::CreateStretchedRegionsAndContentRect(Float2 target,
                                                           std::vector<Region>* x_out,
                                                           std::vector<Region>* y_out,
                                                           Float4* content_out) const {
  Float2 size = size_;
  Float4 content = content_rect_;
  if (target.x > content_rect_.z) {
    const float extra = target.x - content_rect_.z;
    if (x_out != nullptr) *x_out = StretchBands(x_regions_, stretchable_x_, extra);
    size.x += extra;
    content.z = target.x;
  } else if (x_out != nullptr) {
    *x_out = x_regions_;
  }
  if (target.y > content_rect_.w) {
    const float extra = target.y - content_rect_.w;
    if (y_out != nullptr) *y_out = StretchBands(y_regions_, stretchable_y_, extra);
    size.y += extra;
    content.w = target.y;
  } else if (y_out != nullptr) {
    *y_out = y_regions_;
  }
  if (content_out != nullptr) *content_out = content;
  return size;
}

void NinePatchInfo::CalculateStretchablePixels() {
  // Starting from zero lets this be called again without counting bands twice.
  stretchable_x_ = stretchable_y_ = 0;
  for (const Region& r : x_regions_) {
    if (r.type == 1) stretchable_x_ += r.end - r.start;
  }
  for (const Region& r : y_regions_) {
    if (r.type == 1) stretchable_y_ += r.end - r.start;
  }
}

namespace {

// Truncates toward zero; band ends of hand-built infos may lie outside what an int32 holds.
int32_t TruncatedBandEnd(float value) {
  // NaN would pass through the clamp, and converting it, or a value out of range, to an integer is
  // undefined in C++.
  if (std::isnan(value)) return 0;
  constexpr float kMax = 2147483520.0f;  // the largest float below 2^31
  return static_cast<int32_t>(std::clamp(value, -kMax, kMax));
}

}  // namespace

// Each stretchable band adds two entries to a flat list, its start and then its end; fixed bands
// are left out. Only the content rectangle is divided by scale, which must not be zero: a band end
// of 28 stays 28, while a content x of 4 at scale 2 becomes 2.
vuvizar::labeler::NinePatchRegions NinePatchInfo::CalculateUnstretchedNinePatchRegions(
    float scale) const {
  vuvizar::labeler::NinePatchRegions regions;
  for (const Region& band : x_regions_) {
    if (band.type != 1) continue;
    regions.add_horizontal_stretch_ranges(TruncatedBandEnd(band.start));
    regions.add_horizontal_stretch_ranges(TruncatedBandEnd(band.end));
  }
  for (const Region& band : y_regions_) {
    if (band.type != 1) continue;
    regions.add_vertical_stretch_ranges(TruncatedBandEnd(band.start));
    regions.add_vertical_stretch_ranges(TruncatedBandEnd(band.end));
  }
  auto* bounds = regions.mutable_content_bounds();
  bounds->mutable_top_left()->set_x(content_rect_.x / scale);
  bounds->mutable_top_left()->set_y(content_rect_.y / scale);
  bounds->mutable_size()->set_x(content_rect_.z / scale);
  bounds->mutable_size()->set_y(content_rect_.w / scale);
  return regions;
}

}  // namespace kvtcore::vector
