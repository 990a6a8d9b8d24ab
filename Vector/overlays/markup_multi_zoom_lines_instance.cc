/*
 * Strokes markup lines and polygon outlines at the detail the zoom calls for, and maps consumed
 * and revealed distances onto what is drawn. The constructors turn their input into sources, with
 * one simplifier slot each; entities wait for UpdateEntities. That call decides whether to
 * rebuild: the simplifiers take thresholds for the zoom, CutLines splits their results by style
 * span and clip rectangle into stroke and breadcrumb lines, and CreateEntities makes the stroke
 * group and the entities. Lines that simplify in the background go through the same steps in a
 * queue job working on its own copies, and a later UpdateEntities takes up the result.
 */
#include "Vector/overlays/markup_multi_zoom_lines_instance.h"

#include "Vector/groups/line_stroke_metrics.h"
#include "Vector/lines/stroke_layer_group.h"
#include "Vector/markup/KVTPolygon2D.h"
#include "Vector/markup/KVTPolygonDrawStyle.h"
#include "Vector/overlays/KVTMarkupTapItem.h"
#include "Vector/overlays/Metal/metal_markup_multi_zoom_lines_instance.h"
#include "Vector/overlays/gl_markup_multi_zoom_lines_instance.h"
#include "Vector/strokes/Metal/metal_stroke_texture_cache.h"
#include "Vector/strokes/stroke_texture_cache.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles/KVTLine.h"
#include "corelib/synchronization/mutex.h"
#include "model/geometry/clipper2d.h"
#include "model/geometry/wrapped_frustum2d.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/stroke.h"
#include "platform/dispatch/queue.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"
#include "renderer/vector/camera.h"
#include "renderer/work_underway.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kvtcore::vector {
namespace multi_zoom_lines_internal {

// A draw style in this mode becomes a breadcrumb only if it also names a texture key; without one
// CreateLines strokes it.
constexpr int32_t kDrawModeBreadcrumb = KVTPolylineDrawStyle::kTexture;
// A textureStrokeColor with this value gives the stroke kNoTextureURL; other values are looked up
// as an icon name.
constexpr int32_t kNoPaletteColor = 27;

// ARGB, channels times 255 truncated; 0 for no colour.
uint32_t ArgbColor(const KVTPolylineDrawStyle::ColorPtr& color) {
  if (color == nullptr) return 0;
  double r = 0, g = 0, b = 0, a = 0;
  // A colour that gives no red, green and blue is asked for white and alpha, and the one value
  // then fills all three channels. If both fail the result is 0, the same as for no colour.
  if (!color->getRed(&r, &g, &b, &a)) {
    double w = 0;
    if (!color->getWhite(&w, &a)) return 0;
    r = g = b = w;
  }
  // NaN is replaced before the clamp, since std::clamp would hand it back and converting it to an
  // integer is undefined. The product is cut, not rounded: 0.5 gives 127.5, stored as 127.
  auto channel = [](double v) {
    return static_cast<uint32_t>(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 255.0);
  };
  // Shifts bind tighter than the bitwise or, so each channel lands in its own byte: opaque red
  // comes out as 0xFFFF0000.
  return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// A polyline's length as its distances along it sum it, without making them (a polyline keeps
// the distances it makes, 16 bytes a point): the instance reads only the length of the rings
// and pieces it cuts. Kept by the polyline once measured, so a large shape's lines come
// measured from the background work that made them.
float PolylineLength(const KVTPolyline2D& polyline) {
  return static_cast<float>(polyline.sumOfSegmentLengths());
}

// Running length at each point, as long as the input: (0,0), (3,4), (3,10) give 0, 5, 11. The last
// entry is therefore the line's length, which CutLines relies on; no points give an empty vector.
// The sum is kept in double so that float rounding does not build up along a long line.
std::vector<float> DistancesAlong(const std::vector<model::Point2D>& points) {
  std::vector<float> out;
  out.reserve(points.size());
  double sum = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    if (i > 0) sum += points[i - 1].distanceToPoint(points[i]);
    out.push_back(static_cast<float>(sum));
  }
  return out;
}

}  // namespace multi_zoom_lines_internal

using namespace multi_zoom_lines_internal;

namespace {
// Counts across all instances, from the rendering thread and from background jobs alike. It is
// only a tally that orders no other memory, so relaxed access is enough.
std::atomic<uint64_t> simplifiers_made{0};
}  // namespace

// The simplifiers of lines simplified in the background, one per source, shared by the
// instances that draw the same polylines one after the other, each moving them to its own
// thresholds in its turn.
struct KVTMarkupMultiZoomLinesInstance::SharedSimplifiers {
  // What the simplifiers are made of: the polylines (kept alive, so that an address is never
  // taken for another polyline's), the fixed vertices and the spans as the simplifiers know
  // them.
  struct Source {
    std::shared_ptr<const KVTPolyline2D> polyline;
    std::set<int> fixed;
    // Spans by order of first appearance (AddSimplifier), not by style id. Instances whose styles
    // differ but change at the same vertices in the same pattern therefore still match.
    std::map<int, uint32_t> spans;
    // The polyline compares by pointer, so equal points held in another polyline object do not
    // match, and the comparison stays cheap for very long lines.
    bool operator==(const Source&) const = default;
  };
  static std::vector<Source> SourcesOf(const std::vector<SimplifierSource>& sources) {
    std::vector<Source> of;
    of.reserve(sources.size());
    for (const SimplifierSource& source : sources) {
      of.push_back({source.polyline, source.fixed, source.simplifier_spans});
    }
    return of;
  }

  // Each simplifier starts as an empty slot, and SimplifierOf fills it at first use under the
  // mutex. The slots must stay in step with the sources, since both are read by the same index.
  explicit SharedSimplifiers(const std::vector<SimplifierSource>& made_of)
      : sources(SourcesOf(made_of)), simplifiers(made_of.size()) {}

  // Constant after construction, so TakeOrMakeSharedSimplifiers compares it without taking the
  // mutex.
  const std::vector<Source> sources;
  KVTx_corex::Mutex mutex;
  Simplifiers simplifiers GUARDED_BY(mutex);
  // The instance whose thresholds they were moved to last (its serial); 0 for none.
  uint64_t moved_for GUARDED_BY(mutex) = 0;
};

// Handed over whole: until `done` the job alone reads and writes it, after it the instance.
struct KVTMarkupMultiZoomLinesInstance::BackgroundSimplification {
  // What the simplification reads.
  std::vector<SimplifierSource> sources;
  // Owned by the job as well, so the simplifiers outlive an instance that goes while the job runs.
  std::shared_ptr<SharedSimplifiers> shared;
  uint64_t instance = 0;  // its serial
  std::vector<Thresholds> thresholds;
  // Whether the simplifiers stay for the next zoom. When false, Simplify drops each one once its
  // result is taken.
  bool keep = false;
  float zoom = 0;
  // The whole zoom the thresholds are for (LevelFor).
  float level = 0;
  // Only the zoom asked: lines that simplify as before are not cut again.
  bool zoom_only = false;
  // What the cut and the stroke group read.
  StyleSpans spans;
  bool tint = false;
  bool doubled = false;
  bool clipping = false;
  model::Rectangle2D clip_rect = model::Rectangle2D::InvalidRectangle();
  model::Rectangle2D clip_a, clip_b;
  model::Point2D origin;
  StyleTablePtr style_table;
  std::shared_ptr<KVTEntityResources> resources;
  std::shared_ptr<KVTServerResourceSource> resource_manager;
  renderer::KVTPassID pass = 0;
  bool ignore_style_z = false;
  // What it made: the cut and its group, unless the lines were left as they were.
  std::optional<Cut> cut;
  // Null when the lines were left as they were, or when the job was cancelled before it built one.
  KVTx_base::reffed_ptr<StrokeLayerGroup> group;
  // Set once the instance went: the work stops at its next step, and makes nothing more.
  std::atomic<bool> cancelled{false};
  // Stored with release as the job's last write to this struct and loaded with acquire by the
  // instance. That pair makes the cut and the group visible to the thread that takes them.
  std::atomic<bool> done{false};
};

// Serials start at 1, which leaves 0 free to mean that no instance has moved the shared
// simplifiers yet.
uint64_t KVTMarkupMultiZoomLinesInstance::NewSerial() {
  static std::atomic<uint64_t> serials{0};
  return serials.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint64_t KVTMarkupMultiZoomLinesInstance::SimplifiersMade() {
  return simplifiers_made.load(std::memory_order_relaxed);
}

// For lines that bring their own styles and style table. They are sorted into strokes and
// breadcrumbs at once, but that is only the starting state: the first rebuild replaces both lists
// with what CutLines makes. The maximum zoom is capped at kMaxZoom here, as in the other
// constructors.
KVTMarkupMultiZoomLinesInstance::KVTMarkupMultiZoomLinesInstance(
    const Lines& lines, StyleTablePtr style_table,
    std::shared_ptr<KVTServerResourceSource> resource_manager, uint64_t item_id,
    std::shared_ptr<KVTMarkupTapItem> tap_item, uint32_t priority, bool auto_simplify,
    float min_zoom, float max_zoom)
    : KVTMarkupInstance(item_id, std::move(tap_item), priority), lines_(lines),
      style_table_(std::move(style_table)), resource_manager_(std::move(resource_manager)),
      auto_simplify_(auto_simplify), min_zoom_(min_zoom), max_zoom_(std::min(max_zoom, kMaxZoom)) {
  set_scale_mode(1);
  for (const auto& line : lines_) {
    auto markup = std::dynamic_pointer_cast<KVTMarkupLine>(line);
    if (markup != nullptr && markup->isBreadcrumb()) {
      breadcrumb_lines_.push_back(markup);
    } else if (markup != nullptr) {
      stroke_lines_.push_back(markup);
    }
  }
  CreateSimplifiersFromLines();
  Initialize();
}

// For polylines with draw styles: the markup lines, the style spans and the style table are all
// generated here. The scale mode has to be set first, because the generated strokes take their
// widths from it.
KVTMarkupMultiZoomLinesInstance::KVTMarkupMultiZoomLinesInstance(
    const std::vector<MarkupPolyline>& polylines, StyleTablePtr global_style_table,
    bool ignore_style_z, int32_t scale_mode,
    std::shared_ptr<KVTServerResourceSource> resource_manager, uint64_t item_id,
    std::shared_ptr<KVTMarkupTapItem> tap_item, uint32_t priority, float min_zoom, float max_zoom)
    : KVTMarkupInstance(item_id, std::move(tap_item), priority),
      resource_manager_(std::move(resource_manager)), ignore_style_z_(ignore_style_z),
      auto_simplify_(true), min_zoom_(min_zoom), max_zoom_(std::min(max_zoom, kMaxZoom)) {
  set_scale_mode(scale_mode);
  GenerateLinesAndStyleTable(polylines, global_style_table);
  Initialize();
}

// For a polygon's outline. It starts without simplification by zoom, so each ring is reduced once
// for the maximum zoom, unless the outline is large enough for the background work.
KVTMarkupMultiZoomLinesInstance::KVTMarkupMultiZoomLinesInstance(
    const std::shared_ptr<KVTPolygon2D>& polygon,
    const std::shared_ptr<const KVTPolygonDrawStyle>& style, int32_t scale_mode,
    std::shared_ptr<KVTServerResourceSource> resource_manager, uint64_t item_id,
    std::shared_ptr<KVTMarkupTapItem> tap_item, uint32_t priority, float min_zoom, float max_zoom)
    : KVTMarkupInstance(item_id, std::move(tap_item), priority),
      resource_manager_(std::move(resource_manager)), auto_simplify_(false), min_zoom_(min_zoom),
      max_zoom_(std::min(max_zoom, kMaxZoom)) {
  set_scale_mode(scale_mode);
  // Without a polygon Initialize is skipped as well, so origin, bounds and distances stay as the
  // members were first set.
  if (polygon == nullptr) return;
  const auto rings = polygon->strokePolylinesKeptOrMade();
  if (style != nullptr && style->strokeStyle() != nullptr) {
    std::vector<MarkupPolyline> polylines;
    for (size_t i = 0; i < rings.size(); ++i) {
      MarkupPolyline p;
      p.polyline = rings[i];
      p.style = style->strokeStyle();
      p.loopIfStartAndEndMatch = i + 1 == rings.size();
      polylines.push_back(std::move(p));
    }
    GenerateLinesAndStyleTable(polylines, nullptr);
    // Kept until the first UpdateEntities, which knows the renderer: GL swaps in the polygon's GL
    // rings, while Metal just lets it go.
    polygon_ = polygon;
    // An outline too large to simplify where the frame runs simplifies with the zoom, and is
    // clipped to the view, as a line is: at the maximum zoom's detail a million-point ring
    // kept 675,000 points, whose strokes the rendering thread extruded again each time they
    // joined a run (0.3 s).
    if (SimplifiesInBackground()) auto_simplify_ = true;
  }
  // Without an outline style nothing strokes; the rings still place the instance.
  Initialize();
  // Initialize takes origin and bounds from lines_. With none there, because no style was given or
  // no ring could be stroked, the same two values come straight from the rings, empty ones passed
  // over.
  if (lines_.empty()) {
    bool first = true;
    for (const auto& ring : rings) {
      if (ring == nullptr || ring->numberOfVertices() == 0) continue;
      if (first) origin_ = ring->pointAtIndex(0);
      bounds_ = first ? ring->bound2D() : bounds_.UnionWithRectangle(ring->bound2D());
      first = false;
    }
  }
}

KVTMarkupMultiZoomLinesInstance::~KVTMarkupMultiZoomLinesInstance() {
  // Nobody awaits the lines it was making.
  if (background_ != nullptr) background_->cancelled.store(true, std::memory_order_relaxed);
  // Nothing to hand to the queue if no background simplification was started and none was
  // inherited.
  if (shared_simplifiers_ == nullptr && inherited_simplifiers_ == nullptr) return;
  // A large line's simplifiers free a node for each of their points, tens of milliseconds for
  // a million: let go on a background queue, as they were made, unless another instance
  // simplifies with them on.
  platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUtility)
      ->async([shared = std::move(shared_simplifiers_),
               inherited = std::move(inherited_simplifiers_)] {});
}

// Sets the values that hold for the unsimplified lines: origin, bounds and total length. The
// origin is the first vertex of the first polyline that has one, and the bounds are the union of
// all of them. Everything starts revealed and nothing consumed.
void KVTMarkupMultiZoomLinesInstance::Initialize() {
  bool first = true;
  double total = 0;
  for (const auto& line : lines_) {
    for (const auto& polyline : line->lines()) {
      // An empty polyline has no first vertex to serve as origin, and its bounds must not widen
      // the union.
      if (polyline == nullptr || polyline->numberOfVertices() == 0) continue;
      if (first) origin_ = polyline->pointAtIndex(0);
      bounds_ = first ? polyline->bound2D() : bounds_.UnionWithRectangle(polyline->bound2D());
      first = false;
      total += PolylineLength(*polyline);
    }
  }
  total_distance_ = static_cast<float>(total);
  // Until lines are cut, what is drawn is as long as the original; TakeCut then replaces this with
  // the simplified length, while total_distance_ stays the original one.
  current_total_distance_ = total_distance_;
  revealed_distance_ = total_distance_;
  consumed_distance_ = 0;
}

// Records one source for each non-null polyline, so a line holding three polylines gives three
// sources that share its width and caps.
void KVTMarkupMultiZoomLinesInstance::CreateSimplifiersFromLines() {
  for (const auto& line : lines_) {
    float width = 0;
    if (style_table_ != nullptr) {
      // The width feeds the simplification thresholds. It comes from the line's master stroke over
      // zooms 0 to the maximum, and stays 0 without a table or a stroke.
      auto stroke = GetMasterStrokeForLine(*line, *style_table_, 0, static_cast<int>(max_zoom_));
      if (stroke != nullptr) width = stroke->width();
    }
    for (const auto& polyline : line->lines()) {
      if (polyline == nullptr) continue;
      SimplifierSource source;
      source.line = line;
      source.width = width;
      source.start_cap = line->startCap();
      source.end_cap = line->endCap();
      // One span over the whole line, with id 0. Lines made this way leave style_spans_ empty, so
      // CreateLines does not find the id and falls back to the style of the line itself.
      source.span_map = {{0, 0}};
      source.polyline = polyline;
      AddSimplifier(std::move(source));
    }
  }
}

// The stroke of a draw style at one zoom. AddStyleSpan calls it for each zoom of an inline style,
// so it reads the tint flag that GenerateLinesAndStyleTable must have settled before.
model::Stroke KVTMarkupMultiZoomLinesInstance::StrokeForDrawStyle(const KVTPolylineDrawStyle& style,
                                                                  int32_t scale_mode,
                                                                  int zoom) const {
  uint32_t color = ArgbColor(style.strokeColor());
  // ArgbColor gives 0 both for no colour and for a fully transparent black, so the pointer is
  // checked too. Only a missing colour becomes opaque white, which leaves a tinted texture with
  // its own colours.
  if (color == 0 && style.strokeColor() == nullptr && tint_texture_with_color_) {
    color = 0xFFFFFFFF;
  }
  float width = static_cast<float>(style.strokeWidth());
  // In scale mode 1 the width depends on the zoom; in other modes the style's width is used as it
  // is at every zoom.
  if (scale_mode == 1) width = CalculateFinalExtrusion(width, static_cast<float>(zoom));
  std::string texture =
      style.textureStrokeColor() == kNoPaletteColor
          ? std::string(model::Stroke::kNoTextureURL)
          : StrokeTextureCache::IconNameForPolylineColor(style.textureStrokeColor(), style.isDim());
  // The stroke holds its width in eighths in 16 bits: 5.5 becomes 44, and anything over 8191.875
  // is capped. A width that is not finite becomes 0, since converting it to an integer would be
  // undefined.
  const int32_t eighths =
      std::isfinite(width) ? static_cast<int32_t>(std::clamp(width * 8.0f, 0.0f, 65535.0f)) : 0;
  return model::Stroke(color, color, static_cast<uint16_t>(eighths), {}, 0, texture, "", "", 0);
}

// Finds or makes the style span for a draw style and returns its key, which the span maps then
// refer to. Inline styles are also added to the builder, so all calls must come before its table
// is taken.
uint32_t
KVTMarkupMultiZoomLinesInstance::AddStyleSpan(const KVTPolylineDrawStyle::StylePtr& draw_style,
                                              KVTStyleTableBuilder& builder) {
  // Keys are probed one by one: if a different style already holds 7, a second one with hash 7
  // gets 8. Two styles that share a hash thus keep separate spans.
  uint32_t key = static_cast<uint32_t>(draw_style->hash());
  // Equal draw styles share one entry; a different style with the same hash moves on.
  for (auto it = style_spans_.find(key); it != style_spans_.end(); it = style_spans_.find(key)) {
    if (it->second.draw_style->isEqual(draw_style.get())) return key;
    ++key;
  }
  StyleSpan span;
  span.draw_style = draw_style;
  // A named style is resolved by name and adds nothing to the builder. This is also the one kind
  // of span that can have a consumed style.
  if (draw_style->drawMode() == KVTPolylineDrawStyle::kNamedStyle) {
    span.style = KVTModelFeatureStyle::styleWithNamedStyle(draw_style->namedStyle());
    if (draw_style->consumedStyle() != 0) {
      span.consumed_style = KVTModelFeatureStyle::styleWithNamedStyle(draw_style->consumedStyle());
    }
  } else {
    KVTMultiZoomStyle::Styles styles;
    // Scale mode 1 needs an entry for each zoom from 1 to 22, since the width differs at each.
    // Otherwise the stroke does not depend on the zoom, and two entries are enough.
    const int last_zoom = scale_mode() == 1 ? 22 : 2;
    for (int zoom = 1; zoom <= last_zoom; ++zoom) {
      std::vector<model::Stroke> strokes = {StrokeForDrawStyle(*draw_style, scale_mode(), zoom)};
      auto builder_style = KVTModelStyleBuilder::init();
      builder_style->setComponentFlags(2);
      builder_style->setZPlane(0);
      builder_style->setTileZoom(zoom);
      builder_style->setStrokes(&strokes);
      styles.push_back(builder_style->style());
    }
    span.style = builder.addInlineStyle(KVTMultiZoomStyle::initWithStyles(styles));
  }
  style_spans_.emplace(key, std::move(span));
  return key;
}

namespace {

// A span and style table an instance built for its sole draw style, for others of an equal one.
struct SharedLineStyle {
  KVTPolylineDrawStyle::StylePtr draw_style;
  int32_t scale_mode = 0;
  // The inline strokes depend on scale mode and tint as well as on the draw style, so all three
  // must match before a table is shared.
  bool tint = false;
  std::shared_ptr<KVTModelFeatureStyle> style;
  std::shared_ptr<KVTModelFeatureStyle> consumed_style;
  // Shared while an instance holds it.
  std::weak_ptr<const KVTStyleTableProtocol> table;
};

// The mutex and the vector below are allocated once and never destroyed, so an instance that goes
// during process exit can still use them.
KVTx_corex::Mutex& SharedLineStylesLock() {
  static KVTx_corex::Mutex* const lock = new KVTx_corex::Mutex;
  return *lock;
}

std::vector<SharedLineStyle>& SharedLineStyles() {
  static std::vector<SharedLineStyle>* const styles = new std::vector<SharedLineStyle>;
  return *styles;
}

}  // namespace

// The one draw style that all polylines share, or null if there is none, if two differ, or if one
// has a style list. Polylines without a style are ignored, as they are not drawn.
KVTPolylineDrawStyle::StylePtr
KVTMarkupMultiZoomLinesInstance::SoleDrawStyle(const std::vector<MarkupPolyline>& polylines) {
  KVTPolylineDrawStyle::StylePtr sole;
  for (const MarkupPolyline& p : polylines) {
    if (p.style == nullptr) continue;
    if (!p.style->styleList().empty()) return nullptr;
    if (sole == nullptr) {
      sole = p.style;
    } else if (sole != p.style && !sole->isEqual(p.style.get())) {
      return nullptr;
    }
  }
  return sole;
}

// On success the span and the table are both set, and the AddStyleSpan calls that follow find that
// span by its hash and build nothing. It must run while style_spans_ is still empty, so that the
// plain hash is a free key.
bool KVTMarkupMultiZoomLinesInstance::TakeSharedStyle(
    const KVTPolylineDrawStyle::StylePtr& draw_style) {
  KVTx_corex::MutexLock lock(&SharedLineStylesLock());
  std::vector<SharedLineStyle>& shared = SharedLineStyles();
  // Styles no instance holds any more go first.
  std::erase_if(shared, [](const SharedLineStyle& entry) { return entry.table.expired(); });
  for (const SharedLineStyle& entry : shared) {
    if (entry.scale_mode != scale_mode() || entry.tint != tint_texture_with_color_ ||
        !entry.draw_style->isEqual(draw_style.get())) {
      continue;
    }
    StyleTablePtr table = entry.table.lock();
    // The last owner can drop its table on another thread between the purge above and this point,
    // since holders do not take this lock. Locking the weak pointer settles it.
    if (table == nullptr) continue;
    // The span keeps this instance's own draw style: what its lines read of it beyond the
    // table (a consumed colour) is its own.
    // Keyed as AddStyleSpan finds it.
    style_spans_.emplace(static_cast<uint32_t>(draw_style->hash()),
                         StyleSpan{draw_style, entry.style, entry.consumed_style});
    style_table_ = std::move(table);
    return true;
  }
  return false;
}

// Offers the span and table just built to later instances. More than one span means the table is
// not for a sole draw style, so it is not shared. Only a weak reference to the table is stored, so
// the list does not keep it alive.
void KVTMarkupMultiZoomLinesInstance::ShareStyle() {
  if (style_spans_.size() != 1 || style_table_ == nullptr) return;
  const StyleSpan& span = style_spans_.begin()->second;
  KVTx_corex::MutexLock lock(&SharedLineStylesLock());
  SharedLineStyles().push_back(SharedLineStyle{span.draw_style, scale_mode(),
                                               tint_texture_with_color_, span.style,
                                               span.consumed_style, style_table_});
}

// Works in two passes. The first adds every style to the builder and notes each polyline's span
// map; the second, once the table is settled, makes the lines, the sources and the starting stroke
// and breadcrumb lists.
void KVTMarkupMultiZoomLinesInstance::GenerateLinesAndStyleTable(
    const std::vector<MarkupPolyline>& polylines, const StyleTablePtr& global_style_table) {
  // One tinted style anywhere, even inside a style list, turns tinting on for the whole instance.
  // This is found out first because both the shared style lookup and the inline strokes depend on
  // it.
  for (const auto& p : polylines) {
    if (p.style == nullptr) continue;
    const int32_t mode = p.style->drawMode();
    bool tint = mode == KVTPolylineDrawStyle::kTextureTint;
    if (mode == KVTPolylineDrawStyle::kStyleList) {
      for (const auto& s : p.style->styleList()) {
        if (s != nullptr && s->drawMode() == KVTPolylineDrawStyle::kTextureTint) tint = true;
      }
    }
    if (tint) {
      tint_texture_with_color_ = true;
      break;
    }
  }
  // Outlines of one draw style share one style table: its styles for every zoom are made once.
  const KVTPolylineDrawStyle::StylePtr sole =
      global_style_table == nullptr ? SoleDrawStyle(polylines) : nullptr;
  const bool shared = sole != nullptr && TakeSharedStyle(sole);
  auto builder = KVTStyleTableBuilder::initWithInlineStylesFromStyleTable(nullptr);
  // Points into the caller's vector, so an entry is valid only during this call.
  struct Pending {
    const MarkupPolyline* polyline;
    std::map<int, uint32_t> span_map;
    float width = 0;
  };
  std::vector<Pending> pending;
  for (const auto& p : polylines) {
    // A polyline needs two vertices to have a segment. Those left out get neither a line nor a
    // source, so lines_ can be shorter than the input.
    if (p.polyline == nullptr || p.style == nullptr || p.polyline->numberOfVertices() < 2) {
      continue;
    }
    Pending entry{&p, {}, 0};
    const auto& list = p.style->styleList();
    const auto& sizes = p.style->sizeList();
    if (list.empty()) {
      entry.span_map[0] = AddStyleSpan(p.style, *builder);
      entry.width = static_cast<float>(p.style->strokeWidth());
    } else {
      // Vertex at which the next style starts, as a running sum of sizes. With ten vertices and
      // sizes 4, 3 and 5, three styles start at vertices 0, 4 and 7. A double is used, with the
      // limit applied before the cast, so huge sizes cannot overflow an int.
      double start = 0;
      const int last_vertex = static_cast<int>(p.polyline->numberOfVertices()) - 1;
      for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == nullptr) continue;
        const int first = static_cast<int>(std::min<double>(start, last_vertex));
        // A style that would start at the last vertex has no segment to draw and is left out,
        // unless no style has been placed yet.
        if (first < last_vertex || entry.span_map.empty()) {
          // Assignment, not insertion: after a size of 0 the next style starts at the same vertex
          // and replaces the one before it.
          entry.span_map[first] = AddStyleSpan(list[i], *builder);
        }
        // The thresholds take one width for the whole line; with a style list it is that of the
        // last non-null style.
        entry.width = static_cast<float>(list[i]->strokeWidth());
        const double size = i < sizes.size() ? sizes[i] : 0;
        // Sizes that are not numbers or not positive add no vertices.
        if (std::isfinite(size) && size > 0) start += std::trunc(size);
      }
      if (entry.span_map.empty()) continue;
    }
    pending.push_back(std::move(entry));
  }
  // The shared case arises only without a global table, so the branch that merges with one always
  // has a built table to read.
  std::shared_ptr<KVTStyleTable> built = shared ? nullptr : builder->styleTable();
  if (shared) {
    // The table was taken with the span.
  } else if (global_style_table != nullptr) {
    auto global = std::const_pointer_cast<KVTStyleTableInternals>(
        std::dynamic_pointer_cast<const KVTStyleTableInternals>(global_style_table));
    // The inline styles are joined with the global table only if there are any and that table has
    // the needed internals; otherwise the global table serves alone.
    if (built->styleCount() > 0 && global != nullptr) {
      style_table_ = KVTStyleTable::styleTableFromStyleTable(built, global);
    } else {
      style_table_ = global_style_table;
    }
  } else {
    style_table_ = built;
    if (sole != nullptr) ShareStyle();
  }
  for (const Pending& entry : pending) {
    const MarkupPolyline& p = *entry.polyline;
    const float length = PolylineLength(*p.polyline);
    // Full-detail lines, in place until the first rebuild. Passing the polyline itself lets a line
    // with one span use it without a copy.
    CreateLines(p.polyline->vertices(), entry.span_map, 0, 0, length, p.startCap, p.endCap,
                p.loopIfStartAndEndMatch, nullptr, p.polyline);
    // Carries the caps, the loop flag and the length; its styles are invalid on purpose of lookup,
    // since CreateLines takes them from the style spans first.
    auto line = KVTMarkupLine::strokeMarkupLineWithPolyline(
        p.polyline, KVTModelFeatureStyle::invalidStyle(), KVTModelFeatureStyle::invalidStyle(),
        p.startCap, p.endCap, 0, 0, 0, 0, length, "", tint_texture_with_color_, false,
        p.loopIfStartAndEndMatch);
    SimplifierSource source;
    source.line = line;
    source.width = entry.width;
    source.start_cap = p.startCap;
    source.end_cap = p.endCap;
    source.span_map = entry.span_map;
    for (int32_t index : p.fixedIndices) source.fixed.insert(index);
    source.polyline = p.polyline;
    AddSimplifier(std::move(source));
    // Line and source are added together, so index i means the same polyline in lines_, sources_
    // and simplifiers_; FixPolygonLoopingForGL depends on that.
    lines_.push_back(line);
  }
}

void KVTMarkupMultiZoomLinesInstance::CreateLines(const std::vector<model::Point2D>& points,
                                                  const std::map<int, uint32_t>& span_map,
                                                  float starting_distance, float clip_offset,
                                                  float unclipped_total, uint32_t start_cap,
                                                  uint32_t end_cap, bool loop, const KVTLine* line,
                                                  const std::shared_ptr<KVTPolyline2D>& whole) {
  CreateLines(LineStyles{&style_spans_, tint_texture_with_color_}, points, span_map,
              starting_distance, clip_offset, unclipped_total, start_cap, end_cap, loop, line,
              whole, stroke_lines_, breadcrumb_lines_);
}

// Splits one polyline at its style spans and appends each piece to the strokes or the breadcrumbs.
// It touches no instance state, so the background job can call it with its own copy of the spans.
// The two output lists are appended to, not cleared, which lets several polylines and clipped
// pieces follow each other.
void KVTMarkupMultiZoomLinesInstance::CreateLines(
    const LineStyles& styles, const std::vector<model::Point2D>& points,
    const std::map<int, uint32_t>& span_map, float starting_distance, float clip_offset,
    float unclipped_total, uint32_t start_cap, uint32_t end_cap, bool loop, const KVTLine* line,
    const std::shared_ptr<KVTPolyline2D>& whole, MarkupLines& strokes, MarkupLines& breadcrumbs) {
  const auto* source = dynamic_cast<const KVTMarkupLine*>(line);
  bool after_breadcrumb = false;
  bool first_piece = true;
  float distance = starting_distance;
  float offset = clip_offset;
  const int n = static_cast<int>(points.size());
  for (auto it = span_map.begin(); it != span_map.end(); ++it) {
    const int begin = std::clamp(it->first, 0, n);
    auto next = std::next(it);
    // A piece includes the first vertex of the next one, so no gap opens between them: six points
    // with spans at 0 and 3 give vertices 0 to 3 and 3 to 5.
    const int end = next == span_map.end() ? n - 1 : std::clamp(next->first, 0, n - 1);
    // Fewer than two vertices make no segment, for example when two spans clamp to the same end of
    // a short piece.
    if (end - begin < 1) continue;
    std::shared_ptr<KVTPolyline2D> polyline =
        whole != nullptr && begin == 0 && end == n - 1
            ? whole
            : KVTPolyline2D::initWithVector(
                  std::vector<model::Point2D>(points.begin() + begin, points.begin() + end + 1));
    const float length = PolylineLength(*polyline);

    FeatureStylePtr style;
    FeatureStylePtr consumed;
    int32_t z = 0;
    int32_t grade = 0;
    int32_t joint = 0;
    bool breadcrumb = false;
    std::string consumed_key;
    // A span id known to the instance decides the look. Otherwise the original line supplies
    // style, order, joint and breadcrumb flag; with neither, the piece is passed over.
    auto span = styles.spans->find(it->second);
    if (span != styles.spans->end()) {
      const auto& draw = span->second.draw_style;
      style = span->second.style;
      consumed = span->second.consumed_style;
      z = draw->relativeDrawPriority();
      breadcrumb = draw->drawMode() == kDrawModeBreadcrumb && !draw->textureKey().empty();
      consumed_key = draw->consumedTextureKey();
      // A style that names no consumed texture gets the element key of its consumed palette colour
      // instead.
      if (consumed_key == model::Stroke::kNoTextureURL) {
        consumed_key = MetalStrokeTextureCache::ElementKeyForPolylineColor(
            draw->consumedStrokeColor(), draw->isDim());
      }
    } else if (line != nullptr) {
      style = line->style();
      if (line->renderOpInfo() != nullptr) {
        z = static_cast<int32_t>(line->renderOpInfo()->zWithinGrade());
        // A client line keeps its grade, which orders it among the other client geometry.
        grade = line->renderOpInfo()->zGrade();
      }
      joint = line->jointShape();
      breadcrumb = source != nullptr && source->isBreadcrumb();
      if (source != nullptr) consumed_key = source->consumedTextureKey();
      consumed = KVTModelFeatureStyle::invalidStyle();
    } else {
      continue;
    }
    if (breadcrumb) {
      breadcrumbs.push_back(KVTMarkupLine::breadcrumbMarkupLineWithPolyline(
          polyline, style, static_cast<uint32_t>(z), distance, offset, unclipped_total,
          consumed_key, grade));
      after_breadcrumb = true;
    } else {
      bool connect = false;
      if (!after_breadcrumb) {
        // The first piece joins the stroke before it only if its source line asks for that and a
        // stroke exists. Later pieces of the same polyline do join, unless a breadcrumb came
        // between, since there is then no stroke to continue.
        connect = first_piece ? source != nullptr && source->connectToPrevious() && !strokes.empty()
                              : true;
      }
      strokes.push_back(KVTMarkupLine::strokeMarkupLineWithPolyline(
          polyline, style, consumed, start_cap, end_cap, joint, static_cast<uint32_t>(z), distance,
          offset, unclipped_total, consumed_key, styles.tint, connect, loop, grade));
      after_breadcrumb = false;
    }
    first_piece = false;
    // Each piece begins at distance plus offset. From distance 100 with clip offset 20, a first
    // piece 30 long is followed by one at distance 150 with offset 0. The offset is folded into
    // the distance once and then cleared, or later pieces would count it again.
    distance += offset + length;
    offset = 0;
  }
}

// Tells whether UpdateEntities has something to do, mirroring its conditions without doing the
// work. Questions that need no camera come first, so they are answered even without one.
bool KVTMarkupMultiZoomLinesInstance::NeedsUpdate(bool zoomChanged, bool force,
                                                  const CameraPtr& camera) const {
  if (!entities_created_) return true;
  // A forced update puts the stroke images into the resources again, even if nothing else changed.
  if (force && stroke_images_ != nullptr && !stroke_images_->empty()) return true;
  if (stroke_group_ != nullptr && !strokes_settled_) {
    // Asked first: a layer's last fetch leaves its pending ones once the layer made its entities
    // (under the layer's lock on Metal; on GL the reply lands on the main queue, where frames
    // run), so with nothing pending the next answer says whether they are in the renderer.
    const bool pending = stroke_group_->HasPendingEntities();
    if (stroke_group_->NeedsToAddEntities() || stroke_group_->IsAnimated()) return true;
    strokes_settled_ = !pending;
  }
  if (camera == nullptr) return false;
  // A running job must be polled until its result can be taken, and a rebuild that was asked for
  // must be started.
  if (background_ != nullptr || rebuild_asked_) return true;
  if (NeedsClippingUpdate(camera)) return true;
  // A rebuild that was put off for lack of budget keeps asking until a frame has room for it.
  if (simplifiers_ahead_) return true;
  const float zoom = camera->GetCameraPosition().zoom;
  // Out of range still needs the call, since UpdateEntities is what removes the entities; the next
  // test brings them back once the zoom returns.
  if (!ZoomInRange(zoom, min_zoom_, max_zoom_)) return true;
  if (zoom > min_zoom_ && zoom < max_zoom_ && !ZoomInRange(last_zoom_, min_zoom_, max_zoom_)) {
    return true;
  }
  // Zoom steps below a quarter are ignored. The difference is taken from the zoom of the last
  // update that completed, so slow zooming adds up: from 10.0, 10.2 does nothing and 10.25 does.
  return auto_simplify_ && std::abs(last_zoom_ - zoom) >= 0.25f;
}

void KVTMarkupMultiZoomLinesInstance::SetTapItemEnabled(bool enabled) {
  if (tap_item_ != nullptr) tap_item_->setEnabled(enabled);
}

void KVTMarkupMultiZoomLinesInstance::SetStrokeImages(
    std::shared_ptr<const ImageDictionary> images) {
  stroke_images_ = std::move(images);
}

// The frame's entry point. It settles resources, removes everything when the zoom is out of range,
// and otherwise rebuilds, updates or recreates the strokes. Large lines branch off to
// RebuildFromBackground. A path that returns early leaves last_zoom_ alone unless it has dealt
// with that zoom, so the need for an update persists.
void KVTMarkupMultiZoomLinesInstance::UpdateEntities(
    float zoom, const CameraPtr& camera, renderer::EntityRenderer* renderer,
    const std::shared_ptr<KVTEntityResources>& resources, Bin* bin, renderer::Behavior* behavior,
    renderer::KVTPassID pass, bool force) {
  if (camera == nullptr || resources == nullptr) return;
  // Set before anything else, because BackEnd picks Metal or GL by it.
  metal_active_ = resources->isMetalActive();
  if ((force || !images_added_) && stroke_images_ != nullptr) {
    for (const auto& [name, image] : *stroke_images_) {
      if (image == nullptr || image->CGImage() == nullptr) continue;
      BackEnd().AddStrokeImage(*resources, name, *image);
    }
    images_added_ = true;
  }
  // Must come before any rebuild: on GL the sources are exchanged for the polygon's GL rings, and
  // the simplification has to start from those.
  if (metal_active_) {
    polygon_ = nullptr;
  } else if (polygon_ != nullptr) {
    FixPolygonLoopingForGL();
  }
  if (!ZoomInRange(zoom, min_zoom_, max_zoom_)) {
    // The cut lines and simplifiers stay; only the entities and the stroke group go, so coming
    // back into range can stroke the same lines again.
    BehaviorRemoveEntities(behavior, renderer);
    last_zoom_ = zoom;
    SetTapItemEnabled(false);
    return;
  }
  const bool zoom_step =
      simplifiers_ahead_ || (auto_simplify_ && std::abs(last_zoom_ - zoom) >= 0.25f);
  // Remembered before the flag is cleared: a rebuild that was asked for must go through even if
  // the lines would simplify as before.
  const bool asked = rebuild_asked_;
  bool rebuild = !simplifiers_.empty() &&
                 (!entities_created_ || asked || NeedsClippingUpdate(camera) || zoom_step);
  // A running job is looked after even when nothing asks for a rebuild any more, so that its
  // result is taken.
  if ((rebuild || background_ != nullptr) && SimplifiesInBackground()) {
    if (RebuildFromBackground(camera, zoom, renderer, resources, bin, behavior, pass)) {
      SetTapItemEnabled(true);
      entities_created_ = true;
    }
    return;
  }
  // Cleared here only for the direct path; the background path clears it when it starts a job, so
  // a request made during a job is not lost.
  rebuild_asked_ = false;
  if (rebuild && entities_created_ && !asked && !NeedsClippingUpdate(camera) &&
      breadcrumb_lines_.empty() && ShouldDouble(camera, bounds_) == doubled_) {
    // Only the zoom asks. The strokes take their widths for the zoom in the vertex stage (a
    // breadcrumb's entities bake theirs, so they are built again), so the entities serve on
    // unless the lines simplify otherwise; those are built again in their turn in the
    // behaviour's budget, drawn on as they are meanwhile. A clipped line is cut after it is
    // simplified, from a region that still holds the view: its pieces serve on as well.
    if (LevelFor(zoom) == shown_level_) {
      // Lines simplified for this whole zoom, or for the one above it, show: simplifiers moved
      // on for another come back to them, and nothing is rebuilt.
      if (simplifiers_ahead_) MoveSimplifiers(camera, zoom);
      simplifiers_ahead_ = false;
      rebuild = false;
    } else {
      // The simplifiers may have been moved in an earlier frame whose rebuild had to wait. They
      // then report no change now although older lines are still shown, and simplifiers_ahead_
      // stands for that difference.
      rebuild = MoveSimplifiers(camera, zoom) || simplifiers_ahead_;
    }
    if (rebuild) {
      // What the line's entities sent before stands for what the new ones send: the rebuild
      // waits for a frame whose budget holds it. The entities may come in a later frame (a
      // layer waits for its style's resources): the frame spends that much now, and the one
      // that adds the new ones what they send beyond it.
      size_t bytes = 0;
      for (const EntityPtr& entity : entities_) bytes += BackEnd().RunBytes(*entity);
      // With last_zoom_ left as it was and this flag set, later frames try again while the old
      // entities stay drawn.
      if (!ZoomRebuildFits(behavior, bytes)) {
        simplifiers_ahead_ = true;
        return;
      }
      zoom_rebuild_spent_ = bytes;
      SpendZoomRebuild(behavior, zoom_rebuild_spent_);
    }
  }
  if (rebuild) {
    // The clip region and doubled_ must be current before UpdateSimplifiers, which cuts by both.
    // The old entities are removed only after that, right before the new ones are made.
    model::Rectangle2D clip_a, clip_b;
    const bool clipping = SetClippingBounds(camera, &clip_a, &clip_b);
    doubled_ = ShouldDouble(camera, bounds_);
    UpdateSimplifiers(camera, zoom, clipping, clip_a, clip_b);
    BehaviorRemoveEntities(behavior, renderer);
    CreateEntities(camera, renderer, resources, bin, behavior, pass);
  } else if (stroke_group_ != nullptr && !asked) {
    // A group that is still waiting for resources, or whose entities are already added, is only
    // moved along. Once nothing is pending and its entities are yet to be added, AddEntities does
    // that together with the breadcrumbs.
    if (stroke_group_->HasPendingEntities() || !stroke_group_->NeedsToAddEntities()) {
      bool needs_transform = false;
      stroke_group_->UpdateEntitiesWithRenderer(renderer, behavior, false, false, false,
                                                &needs_transform);
    } else {
      AddEntities(camera, renderer, resources, bin, behavior, pass);
    }
  } else {
    // Reached when there is no stroke group, as after a time out of zoom range, or when a rebuild
    // was asked for without any simplifiers. The lines already cut are stroked anew, with no
    // simplification.
    BehaviorRemoveEntities(behavior, renderer);
    CreateEntities(camera, renderer, resources, bin, behavior, pass);
  }
  last_zoom_ = zoom;
  SetTapItemEnabled(true);
  entities_created_ = true;
}

// Replaces each source's ring with the polygon's GL ring of the same index, keeping its styles,
// caps and flags. It runs once, as polygon_ is released at the end.
void KVTMarkupMultiZoomLinesInstance::FixPolygonLoopingForGL() {
  const auto& rings = polygon_->strokePolylinesGL();
  // CreateLines appends, so lines made from the earlier rings would otherwise be drawn along with
  // the new ones.
  stroke_lines_.clear();
  breadcrumb_lines_.clear();
  for (size_t i = 0; i < simplifiers_.size() && i < rings.size() && i < lines_.size(); ++i) {
    const auto& ring = rings[i];
    if (ring == nullptr) continue;
    const auto* old_line = dynamic_cast<const KVTMarkupLine*>(lines_[i].get());
    if (old_line == nullptr) continue;
    CreateLines(ring->vertices(), sources_[i].span_map, 0, 0, PolylineLength(*ring),
                sources_[i].start_cap, sources_[i].end_cap, old_line->loopIfStartAndEndMatch(),
                nullptr, ring);
    sources_[i].polyline = ring;
    // The simplifier was made from the old ring. Small lines that simplify with the zoom get a new
    // one at once; the rest are made when Simplify next needs them.
    simplifiers_[i].reset();
    if (auto_simplify_ && !SimplifiesInBackground()) SimplifierAt(i);
    auto line = KVTMarkupLine::strokeMarkupLineWithPolyline(
        ring, old_line->style(), old_line->consumedStyle(), old_line->startCap(),
        old_line->endCap(), old_line->jointShape(),
        old_line->renderOpInfo() != nullptr ? old_line->renderOpInfo()->zWithinGrade() : 0,
        old_line->startingDistance(), old_line->clipOffset(), old_line->unclippedTotalDistance(),
        old_line->consumedTextureKey(), old_line->tintTextureWithColor(),
        old_line->connectToPrevious(), old_line->loopIfStartAndEndMatch());
    sources_[i].line = line;
    lines_[i] = line;
  }
  polygon_ = nullptr;
}

// Returns whether the lines must be clipped for this camera, and by what. The view itself decides
// whether clipping pays, but the cut uses a larger rectangle, so the camera can move a little
// without a new cut. On false the clip rectangle is invalid and the two parts are not written.
bool KVTMarkupMultiZoomLinesInstance::ClippingBoundsFor(const CameraPtr& camera,
                                                        model::Rectangle2D* clip_rect,
                                                        model::Rectangle2D* clip_a,
                                                        model::Rectangle2D* clip_b) const {
  const model::Rectangle2D view = camera->GetFrustumProjection().UnwrappedBoundingBox();
  auto [a, b] = GetClipRectangle(view, bounds_);
  // The second part counts only when the geometry is drawn doubled; an empty rectangle keeps it
  // from influencing the decision.
  if (!ShouldDouble(camera, bounds_)) b = model::Rectangle2D(0, 0, 0, 0);
  if (auto_simplify_ && ShouldClip(bounds_, a, b)) {
    *clip_rect = view.ExpandByFactor(1);
    auto [ca, cb] = GetClipRectangle(*clip_rect, bounds_);
    if (!ShouldDouble(camera, bounds_)) cb = model::Rectangle2D(0, 0, 0, 0);
    *clip_a = ca;
    *clip_b = cb;
    return true;
  }
  *clip_rect = model::Rectangle2D::InvalidRectangle();
  return false;
}

// The same decision, stored in clip_rect_. The background path calls ClippingBoundsFor instead,
// because clip_rect_ must describe the lines shown until the new cut is taken.
bool KVTMarkupMultiZoomLinesInstance::SetClippingBounds(const CameraPtr& camera,
                                                        model::Rectangle2D* clip_a,
                                                        model::Rectangle2D* clip_b) {
  return ClippingBoundsFor(camera, &clip_rect_, clip_a, clip_b);
}

bool KVTMarkupMultiZoomLinesInstance::NeedsClippingUpdate(const CameraPtr& camera) const {
  // An invalid rectangle means the lines shown are not clipped, so no camera movement can uncover
  // a missing part.
  if (clip_rect_ == model::Rectangle2D::InvalidRectangle()) return false;
  // The cut serves as long as the view stays within the region the lines were cut to.
  return !clip_rect_.ContainsRegion2D(camera->GetFrustumProjection().UnwrappedBoundingBox());
}

float KVTMarkupMultiZoomLinesInstance::LevelFor(float zoom) const {
  const float level = internal::GetSimplificationLevel(zoom, 1).zoom;
  // Lines one level finer than needed are kept. If level 10 is wanted and 11 is shown the answer
  // is 11, so zooming back and forth over a boundary does not rebuild each time; if 12 is shown
  // the answer is 10.
  return shown_level_ == level + 1 ? shown_level_ : level;
}

// Point and span thresholds for each source, in the order of sources_. They grow with the model
// size of a pixel, the render scale and half the line's width.
std::vector<KVTMarkupMultiZoomLinesInstance::Thresholds>
KVTMarkupMultiZoomLinesInstance::ThresholdsFor(const CameraPtr& camera, float zoom) const {
  float pixel = camera->GetModelSize(1, camera->target_distance());
  if (auto_simplify_) {
    const internal::SimplificationLevel level = internal::GetSimplificationLevel(zoom, pixel);
    zoom = LevelFor(zoom);
    // The model size of a pixel belongs to level.zoom and halves with each zoom level. If LevelFor
    // kept a level one higher, the exponent is -1 and the size is halved to match.
    pixel = level.model_per_pixel * std::exp2(level.zoom - zoom);
  } else {
    // Lines that do not follow the zoom are simplified once for the maximum zoom, so they are fine
    // enough for every zoom in range. A copy of the camera is moved there; the caller's stays as
    // it is.
    KVTx_base::reffed_ptr<Camera> at_max(new Camera(*camera), KVTx_base::kAdoptReference);
    at_max->SetCameraPosition(camera->GetCameraPosition().PositionWithZoom(max_zoom_));
    pixel = at_max->GetModelSize(1, at_max->target_distance());
  }
  std::vector<Thresholds> thresholds;
  thresholds.reserve(sources_.size());
  for (const SimplifierSource& source : sources_) {
    const float w = source.width * 0.5f * pixel * camera->render_scale();
    thresholds.push_back({internal::GetPointSimplificationThreshold(w, zoom),
                          internal::GetSpanSimplificationThreshold(w, zoom)});
  }
  return thresholds;
}

// Moves the simplifiers on the rendering thread and tells whether any line would now come out
// differently. The lines shown are not touched.
bool KVTMarkupMultiZoomLinesInstance::MoveSimplifiers(const CameraPtr& camera, float zoom) {
  const std::vector<Thresholds> thresholds = ThresholdsFor(camera, zoom);
  bool changed = false;
  for (size_t i = 0; i < simplifiers_.size(); ++i) {
    // The call stands left of the or, so each simplifier gets its thresholds even after an earlier
    // one has reported a change.
    changed = SimplifierAt(i).SetThresholds(thresholds[i].point, thresholds[i].span) || changed;
  }
  return changed;
}

// Makes a simplifier at first use, which keeps the cost out of lines that are not simplified yet.
// It works on whatever vectors it is given, so instance and background job use the same code;
// shared simplifiers need their mutex held.
PolylineSimplifier&
KVTMarkupMultiZoomLinesInstance::SimplifierOf(const std::vector<SimplifierSource>& sources,
                                              Simplifiers& simplifiers, size_t i) {
  std::optional<PolylineSimplifier>& simplifier = simplifiers[i];
  if (!simplifier.has_value()) {
    const SimplifierSource& source = sources[i];
    simplifier.emplace(source.polyline->polylineSpan2D(), source.fixed, source.simplifier_spans,
                       true);
    simplifiers_made.fetch_add(1, std::memory_order_relaxed);
  }
  return *simplifier;
}

PolylineSimplifier& KVTMarkupMultiZoomLinesInstance::SimplifierAt(size_t i) {
  return SimplifierOf(sources_, simplifiers_, i);
}

// Adds a source and its slot. Span ids are renumbered by first appearance: a map of 0 to 90, 4 to
// 17 and 9 to 90 becomes 0 to 0, 4 to 1 and 9 to 0, with span_ids holding 90 and 17. Simplify uses
// that list to get back to the style ids.
void KVTMarkupMultiZoomLinesInstance::AddSimplifier(SimplifierSource source) {
  source.simplifier_spans.clear();
  source.span_ids.clear();
  for (const auto& [index, id] : source.span_map) {
    const auto known = std::find(source.span_ids.begin(), source.span_ids.end(), id);
    source.simplifier_spans[index] = static_cast<uint32_t>(known - source.span_ids.begin());
    if (known == source.span_ids.end()) source.span_ids.push_back(id);
  }
  sources_.push_back(std::move(source));
  simplifiers_.emplace_back();
  // A line simplified in the background makes its simplifiers there.
  if (auto_simplify_ && !SimplifiesInBackground()) SimplifierAt(simplifiers_.size() - 1);
}

// Vertices of all sources together, before any simplification.
size_t KVTMarkupMultiZoomLinesInstance::SourcePoints() const {
  size_t points = 0;
  for (const SimplifierSource& source : sources_) {
    if (source.polyline != nullptr) points += source.polyline->numberOfVertices();
  }
  return points;
}

// Simplifies each source to its thresholds and notes whether any of them changed. The three
// vectors are read by one index and must be equally long. It uses no instance state, so it runs on
// the rendering thread and in the background job alike.
KVTMarkupMultiZoomLinesInstance::Simplified KVTMarkupMultiZoomLinesInstance::Simplify(
    const std::vector<SimplifierSource>& sources, Simplifiers& simplifiers,
    const std::vector<Thresholds>& thresholds, bool keep, const std::atomic<bool>* cancelled) {
  Simplified simplified;
  simplified.results.reserve(simplifiers.size());
  simplified.distances.reserve(simplifiers.size());
  for (size_t i = 0; i < simplifiers.size(); ++i) {
    // Stopping early leaves fewer results than sources, which is why CutLines goes by the number
    // of results.
    if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) break;
    PolylineSimplifier& simplifier = SimplifierOf(sources, simplifiers, i);
    simplified.changed =
        simplifier.SetThresholds(thresholds[i].point, thresholds[i].span) || simplified.changed;
    PolylineSimplifier::SimplifyResult result = simplifier.GetSimplified();
    // Back from the simplifier's order of spans to this instance's ids.
    for (auto& [index, id] : result.span_ids) {
      // The simplifier knows a span as 0, 1 and so on; with span_ids holding 90 and 17, id 1
      // becomes 17 again.
      if (id < sources[i].span_ids.size()) id = sources[i].span_ids[id];
    }
    // Simplified once for good: the simplifier is made again should the line be rebuilt.
    if (!keep) simplifiers[i].reset();
    // Distances along the simplified points. The result has its own distances, those of the kept
    // vertices on the original line, and CurrentDistanceForOriginalDistance maps between the two.
    simplified.distances.push_back(DistancesAlong(result.polyline.points()));
    simplified.results.push_back(std::move(result));
  }
  return simplified;
}

// Simplifies and cuts on the rendering thread. Since doubled_ is read here, the caller has to
// bring it up to date first.
void KVTMarkupMultiZoomLinesInstance::UpdateSimplifiers(const CameraPtr& camera, float zoom,
                                                        bool clipping,
                                                        const model::Rectangle2D& clip_a,
                                                        const model::Rectangle2D& clip_b) {
  simplifiers_ahead_ = false;
  // Read before the cut and stored after it: LevelFor depends on shown_level_, and ThresholdsFor
  // asks it again in between, so both must see the same old value.
  const float level = LevelFor(zoom);
  TakeCut(CutLines(sources_, LineStyles{&style_spans_, tint_texture_with_color_},
                   Simplify(sources_, simplifiers_, ThresholdsFor(camera, zoom), auto_simplify_),
                   doubled_, clipping, clip_a, clip_b));
  shown_level_ = level;
}

// Called frame after frame. Without a job it starts one and returns false, then returns false
// until the job is done, and finally takes the result and returns true. Meanwhile the old entities
// stay drawn.
bool KVTMarkupMultiZoomLinesInstance::RebuildFromBackground(
    const CameraPtr& camera, float zoom, renderer::EntityRenderer* renderer,
    const std::shared_ptr<KVTEntityResources>& resources, Bin* bin, renderer::Behavior* behavior,
    renderer::KVTPassID pass) {
  if (background_ == nullptr) {
    auto work = std::make_shared<BackgroundSimplification>();
    work->sources = sources_;
    if (shared_simplifiers_ == nullptr) shared_simplifiers_ = TakeOrMakeSharedSimplifiers();
    work->shared = shared_simplifiers_;
    work->instance = serial_;
    // Worked out here because the thresholds need the camera and shown_level_, which the job does
    // not read.
    work->thresholds = ThresholdsFor(camera, zoom);
    work->keep = auto_simplify_;
    work->zoom = zoom;
    work->level = LevelFor(zoom);
    // As on the rendering thread, the entities serve on when only the zoom asks, unless the
    // lines simplify otherwise.
    work->zoom_only = entities_created_ && !rebuild_asked_ && !NeedsClippingUpdate(camera) &&
                      clip_rect_ == model::Rectangle2D::InvalidRectangle() &&
                      breadcrumb_lines_.empty() && ShouldDouble(camera, bounds_) == doubled_;
    // Copies, so that the instance can change or go while the job runs.
    work->spans = style_spans_;
    work->tint = tint_texture_with_color_;
    work->doubled = ShouldDouble(camera, bounds_);
    work->clipping = ClippingBoundsFor(camera, &work->clip_rect, &work->clip_a, &work->clip_b);
    work->origin = origin_;
    work->style_table = style_table_;
    work->resources = resources;
    work->resource_manager = resource_manager_;
    work->pass = pass;
    work->ignore_style_z = ignore_style_z_;
    // Cleared when the job starts, so a request that arrives while it runs leads to another job
    // afterwards.
    rebuild_asked_ = false;
    background_ = work;
    renderer::WorkUnderway::Begin();
    platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUserInitiated)
        ->async([work, metal = metal_active_] {
          const auto stopped = [&work] { return work->cancelled.load(std::memory_order_relaxed); };
          Simplified simplified;
          if (!stopped()) {
            SharedSimplifiers& shared = *work->shared;
            // Held for the whole simplification: instances that share simplifiers take turns,
            // since each moves them to its own thresholds.
            KVTx_corex::MutexLock lock(&shared.mutex);
            simplified = Simplify(work->sources, shared.simplifiers, work->thresholds, work->keep,
                                  &work->cancelled);
            // Moved for another instance since, they tell nothing of what this one shows.
            if (shared.moved_for != work->instance) simplified.changed = true;
            shared.moved_for = work->instance;
          }
          if (stopped()) {
            work->done.store(true, std::memory_order_release);
            return;
          }
          // If only the zoom asked and nothing simplifies differently, there is no cut, and the
          // entities already shown serve on.
          if (!work->zoom_only || simplified.changed) {
            Cut cut =
                CutLines(work->sources, LineStyles{&work->spans, work->tint}, std::move(simplified),
                         work->doubled, work->clipping, work->clip_a, work->clip_b);
            // Stroke groups are built where they are made (a tile's on the tile queue), then
            // drawn where the renderer runs.
            const StrokeLayerGroup::Lines lines(cut.stroke_lines.begin(), cut.stroke_lines.end());
            const auto build = [&] {
              if (stopped()) return;
              work->group = StrokeLayerGroup::CreateMarkupGroup(
                  work->origin, lines, work->style_table, work->resources, work->resource_manager,
                  work->pass, work->ignore_style_z, work->doubled);
            };
            // A Metal device makes its objects on any thread.
            if (metal) {
              build();
            } else {
              RunWithPooledGLContext(build);
            }
            work->cut = std::move(cut);
          }
          work->done.store(true, std::memory_order_release);
          renderer::WorkUnderway::End();
        });
    return false;
  }
  // Until this reads true the job owns every other field, so nothing else of it may be read. The
  // acquire pairs with the job's release.
  if (!background_->done.load(std::memory_order_acquire)) return false;
  // Moving it out leaves background_ null, so a later call can start the next job.
  const std::shared_ptr<BackgroundSimplification> ended = std::move(background_);
  // The zoom the job was started for, not the present one. If the camera has moved on by a quarter
  // or more since, the next check asks for another round.
  last_zoom_ = ended->zoom;
  // Cut again or left as they were, the lines shown are those of its thresholds.
  shown_level_ = ended->level;
  if (!ended->cut.has_value()) return true;
  clip_rect_ = ended->clip_rect;
  doubled_ = ended->doubled;
  TakeCut(std::move(*ended->cut));
  // CreateEntities takes this group instead of building one on the rendering thread.
  built_group_ = std::move(ended->group);
  BehaviorRemoveEntities(behavior, renderer);
  CreateEntities(camera, renderer, resources, bin, behavior, pass);
  return true;
}

// Uses the simplifiers of the instance this one replaced if they were made of the same polylines,
// fixed vertices and spans. Otherwise the inherited ones are let go and empty slots are made for
// the job to fill.
std::shared_ptr<KVTMarkupMultiZoomLinesInstance::SharedSimplifiers>
KVTMarkupMultiZoomLinesInstance::TakeOrMakeSharedSimplifiers() {
  std::shared_ptr<SharedSimplifiers> inherited = std::move(inherited_simplifiers_);
  if (inherited != nullptr && inherited->sources == SharedSimplifiers::SourcesOf(sources_)) {
    return inherited;
  }
  return std::make_shared<SharedSimplifiers>(sources_);
}

// Receives the simplifiers of the instance being replaced. It has to come before this instance
// starts its first background job, for by then it has its own and the call does nothing.
void KVTMarkupMultiZoomLinesInstance::TakeOver(KVTMarkupInstance& replaced) {
  auto* lines = dynamic_cast<KVTMarkupMultiZoomLinesInstance*>(&replaced);
  if (lines == nullptr || shared_simplifiers_ != nullptr) return;
  // One that never simplified passes on what it was given.
  inherited_simplifiers_ = lines->shared_simplifiers_ != nullptr ? lines->shared_simplifiers_
                                                                 : lines->inherited_simplifiers_;
}

// Puts a finished cut in place as one step, so that the lines, the distances used for mapping and
// the total length always belong together.
void KVTMarkupMultiZoomLinesInstance::TakeCut(Cut cut) {
  stroke_lines_ = std::move(cut.stroke_lines);
  breadcrumb_lines_ = std::move(cut.breadcrumb_lines);
  simplified_ = std::move(cut.simplified);
  simplified_distances_ = std::move(cut.simplified_distances);
  current_total_distance_ = static_cast<float>(cut.total);
}

// Turns simplified lines into the pieces to draw. Each line starts at the summed simplified length
// of those before it, so distances run on through all lines: after lengths 50 and 70, the third
// starts at 120. The total becomes current_total_distance_.
KVTMarkupMultiZoomLinesInstance::Cut KVTMarkupMultiZoomLinesInstance::CutLines(
    const std::vector<SimplifierSource>& sources, const LineStyles& styles, Simplified simplified,
    bool doubled, bool clipping, const model::Rectangle2D& clip_a,
    const model::Rectangle2D& clip_b) {
  Cut cut;
  cut.simplified.reserve(simplified.results.size());
  cut.simplified_distances.reserve(simplified.results.size());
  double sum = 0;
  for (size_t i = 0; i < simplified.results.size(); ++i) {
    const SimplifierSource& source = sources[i];
    PolylineSimplifier::SimplifyResult& result = simplified.results[i];
    std::vector<float>& distances = simplified.distances[i];
    const std::vector<model::Point2D>& points = result.polyline.points();
    const float length = distances.empty() ? 0 : distances.back();
    const auto* markup = dynamic_cast<const KVTMarkupLine*>(source.line.get());
    const bool loop = markup != nullptr && markup->loopIfStartAndEndMatch();
    if (!clipping) {
      // A line that keeps all its points takes the polyline it was made from (immutable) rather
      // than a copy.
      const bool whole =
          source.polyline != nullptr && source.polyline->vertices().size() == points.size() &&
          std::equal(points.begin(), points.end(), source.polyline->vertices().begin());
      CreateLines(styles, points, result.span_ids, static_cast<float>(sum), 0, length,
                  source.start_cap, source.end_cap, loop, source.line.get(),
                  whole ? std::const_pointer_cast<KVTPolyline2D>(source.polyline) : nullptr,
                  cut.stroke_lines, cut.breadcrumb_lines);
    } else {
      const model::PolylineSpan2D span(points.data(), points.data(), points.data() + points.size());
      for (const model::Rectangle2D* rect : {&clip_a, &clip_b}) {
        // The second rectangle matters only for doubled geometry. The loop goes by the rectangle's
        // address, since the two could hold equal values.
        if (rect == &clip_b && !doubled) break;
        const auto clipped = model::Clipper2D::ClipPolyline(*rect, span);
        // How far along the unclipped line each piece begins. With this offset a piece keeps its
        // place in the consumed and revealed distances although what precedes it was cut away.
        const std::vector<float> offsets = clipped.LengthOffsetsAlongPolyline(span);
        for (size_t k = 0; k < clipped.polylines.size(); ++k) {
          const auto& indices = clipped.indices[k];
          // Spans of the clipped piece, by position in the piece. With spans at 0 and 5 and a
          // piece made of indices 3, 4, 5, 6, the style of span 0 starts at position 0 and that of
          // span 5 at position 2.
          std::map<int, uint32_t> piece_map;
          for (size_t m = 0; m < indices.size(); ++m) {
            if (m == 0) {
              // A piece can begin in the middle of a span, so the style comes from the last span
              // starting at or before its first index, found as the one before the upper bound.
              auto it = result.span_ids.upper_bound(indices[0]);
              piece_map[0] = it == result.span_ids.begin() ? 0 : std::prev(it)->second;
            } else if (indices[m] != indices[m - 1]) {
              // Only a change of index can start a span; a repeated index was already handled at
              // its first point.
              auto it = result.span_ids.find(indices[m]);
              if (it != result.span_ids.end()) piece_map[static_cast<int>(m)] = it->second;
            }
          }
          const std::vector<model::Point2D> piece(clipped.polylines[k].points().begin(),
                                                  clipped.polylines[k].points().end());
          CreateLines(styles, piece, piece_map, static_cast<float>(sum), offsets[k], length,
                      source.start_cap, source.end_cap, loop, source.line.get(), nullptr,
                      cut.stroke_lines, cut.breadcrumb_lines);
        }
      }
    }
    // The full length of the line counts, clipped or not, so clipping does not shift the lines
    // after it.
    sum += length;
    cut.simplified_distances.push_back(std::move(distances));
    // The lines are cut: what the result kept to cut them by goes; its points and distances stay.
    result.kept_indices = {};
    result.span_ids = {};
    cut.simplified.push_back(std::move(result));
  }
  cut.total = sum;
  return cut;
}

void KVTMarkupMultiZoomLinesInstance::CreateEntities(
    const CameraPtr& camera, renderer::EntityRenderer* renderer,
    const std::shared_ptr<KVTEntityResources>& resources, Bin* bin, renderer::Behavior* behavior,
    renderer::KVTPassID pass) {
  // The group a background job built is used once and moved out; later calls build their own from
  // stroke_lines_.
  if (built_group_ != nullptr) {
    stroke_group_ = std::move(built_group_);
  } else {
    const StrokeLayerGroup::Lines lines(stroke_lines_.begin(), stroke_lines_.end());
    stroke_group_ =
        StrokeLayerGroup::CreateMarkupGroup(origin_, lines, style_table_, resources,
                                            resource_manager_, pass, ignore_style_z_, doubled_);
  }
  strokes_settled_ = false;
  // A group still waiting for resources adds its entities, and the breadcrumbs, in a later
  // UpdateEntities. Without a group there is nothing to wait for, and the breadcrumbs are added
  // now.
  if (stroke_group_ == nullptr || !stroke_group_->HasPendingEntities()) {
    AddEntities(camera, renderer, resources, bin, behavior, pass);
  }
}

void KVTMarkupMultiZoomLinesInstance::AddEntities(
    const CameraPtr& camera, renderer::EntityRenderer* renderer,
    const std::shared_ptr<KVTEntityResources>& resources, Bin* bin, renderer::Behavior* behavior,
    renderer::KVTPassID pass) {
  const auto z_within_grade = [](const KVTMarkupLine& line) {
    return line.renderOpInfo() != nullptr ? line.renderOpInfo()->zWithinGrade() : 0u;
  };
  // The kind with the lower order goes first, judged by the first line of each; with equal values
  // the strokes go first. Entities take their relative priority as they are added, so the order of
  // these calls matters.
  if (!breadcrumb_lines_.empty() && !stroke_lines_.empty() &&
      z_within_grade(*breadcrumb_lines_.front()) < z_within_grade(*stroke_lines_.front())) {
    AddBreadcrumbEntities(camera, renderer, resources, bin, behavior, pass);
    AddStrokeEntities(renderer, bin, behavior, pass);
  } else {
    AddStrokeEntities(renderer, bin, behavior, pass);
    AddBreadcrumbEntities(camera, renderer, resources, bin, behavior, pass);
  }
  // Comes last, because the distances can only be set on states that the calls above have made;
  // new entities thus start with the current values.
  UpdateShaderDistances();
}

// Fills in texture keys and width for a breadcrumb, and returns false if there is no texture to
// draw it with. A span with an equal style answers first, and its answer is final; the style table
// is asked only when no span matches.
bool KVTMarkupMultiZoomLinesInstance::BreadcrumbTexture(
    const KVTMarkupLine& line, MultiZoomLinesBackEnd::Breadcrumb* look) const {
  for (const auto& [key, span] : style_spans_) {
    if (span.style == nullptr || line.style() == nullptr ||
        !span.style->isEqualToModelFeatureStyle(line.style().get())) {
      continue;
    }
    look->texture_key = span.draw_style->textureKey();
    look->consumed_key = span.draw_style->consumedTextureKey();
    look->draw_style = span.draw_style;
    look->width = static_cast<float>(span.draw_style->strokeWidth());
    return !look->texture_key.empty() || span.draw_style->textureState() != nullptr;
  }
  if (style_table_ == nullptr) return false;
  const auto stroke = GetMasterStrokeForLine(line, *style_table_, 0, static_cast<int>(max_zoom_));
  if (stroke == nullptr || stroke->texture_url().empty()) return false;
  look->texture_key = stroke->texture_url();
  look->consumed_key = line.consumedTextureKey();
  look->width = stroke->width();
  return true;
}

// Hands all breadcrumbs to the back end in one call, leaving out those without a texture. Zoom and
// pixel size go into the entities, which is why lines with breadcrumbs are rebuilt when the zoom
// changes level.
void KVTMarkupMultiZoomLinesInstance::AddBreadcrumbEntities(
    const CameraPtr& camera, renderer::EntityRenderer* renderer,
    const std::shared_ptr<KVTEntityResources>& resources, Bin* bin, renderer::Behavior* behavior,
    renderer::KVTPassID pass) {
  if (breadcrumb_lines_.empty() || camera == nullptr || resources == nullptr) return;
  const auto& shared = resources->sharedResources();
  if (shared == nullptr) return;
  const float zoom = camera->GetCameraPosition().zoom;
  const float pixel = camera->GetModelSize(1, camera->target_distance()) * camera->render_scale();
  const MultiZoomLinesBackEnd::BreadcrumbPlace place{origin_, zoom, pixel, doubled_, pass};
  const MultiZoomLinesBackEnd::AddEntityFunction add = [&](const EntityPtr& entity) {
    AddEntity(entity, bin, behavior, renderer);
  };
  std::vector<MultiZoomLinesBackEnd::Breadcrumb> breadcrumbs;
  for (const auto& line : breadcrumb_lines_) {
    MultiZoomLinesBackEnd::Breadcrumb breadcrumb;
    if (!BreadcrumbTexture(*line, &breadcrumb)) continue;
    // A plain pointer, valid because breadcrumb_lines_ keeps the line for the length of the call.
    breadcrumb.line = line.get();
    breadcrumbs.push_back(std::move(breadcrumb));
  }
  BackEnd().AddBreadcrumbs(*this, breadcrumbs, place, *resources, add);
}

void KVTMarkupMultiZoomLinesInstance::AddStrokeEntities(renderer::EntityRenderer* renderer,
                                                        Bin* bin, renderer::Behavior* behavior,
                                                        renderer::KVTPassID pass) {
  // Also keeps entities from being added twice: once the group has added them it no longer asks
  // for it.
  if (stroke_group_ == nullptr || stroke_group_->HasPendingEntities() ||
      !stroke_group_->NeedsToAddEntities()) {
    return;
  }
  MultiZoomLinesBackEnd& back_end = BackEnd();
  // What the entities send counts against the frame's rebuild budget, whichever asked for them.
  size_t bytes = 0;
  for (const auto& layer : stroke_group_->layers()) {
    for (const auto& entity : layer->entities()) {
      back_end.KeepStrokeState(entity.get(), pass);
      bytes += back_end.RunBytes(*entity);
      if (bin != nullptr) {
        bin->AnnotateEntityWithProxy(entity, ProxyFor(GetNextRelativeEntityPriority(), entity));
      }
      entities_.push_back(entity);
    }
  }
  // The frame that decided on the rebuild already paid for the old entities' size, so only the
  // excess counts now: 500 bytes after 300 paid costs 200, and 200 bytes cost nothing. The amount
  // paid is then reset, so it is credited once.
  SpendZoomRebuild(behavior, bytes > zoom_rebuild_spent_ ? bytes - zoom_rebuild_spent_ : 0);
  zoom_rebuild_spent_ = 0;
  // The layers queue their own entities, so that they know them to be in the renderer.
  stroke_group_->AddEntitiesToRenderer(renderer, behavior, false);
}

// Beyond the base class's removal, this drops what refers to the removed entities: the back ends'
// distance states, which SetDistances would go on writing to, and the stroke group. The cut lines
// remain for CreateEntities.
void KVTMarkupMultiZoomLinesInstance::BehaviorRemoveEntities(renderer::Behavior* behavior,
                                                             renderer::EntityRenderer* renderer) {
  KVTMarkupInstance::BehaviorRemoveEntities(behavior, renderer);
  if (gl_back_end_ != nullptr) gl_back_end_->ClearDistanceStates();
  if (metal_back_end_ != nullptr) metal_back_end_->ClearDistanceStates();
  stroke_group_ = nullptr;
  strokes_settled_ = false;
}

void KVTMarkupMultiZoomLinesInstance::UpdateTransform(const CameraPtr& camera) {
  UpdateTransformByBounds(camera, origin_, bounds_);
}

// Maps a distance on the original lines to one on the simplified lines. It finds the line that
// holds it, then interpolates between the two kept vertices around it. With original distances 0,
// 10, 30 and simplified 0, 8, 26, distance 20 lies halfway between the last two and gives 17.
float KVTMarkupMultiZoomLinesInstance::CurrentDistanceForOriginalDistance(float d) const {
  double unsimplified_before = 0;
  double simplified_before = 0;
  for (size_t i = 0; i < simplified_.size(); ++i) {
    const auto& original = simplified_[i].distances;  // unsimplified distance of kept vertices
    const auto& current = simplified_distances_[i];
    // The two lists must match entry by entry to interpolate, so a line without points or with
    // unequal lists is passed over.
    if (original.empty() || original.size() != current.size()) continue;
    const double length = original.back() - original.front();
    if (d <= unsimplified_before + length) {
      const double local = d - unsimplified_before + original.front();
      auto upper = std::upper_bound(original.begin(), original.end(), local);
      if (upper == original.begin()) return static_cast<float>(simplified_before);
      // Exactly at the end no entry is greater, so the result is the end of the simplified line;
      // the case above covers distances before its start.
      if (upper == original.end()) return static_cast<float>(simplified_before + current.back());
      const size_t k = static_cast<size_t>(upper - original.begin());
      const double span = original[k] - original[k - 1];
      const double f = span > 0 ? (local - original[k - 1]) / span : 0;
      return static_cast<float>(simplified_before + current[k - 1] +
                                f * (current[k] - current[k - 1]));
    }
    unsimplified_before += length;
    simplified_before += current.back();
  }
  // Past the last line, or before anything was simplified, the distance is returned unchanged.
  return d;
}

// Makes the back end for the active renderer at first use and keeps it. It goes by metal_active_,
// so UpdateEntities must have set that before.
MultiZoomLinesBackEnd& KVTMarkupMultiZoomLinesInstance::BackEnd() {
  std::unique_ptr<MultiZoomLinesBackEnd>& back_end = metal_active_ ? metal_back_end_ : gl_back_end_;
  if (back_end == nullptr) {
    back_end = metal_active_ ? MakeMetalMultiZoomLinesBackEnd() : MakeGLMultiZoomLinesBackEnd();
  }
  return *back_end;
}

void KVTMarkupMultiZoomLinesInstance::UpdateShaderDistances() {
  const bool gl = gl_back_end_ != nullptr && gl_back_end_->HasDistanceStates();
  const bool metal = metal_back_end_ != nullptr && metal_back_end_->HasDistanceStates();
  // Without states there is nothing to write to. The distances stay in the members, and
  // AddEntities calls this again once entities exist.
  if (!gl && !metal) return;
  shader_consumed_distance_ = CurrentDistanceForOriginalDistance(consumed_distance_);
  shader_revealed_distance_ = CurrentDistanceForOriginalDistance(revealed_distance_);
  if (metal) {
    metal_back_end_->SetDistances(shader_revealed_distance_, shader_consumed_distance_,
                                  current_total_distance_);
  }
  if (gl) {
    gl_back_end_->SetDistances(shader_revealed_distance_, shader_consumed_distance_,
                               current_total_distance_);
  }
}

// Takes a distance along the original lines. Only shader values change, no line is cut or stroked
// again, so it is cheap enough to animate.
void KVTMarkupMultiZoomLinesInstance::SetConsumedDistance(float distance) {
  if (distance == consumed_distance_) return;
  consumed_distance_ = distance;
  UpdateShaderDistances();
}

void KVTMarkupMultiZoomLinesInstance::SetRevealedDistance(float distance) {
  if (distance == revealed_distance_) return;
  revealed_distance_ = distance;
  UpdateShaderDistances();
}

// The percent is a fraction of the original length: 0.25 of a total of 800 gives distance 200, and
// 1 is the whole line.
void KVTMarkupMultiZoomLinesInstance::SetConsumedPercent(float percent) {
  SetConsumedDistance(total_distance_ * percent);
}

void KVTMarkupMultiZoomLinesInstance::SetRevealedPercent(float percent) {
  SetRevealedDistance(total_distance_ * percent);
}

}  // namespace kvtcore::vector
