#pragma once

// kvtcore::vector::ColoredPolylineInstance: a host polyline drawn on GL with colour spans
// (per-segment colours and gradients), an optional texture across its width and a width in
// points that stays constant on screen. Each build simplifies the line for the zoom (span
// boundaries stay vertices; runs of short spans merge into one solid span), clips it to the
// view while the zoom is changing, and turns each piece into one triangle mesh whose vertices
// carry a colour and an across-line coordinate that the gradient shader antialiases by.
//
// With Metal active it draws nothing (the multi-zoom lines instance draws the line there).
// A line that simplifies to fewer than two points, or a mesh that would not fit 16-bit indices,
// draws nothing for that piece. Span counts that are not positive are ignored and counts past
// the line's end are cut at it.
//
// Thread safety: built on the main thread, then rendering thread only.

#include "Vector/overlays/markup_instance.h"
#include "Vector/overlays/markup_values.h"
#include "model/geometry/vector2f.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::uikit {
class Image;
}  // namespace platform::uikit
namespace kvtcore::renderer {
class TextureState;
class VertexData;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

struct ColoredPolylineMesh;

struct ColorPairPoint {
  // The colour at the end of the incoming segment and at the start of the outgoing one.
  uint32_t before = 0;
  uint32_t after = 0;
  math::Vector2f point;
};

struct ColoredTexture1DVertex {
  math::Vector2f position;
  // -1 on the left edge, +1 on the right edge.
  float across = 0;
  uint32_t color = 0;
};
static_assert(sizeof(ColoredTexture1DVertex) == 16);

// Byte-wise blend from a to b at x of total, in 256ths rounded to nearest.
uint32_t LerpBytes(uint32_t a, uint32_t b, double x, double total);

// The mesh of a polyline of colour pairs: the first entry and the last two only give
// directions. `width_px` includes the antialiasing fringe; `model_per_pixel` is the model size
// of one pixel. False (and nothing) for fewer than 5 entries or a mesh outside 4 to 65,535
// vertices: 16-bit indices must never wrap onto other vertices.
bool BuildColoredPolylineMesh(const std::vector<ColorPairPoint>& points, float width_px,
                              float model_per_pixel, std::vector<ColoredTexture1DVertex>* vertices,
                              std::vector<uint16_t>* indices);
// The same mesh as GL vertex data ("ColoredPolylineData"; the GL context must be current).
KVTx_base::reffed_ptr<renderer::VertexData>
ColoredPolylineData(const std::vector<ColorPairPoint>& points, float width_px,
                    float model_per_pixel);

class ColoredPolylineInstance final : public KVTMarkupInstance {
 public:
  using ImagePtr = std::shared_ptr<platform::uikit::Image>;

  // A simplified or clipped piece: points relative to the origin, their distances along the
  // source line, and the spans over its segments.
  struct Piece {
    std::vector<model::Point2D> points;
    std::vector<float> distances;
    std::vector<ColorSpan> spans;
  };

  ColoredPolylineInstance(const std::vector<model::Point2D>& points,
                          const std::vector<ColorSpan>& spans, ImagePtr texture_image, float width,
                          uint64_t item_id, std::shared_ptr<KVTMarkupTapItem> tap_item,
                          uint32_t priority);

  void UpdateEntities(float zoom, const CameraPtr& camera, renderer::EntityRenderer* renderer,
                      const std::shared_ptr<KVTEntityResources>& resources, Bin* bin,
                      renderer::Behavior* behavior, renderer::KVTPassID pass, bool force) override;
  void UpdateTransform(const CameraPtr& camera) override;
  bool NeedsUpdate(bool zoomChanged, bool force, const CameraPtr& camera) const override;

  // The line for tolerance t (world units): spans shorter than 2t merge, each span's points are
  // thinned to within t of the kept ones.
  Piece Simplify(float tolerance) const;
  // Simplify(tolerance), kept across zoom changes: the kept line serves every tolerance within
  // a quarter zoom level (a factor of 2^0.25) of the one it was made for, so that a camera
  // zooming smoothly does not simplify a long line again at every frame.
  const Piece& SimplifiedFor(float tolerance);
  // The tolerance the kept line was made for; 0 before the first.
  float simplified_tolerance() const { return simplified_tolerance_; }
  // The pieces of `line` inside `rect` (relative to the origin), each with distances from 0
  // and its own spans, the colours interpolated where a piece starts and ends.
  static void ClipPolyline(const Piece& line, const model::Rectangle2D& rect,
                           std::vector<Piece>* out);
  // The colour pairs of one piece with its lead-in and lead-out entries (empty when it has
  // none): a closed piece wraps without a seam, an open one fades out at its ends.
  static std::vector<ColorPairPoint> PolylineColorPairs(const Piece& piece);
  // The mesh of one piece (null when it has none).
  static std::shared_ptr<const ColoredPolylineMesh>
  PolylineVertexData(const Piece& piece, float aa_width, float model_per_pixel);

  const std::vector<ColorSpan>& spans() const { return spans_; }
  float tolerance() const { return tolerance_; }
  bool clipped() const { return clipped_; }

 private:
  ~ColoredPolylineInstance() override;

  float last_zoom_ = 0;
  bool clipped_ = false;
  float simplified_tolerance_ = 0;
  Piece simplified_;
  model::Point2D origin_;
  std::vector<model::Point2D> points_;
  std::vector<ColorSpan> spans_;
  ImagePtr texture_image_;
  KVTx_base::reffed_ptr<renderer::TextureState> texture_state_;
  std::vector<float> distances_;
  float width_ = 0;
  model::Rectangle2D bounds_;
  float tolerance_ = 0;
};

}  // namespace kvtcore::vector
