/*
 * Turns a host path and its style spans into what the map draws: world points, colour spans
 * counted in drawn segments and, where needed, markup lines with their style table and images.
 * Setters store a value, drop the kept drawing, cancel background work and tell the map, which
 * then asks again. describe() gathers the inputs and draw() works from them alone, so the same
 * code runs on the main thread or on a background queue. drawing() makes a missing result on the
 * spot, while preparedDrawing() may answer null and tell the map later. Both store through keep(),
 * which also logs left-out or refused points.
 */
#include "sdk/api/overlays/KVTPolyline.h"

#include "Vector/tiles/KVTLine.h"
#include "base/report_error.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/stroke.h"
#include "platform/dispatch/queue.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "sdk/api/overlays/KVTMapViewOverlay.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTGeometryUtils.h"
#include "sdk/api/values/KVTMapPoint.h"
#include "sdk/api/values/KVTPath.h"
#include "sdk/api/values/KVTStrokeStyle.h"
#include "sdk/errors/main_thread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kvt_polyline {

using Coordinate = platform::corelocation::LocationCoordinate2D;
using kvtcore::model::Point2D;

// Tolerance in fractions of a path segment. Spans shorter than this are skipped, and a cut this
// close to a coordinate counts as being on it.
constexpr double kEpsilon = 1e-10;
// World x runs over 2^30 units. CoordsToPoints() takes a step of more than half of that as a
// crossing of the 180th meridian, and holds y to half of it either side of the equator.
constexpr int64_t kWorldWidth = int64_t{1} << 30;
constexpr int64_t kHalfWorld = int64_t{1} << 29;

// Usage events.
constexpr int32_t kSetPathEvent = 302;
constexpr int32_t kSetStrokeWidthEvent = 303;
constexpr int32_t kSetStrokeColorEvent = 304;
constexpr int32_t kSetGeodesicEvent = 307;
constexpr int32_t kTextureStampEvent = 308;
constexpr int32_t kSetSpansEvent = 309;
constexpr int32_t kGradientSpanEvent = 310;
constexpr int32_t kFractionalSpanEvent = 311;
constexpr int32_t kReplacePathEvent = 320;
constexpr int32_t kRespanEvent = 321;
constexpr int32_t kRespanCountEvent = 322;
constexpr int32_t kRespanSegmentsEvent = 323;
constexpr int32_t kRespanColorsEvent = 324;
constexpr int32_t kSpriteStampEvent = 326;

// Two nulls are equal and a null never equals a colour. Distinct objects are compared by their
// CGColor, so a colour made anew with the same value counts as unchanged.
bool ColorsEqual(const std::shared_ptr<platform::uikit::Color>& a,
                 const std::shared_ptr<platform::uikit::Color>& b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return platform::coregraphics::ColorEqualToColor(a->CGColor().get(), b->CGColor().get());
}

// 0 means no stamp. CopyOfStamp() shows the others in use here: 1 is a texture, 2 a sprite.
uint32_t StampType(const KVTStrokeStyle& style) {
  return style.stampStyle() ? style.stampStyle()->stampType() : 0;
}

// alpha << 24 | blue << 16 | green << 8 | red, to alpha << 24 | red << 16 | green << 8 | blue.
uint32_t ToARGB(uint32_t word) {
  // Alpha and green stay while red and blue change places: 0x80112233 becomes 0x80332211. Applying
  // it twice gives the first word back.
  return (word & 0xFF00FF00u) | (word & 0xFFu) << 16 | (word >> 16 & 0xFFu);
}

// Makes a style of a single stroke for one tile zoom. An image is entered in `images` under the
// key its stroke names, so the dictionary has to travel with the style table built from these
// styles.
std::shared_ptr<KVTModelStyle> ConvertStrokeStyleToModelStyle(
    uint32_t color, uint32_t second_color, const std::shared_ptr<platform::uikit::Image>& image,
    double width, kvtsdk::ImageDictionary& images, double animation_duration, int32_t tile_zoom) {
  std::string key = kvtcore::model::Stroke::kNoTextureURL;
  if (image != nullptr) {
    // The image's identity names its texture; equal keys share one texture.
    key = std::to_string(reinterpret_cast<uintptr_t>(image.get()));
    images[key] = image;
  }
  // Widths outside what the stroke can hold are held to its range (NaN draws nothing).
  const double eighths = std::clamp(std::isnan(width) ? 0.0 : width * 8, 0.0, 65535.0);
  // The width is stored in whole eighths and the cast drops the rest: 1.3 gives 10.4, kept as 10.
  // Widths from 8191.875 up all become 65535.
  std::vector<kvtcore::model::Stroke> strokes;
  strokes.emplace_back(color, second_color, static_cast<uint16_t>(eighths), std::vector<int16_t>{},
                       0, key, kvtcore::model::Stroke::kNoTextureURL,
                       kvtcore::model::Stroke::kNoTextureURL,
                       static_cast<float>(animation_duration));
  auto builder = KVTModelStyleBuilder::init();
  builder->setComponentFlags(2);
  builder->setStrokes(&strokes);
  builder->setTileZoom(tile_zoom);
  builder->setZPlane(0);
  return builder->style();
}

// Where the cutter stands: on segment `segment` (from coordinate segment to segment + 1) at
// `fraction` of it.
struct Cursor {
  // Standing at the end of a segment before the first one lets draw() enter segment 0 by the same
  // step that leads from any segment to the next.
  int64_t segment = -1;  // a virtual segment ending at the first coordinate
  double fraction = 1;
};

}  // namespace kvt_polyline

namespace kvtsdk {

// Keeps the order of the coordinates. `dropped` may be null; otherwise its count must start at
// zero, since the index and value are recorded only while it is, and the index is that of the
// input, not of the result.
std::vector<platform::corelocation::LocationCoordinate2D>
DrawableCoords(const std::vector<platform::corelocation::LocationCoordinate2D>& coords,
               UndrawableCoords* dropped) {
  std::vector<platform::corelocation::LocationCoordinate2D> kept;
  kept.reserve(coords.size());
  for (size_t i = 0; i < coords.size(); ++i) {
    const platform::corelocation::LocationCoordinate2D& c = coords[i];
    // A NaN latitude fails the comparison and is left out with those past 90. Any finite longitude
    // passes, even 540.
    if (std::isfinite(c.longitude) && std::abs(c.latitude) <= 90) {
      kept.push_back(c);
    } else if (dropped != nullptr && dropped->count++ == 0) {
      dropped->first = i;
      dropped->value = c;
    }
  }
  return kept;
}

// Call it only after something was dropped: the last branch takes for granted that the longitude
// is infinite. A negative hole index means the point belongs to no hole.
std::string DescribeUndrawable(const UndrawableCoords& dropped) {
  const double latitude = dropped.value.latitude, longitude = dropped.value.longitude;
  char where[96];
  if (dropped.hole < 0) {
    std::snprintf(where, sizeof(where), "the point at index %zu", dropped.first);
  } else {
    std::snprintf(where, sizeof(where), "the point at index %zu of the hole at index %lld",
                  dropped.first, static_cast<long long>(dropped.hole));
  }
  char text[256];
  // NaN comes first because the negated latitude test below is true for NaN too, and would report
  // it as a latitude past 90 degrees.
  if (std::isnan(latitude) || std::isnan(longitude)) {
    std::snprintf(text, sizeof(text), "%s has %s NaN, not a number", where,
                  std::isnan(latitude) ? "latitude" : "longitude");
  } else if (!(std::abs(latitude) <= 90)) {
    std::snprintf(text, sizeof(text),
                  "%s has latitude %g, past the bound of 90 degrees north or south", where,
                  latitude);
  } else {
    std::snprintf(text, sizeof(text), "%s has longitude %g, past every finite bound", where,
                  longitude);
  }
  return text;
}

// The host's count is capped before it is multiplied, so that neither the product nor the sum can
// overflow size_t, however large the count.
size_t DensePointBound(size_t hostPoints) {
  return kDensePointsSlack +
         std::min(hostPoints, (SIZE_MAX - kDensePointsSlack) / kDensePointsPerPoint) *
             kDensePointsPerPoint;
}

// Works the bound out again from the count, so the caller has to pass the same count the budget
// was made from, or the message names another bound.
std::string DescribeDenseBound(size_t hostPoints) {
  char text[160];
  std::snprintf(text, sizeof(text),
                "drawn along great circles it passes the bound of %zu points (%zu a point, and "
                "%zu more)",
                DensePointBound(hostPoints), kDensePointsPerPoint, kDensePointsSlack);
  return text;
}

// Projects coordinates to world points, adding points along great circles if geodesic.
// `segmentCounts` goes in as input segments per span and comes out as drawn segments per span; an
// empty one receives a single total. The result is empty for no input or when the budget is
// passed, which budget->passed tells apart. A closed ring does not repeat its first point.
std::vector<kvtcore::model::Point2D>
CoordsToPoints(const std::vector<platform::corelocation::LocationCoordinate2D>& coords,
               bool geodesic, bool closed, std::vector<int32_t>* segmentCounts,
               PointBudget* budget) {
  using kvt_polyline::Coordinate;
  using kvtcore::model::Point2D;
  const size_t m = coords.size();
  if (m == 0) return {};
  // Whether the points so far pass the budget: checked after each segment, which makes at most
  // some 1,257.
  const auto past_budget = [budget](size_t points) {
    // Without a budget nothing is refused. `passed` is set here and not cleared, so a budget used
    // for several calls remembers a refusal.
    if (budget == nullptr) return false;
    if (points > budget->left) {
      budget->passed = true;
      return true;
    }
    return false;
  };
  if (past_budget(m)) return {};

  const std::vector<Coordinate>* source = &coords;
  std::vector<Coordinate> dense;
  if (geodesic) {
    // How many drawn segments each input segment became.
    std::vector<int32_t> drawn;
    // A closed ring has as many segments as points, an open line one fewer.
    drawn.reserve(closed ? m : m - 1);
    dense.reserve(m);
    for (size_t i = 0; i + 1 < m; ++i) {
      dense.push_back(coords[i]);
      const size_t before = dense.size();
      // The points between the two ends are appended here, the ends themselves by this loop. Three
      // points added make four drawn segments, hence the 1 in the count below.
      KVTGeodesicInterpolate(dense, coords[i], coords[i + 1], 100);
      drawn.push_back(static_cast<int32_t>(1 + dense.size() - before));
      // Input points still to come are counted as well, so the work stops as soon as the total is
      // sure to be too large. With m = 5 and i = 1, coordinates 2, 3 and 4 are left, which is 5 -
      // 1 - 1.
      if (past_budget(dense.size() + m - 1 - i)) return {};
    }
    dense.push_back(coords[m - 1]);
    // The segment back to the first point is counted and filled like the others, but coords[0] is
    // not added again.
    if (closed) {
      const size_t before = dense.size();
      KVTGeodesicInterpolate(dense, coords[m - 1], coords[0], 100);
      drawn.push_back(static_cast<int32_t>(1 + dense.size() - before));
      if (past_budget(dense.size())) return {};
    }
    if (segmentCounts != nullptr) {
      if (segmentCounts->empty()) segmentCounts->push_back(static_cast<int32_t>(drawn.size()));
      size_t next = 0;
      // Each span's count is replaced by the sum over the input segments it covers: with drawn {4,
      // 1, 3}, counts {2, 1} become {5, 3}. The check on `next` ends the walk when the counts ask
      // for more segments than there are.
      for (int32_t& count : *segmentCounts) {
        int64_t sum = 0;
        for (int32_t k = 0; k < count && next < drawn.size(); ++k) sum += drawn[next++];
        count = static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
      }
    }
    source = &dense;
  } else if (segmentCounts != nullptr && segmentCounts->empty()) {
    // Counts that were passed in need no change here, since without great circles each input
    // segment is drawn as one.
    segmentCounts->push_back(static_cast<int32_t>(closed ? m : m - 1));
  }

  std::vector<Point2D> points;
  points.reserve(source->size());
  for (const Coordinate& c : *source) {
    const Point2D p = Point2D::MakeWithCLCoordinate(c);
    // Past about 85.05° the projection leaves the square world; at a pole it is infinite.
    points.push_back(
        Point2D(p.x(), static_cast<int32_t>(std::clamp<int64_t>(p.y(), -kvt_polyline::kHalfWorld,
                                                                kvt_polyline::kHalfWorld))));
  }
  // A line crossing the 180th meridian jumps from one edge of the world to the other, so the
  // points after it are shifted by a world width to keep it in one piece. From x 500,000,000 to
  // -500,000,000 the jump exceeds 536,870,912; adding 1,073,741,824 gives 573,741,824, a step of
  // 73,741,824. The sums are done in 64 bits because shifted values may not fit in 32.
  int64_t offset = 0;
  int64_t previous = points[0].x();
  for (size_t i = 1; i < points.size(); ++i) {
    int64_t x = points[i].x() + offset;
    if (std::llabs(x - previous) > kvt_polyline::kHalfWorld) {
      offset += x < 0 ? kvt_polyline::kWorldWidth : -kvt_polyline::kWorldWidth;
      x = points[i].x() + offset;
    }
    // Lines that circle the world more than once wrap in 32 bits like every world x.
    if (offset != 0) points[i] = Point2D(static_cast<int32_t>(x), points[i].y());
    previous = x;
  }
  // Cannot wrap below zero: the checks above have held the number of points to what was left.
  if (budget != nullptr) budget->left -= points.size();
  return points;
}

// Makes one line for each pair of style and count, and the style table their keys refer to.
// `points` must not be empty, since size() - 1 would wrap, and the counts must be in drawn
// segments, as CoordsToPoints() leaves them.
std::vector<std::shared_ptr<KVTLine>>
GetKVTLines(const std::vector<kvtcore::model::Point2D>& points,
            const std::vector<std::shared_ptr<KVTStrokeStyle>>& styles,
            const std::vector<int32_t>& counts, double strokeWidth,
            std::shared_ptr<KVTStyleTable>* styleTable, ImageDictionary& images,
            int32_t minimumVisibleZoom, int32_t disappearingZoom, bool metal) {
  using kvt_polyline::ToARGB;
  // All the lines share this builder, so their style keys belong to one table, handed out after
  // the last line.
  auto builder = KVTStyleTableBuilder::initWithInlineStylesFromStyleTable(nullptr);
  std::vector<std::shared_ptr<KVTLine>> lines;
  size_t first = 0;
  for (size_t i = 0; i < styles.size() && i < counts.size(); ++i) {
    const KVTStrokeStyle& style = *styles[i];
    const uint32_t from = ToARGB(style.colorPair().first);
    const uint32_t to = ToARGB(style.colorPair().second);
    const std::shared_ptr<KVTStampStyle>& stamp = style.stampStyle();
    const std::shared_ptr<platform::uikit::Image> image = stamp ? stamp->stampImage() : nullptr;
    const double duration = stamp ? stamp->animationDuration() : 0;
    KVTMultiZoomStyle::Styles zoom_styles;
    if (kvt_polyline::StampType(style) == 2) {
      zoom_styles.push_back(kvt_polyline::ConvertStrokeStyleToModelStyle(
          from, to, image, strokeWidth, images, duration, 1));
    } else {
      // With zooms {7, 6} the line gets a style of zero alpha at tile zoom 6 and its real one at
      // 7. With {1, 0} there is just the real one, and with {23, 22}, a line too small at every
      // zoom, just the invisible one.
      if (minimumVisibleZoom >= 2) {
        // Drawn invisibly below the zoom where the line becomes big enough to see.
        zoom_styles.push_back(kvt_polyline::ConvertStrokeStyleToModelStyle(
            from & 0x00FFFFFFu, to & 0x00FFFFFFu, image, 1.0, images, 0, disappearingZoom));
      }
      if (minimumVisibleZoom <= 22) {
        // On GL the colour comes from the colour spans; this line carries the stamp only.
        const uint32_t mask = metal ? 0xFFFFFFFFu : 0x00FFFFFFu;
        zoom_styles.push_back(kvt_polyline::ConvertStrokeStyleToModelStyle(
            from & mask, to & mask, image, strokeWidth, images, duration, minimumVisibleZoom));
      }
    }
    auto key = builder->addInlineStyle(KVTMultiZoomStyle::initWithStyles(zoom_styles));

    // Neighbouring spans share the point where they meet, so no gap opens between their lines:
    // five points with counts {2, 2} give points 0 to 2 and 2 to 4. A negative count is taken as
    // 0, and a count past the end stops at the last point.
    const size_t count = counts[i] > 0 ? static_cast<size_t>(counts[i]) : 0;
    const size_t last = std::min(first + count, points.size() - 1);
    std::vector<kvtcore::model::Point2D> span_points(points.begin() + first,
                                                     points.begin() + last + 1);
    first = last;
    auto polyline = KVTPolyline2D::initWithVector(std::move(span_points));
    // The sum of its steps, the same number the length gives, without the distances to each
    // vertex that the length keeps (16 bytes a point).
    const float length = static_cast<float>(polyline->sumOfSegmentLengths());
    if (kvt_polyline::StampType(style) == 2) {
      lines.push_back(KVTMarkupLine::breadcrumbMarkupLineWithPolyline(polyline, key, 0, 0, 0,
                                                                      length, std::string()));
    } else {
      lines.push_back(KVTMarkupLine::strokeMarkupLineWithPolyline(
          polyline, key, nullptr, 0, 0, 1, 0, 0, 0, length, std::string(), false, i > 0, true));
    }
  }
  *styleTable = builder->styleTable();
  return lines;
}

}  // namespace kvtsdk

constinit const platform::foundation::ObjectClass KVTPolyline::kClass{"KVTPolyline",
                                                                      &KVTOverlay::kClass};

// Starting from the default colour, a polyline given neither spans nor a colour still shows.
KVTPolyline::KVTPolyline(Private) : stroke_color_(kvtsdk::DefaultPolylineColor()) {}

// The object has to be owned by a shared pointer, because preparedDrawing() takes a weak one to it
// through self().
std::shared_ptr<KVTPolyline> KVTPolyline::init() {
  KVTRequireMainThread();
  return std::make_shared<KVTPolyline>(Private{});
}

std::shared_ptr<KVTPolyline> KVTPolyline::polylineWithPath(const std::shared_ptr<KVTPath>& path) {
  KVTRequireMainThread();
  auto polyline = init();
  polyline->setPath(path);
  return polyline;
}

// Keeps the path's copy() rather than the object passed in. Background drawing reads the kept path
// from another thread without copying it again, so path_ is replaced and must not be changed in
// place. A null path gives an empty drawing.
void KVTPolyline::setPath(const std::shared_ptr<KVTPath>& path) {
  KVTRequireMainThread();
  path_ = path ? path->copy() : nullptr;
  reportEvent(kvt_polyline::kSetPathEvent);
  if (has_path_been_set_) reportEvent(kvt_polyline::kReplacePathEvent);
  has_path_been_set_ = true;
  // Raised before the map is told, so that the next drawing kept counts as a new shape and its
  // left-out points are logged.
  ++shape_generation_;
  invalidateAndUpdate();
}

// The shape generation stays as it was: another width leaves out the same points, and keep()
// should not log them again.
void KVTPolyline::setStrokeWidth(double width) {
  KVTRequireMainThread();
  stroke_width_ = width;
  reportEvent(kvt_polyline::kSetStrokeWidthEvent);
  invalidateAndUpdate();
}

// The drawing uses this colour only when no span covers the path. It is dropped in either case.
void KVTPolyline::setStrokeColor(std::shared_ptr<platform::uikit::Color> color) {
  KVTRequireMainThread();
  stroke_color_ = std::move(color);
  reportEvent(kvt_polyline::kSetStrokeColorEvent);
  invalidateAndUpdate();
}

void KVTPolyline::setGeodesic(bool geodesic) {
  KVTRequireMainThread();
  // Setting the same value again is no new shape, so nothing is logged twice, although the drawing
  // is still made anew.
  if (geodesic_ != geodesic) ++shape_generation_;
  geodesic_ = geodesic;
  reportEvent(kvt_polyline::kSetGeodesicEvent);
  invalidateAndUpdate();
}

// Returns bits: 4 for different numbers of spans, with nothing else compared; 1 for a difference
// in length; 2 for one in colour. Spans of 1 and 2 segments against 1 and 3 in the same colours
// give 1. Stamps are not looked at.
uint32_t KVTPolyline::compare(const Spans& a, const Spans& b) {
  if (a.size() != b.size()) return 4;
  uint32_t result = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::fabs(a[i]->segments() - b[i]->segments()) > 0x1p-52) result |= 1;
    const KVTStrokeStyle& x = *a[i]->style();
    const KVTStrokeStyle& y = *b[i]->style();
    if (!kvt_polyline::ColorsEqual(x.color(), y.color()) ||
        !kvt_polyline::ColorsEqual(x.toColor(), y.toColor())) {
      result |= 2;
    }
  }
  return result;
}

// Says what changed between two settings of spans, so it stays silent until spans have been set
// once. A change in their number hides the finer differences, which compare() did not work out.
void KVTPolyline::logSpanningEvents(uint32_t comparison) {
  if (!has_span_been_set_) return;
  reportEvent(kvt_polyline::kRespanEvent);
  if (comparison & 4) {
    reportEvent(kvt_polyline::kRespanCountEvent);
    return;
  }
  if (comparison & 1) reportEvent(kvt_polyline::kRespanSegmentsEvent);
  if (comparison & 2) reportEvent(kvt_polyline::kRespanColorsEvent);
}

void KVTPolyline::setSpans(const Spans& spans) {
  KVTRequireMainThread();
  // Compared before spans_ is overwritten, since the old spans are needed.
  const uint32_t comparison = compare(spans, spans_);
  spans_ = spans;
  // The number of spans enters hostPointCount() and with it the point bound, so a refusal is worth
  // logging again.
  ++shape_generation_;
  // Both flags describe the present spans and steer what is drawn: a texture asks for markup lines
  // on GL, a sprite for fallback spans there. Empty spans leave both false.
  is_texture_stamped_ = false;
  is_sprite_stamped_ = false;
  if (!spans_.empty()) {
    reportEvent(kvt_polyline::kSetSpansEvent);
    logSpanningEvents(comparison);
    has_span_been_set_ = true;
    // Each kind of event is sent at most once per call, however many spans share the trait. A span
    // of 1.5 segments counts as fractional, one of 2 does not.
    bool gradient_seen = false, fraction_seen = false;
    for (const std::shared_ptr<KVTStyleSpan>& span : spans_) {
      if (!gradient_seen && !span->style()->isSolid()) {
        gradient_seen = true;
        reportEvent(kvt_polyline::kGradientSpanEvent);
      }
      if (!fraction_seen && span->segments() != std::trunc(span->segments())) {
        fraction_seen = true;
        reportEvent(kvt_polyline::kFractionalSpanEvent);
      }
      const uint32_t stamp = kvt_polyline::StampType(*span->style());
      if (stamp == 1 && !is_texture_stamped_) {
        is_texture_stamped_ = true;
        reportEvent(kvt_polyline::kTextureStampEvent);
      } else if (stamp == 2 && !is_sprite_stamped_) {
        is_sprite_stamped_ = true;
        reportEvent(kvt_polyline::kSpriteStampEvent);
      }
    }
  }
  invalidateAndUpdate();
}

// The new generation number keeps preparedDrawing() from taking work begun for the old values as
// its own. Call it for any change that draw() can see.
void KVTPolyline::invalidate() {
  drawing_ = nullptr;
  ++generation_;
  background_making_.cancel();
}

void KVTPolyline::setMap(const std::shared_ptr<KVTMapViewOverlay>& map) {
  // What was being drawn for the map it leaves is wanted by nobody: a map asks again.
  if (map != this->map()) background_making_.cancel();
  // Comes after the comparison, which needs the map the line is leaving. The kept drawing survives
  // the move and can serve the next map.
  KVTOverlay::setMap(map);
}

void KVTPolyline::invalidateAndUpdate() {
  invalidate();
  updateOnMap();
}

// The renderer decides on fallback spans, markup lines and colour masks, so a drawing made for the
// other one cannot stay. Unlike the setters this does not tell the map; the new drawing is made at
// the next ask.
void KVTPolyline::setIsMetalActive(bool active) {
  if (active != is_metal_active_) invalidate();
  is_metal_active_ = active;
}

// Like the getters below, makes the whole drawing on the calling thread if none is kept. The
// reference points into the kept drawing, so do not hold it across a setter.
const std::vector<kvtcore::model::Point2D>& KVTPolyline::points() {
  return drawing().points;
}

const std::vector<kvtcore::vector::ColorSpan>& KVTPolyline::colorSpans() {
  KVTRequireMainThread();
  return drawing().colorSpans;
}

// Null when the drawing has no markup lines, and so is the image dictionary below.
const std::shared_ptr<KVTStyleTable>& KVTPolyline::styleTable() {
  return drawing().styleTable;
}

std::shared_ptr<const kvtsdk::ImageDictionary> KVTPolyline::imageDictionary() {
  return drawing().imageDictionary;
}

int32_t KVTPolyline::disappearingZoom() {
  KVTRequireMainThread();
  return drawing().disappearingZoom;
}

const KVTPolyline::Lines& KVTPolyline::lines() {
  return drawing().lines;
}

// Replaced spans keep their place and length, so the colours still change at the same points of
// the path.
KVTPolyline::Spans KVTPolyline::getFallbackSpansIfNeeded() const {
  if (is_metal_active_ || !is_sprite_stamped_) return spans_;
  // GL has no sprite lines: a sprite span shows as its colours instead.
  Spans spans;
  spans.reserve(spans_.size());
  for (const std::shared_ptr<KVTStyleSpan>& span : spans_) {
    const KVTStrokeStyle& style = *span->style();
    if (kvt_polyline::StampType(style) != 2) {
      spans.push_back(span);
      continue;
    }
    // A transparent sprite style would leave nothing to see once its sprite is gone, so it takes
    // the default colour.
    std::shared_ptr<KVTStrokeStyle> fallback =
        style.isTransparent() ? KVTStrokeStyle::gradientFromColor(kvtsdk::DefaultPolylineColor(),
                                                                  kvtsdk::DefaultPolylineColor())
                              : KVTStrokeStyle::gradientFromColor(style.color(), style.toColor());
    spans.push_back(KVTStyleSpan::spanWithStyle(std::move(fallback), span->segments()));
  }
  return spans;
}

// Each span boundary can cut a segment and so add a point, hence the spans in the sum: 10
// coordinates with 3 spans count as 13. The budget and the message about its bound both start from
// this number.
size_t KVTPolyline::hostPointCount() const {
  return (path_ != nullptr ? path_->count() : 0) + spans_.size();
}

namespace kvt_polyline {

// A copy of a stamp as it is now: the host may change a texture's animation later, on the
// main thread, while another thread reads the copy.
std::shared_ptr<KVTStampStyle> CopyOfStamp(const std::shared_ptr<KVTStampStyle>& stamp) {
  if (stamp == nullptr) return nullptr;
  // The copy is made as the same kind of stamp, because GetKVTLines() picks the kind of line by
  // stampType().
  switch (stamp->stampType()) {
  case 1: {
    auto texture = KVTTextureStyle::initWithImage(stamp->stampImage());
    texture->setAnimationDuration(stamp->animationDuration());
    return texture;
  }
  case 2:
    return KVTSpriteStyle::initWithImage(stamp->stampImage());
  default:
    return KVTStampStyle::initWithImage(stamp->stampImage());
  }
}

// The span with a copy of its style: the host may give a style another stamp later.
std::shared_ptr<KVTStyleSpan> CopyOfSpan(const KVTStyleSpan& span) {
  const KVTStrokeStyle& style = *span.style();
  auto copy = KVTStrokeStyle::initWithColor(style.color(), style.toColor());
  copy->setStampStyle(CopyOfStamp(style.stampStyle()));
  return KVTStyleSpan::spanWithStyle(std::move(copy), span.segments());
}

}  // namespace kvt_polyline

// Gives the lowest zoom at which the line is shown, and the zoom below it where it disappears.
std::pair<int32_t, int32_t> KVTPolyline::computeZoom(
    const std::vector<platform::corelocation::LocationCoordinate2D>& drawable) {
  // The bounds of the drawable coordinates: one that is no place would make them NaN, and the
  // line would seem too small to see at any zoom. Read where they lie: a path of them would be a
  // copy of a million.
  struct Drawable {
    // Holds a reference, so it is good only while `drawable` lives, which covers its use within
    // this call.
    const std::vector<platform::corelocation::LocationCoordinate2D>& coordinates;
    size_t count() const { return coordinates.size(); }
    platform::corelocation::LocationCoordinate2D coordinateAtIndex(size_t i) const {
      return coordinates[i];
    }
  };
  const kvtcore::model::WrappedRectangle2D rect =
      KVTCoordinateBounds::initWithPath(std::make_shared<const Drawable>(Drawable{drawable}))
          ->rectangle();
  const kvtcore::model::Rectangle2D& unwrapped = rect.unwrapped();
  const float diagonal = unwrapped.min_point().shortestDistanceToPoint(unwrapped.max_point());
  const float zoom = kvtcore::vector::Camera::GetZoomToFitModelSize(diagonal, 1, 1);
  // A line with no extent (or no measurable one) is too small at every zoom.
  int32_t minimum = std::isnan(zoom) || zoom >= 24 ? 24 : static_cast<int32_t>(std::trunc(zoom));
  if (zoom < 1) minimum = 0;
  // A zoom of 7.6 gives {7, 6}, 0.4 gives {1, 0} and 30 gives {23, 22}. GetKVTLines() leaves out
  // the visible style for the last pair.
  if (minimum < 1) return {1, 0};
  if (minimum >= 24) return {23, 22};
  return {minimum, minimum - 1};
}

// Takes everything draw() reads, so that draw() need not touch the polyline. Styles are copied for
// a background drawing, because the host may change them meanwhile; a drawing made at once is
// finished before the host can.
KVTPolyline::Description KVTPolyline::describe(bool copyStyles) const {
  Description description;
  description.path = path_;
  description.geodesic = geodesic_;
  description.spans = getFallbackSpansIfNeeded();
  if (copyStyles) {
    for (std::shared_ptr<KVTStyleSpan>& span : description.spans) {
      span = kvt_polyline::CopyOfSpan(*span);
    }
  }
  description.strokeColor = stroke_color_;
  description.strokeWidth = stroke_width_;
  // Metal draws every polyline through markup lines. GL needs them for textures only and takes the
  // rest from the points and colour spans.
  description.withLines = is_texture_stamped_ || is_metal_active_;
  description.metal = is_metal_active_;
  return description;
}

// Returns null only when cancelled. Fewer than two usable coordinates give an empty drawing, and a
// passed budget gives one marked pastDenseBound. A null `cancelled` means the work runs to its
// end.
std::shared_ptr<KVTPolyline::Drawing> KVTPolyline::draw(const Description& description,
                                                        kvtsdk::PointBudget& budget,
                                                        const std::atomic<bool>* cancelled) {
  const auto stopped = [cancelled] {
    // Relaxed order is enough: the flag only says to stop, and no other data is read on the
    // strength of it.
    return cancelled != nullptr && cancelled->load(std::memory_order_relaxed);
  };
  auto drawing = std::make_shared<Drawing>();
  if (description.path == nullptr || description.path->count() < 2) return drawing;
  using kvt_polyline::Coordinate;
  using kvt_polyline::kEpsilon;
  const std::vector<Coordinate> coords =
      kvtsdk::DrawableCoords(description.path->coords(), &drawing->dropped);
  // The dropped coordinates are already noted, so keep() can explain why nothing is drawn.
  if (coords.size() < 2) return drawing;
  if (stopped()) return nullptr;
  const size_t n = coords.size();

  // 1. The path's n - 1 segments over the spans.
  std::vector<double> lengths;
  std::vector<std::shared_ptr<KVTStrokeStyle>> styles;
  // Five coordinates make 4 segments. Spans of 1.5 and 1 take 2.5 of them, and the last span is
  // stretched over the 1.5 left, giving lengths 1.5 and 2.5. A span reaching past the end is cut
  // there, and those after it are ignored.
  double remaining = static_cast<double>(n - 1);
  for (const std::shared_ptr<KVTStyleSpan>& span : description.spans) {
    if (!(remaining > 0)) break;
    const double segments = span->segments();
    // Such spans get no length and no style, which keeps the two lists in step.
    if (std::isnan(segments) || segments < kEpsilon) continue;
    const double length = std::min(segments, remaining);
    lengths.push_back(length);
    styles.push_back(span->style());
    remaining -= length;
  }
  if (lengths.empty()) {
    lengths.push_back(remaining);
    styles.push_back(KVTStrokeStyle::solidColor(description.strokeColor));
  } else {
    lengths.back() += remaining;
  }

  // 2. The coordinates cut at the span boundaries.
  std::vector<Coordinate> out;
  out.reserve(n + lengths.size());
  out.push_back(coords[0]);
  std::vector<int32_t> counts;
  counts.reserve(lengths.size());
  kvt_polyline::Cursor cursor;
  const int64_t last_segment = static_cast<int64_t>(n) - 2;
  // Walks the path once, adding a point at each coordinate and each cut, and counting the pieces
  // of every span. Lengths 1.5 and 2.5 over coordinates 0 to 4 give 0, 1, the middle of 1 and 2,
  // then 2, 3, 4, with counts 2 and 3.
  for (double length : lengths) {
    int64_t count = 0;
    while (length > kEpsilon) {
      if (cursor.fraction > 1 - kEpsilon) {
        // Rounding can leave a sliver past the last segment: it has nothing left to cover.
        if (cursor.segment >= last_segment) break;
        ++cursor.segment;
        cursor.fraction = 0;
      }
      if (length >= 1 && cursor.fraction < kEpsilon) {
        // From the start of a segment, whole ones are taken together. The tolerance lets a length
        // that rounding left just under 3 count as 3, and the second limit keeps the walk within
        // the coordinates.
        const int64_t whole = std::min<int64_t>(static_cast<int64_t>(length + kEpsilon),
                                                last_segment + 1 - cursor.segment);
        for (int64_t k = 1; k <= whole; ++k) out.push_back(coords[cursor.segment + k]);
        cursor.segment += whole;
        cursor.fraction = 0;
        count += whole;
        length -= static_cast<double>(whole);
        if (cursor.segment > last_segment) {
          // The walk reached the last coordinate.
          cursor.segment = last_segment;
          cursor.fraction = 1;
        }
        continue;
      }
      const double step = std::min(1 - cursor.fraction, length);
      cursor.fraction += step;
      const Coordinate& a = coords[cursor.segment];
      const Coordinate& b = coords[cursor.segment + 1];
      // Close to the end the real coordinate is used, so no second point lands a hair away from
      // it.
      if (cursor.fraction > 1 - kEpsilon) {
        out.push_back(b);
      } else if (description.geodesic) {
        // The cut has to lie on the line as drawn, on the great circle here and on the straight
        // map line below, or a change of colour would bend it.
        out.push_back(KVTGeometryInterpolate(a, b, cursor.fraction));
      } else {
        out.push_back(
            KVTUnproject(KVTMapPointInterpolate(KVTProject(a), KVTProject(b), cursor.fraction)));
      }
      ++count;
      length -= step;
    }
    counts.push_back(static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)));
  }

  // 3.-4. World points and the colour spans counted in drawn segments.
  if (stopped()) return nullptr;
  // Counts go in as cut segments and come back as drawn ones, the unit that colour spans and
  // markup lines use.
  drawing->points = kvtsdk::CoordsToPoints(out, description.geodesic, false, &counts, &budget);
  if (budget.passed) {
    drawing->pastDenseBound = true;
    return drawing;
  }
  if (stopped()) return nullptr;
  drawing->colorSpans.reserve(styles.size());
  for (size_t i = 0; i < styles.size(); ++i) {
    const GLColorPair pair = styles[i]->colorPair();
    drawing->colorSpans.push_back({pair.first, pair.second, counts[i]});
  }
  // This polyline is made for GL only; on Metal the markup lines carry the geometry.
  if (!description.metal) {
    drawing->polyline2D = KVTPolyline2D::initWithVector(drawing->points);
    // Kept once measured, for the renderer's line instance.
    drawing->polyline2D->bound2D();
  }

  // 5. Markup lines where the renderer draws them.
  if (stopped()) return nullptr;
  if (description.withLines) {
    const auto [minimum_visible_zoom, disappearing_zoom] = computeZoom(coords);
    auto images = std::make_shared<kvtsdk::ImageDictionary>();
    std::shared_ptr<KVTStyleTable> table;
    drawing->lines =
        kvtsdk::GetKVTLines(drawing->points, styles, counts, description.strokeWidth, &table,
                            *images, minimum_visible_zoom, disappearing_zoom, description.metal);
    drawing->disappearingZoom = disappearing_zoom;
    drawing->styleTable = std::move(table);
    drawing->imageDictionary = std::move(images);
    // The renderer's line instance reads each line's bounds and length, which the line keeps
    // once measured: measured here, where a large line is made off the main thread.
    for (const std::shared_ptr<KVTLine>& line : drawing->lines) {
      for (const auto& polyline : line->lines()) {
        if (polyline == nullptr) continue;
        polyline->bound2D();
        polyline->sumOfSegmentLengths();
      }
    }
  }
  return drawing;
}

// Stores a drawing, which must not be null, and logs at most one line for each path, geodesic
// setting or setting of spans. A new width or colour makes a new drawing of the same points and is
// not logged again. A refusal takes precedence over left-out points.
void KVTPolyline::keep(std::shared_ptr<const Drawing> drawing) {
  drawing_ = std::move(drawing);
  if (told_shape_generation_ == shape_generation_) return;
  told_shape_generation_ = shape_generation_;
  const size_t points = path_ != nullptr ? path_->count() : 0;
  if (drawing_->pastDenseBound) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Refused a host polyline of %zu points (not drawn): %s", points,
                            kvtsdk::DescribeDenseBound(hostPointCount()).c_str());
  } else if (drawing_->dropped.count > 0) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Left %zu of the %zu points of a host polyline out: %s",
                            drawing_->dropped.count, points,
                            kvtsdk::DescribeUndrawable(drawing_->dropped).c_str());
  }
}

// Makes a missing drawing at once, under the full bound. Without a cancel flag draw() cannot
// return null, so the result can be kept and read directly. A background making under way is left
// running.
const KVTPolyline::Drawing& KVTPolyline::drawing() {
  if (drawing_ == nullptr) {
    kvtsdk::PointBudget budget{kvtsdk::DensePointBound(hostPointCount())};
    keep(draw(describe(false), budget));
  }
  return *drawing_;
}

std::shared_ptr<const KVTPolyline::Drawing> KVTPolyline::preparedDrawing() {
  if (drawing_ != nullptr) return drawing_;
  // Asked again for the same values, it waits for the work already started instead of starting it
  // twice.
  if (background_making_.underWay(generation_)) return nullptr;
  const size_t host_points = hostPointCount();
  if (host_points <= kPointsMadeAtOnce) {
    // Great circles may make many more points of few: past kPointsMadeAtOnce the work moves off
    // the main thread after all, having cost it no more than those.
    kvtsdk::PointBudget budget{kPointsMadeAtOnce};
    std::shared_ptr<Drawing> made = draw(describe(false), budget);
    // Passing this smaller budget is no refusal. The unfinished drawing is thrown away without
    // keep(), so nothing is logged, and the background tries again under the full bound.
    if (!made->pastDenseBound) {
      keep(std::move(made));
      return drawing_;
    }
  }
  // A weak pointer lets the polyline go away while its drawing is being made; the result is then
  // dropped.
  std::weak_ptr<KVTPolyline> weak = std::static_pointer_cast<KVTPolyline>(self());
  background_making_.start(
      generation_, [weak, description = describe(true),
                    host_points](const kvtsdk::BackgroundShapeMaking::Cancelled& cancelled) {
        kvtsdk::PointBudget budget{kvtsdk::DensePointBound(host_points)};
        std::shared_ptr<const Drawing> made = draw(description, budget, cancelled.get());
        if (made == nullptr) return false;
        // drawing_ and the log belong to the main thread, so the finished drawing is handed over
        // there.
        platform::dispatch::Queue::main()->async([weak, made, cancelled] {
          const std::shared_ptr<KVTPolyline> polyline = weak.lock();
          // A finished drawing can still be out of date if a setter ran before this block did, so
          // it is used only if take() accepts its flag.
          if (polyline == nullptr || !polyline->background_making_.take(cancelled)) return;
          // A read of the results may have made the same drawing meanwhile.
          if (polyline->drawing_ == nullptr) polyline->keep(made);
          // The drawing is kept first, so that the map finds it when it asks again.
          polyline->updateOnMap();
        });
        return true;
      });
  return nullptr;
}

platform::coregraphics::Rect KVTPolyline::accessibilityFrame() const {
  return accessibilityFrameOfPathBounds(path_.get());
}

// The size counts the host's coordinates, including any left out of the drawing. No colour prints
// as four zeros. A huge width such as 1e300 prints some 300 digits, which snprintf cuts at the
// buffer's end.
std::string KVTPolyline::description() const {
  double r = 0, g = 0, b = 0, a = 0;
  if (stroke_color_) stroke_color_->getRed(&r, &g, &b, &a);
  char text[160];
  std::snprintf(text, sizeof(text), " size %lu width %f color (%g %g %g %g)",
                static_cast<unsigned long>(path_ ? path_->count() : 0), stroke_width_, r, g, b, a);
  return KVTOverlay::description() + text;
}

// Goes through the setters, so the copy takes its own copy() of the path, works out its stamp
// flags from the spans and sends the usage events again. The kept drawing and the renderer setting
// are not carried over.
std::shared_ptr<KVTOverlay> KVTPolyline::copy() const {
  auto copy = init();
  copyOverlayPropertiesTo(*copy);
  copy->setPath(path_);
  copy->setStrokeColor(stroke_color_);
  copy->setStrokeWidth(stroke_width_);
  copy->setGeodesic(geodesic_);
  copy->setSpans(spans_);
  return copy;
}
