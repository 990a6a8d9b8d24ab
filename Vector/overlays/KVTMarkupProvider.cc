/*
 * Builds an overlay instance from a drawing request, plus a tap item when it is tappable, and
 * hands both to one KVTMarkupBehavior under a 64-bit identifier. The drawing operations share one
 * path: refuse unusable arguments where that applies, TakeItemID, tap item, instance, queue, then
 * reveal options for lines that can be revealed. Tap items come back through the behaviour's
 * callback, which passes them to the bound entity UI handler; a tapped one ends in itemTapped.
 * Labeling hints bypass the behaviour: VertexBreaks and Process3DLines encode them for
 * client_vector_ops_. Providers have to come from initWithPassID, which sets behavior_.
 */
#include "Vector/overlays/KVTMarkupProvider.h"

#include "Vector/markup/KVTIconDrawStyle.h"
#include "Vector/markup/KVTPolygon2D.h"
#include "Vector/markup/KVTPolygonDrawStyle.h"
#include "Vector/overlays/KVTMarkupTapItem.h"
#include "Vector/overlays/colored_polyline_instance.h"
#include "Vector/overlays/markup_behavior.h"
#include "Vector/overlays/markup_ground_overlay_instance.h"
#include "Vector/overlays/markup_multi_zoom_lines_instance.h"
#include "Vector/overlays/markup_polygon_instance.h"
#include "Vector/overlays/markup_polyline_with_sprite_instance.h"
#include "Vector/tiles/KVTLine.h"
#include "model/geometry/kvt_point2d.h"
#include "model/geometry/wrapped_rectangle2d.h"
#include "model/polyline/kvt_polyline2d.h"
#include "renderer/entity_renderer.h"
#include "renderer/meters_and_degrees.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::KVTMarkupBehavior;
using kvtcore::vector::KVTMarkupInstance;

namespace kvt_markup_provider {

// Shared by every provider of the process so that item identifiers never collide between maps;
// main thread only.
uint64_t gNext_id_ = 0;

// The identifier to use: a new one for 0 (restarting any reveal of it), else the given one.
uint64_t TakeItemID(uint64_t itemID, kvtcore::vector::MarkupRevealOptions* options) {
  // A replacement leaves the restart flag as the caller set it, so an item can be swapped without
  // replaying its reveal.
  if (itemID != 0) return itemID;
  if (options != nullptr) options->restart = true;
  // Incremented before use, so 0 is not handed out first and keeps its two meanings: a new item in
  // a request, a refusal in a result.
  return ++gNext_id_;
}

// One run's end per style span: the running sums of the span sizes, the last (the whole line)
// left out. Sizes are vertex counts; anything that is not one counts as 0 and no end lies past
// the line.
std::vector<int32_t> VertexBreaks(const KVTPolylineDrawStyle* style, size_t vertex_count) {
  // For sizes {3, 0.5, 4} and 6 vertices the sums are 3, 3 and 7; the last is cut to 6 and then
  // dropped, which leaves {3, 3}. The repeated 3 is an empty run: it stays in the list so that
  // runs and style spans keep matching by position.
  std::vector<int32_t> breaks;
  if (style == nullptr) return breaks;
  const auto limit = static_cast<int64_t>(vertex_count);
  int64_t sum = 0;
  for (double size : style->sizeList()) {
    // NaN and negative sizes fail the comparison and add nothing. Large sizes are capped before
    // the cast, because converting a double that does not fit the integer type is undefined.
    if (size >= 1) sum += size >= 4294967295.0 ? 4294967295 : static_cast<int64_t>(size);
    breaks.push_back(static_cast<int32_t>(std::min(sum, limit)));
  }
  // A single span has no inner end to report. The test also keeps pop_back away from an empty
  // vector when the style has no sizes.
  if (breaks.size() < 2) return {};
  breaks.pop_back();
  return breaks;
}

// One vertex of a labeling hint's line: latitude and longitude in 1e-7 degree; the altitude is
// always 0. Sent as three little-endian int32.
struct Line3DEncodingLatLngAlt {
  // Both angles fit an int32: 180 degrees is 1800000000, below the limit of 2147483647.
  int32_t latitude = 0;
  int32_t longitude = 0;
  int32_t altitude = 0;
};

// The vertices as records. Within a run a vertex closer than 0.1 m to the one before is left
// out, except the run's last, which takes the place of the record before it, so that runs keep
// their ends; `breaks` shrink by what was left out ahead of them.
std::string Process3DLines(const std::vector<kvtcore::model::Point2D>& vertices,
                           std::vector<int32_t>& breaks) {
  constexpr double kMinSpacingMeters = 0.1;
  const auto n = static_cast<int64_t>(vertices.size());
  // A copy of the original ends, because `breaks` is overwritten during the walk while the
  // comparisons still need positions among the input vertices. The vertex count is added as the
  // end of the last run, so ends[run] is valid for whichever run is current.
  std::vector<int64_t> ends(breaks.begin(), breaks.end());
  ends.push_back(n);
  std::vector<Line3DEncodingLatLngAlt> records;
  records.reserve(vertices.size());
  int64_t dropped = 0;
  int64_t run_start = 0;  // where the current run begins among the records
  size_t run = 0;         // the current run's entry in `ends`
  for (int64_t i = 0; i < n; ++i) {
    // A loop and not a single test, since empty runs share an end: with breaks {3, 3} both are
    // passed at vertex 3. The first condition stops at the last entry, which has no break of its
    // own.
    while (run + 1 < ends.size() && i >= ends[run]) {
      // Vertices ahead of this end minus those dropped gives the number of records written so far.
      // With 5 vertices, a break at 3 and vertex 1 dropped, the break becomes 2: vertices 0 and 2
      // form the first run, 3 and 4 the second.
      run_start = ends[run] - dropped;
      if (run < breaks.size()) breaks[run] = static_cast<int32_t>(run_start);
      ++run;
    }
    const auto written = static_cast<int64_t>(records.size());
    const KVTPoint2D p = vertices[static_cast<size_t>(i)].point();
    const Line3DEncodingLatLngAlt record{KVTDegreesToE7(KVTPoint2DLatitude(p)),
                                         KVTDegreesToE7(KVTPoint2DLongitude(p)), 0};
    // The first test holds once the current run has a record, so a run's first vertex is kept even
    // when it coincides with the end of the run before. It also has to come first: at vertex 0 it
    // is false and the access to i - 1 is not made. The distance is taken to the preceding input
    // vertex, whether or not that one was kept.
    if (run_start < written &&
        KVTPoint2DShortestDistanceMeters(p, vertices[static_cast<size_t>(i - 1)].point()) <
            kMinSpacingMeters) {
      ++dropped;
      // Example: in a run A, B, C with B 5 m from A and C 0.05 m from B, the records A, B become
      // A, C. The record replaced belongs to this run, because the condition above has shown that
      // the run already has one.
      if (i + 1 == ends[run]) records.back() = record;
      continue;
    }
    records.push_back(record);
  }
  // Breaks the walk never reached (empty runs at the end).
  for (; run < breaks.size(); ++run) breaks[run] = static_cast<int32_t>(ends[run] - dropped);
  std::string bytes;
  bytes.reserve(records.size() * 3 * sizeof(int32_t));
  for (const Line3DEncodingLatLngAlt& r : records) {
    for (const int32_t field : {r.latitude, r.longitude, r.altitude}) {
      // Going through uint32_t and shifting out single bytes fixes the byte order whatever the
      // processor's own is, and keeps the two's complement pattern of negative values: -2 becomes
      // FE FF FF FF. Each record takes 12 bytes.
      const auto v = static_cast<uint32_t>(field);
      for (size_t b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(v >> (8 * b)));
    }
  }
  return bytes;
}

}  // namespace kvt_markup_provider

using namespace kvt_markup_provider;

// constinit guarantees that no run-time initialiser is needed, so other static objects can use the
// class record during start-up regardless of the order they are initialised in.
constinit const platform::foundation::ObjectClass KVTMarkupProvider::kClass{
    "KVTMarkupProvider", &platform::foundation::Object::kClass};

// Works in two steps because the behaviour's callback needs a weak pointer to a provider that
// already exists. The constructor leaves behavior_ null, and methods such as queue use it
// unchecked, so the Private tag keeps construction on this path.
std::shared_ptr<KVTMarkupProvider>
KVTMarkupProvider::initWithPassID(int64_t passID,
                                  std::shared_ptr<KVTServerResourceSource> resourceManager) {
  auto provider =
      std::make_shared<KVTMarkupProvider>(Private{}, passID, std::move(resourceManager));
  // Captured weakly: a strong pointer would close a cycle from provider to behaviour to callback
  // and back, and none of them would be released.
  std::weak_ptr<KVTMarkupProvider> weak = provider;
  provider->behavior_ = reffed_ptr<KVTMarkupBehavior>(
      new KVTMarkupBehavior(
          [weak](KVTMarkupBehavior::TapItemPtr old_item, KVTMarkupBehavior::TapItemPtr new_item) {
            // The behaviour is reference-counted and can outlive the provider; a change that
            // arrives after that is dropped.
            auto strong = weak.lock();
            if (strong == nullptr) return;
            // Looked up on each change, so a handler bound later receives the changes that follow.
            // With none bound the change is dropped here, and wasBoundToEntityUIHandler makes up
            // for it.
            auto handler = strong->entityUIHandler();
            if (handler == nullptr) return;
            // Replacing a tappable item by another tappable one gives both pointers; replacing it
            // by one that is not tappable gives only the old, which is a removal. With neither
            // there is nothing to tell the handler.
            if (old_item != nullptr && new_item != nullptr) {
              handler->replaceTappableUIItem(std::move(old_item), std::move(new_item));
            } else if (old_item != nullptr) {
              handler->removeTappableUIItem(std::move(old_item));
            } else if (new_item != nullptr) {
              handler->addTappableUIItem(std::move(new_item));
            }
          }),
      kvtcore::KVTx_base::kAdoptReference);
  return provider;
}

KVTMarkupProvider::KVTMarkupProvider(Private, int64_t passID,
                                     std::shared_ptr<KVTServerResourceSource> resourceManager)
    : resource_manager_(std::move(resourceManager)), pass_id_(passID) {}

// Defined here, where KVTMarkupBehavior is a complete type; the header only forward-declares the
// class that behavior_ releases.
KVTMarkupProvider::~KVTMarkupProvider() = default;

void KVTMarkupProvider::didCreateRenderer(
    kvtcore::renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources> resources,
    reffed_ptr<kvtcore::vector::Camera> behaviorCamera) {
  if (renderer == nullptr) return;
  // The behaviour gets its pass, camera and resources before the renderer learns of it, so the
  // renderer does not meet one that is still without them.
  behavior_->SetupRenderer(pass_id_, renderer, behaviorCamera, std::move(resources));
  renderer->AddBehavior(behavior_);
}

// Only detaches the behaviour. The provider keeps its reference, so a later didCreateRenderer sets
// up and adds the same object again.
void KVTMarkupProvider::willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) {
  if (renderer != nullptr) renderer->RemoveBehavior(behavior_);
}

void KVTMarkupProvider::wasBoundToEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>& handler) {
  // Stored before the loop and held weakly, so the provider does not keep the handler alive. A
  // null handler clears an earlier binding.
  entity_ui_handler_ = handler;
  if (handler == nullptr) return;
  // Items taken in while no handler was bound had their callbacks dropped, so their tap items are
  // handed over now.
  for (const auto& instance : behavior_->GetInstances()) {
    if (instance->tap_item() != nullptr) handler->addTappableUIItem(instance->tap_item());
  }
}

void KVTMarkupProvider::wasReleasedFromEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>& handler) {
  if (handler != nullptr) {
    // Takes back tap items from the handler given as the argument, not from the stored pointer,
    // which may already have expired.
    for (const auto& instance : behavior_->GetInstances()) {
      if (instance->tap_item() != nullptr) handler->removeTappableUIItem(instance->tap_item());
    }
  }
  entity_ui_handler_.reset();
}

// Needs a provider owned by a shared_ptr, so it cannot be called from the constructor. The cast is
// there because shared_from_this yields a base class pointer. Tap items keep the weak result and
// thus do not prolong the provider's life.
std::weak_ptr<KVTMarkupProvider> KVTMarkupProvider::weakSelf() {
  return std::static_pointer_cast<KVTMarkupProvider>(shared_from_this());
}

// Takes the identifier the caller passed in, not the one TakeItemID returned. The latter is no
// longer 0 for a new item, so passing it would send new items down the swap path.
void KVTMarkupProvider::queue(uint64_t requestedID, const reffed_ptr<KVTMarkupInstance>& instance) {
  if (requestedID != 0) {
    behavior_->SwapInstance(requestedID, instance);
  } else {
    behavior_->AddInstance(instance);
  }
}

// Placement is either the bounds or the point; its type selects the matching constructors of both
// the tap item and the instance. Ground overlays have no reveal, hence the null options.
template <typename Placement>
uint64_t KVTMarkupProvider::setIconPlaced(const Placement& placement,
                                          const std::shared_ptr<const KVTIconDrawStyle>& style,
                                          bool tappable, uint32_t priority, uint64_t itemID,
                                          const std::string& name,
                                          KVTEntityTapPriority tapPriority) {
  const uint64_t id = TakeItemID(itemID, nullptr);
  std::shared_ptr<KVTMarkupTapItem> tap_item;
  if (tappable) {
    tap_item = std::make_shared<KVTMarkupGroundOverlayTapItem>(id, weakSelf(), tapPriority,
                                                               placement, style);
  }
  // Without a style the overlay has no image, a centred anchor, no rotation and full opacity.
  // KVTMarkupGroundOverlayTapItem::isHitByTap falls back to the same anchor and bearing; change
  // them together, or taps will be tested against a differently placed rectangle.
  reffed_ptr<KVTMarkupInstance> instance(
      new kvtcore::vector::KVTMarkupGroundOverlayInstance(
          placement, style != nullptr ? style->icon() : nullptr,
          style != nullptr ? style->anchor() : platform::coregraphics::Point{0.5, 0.5},
          style != nullptr ? style->bearing() : 0, style != nullptr ? style->opacity() : 1,
          tap_item, priority, id, name),
      kvtcore::KVTx_base::kAdoptReference);
  queue(itemID, instance);
  return id;
}

uint64_t KVTMarkupProvider::setIcon(const kvtcore::model::WrappedRectangle2D& bounds,
                                    const std::shared_ptr<const KVTIconDrawStyle>& style,
                                    bool tappable, uint32_t priority, uint64_t itemID,
                                    const std::string& name, KVTEntityTapPriority tapPriority) {
  return setIconPlaced(bounds, style, tappable, priority, itemID, name, tapPriority);
}

// A tap hits such an overlay only when the tap area contains the point itself, however large the
// image is drawn.
uint64_t KVTMarkupProvider::setIconAtPoint(const kvtcore::model::Point2D& point,
                                           const std::shared_ptr<const KVTIconDrawStyle>& style,
                                           bool tappable, uint32_t priority, uint64_t itemID,
                                           const std::string& name,
                                           KVTEntityTapPriority tapPriority) {
  return setIconPlaced(point, style, tappable, priority, itemID, name, tapPriority);
}

// Unlike the styled overload it refuses nothing, so an instance is queued even for a null
// polyline; the tap item treats that as never hit.
uint64_t KVTMarkupProvider::setPolyline(const std::shared_ptr<KVTPolyline2D>& polyline,
                                        const std::vector<kvtcore::vector::ColorSpan>& style,
                                        const ImagePtr& textureImage, float width,
                                        kvtcore::vector::MarkupRevealOptions revealOptions,
                                        bool tappable, uint32_t priority, uint64_t itemID,
                                        KVTEntityTapPriority tapPriority) {
  // revealOptions is this call's own copy, so the restart flag set here does not show at the
  // caller.
  const uint64_t id = TakeItemID(itemID, &revealOptions);
  std::shared_ptr<KVTMarkupTapItem> tap_item;
  if (tappable) {
    tap_item = std::make_shared<KVTMarkupPolylineTapItem>(id, weakSelf(), tapPriority, polyline);
  }
  reffed_ptr<KVTMarkupInstance> instance(new kvtcore::vector::ColoredPolylineInstance(
                                             std::shared_ptr<const KVTPolyline2D>(polyline), style,
                                             textureImage, width, id, tap_item, priority),
                                         kvtcore::KVTx_base::kAdoptReference);
  queue(itemID, instance);
  // The behaviour finds the item by identifier, so the options follow the queued instance that
  // carries it. It has to be `id`, as itemID is 0 for a new item.
  behavior_->SetRevealOptionsForInstance(revealOptions, id);
  return id;
}

uint64_t KVTMarkupProvider::setPolyline(
    const std::shared_ptr<KVTPolyline2D>& polyline, const std::set<int32_t>& fixedIndices,
    const KVTPolylineDrawStyle::StylePtr& style, const StyleTablePtr& globalStyleTable,
    uint32_t startCap, uint32_t endCap, const kvtcore::vector::MarkupSprite& sprite,
    kvtcore::vector::MarkupRevealOptions revealOptions, bool tappable, int32_t scaleMode,
    uint32_t priority, uint64_t itemID, KVTEntityTapPriority tapPriority) {
  // Refused before TakeItemID, so a rejected call uses up no identifier and an existing item under
  // itemID stays as it was.
  if (polyline == nullptr || style == nullptr) return 0;
  const uint64_t id = TakeItemID(itemID, &revealOptions);
  std::shared_ptr<KVTMarkupTapItem> tap_item;
  if (tappable) {
    tap_item = std::make_shared<KVTMarkupPolylineTapItem>(id, weakSelf(), tapPriority, polyline);
  }
  kvtcore::vector::MarkupPolyline line;
  line.polyline = polyline;
  line.style = style;
  line.fixedIndices = fixedIndices;
  line.startCap = startCap;
  line.endCap = endCap;
  line.loopIfStartAndEndMatch = false;
  reffed_ptr<KVTMarkupInstance> instance;
  // The sprite's name decides the kind of instance. The sprite variant is given neither
  // globalStyleTable nor a zoom range; the other runs from zoom 0 to kLargestZoom.
  if (!sprite.name.empty()) {
    instance = reffed_ptr<KVTMarkupInstance>(
        new kvtcore::vector::KVTMarkupPolylineWithSpriteInstance(
            line, sprite, scaleMode, resource_manager_, id, tap_item, priority),
        kvtcore::KVTx_base::kAdoptReference);
  } else {
    instance = reffed_ptr<KVTMarkupInstance>(
        new kvtcore::vector::KVTMarkupMultiZoomLinesInstance(
            std::vector<kvtcore::vector::MarkupPolyline>{line}, globalStyleTable, false, scaleMode,
            resource_manager_, id, tap_item, priority, 0,
            kvtcore::vector::KVTMarkupMultiZoomLinesInstance::kLargestZoom),
        kvtcore::KVTx_base::kAdoptReference);
  }
  queue(itemID, instance);
  behavior_->SetRevealOptionsForInstance(revealOptions, id);
  return id;
}

// Passes a default sprite on, so the choice of instance, the refusals and the reveal handling stay
// in one place.
uint64_t KVTMarkupProvider::setPolyline(const std::shared_ptr<KVTPolyline2D>& polyline,
                                        const std::set<int32_t>& fixedIndices,
                                        const KVTPolylineDrawStyle::StylePtr& style,
                                        const StyleTablePtr& globalStyleTable, uint32_t startCap,
                                        uint32_t endCap,
                                        kvtcore::vector::MarkupRevealOptions revealOptions,
                                        bool tappable, int32_t scaleMode, uint32_t priority,
                                        uint64_t itemID, KVTEntityTapPriority tapPriority) {
  return setPolyline(polyline, fixedIndices, style, globalStyleTable, startCap, endCap,
                     kvtcore::vector::MarkupSprite{}, revealOptions, tappable, scaleMode, priority,
                     itemID, tapPriority);
}

uint64_t KVTMarkupProvider::setPolylines(
    const std::vector<kvtcore::vector::MarkupPolyline>& polylines,
    const StyleTablePtr& globalStyleTable, kvtcore::vector::MarkupRevealOptions revealOptions,
    bool ignoreStyleZ, bool tappable, int32_t scaleMode, uint32_t priority, uint64_t itemID,
    KVTEntityTapPriority tapPriority) {
  if (polylines.empty()) return 0;
  const uint64_t id = TakeItemID(itemID, &revealOptions);
  std::shared_ptr<KVTMarkupTapItem> tap_item;
  // The whole group has one identifier and one tap item, so a tap on one of its lines reports the
  // group and not the line. Null polylines are passed along; the tap item skips them.
  if (tappable) {
    std::vector<std::shared_ptr<KVTPolyline2D>> shapes;
    for (const auto& p : polylines) shapes.push_back(p.polyline);
    tap_item =
        std::make_shared<KVTMarkupPolylinesTapItem>(id, weakSelf(), tapPriority, std::move(shapes));
  }
  reffed_ptr<KVTMarkupInstance> instance(
      new kvtcore::vector::KVTMarkupMultiZoomLinesInstance(
          polylines, globalStyleTable, ignoreStyleZ, scaleMode, resource_manager_, id, tap_item,
          priority, 0, kvtcore::vector::KVTMarkupMultiZoomLinesInstance::kLargestZoom),
      kvtcore::KVTx_base::kAdoptReference);
  queue(itemID, instance);
  behavior_->SetRevealOptionsForInstance(revealOptions, id);
  return id;
}

// Takes no reveal options: TakeItemID gets null and nothing is set on the behaviour after
// queueing.
uint64_t
KVTMarkupProvider::setLines(const Lines& lines, const StyleTablePtr& styleTable, bool tappable,
                            bool autoSimplify, uint32_t priority, uint64_t itemID,
                            KVTEntityTapPriority tapPriority, float minZoom,
                            const std::shared_ptr<const ImageDictionary>& imageDictionary) {
  if (styleTable == nullptr || lines.empty()) return 0;
  const uint64_t id = TakeItemID(itemID, nullptr);
  std::shared_ptr<KVTMarkupTapItem> tap_item;
  if (tappable) {
    std::vector<std::shared_ptr<KVTPolyline2D>> shapes;
    for (const auto& line : lines) {
      if (line == nullptr) continue;
      // A KVTLine can hold several polylines. They are flattened into one list, so the tap item no
      // longer knows which line a shape came from.
      shapes.insert(shapes.end(), line->lines().begin(), line->lines().end());
    }
    tap_item =
        std::make_shared<KVTMarkupPolylinesTapItem>(id, weakSelf(), tapPriority, std::move(shapes));
  }
  // The instance receives the non-null lines in their original order, which matches what the tap
  // item was built from.
  Lines kept;
  for (const auto& line : lines) {
    if (line != nullptr) kept.push_back(line);
  }
  // Held by its concrete type because SetStrokeImages is called on it below; queue takes the base
  // type.
  reffed_ptr<kvtcore::vector::KVTMarkupMultiZoomLinesInstance> instance(
      new kvtcore::vector::KVTMarkupMultiZoomLinesInstance(
          kept, styleTable, resource_manager_, id, tap_item, priority, autoSimplify, minZoom,
          kvtcore::vector::KVTMarkupMultiZoomLinesInstance::kLargestZoom),
      kvtcore::KVTx_base::kAdoptReference);
  // Set before queueing, since from then on the rendering thread may take the instance in.
  if (imageDictionary != nullptr) instance->SetStrokeImages(imageDictionary);
  queue(itemID, reffed_ptr<KVTMarkupInstance>(instance));
  return id;
}

uint64_t KVTMarkupProvider::setPolygon(const std::shared_ptr<KVTPolygon2D>& polygon,
                                       const std::shared_ptr<const KVTPolygonDrawStyle>& style,
                                       bool tappable, int32_t scaleMode, uint32_t priority,
                                       uint64_t itemID, KVTEntityTapPriority tapPriority) {
  // The order matters: the polygon is tested for null before its contour list is read.
  if (style == nullptr || polygon == nullptr || polygon->contourList().contour_count() < 1) {
    return 0;
  }
  const uint64_t id = TakeItemID(itemID, nullptr);
  std::shared_ptr<KVTMarkupTapItem> tap_item;
  if (tappable) {
    tap_item = std::make_shared<KVTMarkupPolygonTapItem>(id, weakSelf(), tapPriority, polygon);
  }
  reffed_ptr<KVTMarkupInstance> instance(
      new kvtcore::vector::KVTMarkupPolygonInstance(polygon, style, scaleMode, resource_manager_,
                                                    id, tap_item, priority),
      kvtcore::KVTx_base::kAdoptReference);
  queue(itemID, instance);
  return id;
}

// Encodes the line, wraps it in nested messages from the inside out and offers the result to the
// sink. Each message is filled before it is moved into its parent, because the local pointer must
// not be used after the move.
uint64_t KVTMarkupProvider::setLabelingHint(const kvtcore::vector::MarkupPolyline& polyline,
                                            uint32_t /*priority*/) {
  if (client_vector_ops_ == nullptr || polyline.polyline == nullptr) return 0;
  const auto& vertices = polyline.polyline->vertices();
  if (vertices.empty()) return 0;
  std::vector<int32_t> breaks = VertexBreaks(polyline.style.get(), vertices.size());
  // Changes `breaks` in place to positions among the records kept. They therefore have to be
  // computed before this call and stored in the message after it.
  const std::string records = Process3DLines(vertices, breaks);

  auto line = KVTx_LQVCPolyPolyline::create();
  line->setVertexData(records);
  // A line of one run is sent without a break array.
  if (!breaks.empty()) {
    line->setVertexBreakArray(KVTx_ZRCInt32Array::initWithValues(breaks.data(), breaks.size()));
  }
  auto avoidance = KVTx_LQVCLabelingAvoidancePolyline::create();
  avoidance->setWidthDp(10);
  avoidance->setPolyline(std::move(line));
  auto hint = KVTx_LQVCLabelingHint::create();
  hint->labelingAvoidancePolylineArray()->addObject(ZRCMessageRef(std::move(avoidance)));
  auto ops = KVTx_LQVCClientVectorOps::create();
  ops->setLabelingHint(std::move(hint));
  // The placement engine reads a hint's records as E7 latitude and longitude with an altitude
  // whatever the operation's encoding says; the encoding only marks the operation world-based.
  ops->setVertexEncoding(LQVCWorldBasedVertexEncoding_WorldEncodingLatLngDouble);

  const std::optional<uint64_t> id = client_vector_ops_->addClientVectorOps(
      ops, std::static_pointer_cast<KVTMarkupProvider>(shared_from_this()));
  // Only accepted hints are recorded. Their identifiers are the sink's own and do not come from
  // gNext_id_, so one may equal the identifier of an overlay item.
  if (!id.has_value()) return 0;
  added_cvos_.insert(*id);
  return *id;
}

// Concerns overlay items only; a hint's identifier means nothing to the behaviour.
void KVTMarkupProvider::removeItemWithID(uint64_t itemID) {
  behavior_->RemoveInstance(itemID);
}

// The counter is not reset, so new items do not reuse the identifiers of cleared ones. Hints and
// added_cvos_ are left alone.
void KVTMarkupProvider::clearItems() {
  behavior_->ClearInstances();
}

void KVTMarkupProvider::setConsumedDistance(double distance, uint64_t itemID) {
  behavior_->SetConsumedDistanceForInstance(distance, itemID);
}

void KVTMarkupProvider::setRevealedDistance(double distance, uint64_t itemID) {
  behavior_->SetRevealedDistanceForInstance(distance, itemID);
}

void KVTMarkupProvider::cancelRevealAnimationForItemWithID(uint64_t itemID) {
  behavior_->CancelRevealAnimationForInstance(itemID);
}

double KVTMarkupProvider::timeBeforeRevealStartsForItemWithID(uint64_t itemID) {
  return behavior_->TimeBeforeRevealStartsForInstance(itemID);
}

double KVTMarkupProvider::timeBeforeRevealCompletesForItemWithID(uint64_t itemID) {
  return behavior_->TimeBeforeRevealCompletesForInstance(itemID);
}

// Target and action are replaced together. The action receives the target as an argument and
// should not capture it strongly, which would defeat the weak hold.
void KVTMarkupProvider::setTapHandler(std::weak_ptr<void> target, TapSelector selector) {
  tap_target_ = std::move(target);
  tap_selector_ = std::move(selector);
}

void KVTMarkupProvider::itemTapped(uint64_t itemID) {
  // The strong pointer keeps the target alive until the action returns, even if the action drops
  // the last other reference to it.
  auto target = tap_target_.lock();
  // An empty action is tested too, because calling an empty std::function throws.
  if (target == nullptr || !tap_selector_) return;
  tap_selector_(target, *this, itemID);
}
