#pragma once

// KVTPolyline: an overlay (type 4) drawing a line through a path's coordinates, with a width in
// points and either one colour or style spans that colour, grade or stamp consecutive stretches
// of it. It turns the host's description into what the overlay renderer takes: world points
// (densified along great circles when geodesic, unwrapped across the antimeridian), one colour
// span per style span counted in drawn segments and, on Metal or for texture stamps, one markup
// line per span with its multi-zoom styles and stamp images. The results (a Drawing) are made
// on first read and kept until a property changes; the map reads them through preparedDrawing,
// which makes a large line's on a background queue.
//
// A path of fewer than two coordinates draws nothing (no points). Spans of NaN or fewer than
// 1e-10 segments are skipped, spans past the path's end ignored, and the last accepted span
// takes up any shortfall; with no span accepted the line is drawn in its stroke colour.
// Coordinates that are no place are left out, with one logged line naming the first; a geodesic
// line that would pass DensePointBound is not drawn (no points), with one logged line naming its
// point count and the bound. Each is said once for a path and geodesic setting.
//
// Threads: main thread only.

#include "Vector/overlays/markup_values.h"
#include "model/geometry/point2d.h"
#include "platform/corelocation/coordinate/location_coordinate.h"
#include "sdk/api/overlays/KVTOverlay.h"
#include "sdk/api/overlays/background_shape_making.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class KVTLine;
class KVTPath;
class KVTPolyline2D;
class KVTStrokeStyle;
class KVTStyleSpan;
class KVTStyleTable;
namespace platform::uikit {
class Color;
class Image;
}  // namespace platform::uikit

namespace kvtsdk {

using ImageDictionary = std::map<std::string, std::shared_ptr<platform::uikit::Image>>;

// The coordinates of a host's shape that are no place (NaN, infinities, |latitude| > 90), which
// it is drawn without: how many, and the first of them with its position in its list.
struct UndrawableCoords {
  size_t count = 0;
  size_t first = 0;
  platform::corelocation::LocationCoordinate2D value{};
  // For a polygon, the hole the first one is in; -1 for its outer ring (or a line's path).
  int64_t hole = -1;
};

// The coordinates a shape can draw: those with finite values and a latitude within ±90°. Others
// would become saturated world points, a line across the world; they are left out, and counted
// in `dropped` when it is not null.
std::vector<platform::corelocation::LocationCoordinate2D>
DrawableCoords(const std::vector<platform::corelocation::LocationCoordinate2D>& coords,
               UndrawableCoords* dropped = nullptr);

// Which coordinate was the first left out, the bound it passed and its value: "the point at
// index 2 has latitude 95, past the bound of 90 degrees north or south".
std::string DescribeUndrawable(const UndrawableCoords& dropped);

// Great circles make many points of one segment (up to some 1,257 for one reaching round half
// the world near a pole), so a host's shape of n coordinates drawn along them may become at most
// kDensePointsPerPoint n + kDensePointsSlack points: a long route of a few coordinates keeps all
// of its curve, and a zigzag across the world of many (4,000 coordinates made 1.32 million
// points, 64,000 made 21 million and 3 GB) is refused early, at a few times its own size.
inline constexpr size_t kDensePointsPerPoint = 16;
inline constexpr size_t kDensePointsSlack = 65536;
size_t DensePointBound(size_t hostPoints);
// The bound a shape of `hostPoints` passed, with its value: "drawn along great circles it passes
// the bound of 1089536 points (16 a point, and 65536 more)".
std::string DescribeDenseBound(size_t hostPoints);

// Points a conversion may still make. Checked as each segment's points are made: once it would
// pass, the conversion stops and `passed` is set.
struct PointBudget {
  size_t left = 0;
  bool passed = false;
};

// World points of the coordinates (which must be drawable: see above); a point nearer a pole
// than the projection reaches is clamped to its latitude limit. Geodesic lines gain the
// great-circle points between coordinates (and, closed, between the last and the first, which is
// not repeated); then `segmentCounts` (counts of input segments, one entry of every segment when
// null or empty) are rescaled to counts of drawn segments. Consecutive points never lie more than
// half a world apart in x: the line continues across the antimeridian instead of going round the
// world. With a `budget`, no points (and no rescaled counts) once the points would pass it.
std::vector<kvtcore::model::Point2D>
CoordsToPoints(const std::vector<platform::corelocation::LocationCoordinate2D>& coords,
               bool geodesic, bool closed, std::vector<int32_t>* segmentCounts = nullptr,
               PointBudget* budget = nullptr);

// One markup line per span (span i covers counts[i] segments of `points`, following on from
// the span before), each with a multi-zoom style in `styleTable`: hidden below the zoom where
// the line becomes visible, visible from there (never when that zoom is past 22). Stamp images
// are added to `images` under their texture keys.
std::vector<std::shared_ptr<KVTLine>>
GetKVTLines(const std::vector<kvtcore::model::Point2D>& points,
            const std::vector<std::shared_ptr<KVTStrokeStyle>>& styles,
            const std::vector<int32_t>& counts, double strokeWidth,
            std::shared_ptr<KVTStyleTable>* styleTable, ImageDictionary& images,
            int32_t minimumVisibleZoom, int32_t disappearingZoom, bool metal);

}  // namespace kvtsdk

class KVTPolyline : public KVTOverlay {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Spans = std::vector<std::shared_ptr<KVTStyleSpan>>;
  using Lines = std::vector<std::shared_ptr<KVTLine>>;

  explicit KVTPolyline(Private);

  // Width 1, blue, no path.
  static std::shared_ptr<KVTPolyline> init();
  static std::shared_ptr<KVTPolyline> polylineWithPath(const std::shared_ptr<KVTPath>& path);

  uint32_t type() const override { return kKVTOverlayTypePolyline; }

  const std::shared_ptr<KVTPath>& path() const { return path_; }
  void setPath(const std::shared_ptr<KVTPath>& path);
  double strokeWidth() const { return stroke_width_; }
  void setStrokeWidth(double width);
  const std::shared_ptr<platform::uikit::Color>& strokeColor() const { return stroke_color_; }
  void setStrokeColor(std::shared_ptr<platform::uikit::Color> color);
  bool geodesic() const { return geodesic_; }
  void setGeodesic(bool geodesic);
  const Spans& spans() const { return spans_; }
  void setSpans(const Spans& spans);

  // Bit 4: the counts differ (nothing else compared); bit 1: some pair's segment counts differ;
  // bit 2: some pair's colours differ. 0 when equal.
  static uint32_t compare(const Spans& a, const Spans& b);

  // Drops every computed result.
  void invalidate();
  void invalidateAndUpdate();
  // Set by the map view before it reads the results: Metal lines are made differently.
  void setIsMetalActive(bool active);
  bool isMetalActive() const { return is_metal_active_; }

  // What the line draws, made from its properties at one moment; immutable, so the map may hold
  // it while the line changes.
  struct Drawing {
    std::vector<kvtcore::model::Point2D> points;  // empty: nothing to draw
    std::vector<kvtcore::vector::ColorSpan> colorSpans;
    // Only texture-stamped or Metal lines have lines, a style table, an image dictionary and a
    // zoom below which the line is too small to see (-1 otherwise).
    Lines lines;
    std::shared_ptr<KVTStyleTable> styleTable;
    std::shared_ptr<const kvtsdk::ImageDictionary> imageDictionary;
    int32_t disappearingZoom = -1;
    // The points as the GL renderer takes them (not on Metal).
    std::shared_ptr<KVTPolyline2D> polyline2D;
    // What to say of the host's path once: coordinates left out, or the dense bound passed.
    kvtsdk::UndrawableCoords dropped;
    bool pastDenseBound = false;
  };
  // Main thread: the drawing, or null while it is being made. A line of up to
  // kPointsMadeAtOnce points (coordinates and spans, then great-circle points) is made at once;
  // a larger one on a background queue, from a copy of its properties, and the map is told
  // again (updateOnMap) once it is ready. Only the newest properties are drawn: a change, and
  // the line's leaving its map, cancel the drawing under way (kvtsdk::BackgroundShapeMaking),
  // and the next ask starts it again.
  std::shared_ptr<const Drawing> preparedDrawing();
  // Leaving a map cancels the drawing under way.
  void setMap(const std::shared_ptr<KVTMapViewOverlay>& map) override;
  // Few enough that making them stays well below a frame on the main thread.
  static constexpr size_t kPointsMadeAtOnce = 1000;

  // Computed on first read, on the calling thread. Empty points mean nothing to draw.
  const std::vector<kvtcore::model::Point2D>& points();
  const std::vector<kvtcore::vector::ColorSpan>& colorSpans();
  const std::shared_ptr<KVTStyleTable>& styleTable();
  // Only texture-stamped or Metal lines have one.
  std::shared_ptr<const kvtsdk::ImageDictionary> imageDictionary();
  // The zoom below which the line is too small to see (-1 until computed).
  int32_t disappearingZoom();
  const Lines& lines();
  bool isTextureStamped() const { return is_texture_stamped_; }
  bool isSpriteStamped() const { return is_sprite_stamped_; }
  int64_t relatedOverlayID() const { return related_overlay_id_; }
  void setRelatedOverlayID(int64_t overlayID) { related_overlay_id_ = overlayID; }

  platform::coregraphics::Rect accessibilityFrame() const override;
  std::string description() const override;
  std::shared_ptr<KVTOverlay> copy() const override;

 private:
  // The properties a drawing is made from, copied so that another thread may read them: the
  // path (immutable), and spans whose styles and stamps are copies.
  struct Description {
    std::shared_ptr<KVTPath> path;
    bool geodesic = false;
    Spans spans;  // the effective spans (getFallbackSpansIfNeeded)
    std::shared_ptr<platform::uikit::Color> strokeColor;
    double strokeWidth = 1;
    bool withLines = false;  // texture-stamped or Metal
    bool metal = false;
  };
  // The zoom range of a line over the coordinates it draws (DrawableCoords of its path): the
  // minimum visible zoom and the disappearing zoom.
  static std::pair<int32_t, int32_t>
  computeZoom(const std::vector<platform::corelocation::LocationCoordinate2D>& drawable);
  // The host's points the dense bound counts: coordinates and spans.
  size_t hostPointCount() const;
  Description describe(bool copyStyles) const;
  // The drawing of `description`; with `budget` passed, an empty drawing (pastDenseBound).
  // Null once `cancelled` is set, which it reads between its steps.
  static std::shared_ptr<Drawing> draw(const Description& description, kvtsdk::PointBudget& budget,
                                       const std::atomic<bool>* cancelled = nullptr);
  // The drawing made on the calling thread, within the dense bound.
  const Drawing& drawing();
  // Keeps a drawing made for the current properties, and says once what there is to say of the
  // path.
  void keep(std::shared_ptr<const Drawing> drawing);
  Spans getFallbackSpansIfNeeded() const;
  void logSpanningEvents(uint32_t comparison);

  std::shared_ptr<const Drawing> drawing_;
  // Moves on with every change a drawing depends on; the shape's with every change of the path,
  // the spans or geodesic, which are what a drawing says of the host's coordinates.
  uint64_t generation_ = 0;
  uint64_t shape_generation_ = 0;
  // The drawing of one generation being made off the main thread.
  kvtsdk::BackgroundShapeMaking background_making_;
  std::optional<uint64_t> told_shape_generation_;
  bool has_span_been_set_ = false;
  bool has_path_been_set_ = false;
  bool is_sprite_stamped_ = false;
  bool geodesic_ = false;
  bool is_texture_stamped_ = false;
  bool is_metal_active_ = false;
  std::shared_ptr<KVTPath> path_;
  double stroke_width_ = 1;
  std::shared_ptr<platform::uikit::Color> stroke_color_;
  Spans spans_;
  int64_t related_overlay_id_ = 0;
};
