#pragma once

// KVTPolyline: an overlay (type 4) drawing a line through a path's coordinates, with a width in
// points and either one colour or style spans that colour, grade or stamp consecutive stretches
// of it. It turns the host's description into what the overlay renderer takes: world points
// (densified along great circles when geodesic, unwrapped across the antimeridian), one colour
// span per style span counted in drawn segments and, on Metal or for texture stamps, one markup
// line per span with its multi-zoom styles and stamp images. The results are made on first
// read and kept until a property changes.
//
// A path of fewer than two coordinates draws nothing (no points). Spans of NaN or fewer than
// 1e-10 segments are skipped, spans past the path's end ignored, and the last accepted span
// takes up any shortfall; with no span accepted the line is drawn in its stroke colour.
//
// Threads: main thread only.

#include "Vector/overlays/markup_values.h"
#include "model/geometry/point2d.h"
#include "platform/corelocation/coordinate/location_coordinate.h"
#include "sdk/api/overlays/KVTOverlay.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class KVTLine;
class KVTPath;
class KVTStrokeStyle;
class KVTStyleSpan;
class KVTStyleTable;
namespace platform::uikit {
class Color;
class Image;
}  // namespace platform::uikit

namespace kvtsdk {

using ImageDictionary = std::map<std::string, std::shared_ptr<platform::uikit::Image>>;

// The coordinates a shape can draw: those with finite values and a latitude within ±90°. Others
// (NaN, infinities, |latitude| > 90) would become saturated world points, a line across the
// world.
std::vector<platform::corelocation::LocationCoordinate2D>
DrawableCoords(const std::vector<platform::corelocation::LocationCoordinate2D>& coords);

// World points of the coordinates (which must be drawable: see above); a point nearer a pole
// than the projection reaches is clamped to its latitude limit. Geodesic lines gain the
// great-circle points between coordinates (and, closed, between the last and the first, which is
// not repeated); then `segmentCounts` (counts of input segments, one entry of every segment when
// null or empty) are rescaled to counts of drawn segments. Consecutive points never lie more than
// half a world apart in x: the line continues across the antimeridian instead of going round the
// world.
std::vector<kvtcore::model::Point2D>
CoordsToPoints(const std::vector<platform::corelocation::LocationCoordinate2D>& coords,
               bool geodesic, bool closed, std::vector<int32_t>* segmentCounts = nullptr);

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

  // Computed on first read. Empty points mean nothing to draw.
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
  void update();
  // From the coordinates the line draws (DrawableCoords of its path).
  void computeZoom(const std::vector<platform::corelocation::LocationCoordinate2D>& drawable);
  Spans getFallbackSpansIfNeeded() const;
  void logSpanningEvents(uint32_t comparison);

  std::vector<kvtcore::model::Point2D> points_;
  std::vector<kvtcore::vector::ColorSpan> color_spans_;
  std::shared_ptr<const kvtsdk::ImageDictionary> image_dictionary_;
  bool has_span_been_set_ = false;
  bool has_path_been_set_ = false;
  bool is_sprite_stamped_ = false;
  std::shared_ptr<KVTStyleTable> style_table_;
  int32_t disappearing_zoom_ = -1;
  int32_t minimum_visible_zoom_ = -1;
  bool geodesic_ = false;
  bool is_texture_stamped_ = false;
  bool is_metal_active_ = false;
  std::shared_ptr<KVTPath> path_;
  double stroke_width_ = 1;
  std::shared_ptr<platform::uikit::Color> stroke_color_;
  Spans spans_;
  int64_t related_overlay_id_ = 0;
  Lines lines_;
};
