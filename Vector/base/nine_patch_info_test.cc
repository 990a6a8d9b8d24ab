/*
 * Paints small images pixel by pixel, builds NinePatchInfo objects from them or from explicit
 * ranges, and compares the bands, content rectangles and sizes with values worked out by hand. The
 * image helper leaves its border transparent until a case marks it, so each case shows only the
 * markers it is about. Most comparisons are exact, which works because the inputs are small and
 * the expected fractions come from the same float divisions.
 */
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "Vector/base/nine_patch_info.h"
#include "schemas/vuvizar/labeler/placed_icon.schema.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvt_nine_patch_info_test {

namespace cg = platform::coregraphics;
using kvtcore::vector::Float2;
using kvtcore::vector::Float4;
using kvtcore::vector::NinePatchInfo;
using Region = NinePatchInfo::Region;

// A W x H straight-alpha RGBA image, grey inside, with marker pixels where asked.
class NinePatchImage {
 public:
  NinePatchImage(int width, int height)
      : width_(width), height_(height), bytes_(static_cast<size_t>(width) * height * 4, 0) {
    // Only the inside is painted; the border keeps its zero bytes, which are transparent and so
    // are no markers. A 2 x 2 image has no inside, and the loops do nothing.
    for (int y = 1; y < height - 1; ++y) {
      for (int x = 1; x < width - 1; ++x) Set(x, y, {128, 128, 128, 255});
    }
  }
  // Coordinates are those of the full bitmap, border included, so content pixel 10 is marked at x
  // = 11. Marks may run over the corner. Returning the image lets cases chain several marks.
  NinePatchImage& Mark(int x, int y, int count, bool along_row) {
    for (int i = 0; i < count; ++i) Set(along_row ? x + i : x, along_row ? y : y + i, {0, 0, 0, 255});
    return *this;
  }
  NinePatchImage& Set(int x, int y, std::vector<uint8_t> rgba) {
    std::copy(rgba.begin(), rgba.end(), bytes_.begin() + (static_cast<size_t>(y) * width_ + x) * 4);
    return *this;
  }
  std::shared_ptr<const cg::Image> Build() const {
    // The alpha is straight rather than premultiplied, so these bytes differ in format from the
    // context that the scan draws them into.
    return cg::Image::create(width_, height_, 8, 32, static_cast<size_t>(width_) * 4,
                             cg::ColorSpace::deviceRGB(),
                             cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kLast),
                             platform::foundation::Data::create(
                                 std::string(bytes_.begin(), bytes_.end())));
  }

 private:
  int width_, height_;
  std::vector<uint8_t> bytes_;
};

TEST_CASE("markers give bands and the content rectangle, in points") {
  // 34 x 18 at scale 2: 64 x 32 points. Top: stretch pixels 10-13 of the content; left: rows
  // 5-14, followed by exactly two plain rows before the bottom border; bottom: two
  // runs, the first defines the content; right: none.
  NinePatchImage image(34, 18);
  // The top run 11-14 is content pixels 10-13, or points 20-28. The left run closes 2 rows above
  // the bottom border, giving 4-24. The first bottom run starts at content pixel 2 and is 5 long,
  // giving x 4 and width 10; the run at 20 must not change that.
  image.Mark(11, 0, 4, true).Mark(0, 5, 10, false).Mark(3, 17, 5, true).Mark(20, 17, 3, true);
  const NinePatchInfo info(*image.Build(), 2);
  CHECK(info.size() == Float2{64, 32});
  CHECK(info.x_regions() == std::vector<Region>{{0, 0, 20, 0, 20.f / 64},
                                                {1, 20, 28, 20.f / 64, 28.f / 64},
                                                {0, 28, 64, 28.f / 64, 1}});
  // Rows from the bottom: the run of 10 starts 2 rows up.
  CHECK(info.y_regions() == std::vector<Region>{{0, 0, 4, 0, 4.f / 32},
                                                {1, 4, 24, 4.f / 32, 24.f / 32},
                                                {0, 24, 32, 24.f / 32, 1}});
  // With no markers on the right, the content takes the full height of 32.
  CHECK(info.content_rect() == Float4{4, 0, 10, 32});
  CHECK(info.stretchable_x() == 8);
  CHECK(info.stretchable_y() == 20);

  // As the label engine takes it: band ends untouched, the content back in pixels.
  const auto regions = info.CalculateUnstretchedNinePatchRegions(2);
  CHECK(std::vector<int32_t>(regions.horizontal_stretch_ranges().begin(),
                             regions.horizontal_stretch_ranges().end()) ==
        std::vector<int32_t>{20, 28});
  CHECK(std::vector<int32_t>(regions.vertical_stretch_ranges().begin(),
                             regions.vertical_stretch_ranges().end()) ==
        std::vector<int32_t>{4, 24});
  // The content 4, 0, 10, 32 is divided by the scale of 2, while the band ends above stayed in
  // points.
  CHECK(regions.content_bounds().top_left().x() == 2);
  CHECK(regions.content_bounds().top_left().y() == 0);
  CHECK(regions.content_bounds().size().x() == 5);
  CHECK(regions.content_bounds().size().y() == 16);
}

// Truncation takes 6.25 to 6 and 24.9 to 24. The y band shows the direction: -0.5 goes to 0 where
// rounding down would give -1, so both of its ends become 0.
TEST_CASE("unstretched regions truncate band ends toward zero and list every stretchable band") {
  // Bands from explicit (start, length) ranges in points: x 2.5-6.25 and 20.9-24.9, y -0.5-0.5.
  const NinePatchInfo info(Float2{40, 30}, {{2.5f, 3.75f}, {20.9f, 4}}, {{-0.5f, 1}},
                           Float4{1, 2, 30, 20});
  const auto regions = info.CalculateUnstretchedNinePatchRegions(4);
  CHECK(std::vector<int32_t>(regions.horizontal_stretch_ranges().begin(),
                             regions.horizontal_stretch_ranges().end()) ==
        std::vector<int32_t>{2, 6, 20, 24});
  CHECK(std::vector<int32_t>(regions.vertical_stretch_ranges().begin(),
                             regions.vertical_stretch_ranges().end()) ==
        std::vector<int32_t>{0, 0});
  CHECK(regions.content_bounds().top_left().x() == doctest::Approx(0.25));
  CHECK(regions.content_bounds().size().x() == doctest::Approx(7.5));
}

TEST_CASE("border scans: no markers, runs ending at the corner, translucent black") {
  struct Case {
    std::string what;
    NinePatchImage image;
    std::vector<Region> x;
    Float4 content;
  };
  // Each 6 x 5 image has 4 x 3 content. The run over pixels 3 to 5 loses its corner pixel, leaving
  // 2-4; it ends at the far edge, so no fixed band follows. In the last case the right run over
  // rows 1 and 2 starts one row above the bottom border, so the content is y 1 and height 2.
  const Case cases[] = {
      {"no markers: stretch and content everywhere", NinePatchImage(6, 5),
       {{1, 0, 4, 0, 1}}, {0, 0, 4, 3}},
      {"a run reaching the corner ends there", NinePatchImage(6, 5).Mark(3, 0, 3, true),
       {{0, 0, 2, 0, 0.5f}, {1, 2, 4, 0.5f, 1}}, {0, 0, 4, 3}},
      {"translucent black is no marker",
       NinePatchImage(6, 5).Set(2, 0, {0, 0, 0, 200}).Mark(2, 4, 1, true).Mark(5, 1, 2, false),
       {{1, 0, 4, 0, 1}}, {1, 1, 1, 2}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const NinePatchInfo info(*c.image.Build(), 1);
    CHECK(info.x_regions() == c.x);
    CHECK(info.content_rect() == c.content);
  }
  // Too small to have a border: a plain image of what is left.
  const NinePatchInfo tiny(*NinePatchImage(2, 2).Build(), 1);
  CHECK(tiny.size() == Float2{0, 0});
  CHECK(tiny.stretchable_x() == 0);
}

TEST_CASE("stretching grows the stretchable bands in proportion and moves the later ones") {
  // x: fixed 0-4, stretchable 4-6, fixed 6-10; y: one stretchable band over 8.
  const NinePatchInfo info(Float2{10, 8}, {{4, 2}}, {}, Float4{4, 0, 2, 8});
  // In x the content must go from 2 to 8, so all 6 extra points go to the only stretchable band,
  // 4-6, which becomes 4-12. In y the target equals the content height, which is not greater, so
  // that axis keeps its bands.
  const NinePatchInfo stretched(info, Float2{8, 8});
  // The fractions are still those of the 10-point original: 0.6 for the end of the middle band,
  // not 12 / 16.
  CHECK(stretched.x_regions() == std::vector<Region>{{0, 0, 4, 0, 0.4f},
                                                     {1, 4, 12, 0.4f, 0.6f},
                                                     {0, 12, 16, 0.6f, 1}});
  CHECK(stretched.size() == Float2{16, 8});
  CHECK(stretched.content_rect() == Float4{4, 0, 8, 8});
  CHECK(stretched.stretchable_x() == 8);
  CHECK(stretched.y_regions() == info.y_regions());

  // A target smaller than the content never shrinks anything.
  const NinePatchInfo same(info, Float2{1, 1});
  CHECK(same.x_regions() == info.x_regions());
  CHECK(same.size() == info.size());
  CHECK(same.content_rect() == info.content_rect());

  const NinePatchInfo plain(30, 20);
  Float4 content;
  // Null band outputs are skipped, and the size is still computed. The axes are handled apart: x
  // grows by 10 to 40, while y keeps its 20 because 10 is less.
  CHECK(plain.CreateStretchedRegionsAndContentRect({40, 10}, nullptr, nullptr, &content) ==
        Float2{40, 20});
  CHECK(content == Float4{0, 0, 40, 20});
}

}  // namespace kvt_nine_patch_info_test
