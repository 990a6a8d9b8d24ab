#pragma once

// The scene of the line golden frames, one description for every back end that draws it: a bent
// road across a zoom-16 tile (a mitred and a bevelled joint), shown on a 256 x 256 target that
// the tile fills, drawn once per case with its own style: solid (a white fill over a blue
// casing, round caps), dashed, stamped (a striped image along the line) and capped (a custom
// cap image at both ends). Each back end adds the two images to its own stroke texture cache
// under kStampURL (colour) and kCapURL (alpha) and draws the cases in order.

#include "Vector/lines/Metal/metal_lines_test_util.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/vector/camera.h"
#include "tiles/KVTTileCoords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvt_line_golden_scene {

using kvt_metal_lines_testing::MakeStroke;
using kvtcore::model::Point2D;
using kvtcore::model::Stroke;

constexpr int kTileZoom = 16;
constexpr float kClearColor[4] = {0.95f, 0.95f, 0.9f, 1.0f};
inline const std::string kStampURL = "https://example.invalid/stripes.png";
inline const std::string kCapURL = "https://example.invalid/cap.png";

inline std::shared_ptr<const KVTTileCoords> Tile() {
  return KVTTileCoords::initWithZoom(kTileZoom, 100, 200);
}

// A point at (fx, fy) of the tile (y northwards, up on the target), in world units.
inline Point2D At(const KVTTileCoords& tile, double fx, double fy) {
  const double size = static_cast<double>((1 << 30) >> kTileZoom);
  return Point2D(tile.southwestCorner().x() + static_cast<int32_t>(fx * size),
                 tile.southwestCorner().y() + static_cast<int32_t>(fy * size));
}

// Tile units to a map camera's view space: world units relative to the look-at point, over the
// eye height.
inline kvtcore::math::Matrix4f TileTransform(const kvtcore::vector::Camera& camera,
                                             const KVTTileCoords& tile) {
  const double h = camera.eye_offset().z;
  const double size = static_cast<double>((1 << 30) >> kTileZoom);
  kvtcore::math::Matrix4f m = kvtcore::math::Matrix4f::Identity();
  m.columns[0][0] = m.columns[1][1] = m.columns[2][2] = static_cast<float>(size / h);
  m.columns[3][0] = static_cast<float>(
      (double{1} * tile.southwestCorner().x() - camera.look_at_target().x()) / h);
  m.columns[3][1] = static_cast<float>(
      (double{1} * tile.southwestCorner().y() - camera.look_at_target().y()) / h);
  return m;
}

// Premultiplied RGBA: opaque white, with stripes of dark translucent red every 4 rows.
inline std::shared_ptr<const platform::coregraphics::Image> Pattern(int width, int height,
                                                                    bool stripes) {
  namespace cg = platform::coregraphics;
  std::string bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool on = !stripes || (y / 4) % 2 == 0;
      bytes += on ? std::string{'\xff', '\xff', '\xff', '\xff'} : std::string{'\x40', 0, 0, '\x40'};
    }
  }
  return cg::Image::create(width, height, 8, 32, static_cast<size_t>(width) * 4,
                           cg::ColorSpace::deviceRGB(),
                           cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast),
                           platform::foundation::Data::create(std::move(bytes)));
}
inline std::shared_ptr<const platform::coregraphics::Image> StampImage() {
  return Pattern(16, 16, true);
}
inline std::shared_ptr<const platform::coregraphics::Image> CapImage() {
  return Pattern(16, 16, false);
}

// The road, in tile fractions (the joints at 0.5 and 0.6 of the width).
inline std::vector<std::vector<Point2D>> Road(const KVTTileCoords& tile) {
  return {{At(tile, 0.1, 0.2), At(tile, 0.5, 0.3), At(tile, 0.6, 0.8), At(tile, 0.9, 0.85)}};
}

// Points on the road's centre line, in target pixels (top row 0), away from its joints and
// ends: a back end that places and styles the line alike shows the same colour there.
struct Sample {
  int x, y;
};
inline std::vector<Sample> CentreSamples() {
  // Tile fraction (fx, fy) is pixel (fx × 256, 255 - fy × 256).
  std::vector<Sample> samples;
  const double legs[3][4] = {{0.1, 0.2, 0.5, 0.3}, {0.5, 0.3, 0.6, 0.8}, {0.6, 0.8, 0.9, 0.85}};
  for (const auto& leg : legs) {
    for (const double t : {0.3, 0.5, 0.7}) {
      const double fx = leg[0] + t * (leg[2] - leg[0]);
      const double fy = leg[1] + t * (leg[3] - leg[1]);
      samples.push_back({static_cast<int>(fx * 256), 255 - static_cast<int>(fy * 256)});
    }
  }
  return samples;
}

struct LineCase {
  std::string name;  // the golden frames are "<back end>_line_<name>.png"
  int32_t style;
  std::vector<Stroke> strokes;
  uint32_t start_cap, end_cap;
  int32_t joint;
  double min_inked_share;  // the line was drawn at all
};

inline std::vector<LineCase> Cases() {
  return {
      // 12 points wide; the white inner stroke is drawn over the blue one.
      {"solid", 1, {MakeStroke(0xFF1565C0, 96), MakeStroke(0xFFFFFFFF, 48)}, 1, 1, 1, 0.02},
      {"dashed", 2, {MakeStroke(0xFFC62828, 64, {40, 24})}, 0, 0, 0, 0.01},
      {"stamped", 3, {MakeStroke(0xFF2E7D32, 96, {}, kStampURL)}, 0, 0, 2, 0.02},
      {"capped", 4, {MakeStroke(0xFF6A1B9A, 96, {}, {}, kCapURL, kCapURL)}, 4, 4, 1, 0.02},
  };
}

// The share of the frame's pixels that differ from its top-left one (the background): the line
// was drawn at all.
inline double InkedShare(const kvtcore::renderer::testing::ScenePixels& pixels) {
  using kvtcore::renderer::testing::kSceneSize;
  int inked = 0;
  for (int y = 0; y < kSceneSize; ++y) {
    for (int x = 0; x < kSceneSize; ++x) {
      if (pixels.At(x, y) != pixels.At(0, 0)) ++inked;
    }
  }
  return static_cast<double>(inked) / (kSceneSize * kSceneSize);
}

inline std::shared_ptr<KVTLine> LineOf(const LineCase& c, const KVTTileCoords& tile) {
  return kvt_metal_lines_testing::Line(c.style, Road(tile), c.start_cap, c.end_cap, c.joint);
}

}  // namespace kvt_line_golden_scene
