#include "sdk/api/overlays/KVTPolygon.h"

#include "Vector/markup/KVTPolygon2D.h"
#include "Vector/markup/KVTPolygonDrawStyle.h"
#include "base/report_error.h"
#include "mapview/KVTCoreAnimationExtensions.h"
#include "model/polyline/KVTPolylineDrawStyle.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/uikit/color.h"
#include "sdk/api/overlays/KVTMapViewOverlay.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTPath.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/errors/main_thread.h"
#include "sdk/interfaces/mapview.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace kvt_polygon {

using platform::quartzcore::LayerValue;

constexpr char kStrokeWidthKey[] = "strokeWidth";
constexpr char kStrokeColorKey[] = "strokeColor";
constexpr char kFillColorKey[] = "fillColor";
constexpr int32_t kSetHolesEvent = 403;

const KVTOverlayLayer::KeySet& Keys() {
  static const KVTOverlayLayer::KeySet keys = {kStrokeWidthKey, kStrokeColorKey, kFillColorKey};
  return keys;
}

// Layer values hold numbers and up to four components, so a colour is kept as its RGBA
// components (a grey widened to RGB), which animations then blend component by component. No
// value means no colour.
LayerValue ColorValue(const KVTCGColorPtr& color) {
  if (color == nullptr) return {};
  const std::vector<double>& c = color->components();
  double r = 0, g = 0, b = 0, a = color->alpha();
  if (c.size() == 4) {
    r = c[0];
    g = c[1];
    b = c[2];
  } else if (c.size() == 2) {
    r = g = b = c[0];
  }
  return LayerValue::rect({{r, g}, {b, a}});
}

KVTCGColorPtr ColorFromValue(const LayerValue& value) {
  if (value.kind() != LayerValue::Kind::kRect) return nullptr;
  return platform::coregraphics::Color::create(
      platform::coregraphics::ColorSpace::deviceRGB(),
      {value.component(0), value.component(1), value.component(2), value.component(3)});
}

KVTCGColorPtr CGColorOf(const std::shared_ptr<platform::uikit::Color>& color) {
  return color ? color->CGColor() : nullptr;
}

std::shared_ptr<platform::uikit::Color> UIColorOf(const KVTCGColorPtr& color) {
  if (color == nullptr) return nullptr;
  return platform::uikit::Color::colorWithColorSpace(color->colorSpace(), color->components());
}

size_t HashColor(const KVTCGColorPtr& color) {
  if (color == nullptr) return 0;
  size_t h = 17;
  for (double c : color->components()) h = h * 31 + std::hash<double>()(c);
  return h;
}

// The world's width and its edges' y, in world units.
constexpr int64_t kWorldWidth = int64_t{1} << 30;
constexpr int32_t kWorldEdge = 1 << 29;

// A ring that goes once round the world goes round a pole: its points, each within half a
// world of the one before, end a world away from where they started, and closed straight back
// it would enclose a sliver. It is closed over the pole nearer its points instead: on to its
// first point a world over, up to the world's edge, back along the edge and down to the first
// point, so that its inside is the polar cap. The two points on the edge go to `seams`: the
// edges that meet them close the area but are not the host's, and are never stroked.
void CloseRoundPole(std::vector<KVTPoint2D>& ring, std::vector<KVTPoint2D>& seams) {
  if (ring.size() < 3) return;
  const auto wrapped_step = [](int64_t from, int64_t to) {
    int64_t d = (to - from) % kWorldWidth;
    if (d > kWorldWidth / 2) d -= kWorldWidth;
    if (d < -kWorldWidth / 2) d += kWorldWidth;
    return d;
  };
  int64_t travelled = 0;
  int64_t y_sum = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    travelled += wrapped_step(ring[i].x, ring[(i + 1) % ring.size()].x);
    y_sum += ring[i].y;
  }
  if (std::llabs(travelled) != kWorldWidth) return;
  const KVTPoint2D first = ring.front();
  const int32_t end_x = static_cast<int32_t>(first.x + travelled);
  const int32_t edge = y_sum >= 0 ? kWorldEdge : -kWorldEdge;
  if (ring.back().x != end_x || ring.back().y != first.y) ring.push_back({end_x, first.y});
  ring.push_back({end_x, edge});
  ring.push_back({first.x, edge});
  seams.push_back({end_x, edge});
  seams.push_back({first.x, edge});
}

// The ring's world points, closed round a pole where it goes round one; none once `budget` is
// passed. The coordinates left out are counted in `dropped`, the first of them taken as in
// `hole` when it is the first of the polygon's.
std::vector<KVTPoint2D> RingPoints(const KVTPath& path, bool geodesic, int64_t hole,
                                   kvtsdk::PointBudget& budget, kvtsdk::UndrawableCoords& dropped,
                                   std::vector<KVTPoint2D>& seams) {
  kvtsdk::UndrawableCoords ring_dropped;
  const std::vector<platform::corelocation::LocationCoordinate2D> drawable =
      kvtsdk::DrawableCoords(path.coords(), &ring_dropped);
  if (ring_dropped.count > 0 && dropped.count == 0) {
    dropped = ring_dropped;
    dropped.hole = hole;
  } else {
    dropped.count += ring_dropped.count;
  }
  std::vector<KVTPoint2D> ring = kvtcore::model::Point2D::ConvertVector(
      kvtsdk::CoordsToPoints(drawable, geodesic, true, nullptr, &budget));
  CloseRoundPole(ring, seams);
  return ring;
}

}  // namespace kvt_polygon

// --- KVTPolygonLayer ---

std::shared_ptr<KVTPolygonLayer> KVTPolygonLayer::create() {
  return std::make_shared<KVTPolygonLayer>();
}

std::shared_ptr<platform::quartzcore::Layer> KVTPolygonLayer::makeLayerOfSameClass() const {
  return create();
}

void KVTPolygonLayer::setDisplayValue(std::string_view key,
                                      const platform::quartzcore::LayerValue& value) {
  setValueForKey(key, value);
  // An unanimated change still needs one redraw of the overlay.
  kvt_hintDidChangeValueForDisplayKey(*this);
}

double KVTPolygonLayer::strokeWidth() const {
  return valueForKey(kvt_polygon::kStrokeWidthKey).toNumber();
}

void KVTPolygonLayer::setStrokeWidth(double width) {
  setDisplayValue(kvt_polygon::kStrokeWidthKey, platform::quartzcore::LayerValue::number(width));
}

KVTCGColorPtr KVTPolygonLayer::strokeColor() const {
  return kvt_polygon::ColorFromValue(valueForKey(kvt_polygon::kStrokeColorKey));
}

void KVTPolygonLayer::setStrokeColor(const KVTCGColorPtr& color) {
  setDisplayValue(kvt_polygon::kStrokeColorKey, kvt_polygon::ColorValue(color));
}

KVTCGColorPtr KVTPolygonLayer::fillColor() const {
  return kvt_polygon::ColorFromValue(valueForKey(kvt_polygon::kFillColorKey));
}

void KVTPolygonLayer::setFillColor(const KVTCGColorPtr& color) {
  setDisplayValue(kvt_polygon::kFillColorKey, kvt_polygon::ColorValue(color));
}

bool KVTPolygonLayer::needsDisplayForKey(std::string_view key) const {
  if (kvt_polygon::Keys().contains(key)) return true;
  return kvt_needsDisplayForKey(key, KVTOverlayLayer::needsDisplayForKey(key));
}

bool KVTPolygonLayer::isEqualToLayer(const KVTOverlayLayer& other) const {
  return valueForKey(kvt_polygon::kStrokeWidthKey) ==
             other.valueForKey(kvt_polygon::kStrokeWidthKey) &&
         valueForKey(kvt_polygon::kStrokeColorKey) ==
             other.valueForKey(kvt_polygon::kStrokeColorKey) &&
         valueForKey(kvt_polygon::kFillColorKey) == other.valueForKey(kvt_polygon::kFillColorKey);
}

bool KVTPolygonLayer::isEqual(const platform::quartzcore::Layer& other) const {
  if (&other == this) return true;
  if (typeid(other) != typeid(KVTPolygonLayer)) return false;
  return isEqualToLayer(static_cast<const KVTPolygonLayer&>(other));
}

size_t KVTPolygonLayer::hash() const {
  return KVTPolygonLayerState(strokeWidth(), strokeColor(), fillColor()).hash();
}

const KVTOverlayLayer::KeySet& KVTPolygonLayer::hintBrokenAnimationKeys() const {
  return kvt_polygon::Keys();
}

bool KVTPolygonLayer::shouldAddActionForKey(std::string_view key) const {
  return kvt_polygon::Keys().contains(key);
}

// --- KVTPolygonLayerState ---

bool KVTPolygonLayerState::isEqualToLayer(const KVTPolygonLayerState& other) const {
  return stroke_width_ == other.stroke_width_ &&
         platform::coregraphics::ColorEqualToColor(stroke_color_.get(),
                                                   other.stroke_color_.get()) &&
         platform::coregraphics::ColorEqualToColor(fill_color_.get(), other.fill_color_.get());
}

size_t KVTPolygonLayerState::hash() const {
  return std::hash<double>()(stroke_width_) * 961 + kvt_polygon::HashColor(stroke_color_) * 31 +
         kvt_polygon::HashColor(fill_color_);
}

// --- KVTPolygon ---

constinit const platform::foundation::ObjectClass KVTPolygon::kClass{"KVTPolygon",
                                                                     &KVTOverlay::kClass};

namespace kvt_polygon {

std::shared_ptr<KVTPolygonLayer> CreatePolygonLayer(platform::quartzcore::LayerDelegate* delegate) {
  auto layer = KVTPolygonLayer::create();
  // Set before any delegate or tree exists, so no animation or redraw is started.
  layer->setValueForKeyWithoutActions(kStrokeWidthKey, LayerValue::number(1));
  layer->setValueForKeyWithoutActions(
      kFillColorKey, ColorValue(platform::uikit::Color::colorWithRed(0, 0, 1, 0.3f)->CGColor()));
  layer->setDelegate(delegate);
  return layer;
}

}  // namespace kvt_polygon

KVTPolygon::KVTPolygon(Private) : layer_(kvt_polygon::CreatePolygonLayer(this)) {}

KVTPolygon::~KVTPolygon() {
  if (layer_ != nullptr && layer_->delegate() == this) layer_->setDelegate(nullptr);
}

std::shared_ptr<KVTPolygon> KVTPolygon::init() {
  KVTRequireMainThread();
  return std::make_shared<KVTPolygon>(Private{});
}

std::shared_ptr<KVTPolygon> KVTPolygon::polygonWithPath(const std::shared_ptr<KVTPath>& path) {
  KVTRequireMainThread();
  auto polygon = init();
  polygon->setPath(path);
  return polygon;
}

void KVTPolygon::setPath(const std::shared_ptr<KVTPath>& path) {
  KVTRequireMainThread();
  path_ = path ? path->copy() : nullptr;
  dropPolygon2D();
  updateOnMap();
}

void KVTPolygon::setHoles(
    const std::optional<std::vector<std::shared_ptr<platform::foundation::Object>>>& holes) {
  KVTRequireMainThread();
  if (!holes.has_value()) {
    holes_.reset();
    dropPolygon2D();
    updateOnMap();
    return;
  }
  Holes paths;
  paths.reserve(holes->size());
  for (const std::shared_ptr<platform::foundation::Object>& hole : *holes) {
    const auto* path = dynamic_cast<const KVTPath*>(hole.get());
    if (path == nullptr) {
      throw KVTException("NSInvalidArgumentException", "A member of holes was not a KVTPath.");
    }
    paths.push_back(path->copy());
  }
  reportEvent(kvt_polygon::kSetHolesEvent);
  holes_ = std::move(paths);
  dropPolygon2D();
  updateOnMap();
}

void KVTPolygon::setHoles(const std::optional<Holes>& holes) {
  KVTRequireMainThread();
  if (!holes.has_value()) {
    setHoles(std::optional<std::vector<std::shared_ptr<platform::foundation::Object>>>());
    return;
  }
  setHoles(std::optional<std::vector<std::shared_ptr<platform::foundation::Object>>>(
      std::vector<std::shared_ptr<platform::foundation::Object>>(holes->begin(), holes->end())));
}

void KVTPolygon::setGeodesic(bool geodesic) {
  KVTRequireMainThread();
  if (geodesic_ != geodesic) dropPolygon2D();
  geodesic_ = geodesic;
  updateOnMap();
}

double KVTPolygon::strokeWidth() const {
  KVTRequireMainThread();
  return layer_->strokeWidth();
}

void KVTPolygon::setStrokeWidth(double width) {
  KVTRequireMainThread();
  layer_->setStrokeWidth(width);
  style_ = nullptr;
  updateOnMap();
}

std::shared_ptr<platform::uikit::Color> KVTPolygon::strokeColor() const {
  KVTRequireMainThread();
  return kvt_polygon::UIColorOf(layer_->strokeColor());
}

void KVTPolygon::setStrokeColor(const std::shared_ptr<platform::uikit::Color>& color) {
  KVTRequireMainThread();
  layer_->setStrokeColor(kvt_polygon::CGColorOf(color));
  style_ = nullptr;
  updateOnMap();
}

std::shared_ptr<platform::uikit::Color> KVTPolygon::fillColor() const {
  KVTRequireMainThread();
  return kvt_polygon::UIColorOf(layer_->fillColor());
}

void KVTPolygon::setFillColor(const std::shared_ptr<platform::uikit::Color>& color) {
  KVTRequireMainThread();
  layer_->setFillColor(kvt_polygon::CGColorOf(color));
  style_ = nullptr;
  updateOnMap();
}

std::shared_ptr<const KVTPolygonDrawStyle> KVTPolygon::style() {
  if (style_ != nullptr) return style_;
  std::shared_ptr<platform::quartzcore::Layer> effective = effectiveLayer();
  auto* layer = dynamic_cast<KVTPolygonLayer*>(effective.get());
  if (layer == nullptr) layer = layer_.get();
  const double width = layer->strokeWidth();
  const KVTCGColorPtr stroke = layer->strokeColor();
  const KVTCGColorPtr fill = layer->fillColor();
  KVTPolylineDrawStyle::StylePtr outline;
  if (width > 0 && stroke != nullptr) {
    outline = KVTPolylineDrawStyle::styleWithStrokeWidth(width, kvt_polygon::UIColorOf(stroke), 0);
  }
  style_ = KVTPolygonDrawStyle::styleWithFillColor(kvt_polygon::UIColorOf(fill), outline);
  return style_;
}

std::shared_ptr<KVTPolygon2D> KVTPolygon::polygon2D() const {
  // Kept across colour, width and z-index changes: the map redraws the same polygon, whose
  // outline and fill triangles are made once.
  if (polygon2D_ == nullptr) polygon2D_ = makePolygon2D();
  return polygon2D_;
}

namespace kvt_polygon {

// A polygon's rings in world points, as KVTPolygon2D takes them.
struct Rings {
  std::vector<KVTPoint2D> outer;
  std::vector<std::vector<KVTPoint2D>> holes;
  std::vector<KVTPoint2D> seams;
  kvtsdk::UndrawableCoords dropped;
  // The budget was passed: no rings.
  bool past_budget = false;
};

// The host's points in the path and the holes, which the dense bound counts.
size_t HostPointCount(const std::shared_ptr<KVTPath>& path,
                      const std::optional<KVTPolygon::Holes>& holes) {
  size_t count = path != nullptr ? path->count() : 0;
  if (holes.has_value()) {
    for (const std::shared_ptr<KVTPath>& hole : *holes) count += hole->count();
  }
  return count;
}

Rings RingsOf(const std::shared_ptr<KVTPath>& path, const std::optional<KVTPolygon::Holes>& holes,
              bool geodesic, size_t budget_points) {
  Rings rings;
  if (path == nullptr) return rings;
  kvtsdk::PointBudget budget{budget_points};
  rings.outer = RingPoints(*path, geodesic, -1, budget, rings.dropped, rings.seams);
  if (holes.has_value()) {
    rings.holes.reserve(holes->size());
    for (size_t h = 0; h < holes->size() && !budget.passed; ++h) {
      rings.holes.push_back(RingPoints(*(*holes)[h], geodesic, static_cast<int64_t>(h), budget,
                                       rings.dropped, rings.seams));
    }
  }
  rings.past_budget = budget.passed;
  return rings;
}

// The polygon of rings made within their budget, said once where it is made: coordinates left
// out, or the rings refused past the dense bound (an empty polygon). Null once `cancelled` is
// set, and nothing said.
std::shared_ptr<KVTPolygon2D> MakePolygon(const Rings& rings, size_t outer_points,
                                          size_t host_points, size_t hole_count,
                                          const std::atomic<bool>* cancelled = nullptr) {
  if (rings.past_budget) {
    KVTCReportErrorInternal(
        false, __func__, __FILE__, __LINE__, nullptr,
        "Refused a host polygon of %zu points and %zu holes, %zu points in all (not drawn): %s",
        outer_points, hole_count, host_points, kvtsdk::DescribeDenseBound(host_points).c_str());
    return KVTPolygon2D::polygonForPoints(nullptr, 0);
  }
  if (rings.dropped.count > 0) {
    KVTCReportErrorInternal(
        false, __func__, __FILE__, __LINE__, nullptr,
        "Left %zu of the %zu points of a host polygon and its %zu holes out: %s",
        rings.dropped.count, host_points, hole_count,
        kvtsdk::DescribeUndrawable(rings.dropped).c_str());
  }
  return KVTPolygon2D::polygonForPoints(rings.outer.data(), rings.outer.size(), rings.holes,
                                        rings.seams, {outer_points, cancelled});
}

// The polygon of the host's rings within the dense bound, on the calling thread; null once
// `cancelled` is set.
std::shared_ptr<KVTPolygon2D> MakePolygon(const std::shared_ptr<KVTPath>& path,
                                          const std::optional<KVTPolygon::Holes>& holes,
                                          bool geodesic, const std::atomic<bool>* cancelled) {
  const size_t host_points = HostPointCount(path, holes);
  const Rings rings = RingsOf(path, holes, geodesic, kvtsdk::DensePointBound(host_points));
  if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) return nullptr;
  return MakePolygon(rings, path != nullptr ? path->count() : 0, host_points,
                     holes.has_value() ? holes->size() : 0, cancelled);
}

}  // namespace kvt_polygon

struct KVTPolygon::Making {
  Making(std::shared_ptr<KVTPath> path, std::optional<Holes> holes, bool geodesic)
      : path(std::move(path)), holes(std::move(holes)), geodesic(geodesic) {}

  const std::shared_ptr<KVTPath> path;  // immutable, as the holes
  const std::optional<Holes> holes;
  const bool geodesic;
  std::mutex mutex;
  std::shared_ptr<KVTPolygon2D> made;  // under mutex

  // Any thread; a second caller waits for the first. A making stopped by `cancelled` leaves
  // nothing made (and answers null): the next caller makes it.
  std::shared_ptr<KVTPolygon2D> make(const std::atomic<bool>* cancelled = nullptr) {
    std::lock_guard<std::mutex> lock(mutex);
    if (made == nullptr) made = kvt_polygon::MakePolygon(path, holes, geodesic, cancelled);
    return made;
  }
};

std::shared_ptr<KVTPolygon::Making> KVTPolygon::making() const {
  if (making_ == nullptr) {
    making_ = std::make_shared<Making>(path_, holes_, geodesic_);
  }
  return making_;
}

std::shared_ptr<KVTPolygon2D> KVTPolygon::makePolygon2D() const {
  return making()->make();
}

void KVTPolygon::dropPolygon2D() {
  polygon2D_.reset();
  making_.reset();
  ++shapeGeneration_;
  backgroundMaking_.cancel();
}

void KVTPolygon::setMap(const std::shared_ptr<KVTMapViewOverlay>& map) {
  // What was being made for the map it leaves is wanted by nobody: a map asks again.
  if (map != this->map()) backgroundMaking_.cancel();
  KVTOverlay::setMap(map);
}

std::shared_ptr<KVTPolygon2D> KVTPolygon::preparedPolygon2D(bool gl_outlines) {
  if (polygon2D_ != nullptr) return polygon2D_;
  if (backgroundMaking_.underWay(shapeGeneration_)) return nullptr;
  // Decided from the host's own point count, before any of them is converted: converting a
  // million points alone holds the main thread for four frames.
  const size_t host_points = kvt_polygon::HostPointCount(path_, holes_);
  if (host_points <= kPointsMadeAtOnce) {
    // Great circles may make many more points of few: past kPointsMadeAtOnce the work moves off
    // the main thread after all, having cost it no more than those.
    const kvt_polygon::Rings rings =
        kvt_polygon::RingsOf(path_, holes_, geodesic_, kPointsMadeAtOnce);
    if (!rings.past_budget) {
      polygon2D_ = kvt_polygon::MakePolygon(rings, path_ != nullptr ? path_->count() : 0,
                                            host_points, holes_ ? holes_->size() : 0);
      polygon2D_->prepare(gl_outlines);
      return polygon2D_;
    }
  }
  // Large host rings can take many frames to convert and tessellate (within the dense bound and
  // the tessellation budget, which grow with the point count): the main thread only hands the
  // host's paths over (immutable, so shared as they are) and picks the result up.
  std::weak_ptr<KVTPolygon> weak = std::static_pointer_cast<KVTPolygon>(self());
  auto make = [weak, making = making(),
               gl_outlines](const kvtsdk::BackgroundShapeMaking::Cancelled& cancelled) {
    std::shared_ptr<KVTPolygon2D> made = making->make(cancelled.get());
    if (made == nullptr || !made->prepare(gl_outlines, cancelled.get())) return false;
    platform::dispatch::Queue::main()->async([weak, made, cancelled] {
      const std::shared_ptr<KVTPolygon> polygon = weak.lock();
      if (polygon == nullptr || !polygon->backgroundMaking_.take(cancelled)) return;
      // polygon2D() may have taken the same shape meanwhile; the map still waits for it.
      if (polygon->polygon2D_ == nullptr) polygon->polygon2D_ = made;
      polygon->updateOnMap();
    });
    return true;
  };
  backgroundMaking_.start(shapeGeneration_, std::move(make));
  return nullptr;
}

std::shared_ptr<platform::quartzcore::Layer> KVTPolygon::effectiveLayer() const {
  if (std::shared_ptr<platform::quartzcore::Layer> presented = layer_->presentationLayer()) {
    return presented;
  }
  return layer_->hasAnimations() ? nullptr : layer_;
}

std::shared_ptr<KVTPolygonLayerState> KVTPolygon::stateOfEffectiveLayer() const {
  std::shared_ptr<platform::quartzcore::Layer> effective = effectiveLayer();
  if (effective == nullptr) return nullptr;
  const platform::quartzcore::Layer& base = *effective;
  if (typeid(base) != typeid(KVTPolygonLayer)) return nullptr;
  const auto& layer = static_cast<const KVTPolygonLayer&>(base);
  return std::make_shared<KVTPolygonLayerState>(layer.strokeWidth(), layer.strokeColor(),
                                                layer.fillColor());
}

void KVTPolygon::updateOnMap() {
  KVTOverlay::updateOnMap();
  captured_layer_state_ = stateOfEffectiveLayer();
}

void KVTPolygon::setLayer(std::shared_ptr<KVTPolygonLayer> layer) {
  if (layer_ != nullptr && layer_->delegate() == this) layer_->setDelegate(nullptr);
  layer_ = std::move(layer);
  if (layer_ != nullptr) layer_->setDelegate(this);
}

void KVTPolygon::redrawFromLayer() {
  std::shared_ptr<KVTPolygonLayerState> state = stateOfEffectiveLayer();
  if (state == nullptr) state = std::make_shared<KVTPolygonLayerState>(0, nullptr, nullptr);
  if (captured_layer_state_ != nullptr && captured_layer_state_->isEqualToLayer(*state)) return;
  style_ = nullptr;
  updateOnMap();
}

bool KVTPolygon::displayLayer(platform::quartzcore::Layer& /*layer*/) {
  performOnMainThread([](KVTOverlay& self) { static_cast<KVTPolygon&>(self).redrawFromLayer(); });
  return true;
}

platform::coregraphics::Rect KVTPolygon::accessibilityFrame() const {
  return accessibilityFrameOfPathBounds(path_.get());
}

std::string KVTPolygon::description() const {
  double r = 0, g = 0, b = 0, a = 0;
  const auto fill = fillColor();
  if (fill) fill->getRed(&r, &g, &b, &a);
  char text[128];
  std::snprintf(text, sizeof(text), " size %lu color (%g %g %g %g)",
                static_cast<unsigned long>(path_ ? path_->count() : 0), r, g, b, a);
  return KVTOverlay::description() + text;
}

std::shared_ptr<KVTOverlay> KVTPolygon::copy() const {
  auto copy = init();
  copyOverlayPropertiesTo(*copy);
  copy->setPath(path_);
  copy->setHoles(holes_);
  copy->setGeodesic(geodesic_);
  copy->setStrokeColor(strokeColor());
  copy->setStrokeWidth(strokeWidth());
  copy->setFillColor(fillColor());
  return copy;
}

// --- KVTCircle ---

constinit const platform::foundation::ObjectClass KVTCircle::kClass{"KVTCircle",
                                                                    &KVTOverlay::kClass};

KVTCircle::KVTCircle(Private) : polygon_(KVTPolygon::init()) {
  KVTRequireMainThread();
  polygon_->setStrokeColor(platform::uikit::Color::colorWithWhite(0, 1));
  polygon_->setFillColor(nullptr);
}

std::shared_ptr<KVTCircle> KVTCircle::init() {
  KVTRequireMainThread();
  return std::make_shared<KVTCircle>(Private{});
}

std::shared_ptr<KVTCircle> KVTCircle::circleWithPosition(Coordinate position, double radius) {
  KVTRequireMainThread();
  auto circle = init();
  circle->setPosition(position);
  circle->setRadius(radius);
  return circle;
}

void KVTCircle::setPosition(Coordinate position) {
  KVTRequireMainThread();
  if (!KVTLocationCoordinate2DIsValid(position)) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Invalid location coordinate input as position.");
    return;
  }
  position_ = position;
  rebuildPath();
}

void KVTCircle::setRadius(double radius) {
  KVTRequireMainThread();
  radius_ = radius;
  rebuildPath();
}

void KVTCircle::rebuildPath() {
  polygon_->setPath(KVTPath::circlePathWithCenter(position_, radius_));
}

double KVTCircle::strokeWidth() const {
  KVTRequireMainThread();
  return polygon_->strokeWidth();
}
void KVTCircle::setStrokeWidth(double width) {
  KVTRequireMainThread();
  polygon_->setStrokeWidth(width);
}
std::shared_ptr<platform::uikit::Color> KVTCircle::strokeColor() const {
  KVTRequireMainThread();
  return polygon_->strokeColor();
}
void KVTCircle::setStrokeColor(const std::shared_ptr<platform::uikit::Color>& color) {
  KVTRequireMainThread();
  polygon_->setStrokeColor(color);
}
std::shared_ptr<platform::uikit::Color> KVTCircle::fillColor() const {
  KVTRequireMainThread();
  return polygon_->fillColor();
}
void KVTCircle::setFillColor(const std::shared_ptr<platform::uikit::Color>& color) {
  KVTRequireMainThread();
  polygon_->setFillColor(color);
}

void KVTCircle::setTitle(std::optional<std::string> title) {
  KVTOverlay::setTitle(title);
  polygon_->setTitle(std::move(title));
}

void KVTCircle::setZIndex(int32_t zIndex) {
  KVTOverlay::setZIndex(zIndex);
  polygon_->setZIndex(zIndex);
}

std::shared_ptr<KVTMapViewOverlay> KVTCircle::map() const {
  return polygon_->map();
}

void KVTCircle::setMap(const std::shared_ptr<KVTMapViewOverlay>& map) {
  polygon_->setMap(map);
  if (map != nullptr) map->registerProxy(self(), polygon_);
}

void KVTCircle::setTappable(bool tappable) {
  KVTOverlay::setTappable(tappable);
  polygon_->setTappable(tappable);
}

void KVTCircle::setAccessibilityHint(std::optional<std::string> hint) {
  KVTOverlay::setAccessibilityHint(hint);
  polygon_->setAccessibilityHint(std::move(hint));
}

void KVTCircle::setAccessibilityLabel(std::optional<std::string> label) {
  KVTOverlay::setAccessibilityLabel(label);
  polygon_->setAccessibilityLabel(std::move(label));
}

void KVTCircle::setAccessibilityLanguage(std::optional<std::string> language) {
  KVTOverlay::setAccessibilityLanguage(language);
  polygon_->setAccessibilityLanguage(std::move(language));
}

void KVTCircle::setAccessibilityValue(std::optional<std::string> value) {
  KVTOverlay::setAccessibilityValue(value);
  polygon_->setAccessibilityValue(std::move(value));
}

void KVTCircle::accessibilityElementDidBecomeFocused() {
  if (auto container = polygon_->accessibilityContainer()) {
    container->accessibilityElementDidBecomeFocused(self());
  }
}

void KVTCircle::accessibilityElementDidLoseFocus() {
  if (auto container = polygon_->accessibilityContainer()) {
    container->accessibilityElementDidLoseFocus(self());
  }
}

std::string KVTCircle::description() const {
  char text[128];
  std::snprintf(text, sizeof(text), " position (%f, %f) radius %f ", position_.latitude,
                position_.longitude, radius_);
  return KVTOverlay::description() + text + polygon_->description();
}

std::shared_ptr<KVTOverlay> KVTCircle::copy() const {
  auto copy = init();
  copyOverlayPropertiesTo(*copy);
  copy->setStrokeWidth(strokeWidth());
  copy->setStrokeColor(strokeColor());
  copy->setFillColor(fillColor());
  copy->radius_ = radius_;
  if (KVTLocationCoordinate2DIsValid(position_)) copy->setPosition(position_);
  return copy;
}
