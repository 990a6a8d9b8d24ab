#pragma once

// kvtcore::vector::ColoredPolylineInstance: a host polyline drawn on GL with colour spans
// (per-segment colours and gradients), an optional texture across its width and a width in
// points that stays constant on screen. A build simplifies the line for the zoom (span
// boundaries stay vertices; runs of short spans merge into one solid span) and turns it into
// one triangle mesh whose vertices carry a colour and an across-line coordinate that the
// gradient shader antialiases by.
//
// The mesh serves every zoom: its vertices hold their offsets from the line in pixels, which
// the vertex stage scales by the camera's model size of a pixel (ColoredPolylineVertex), so a
// zoom, a pinch among them, draws from the mesh there is. A line simplifies for whole zooms
// (internal::GetSimplificationLevel), and a line simplified for one whole zoom serves the one
// below it too (never coarser than a zoom asks), so it is built again only when the zoom
// crosses above the whole zoom it was simplified for, or two below it, and it simplifies
// otherwise there; when its width in pixels changes; or when it starts or stops being drawn
// twice. A pinch out across a whole zoom, or to and fro across one, thus rebuilds no line. A
// rebuild that a zoom asks for waits its turn in the behaviour's budget (ZoomRebuildBudget), so
// that a pinch across a simplification level rebuilds a thousand lines over a few frames, not
// in one.
//
// With Metal active it draws nothing (the multi-zoom lines instance draws the line there).
// A line that simplifies to fewer than two points, or a mesh that would not fit 16-bit indices,
// draws nothing for that piece. Span counts that are not positive are ignored and counts past
// the line's end are cut at it.
//
// A line of more than kPointsSimplifiedAtOnce points is taken apart (its points made relative
// to its origin and measured), simplified and meshed on a background queue, from what the
// frame that asked handed over; the next frame after it ends makes its entities, and what
// shows stays meanwhile (nothing before the first).
//
// Thread safety: built on the main thread, then rendering thread only; a background build
// reads only what was handed to it.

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
class Camera3D;
}  // namespace kvtcore::renderer
class KVTPolyline2D;

namespace kvtcore::vector {

class GLColoredPolylineEntities;
struct ColoredPolylineMesh;

struct ColorPairPoint {
  // The colour at the end of the incoming segment and at the start of the outgoing one.
  uint32_t before = 0;
  uint32_t after = 0;
  math::Vector2f point;
};

// A vertex of the mesh placed for one zoom.
struct ColoredTexture1DVertex {
  math::Vector2f position;
  // -1 on the left edge, +1 on the right edge.
  float across = 0;
  uint32_t color = 0;
};
static_assert(sizeof(ColoredTexture1DVertex) == 16);

// A vertex of the mesh for every zoom. Where a pixel is `mpp` model units it lies at
//   centre + (fade + offset × shrink) × mpp,  shrink = clamp(shrink.x / mpp − shrink.y, 0, 1):
// the offset reaches from the line to this edge (mitred at a joint), the fade moves the vertex
// along the line where a colour blends or an open end fades out, and the shrink is the share of
// the offset left on the inner side of a segment too short for its two ends' offsets, which
// would cross over there (1 wherever that cannot happen: shrink (0, −1)). The GL run program
// does this in its vertex stage; PlaceColoredPolylineVertex does it on the CPU.
struct ColoredPolylineVertex {
  math::Vector2f centre;  // model units, relative to the line's origin
  math::Vector2f offset;  // pixels
  math::Vector2f fade;    // pixels
  math::Vector2f shrink;
  float across = 0;
  uint32_t color = 0;
};
static_assert(sizeof(ColoredPolylineVertex) == 40);

ColoredTexture1DVertex PlaceColoredPolylineVertex(const ColoredPolylineVertex& vertex,
                                                  float model_per_pixel);

// Byte-wise blend from a to b at x of total, in 256ths rounded to nearest.
uint32_t LerpBytes(uint32_t a, uint32_t b, double x, double total);

// The mesh of a polyline of colour pairs for every zoom whose pixel is at most
// `max_model_per_pixel` model units: the first entry and the last two only give directions.
// `width_px` includes the antialiasing fringe. Where a segment could be too short for its ends'
// offsets at some such zoom, the vertices on the inner side carry their shrink, and the pair
// that starts the segment stands apart from the one ending the segment before (it may lie
// elsewhere at some zoom). False (and nothing) for fewer than 5 entries or a mesh outside 4 to
// 65,535 vertices: 16-bit indices must never wrap onto other vertices.
bool BuildColoredPolylineMeshForZooms(const std::vector<ColorPairPoint>& points, float width_px,
                                      float max_model_per_pixel,
                                      std::vector<ColoredPolylineVertex>* vertices,
                                      std::vector<uint16_t>* indices);
// The model size of one pixel at the camera's target: how far apart the mesh's pixel offsets
// place its vertices (colored_polyline_run.cc). 0 without a map camera.
float ColoredPolylineModelPerPixel(const Camera& camera);
float ColoredPolylineModelPerPixel(const renderer::Camera3D* camera);

// The mesh placed where the model size of one pixel is `model_per_pixel`.
bool BuildColoredPolylineMesh(const std::vector<ColorPairPoint>& points, float width_px,
                              float model_per_pixel, std::vector<ColoredTexture1DVertex>* vertices,
                              std::vector<uint16_t>* indices);
// The placed mesh as GL vertex data: ColoredPolylineData (gl_colored_polyline_instance.h).

class ColoredPolylineInstance final : public KVTMarkupInstance {
 public:
  using ImagePtr = std::shared_ptr<platform::uikit::Image>;

  // A simplified line: points relative to the origin, their distances along the source line,
  // and the spans over its segments.
  struct Piece {
    std::vector<model::Point2D> points;
    std::vector<float> distances;
    std::vector<ColorSpan> spans;
    bool operator==(const Piece&) const = default;
  };
  // The tolerances, from `low` to `high`, that simplify a line to the same piece: every
  // comparison of the simplification with the tolerance comes out the same way for them. Kept
  // a millionth inside, so that rounding in the comparisons cannot matter.
  struct ToleranceRange {
    double low = 0;
    double high = 0;
    bool Contains(double tolerance) const { return tolerance >= low && tolerance <= high; }
  };

  // Making the line's points relative and measuring them, and simplifying them, cost the
  // rendering thread some 11 and 12 ms for a million points: past a frame's rebuild budget of
  // points it is done in the background.
  static constexpr size_t kPointsSimplifiedAtOnce = kMarkupPointsSimplifiedAtOnce;

  ColoredPolylineInstance(const std::vector<model::Point2D>& points,
                          const std::vector<ColorSpan>& spans, ImagePtr texture_image, float width,
                          uint64_t item_id, std::shared_ptr<KVTMarkupTapItem> tap_item,
                          uint32_t priority);
  // The same of `polyline`'s points, which a large line reads where it is taken apart.
  ColoredPolylineInstance(std::shared_ptr<const KVTPolyline2D> polyline,
                          const std::vector<ColorSpan>& spans, ImagePtr texture_image, float width,
                          uint64_t item_id, std::shared_ptr<KVTMarkupTapItem> tap_item,
                          uint32_t priority);

  void UpdateEntities(float zoom, const CameraPtr& camera, renderer::EntityRenderer* renderer,
                      const std::shared_ptr<KVTEntityResources>& resources, Bin* bin,
                      renderer::Behavior* behavior, renderer::KVTPassID pass, bool force) override;
  void UpdateTransform(const CameraPtr& camera) override;
  bool NeedsUpdate(bool zoomChanged, bool force, const CameraPtr& camera) const override;

  // The line for tolerance t (world units): spans shorter than 2t merge, each span's points are
  // thinned to within t of the kept ones. `range`, when given, receives the tolerances that
  // simplify the line alike.
  Piece Simplify(float tolerance, ToleranceRange* range = nullptr) const;
  // Simplify(tolerance), kept across zoom changes (KeepsSimplificationFor), so that a camera
  // zooming smoothly does not simplify a long line again at every frame.
  const Piece& SimplifiedFor(float tolerance);
  // Whether the kept line serves `tolerance`: it simplifies alike, or lies within a quarter
  // zoom level (a factor of 2^0.25) of the one the line was made for.
  bool KeepsSimplificationFor(float tolerance) const;
  // The tolerance the kept line was made for; 0 before the first.
  float simplified_tolerance() const { return kept_.made_for; }
  // The colour pairs of one piece with its lead-in and lead-out entries (empty when it has
  // none): a closed piece wraps without a seam, an open one fades out at its ends.
  static std::vector<ColorPairPoint> PolylineColorPairs(const Piece& piece);
  // The mesh of one piece for every zoom whose pixel is at most `max_model_per_pixel` (null
  // when it has none).
  static std::shared_ptr<const ColoredPolylineMesh>
  PolylineVertexData(const Piece& piece, float aa_width, float max_model_per_pixel);

  const std::vector<ColorSpan>& spans() const { return TakenApart().spans; }
  float tolerance() const { return kept_.tolerance; }

 private:
  // The line's points relative to its origin, their distances along it, and the spans over its
  // segments: immutable once made, and shared with background builds.
  struct Line {
    std::vector<model::Point2D> points;
    std::vector<float> distances;
    std::vector<ColorSpan> spans;
  };
  // What a build keeps for the next: the kept line, the tolerance it was made for (0 before
  // the first) and the tolerances that simplify the line alike, and the tolerance carried
  // between builds (0 at first; it never shrinks).
  struct Kept {
    float made_for = 0;
    ToleranceRange range;
    Piece piece;
    float tolerance = 0;

    bool Serves(float tolerance) const;
    // The piece for `tolerance`: the kept one when it serves, else made and kept.
    const Piece& For(const Line& line, float tolerance);
    // The largest model size of a pixel the kept piece serves.
    float MaxModelPerPixelServed() const;
  };
  // What a build hands to a background queue, and what it makes there: until `done` the job
  // alone reads and writes it, after it the instance.
  struct BackgroundBuild;

  ColoredPolylineInstance(std::shared_ptr<const KVTPolyline2D> polyline,
                          const std::vector<model::Point2D>& points,
                          const std::vector<ColorSpan>& spans, ImagePtr texture_image, float width,
                          uint64_t item_id, std::shared_ptr<KVTMarkupTapItem> tap_item,
                          uint32_t priority);
  ~ColoredPolylineInstance() override;

  // The line, taken apart now on the calling thread when a large line is asked of directly (its
  // simplification, its spans) before its first background build.
  const Line& TakenApart() const;
  static std::shared_ptr<const Line> MakeLine(const std::vector<model::Point2D>& points,
                                              const model::Point2D& origin,
                                              const std::vector<ColorSpan>& spans);
  static Piece Simplify(const Line& line, float tolerance, ToleranceRange* range);
  // The piece for the camera's tolerance `t`, kept in `kept`: the tolerance doubles (and is
  // carried in `kept`) while the piece has too many points.
  static const Piece& SimplifyWithin(const Line& line, float t, Kept& kept);
  // Hands the build to a background queue, or takes one that ended.
  void BuildInBackground(float mpp, float aa_width, bool doubled, bool fits,
                         const CameraPtr& camera, renderer::EntityRenderer* renderer,
                         const std::shared_ptr<KVTEntityResources>& resources, Bin* bin,
                         renderer::Behavior* behavior, renderer::KVTPassID pass);
  // Entities of `mesh` in place of the instance's, as the build of `kept` made it.
  void MakeEntities(const std::shared_ptr<const ColoredPolylineMesh>& mesh, float aa_width,
                    bool doubled, renderer::EntityRenderer* renderer,
                    const std::shared_ptr<KVTEntityResources>& resources, Bin* bin,
                    renderer::Behavior* behavior, renderer::KVTPassID pass);

  // The line's width in pixels with its antialiasing fringe, for the camera's render scale.
  float AntialiasedWidth(const Camera& camera) const;
  // The tolerance the camera simplifies the line at: its whole zoom's, or the kept line's while
  // that was made a whole zoom finer.
  float ToleranceFor(const Camera& camera) const;
  // The largest model size of a pixel the kept simplification serves.
  float MaxModelPerPixelServed() const;

  Kept kept_;
  // What the entities' mesh was made for: the antialiased width, and the largest model size of
  // a pixel it serves. 0 before the first.
  float built_width_ = 0;
  float built_max_mpp_ = 0;
  model::Point2D origin_;
  // The source of a large line until it is taken apart; then null.
  std::shared_ptr<const KVTPolyline2D> source_;
  std::vector<ColorSpan> source_spans_;
  size_t point_count_ = 0;
  mutable std::shared_ptr<const Line> line_;
  std::shared_ptr<BackgroundBuild> background_;
  ImagePtr texture_image_;
  // Its GL entities' texture, kept from one build to the next.
  std::unique_ptr<GLColoredPolylineEntities> gl_entities_;
  float width_ = 0;
  model::Rectangle2D bounds_;
};

}  // namespace kvtcore::vector
