/*
 * Turns a list of lines and their styles into Metal entities, one or two for each stroke slot, and
 * keeps them in step with a renderer. Creation runs in order: survey the styles at each zoom,
 * request stroke images, then, once no image is awaited, build the style buffer, extrude the lines
 * and set up buffers, textures and uniforms for each slot. Two mutexes split the state:
 * resource_mutex_ covers awaited images, creation and extrusion, entity_mutex_ the finished
 * entities and their uniform states. Markup layers with a run pipeline give up their vertex and
 * index buffers after creation and extrude the same lines again on demand.
 */
#include "Vector/lines/Metal/metal_stroke_layer.h"

#include "Vector/base/Metal/metal_dash_texture.h"
#include "Vector/base/Metal/metal_mutable_texture_atlas.h"
#include "Vector/groups/line_stroke_metrics.h"
#include "Vector/lines/Metal/metal_line_style_buffer.h"
#include "Vector/lines/Metal/metal_line_vertices.h"
#include "Vector/lines/Metal/metal_markup_stroke_run.h"
#include "Vector/strokes/Metal/metal_stroke_texture_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/tiles/KVTLine.h"
#include "base/report_error.h"
#include "model/geometry/zoom_range.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/stroke.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/time.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTServerResource.h"
#include "tiles/KVTTileCoords.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace kvtcore::vector {
namespace metal_stroke_layer_internal {

constexpr char kNoTextureURL[] = "kNoTextureURL";

// Tests only for the two ways a style says it has no image, an empty string or the marker above;
// the form of the URL is not checked.
bool IsURL(const std::string& url) {
  return !url.empty() && url != kNoTextureURL;
}

// Null for a null line as well as for a line of another type, so callers need one check for both.
// The pointer is borrowed and lives as long as the line does.
const KVTMarkupLine* AsMarkup(const std::shared_ptr<KVTLine>& line) {
  return dynamic_cast<const KVTMarkupLine*>(line.get());
}

std::atomic<bool> g_reported_vertex_overflow{false};

using TextureBinding = renderer::MetalTextureRenderState::TextureBinding;

// The fragment texture state of `textures`, one object for every layer of the process that
// binds the same textures, so that neighbouring strokes of several layers share a run key.
std::shared_ptr<renderer::MetalTextureRenderState>
SharedTextureState(const std::vector<TextureBinding>& textures) {
  using Key = std::vector<std::pair<const renderer::MetalTexture*, uint64_t>>;
  // Guards the map below, which layers of the whole process share.
  static KVTx_corex::Mutex mutex;
  // Holds weak references, so the map keeps no texture alive. It is allocated once and not
  // destroyed, so it has no place in the order in which statics are torn down.
  static std::map<Key, std::weak_ptr<renderer::MetalTextureRenderState>>* const states =
      new std::map<Key, std::weak_ptr<renderer::MetalTextureRenderState>>;
  // Pointer and binding index both count, in the order given: the same textures at other indices,
  // or listed in another order, make another state.
  Key key;
  for (const TextureBinding& binding : textures)
    key.emplace_back(binding.texture.get(), binding.index);
  KVTx_corex::MutexLock lock(&mutex);
  // A state that no layer holds any more holds no texture either: its key may name an address
  // that a new texture took.
  std::erase_if(*states, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<renderer::MetalTextureRenderState>& kept = (*states)[key];
  // Null for a key just added, and also when the last layer released the state after the sweep
  // above, since layers let go without taking this mutex. Both cases make a new state.
  std::shared_ptr<renderer::MetalTextureRenderState> state = kept.lock();
  if (state == nullptr) {
    state = std::make_shared<renderer::MetalTextureRenderState>(std::vector<TextureBinding>{},
                                                                textures);
    kept = state;
  }
  return state;
}

}  // namespace metal_stroke_layer_internal
using namespace metal_stroke_layer_internal;

// Works out how a line joins its neighbours in `lines`. The answer depends on the span as well as
// the line: cutting the list short makes another line the last one, which alone may close with the
// first. Budget and extrusion must therefore be given the same span.
MetalStrokeLayer::Connections
MetalStrokeLayer::ConnectionsForLine(std::span<const std::shared_ptr<KVTLine>> lines,
                                     size_t index) {
  Connections c;
  const KVTMarkupLine* line = AsMarkup(lines[index]);
  if (line == nullptr) return c;
  // The flag means nothing on the first line, which has no predecessor to continue.
  c.connects_to_previous = index > 0 && line->connectToPrevious();
  if (index + 1 < lines.size()) {
    const KVTMarkupLine* following = AsMarkup(lines[index + 1]);
    c.next_connects = following != nullptr && following->connectToPrevious();
  }
  const KVTPolylines& polylines = line->lines();
  if (polylines.empty() || polylines.front() == nullptr || polylines.back() == nullptr ||
      polylines.front()->vertices().empty() || polylines.back()->vertices().empty()) {
    // The joins to the neighbours, found above, still hold for a line without usable end points;
    // only the closing tests need them.
    return c;
  }
  const model::Point2D first = polylines.front()->vertices().front();
  const model::Point2D last = polylines.back()->vertices().back();
  if (line->loopIfStartAndEndMatch() && !c.next_connects) {
    // Points are compared exactly, without tolerance. A line that continues the previous one is
    // not closed on itself even where its ends meet, since its start is already a joint with that
    // line.
    c.closes_on_itself = !c.connects_to_previous && first.x() == last.x() && first.y() == last.y();
  } else if (lines.size() > 1 && index + 1 == lines.size() && lines[0] != nullptr &&
             !lines[0]->lines().empty() && lines[0]->lines().front() != nullptr &&
             !lines[0]->lines().front()->vertices().empty()) {
    const model::Point2D start = lines[0]->lines().front()->vertices().front();
    // Reached for the last of several lines when it does not ask to loop by itself: a chain of
    // lines then closes where its end meets the start of the first.
    c.closes_with_first = start.x() == last.x() && start.y() == last.y();
  }
  return c;
}

// Counts the vertices and indices to reserve for a line before anything is extruded. It looks only
// at point counts, caps and joins, so a line that later turns out to have no style is counted all
// the same.
MetalStrokeLayer::Budget
MetalStrokeLayer::LineBudget(std::span<const std::shared_ptr<KVTLine>> lines, size_t index,
                             bool textured) {
  Budget budget;
  if (index >= lines.size() || lines[index] == nullptr) return budget;
  const KVTLine& line = *lines[index];
  // Cap 6 takes the same room as cap 5, so both share the branches below.
  const uint32_t end_cap = line.endCap() == 6 ? 5 : line.endCap();
  const Connections c = ConnectionsForLine(lines, index);
  const KVTPolylines& polylines = line.lines();
  for (size_t j = 0; j < polylines.size(); ++j) {
    if (polylines[j] == nullptr) continue;
    const uint64_t v = polylines[j]->numberOfVertices();
    const bool first = j == 0 && c.connects_to_previous;
    const bool closes = j + 1 == polylines.size() && (c.closes_on_itself || c.closes_with_first);
    // Nothing is drawn for a lone point that does not continue the previous line.
    if (v == 0 || (v == 1 && !first)) continue;
    // The number of segments: one fewer than the points, plus one for the joint to the previous
    // line and one for the closing segment. A lone point that continues the previous line thus has
    // one segment.
    const uint64_t k = v - 1 + (first ? 1 : 0) + (closes ? 1 : 0);
    const uint64_t base = (line.startCap() == 4 && !first) ? 10 : 8;
    const uint64_t end_extra = end_cap == 4 ? 2 : end_cap == 5 ? 5 : 0;
    // Four points with plain caps and no joins give k = 3, so 8 + 2 * 5 = 18 vertices and 18 + 12
    // + 6 = 36 indices. Textured joints take 7 vertices each instead of 5, making it 22 vertices
    // with the same indices.
    budget.vertices += base + end_extra + (k > 1 ? (k - 1) * (textured ? 7 : 5) : 0);
    budget.indices += 6 * k + (end_cap == 5 ? 18 : 12) + (k > 1 ? 3 * k - 3 : 0);
  }
  return budget;
}

MetalStrokeLayer::Budget
MetalStrokeLayer::VertexBudget(std::span<const std::shared_ptr<KVTLine>> lines, bool textured) {
  Budget total;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Budget line = LineBudget(lines, i, textured);
    total.vertices += line.vertices;
    total.indices += line.indices;
  }
  return total;
}

// Initialize is a separate step because the layer hands out weak references to itself, which work
// only once a shared_ptr owns it; in the constructor they would be empty.
std::shared_ptr<MetalStrokeLayer>
MetalStrokeLayer::Create(std::shared_ptr<const KVTTileCoords> tile_coords, int32_t min_zoom,
                         int32_t max_zoom, const ZOrdering& z_ordering, MetalLines lines,
                         std::shared_ptr<const KVTStyleTableProtocol> style_table,
                         std::shared_ptr<KVTEntityResources> entity_resources,
                         std::shared_ptr<KVTServerResourceSource> server_resource_manager,
                         renderer::KVTPassID pass_id, const Options& options,
                         std::shared_ptr<MetalLineStyleBuffer> style_buffer) {
  auto layer = std::make_shared<MetalStrokeLayer>(
      Private{}, std::move(tile_coords), min_zoom, max_zoom, z_ordering, std::move(lines),
      std::move(style_table), std::move(entity_resources), std::move(server_resource_manager),
      pass_id, options, std::move(style_buffer));
  layer->Initialize();
  return layer;
}

// A markup layer starts with dashes and textures switched on, before any style is read, so the
// dash and image atlas textures are bound whatever its strokes use.
MetalStrokeLayer::MetalStrokeLayer(Private, std::shared_ptr<const KVTTileCoords> tile_coords,
                                   int32_t min_zoom, int32_t max_zoom, const ZOrdering& z_ordering,
                                   MetalLines lines,
                                   std::shared_ptr<const KVTStyleTableProtocol> style_table,
                                   std::shared_ptr<KVTEntityResources> entity_resources,
                                   std::shared_ptr<KVTServerResourceSource> server_resource_manager,
                                   renderer::KVTPassID pass_id, const Options& options,
                                   std::shared_ptr<MetalLineStyleBuffer> style_buffer)
    : tile_coords_(std::move(tile_coords)), z_ordering_(z_ordering), lines_(std::move(lines)),
      style_table_(std::move(style_table)), entity_resources_(std::move(entity_resources)),
      server_resource_manager_(std::move(server_resource_manager)), pass_id_(pass_id),
      options_(options), min_zoom_(min_zoom), max_zoom_(max_zoom), has_dashes_(options.markup),
      has_textures_(options.markup), style_buffer_(std::move(style_buffer)) {}

MetalStrokeLayer::~MetalStrokeLayer() = default;

MetalLineSharedResources MetalStrokeLayer::SharedResources() const {
  return MetalLineSharedResourcesOf(
      entity_resources_ != nullptr ? entity_resources_->sharedResources() : nullptr);
}

// Holds resource_mutex_ to the end, entity creation included. An image that arrives on another
// thread meanwhile waits in HandleResource until the requests are all made.
void MetalStrokeLayer::Initialize() {
  KVTx_corex::MutexLock lock(&resource_mutex_);
  EstablishStrokeInfo();
  // No line has a stroke at any zoom, so the layer stays without entities; HandleResource makes
  // the same test.
  if (stroke_slot_count_ == 0) return;
  if (!pending_texture_urls_.empty() || !pending_cap_urls_.empty()) {
    InitializeTexturesForURLs();
    if (!pending_texture_urls_.empty()) return;
  }
  if (pending_cap_urls_.empty()) CreateEntities();
}

// Gathers what the strokes need over all lines and zooms. The results are per slot, not per line:
// one dashed line in slot 1 makes slot 1 dashed for the whole layer.
void MetalStrokeLayer::EstablishStrokeInfo() {
  animation_durations_.assign(kMaximumStrokes, 0.0);
  dashed_.assign(kMaximumStrokes, 0);
  textured_.assign(kMaximumStrokes, 0);
  split_joints_ = false;
  // The range starts inverted so that the first zoom with strokes sets both ends.
  int32_t seen_min = 22;
  int32_t seen_max = 0;
  if (style_table_ == nullptr) return;
  for (const std::shared_ptr<KVTLine>& line : lines_) {
    if (line == nullptr) continue;
    const std::shared_ptr<KVTModelFeatureStyle> feature = line->style();
    uint64_t need = 0;
    for (int32_t z = min_zoom_; z <= max_zoom_; ++z) {
      const std::shared_ptr<KVTModelStyle> style = style_table_->styleForFeatureStyle(feature, z);
      if (style == nullptr || style->strokes().empty()) continue;
      // Strokes past kMaximumStrokes are ignored, which keeps `i` inside the per-slot arrays sized
      // above.
      const uint64_t count = std::min<uint64_t>(style->strokes().size(), kMaximumStrokes);
      for (uint64_t i = 0; i < count; ++i) {
        const model::Stroke& stroke = style->strokes()[i];
        if (!stroke.dashes().empty()) {
          dashed_[i] = 1;
          has_dashes_ = true;
        }
        if (IsURL(stroke.texture_url())) {
          pending_texture_urls_.insert(stroke.texture_url());
          textured_[i] = 1;
          has_textures_ = true;
          // A slot has one duration for all its lines. A zero does not overwrite an earlier value,
          // and of several nonzero ones the last seen stays. Strokes without an image do not get
          // here and so do not animate.
          if (stroke.animation_duration() != 0) {
            animation_durations_[i] = stroke.animation_duration();
          }
        }
        // A cap image is requested only where the line's own cap type is 4; for other types the
        // stroke's cap URL is ignored.
        if (line->startCap() == 4 && IsURL(stroke.start_cap_url())) {
          pending_cap_urls_.insert(stroke.start_cap_url());
          textured_[i] = 1;
          has_textures_ = has_cap_textures_ = true;
        }
        if (line->endCap() == 4 && IsURL(stroke.end_cap_url())) {
          pending_cap_urls_.insert(stroke.end_cap_url());
          textured_[i] = 1;
          has_textures_ = has_cap_textures_ = true;
        }
      }
      need = std::max(need, count);
      seen_min = std::min(seen_min, z);
      seen_max = std::max(seen_max, z);
    }
    if (need != 0) stroke_slot_count_ = std::max(stroke_slot_count_, need);
    if (const KVTMarkupLine* markup = AsMarkup(line); markup != nullptr) {
      // A line with a consumed texture key has its joints split even if no stroke of the layer has
      // an image.
      if (!markup->consumedTextureKey().empty()) split_joints_ = true;
    }
  }
  // Narrows the layer to the zooms where some line has strokes: a layer for 3 to 18 whose strokes
  // appear from 5 to 16 becomes 5 to 16. This must come before creation, which derives the
  // distance scale from min_zoom_.
  min_zoom_ = std::max(min_zoom_, seen_min);
  max_zoom_ = std::min(max_zoom_, seen_max);
  // The textured texture list is the dashed one with the two atlases added, so the dash texture at
  // index 1 must be there too.
  if (has_textures_) has_dashes_ = true;
  // An image laid along the line (a stroke's stamp or cap, the travelled part's) needs the
  // joints split where it turns. A markup layer binds the textured function's buffers whatever
  // its strokes are, so its strokes' images decide; a tile layer's are textured exactly when it
  // loads stroke images.
  const bool images = options_.markup
                          ? std::find(textured_.begin(), textured_.end(), 1) != textured_.end()
                          : has_textures_;
  // Final from here on: the vertex budget and the extruder both read this flag, and a change
  // between them would make the reserved room and the written vertices disagree.
  split_joints_ = split_joints_ || images;
}

void MetalStrokeLayer::InitializeTexturesForURLs() {
  const std::shared_ptr<KVTMetalSharedVectorResources> vector_resources =
      SharedResources().vector_resources;
  MetalStrokeTextureCache* cache =
      vector_resources != nullptr ? vector_resources->strokeTextureCache() : nullptr;
  // The callback must not keep the layer alive; an image that comes after the layer is gone is
  // ignored here.
  const std::weak_ptr<MetalStrokeLayer> weak_self = weak_from_this();
  auto request = [&](std::set<std::string>& urls, MetalStrokeTextureCache::Format format) {
    // Erases while iterating, so the iterator is taken from erase or advanced by hand.
    // HandleResource erases from these same sets, which is why the caller must hold
    // resource_mutex_.
    for (auto it = urls.begin(); it != urls.end();) {
      bool pending = false;
      // Without a cache nothing counts as pending, so each URL is dropped and the entities are
      // created without waiting.
      if (cache != nullptr) {
        cache->AddElementForURL(*it, format, server_resource_manager_.get(), &pending,
                                [weak_self](std::shared_ptr<KVTServerResource> resource) {
                                  if (auto self = weak_self.lock()) self->HandleResource(resource);
                                });
      }
      // Found, or not requestable at all: nothing to wait for.
      it = pending ? std::next(it) : urls.erase(it);
    }
  };
  request(pending_texture_urls_, MetalStrokeTextureCache::kColor);
  request(pending_cap_urls_, MetalStrokeTextureCache::kAlpha);
}

void MetalStrokeLayer::HandleResource(const std::shared_ptr<KVTServerResource>& resource) {
  KVTx_corex::MutexLock lock(&resource_mutex_);
  if (resource != nullptr) {
    pending_texture_urls_.erase(resource->URLString());
    pending_cap_urls_.erase(resource->URLString());
  }
  // Creation happens once, on the image that empties both sets. A null resource removes nothing,
  // and entities_created_ stops a repeated or late answer from building the entities again.
  if (pending_texture_urls_.empty() && pending_cap_urls_.empty() && !entities_created_ &&
      stroke_slot_count_ != 0) {
    CreateEntities();
  }
}

// Tells only whether images are awaited. False does not mean that entities exist: a layer without
// strokes or without a device has none either.
bool MetalStrokeLayer::HasPendingEntities() const {
  KVTx_corex::MutexLock lock(&resource_mutex_);
  return !pending_texture_urls_.empty() || !pending_cap_urls_.empty();
}

// The number of leading lines whose vertices 16-bit indices can address. The cut is made between
// whole lines, and everything after the first line that goes past the limit is left out, even a
// line that would still fit.
size_t MetalStrokeLayer::LinesWithinIndexRange() const {
  uint64_t vertices = 0;
  const std::span<const std::shared_ptr<KVTLine>> lines(lines_);
  for (size_t i = 0; i < lines.size(); ++i) {
    vertices += LineBudget(lines, i, split_joints_).vertices;
    // A total of exactly kMaximumVertices still fits.
    if (vertices > kMaximumVertices) {
      // The exchange makes this one report for the whole process, however many layers overflow or
      // extrude again.
      if (!g_reported_vertex_overflow.exchange(true)) {
        KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                                "Stroke layer lines past %llu vertices are not drawn",
                                static_cast<unsigned long long>(kMaximumVertices));
      }
      return i;
    }
  }
  return lines.size();
}

// Called with resource_mutex_ held, once in the life of the layer.
void MetalStrokeLayer::CreateEntities() {
  // Set before the early returns below, so a layer that finds no device or cannot get its buffers
  // is not tried again when another image arrives.
  entities_created_ = true;
  const MetalLineSharedResources shared = SharedResources();
  if (shared.device == nullptr) return;
  const std::shared_ptr<platform::metal::Device>& device = shared.device;
  const std::shared_ptr<KVTMetalSharedVectorResources>& vector_resources = shared.vector_resources;

  const int32_t tile_zoom = tile_coords_ != nullptr ? tile_coords_->zoom() : 0;
  const int32_t z = std::max(tile_zoom, min_zoom_);
  // The world is 2^30 units wide and halves with each zoom: at tile zoom 10 a tile is 2^20 =
  // 1048576 units. The clamp keeps the shift within the range that leaves at least 1.
  const float tile_size = static_cast<float>((1 << 30) >> std::clamp(tile_zoom, 0, 30));
  const float position_scale = options_.markup ? 1.0f : tile_size;
  // One 256th of a tile, halved for each zoom that the layer's first drawn zoom lies above the
  // tile's. At tile zoom 10 this is 4096; if the strokes start at zoom 12, it is 4096 / 4 = 1024.
  const float distance_scale = (tile_size / 256.0f) / std::exp2(static_cast<float>(z - tile_zoom));
  const float alpha_lod_bias =
      stroke_slot_count_ > 2 ? kHighContrastAlphaLodBias : kLowContrastAlphaLodBias;

  // A style buffer handed in by the creator is used as it is; otherwise the layer makes its own
  // for the narrowed zoom range.
  if (style_buffer_ == nullptr && style_table_ != nullptr) {
    style_buffer_ = MetalLineStyleBuffer::Create(lines_, *style_table_, min_zoom_, max_zoom_,
                                                 entity_resources_->sharedResources(),
                                                 options_.markup, "Line Styles");
  }
  if (style_buffer_ == nullptr) return;

  // Stored before Extrude, which reads them from the members. ExtrudeAgain relies on the same
  // values to reproduce these vertices.
  position_scale_ = position_scale;
  distance_scale_ = distance_scale;
  if (!Extrude(device, &vertex_buffer_, &index_buffer_)) return;

  // Markup strokes draw in runs (metal_markup_stroke_run.h) where the library has the function.
  std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline, one_style_run_pipeline;
  if (options_.markup && vector_resources != nullptr) {
    run_pipeline = vector_resources->markupLineRunPipelineRenderState();
    one_style_run_pipeline = vector_resources->markupLineOneStyleRunPipelineRenderState();
  }

  using Binding = renderer::MetalBufferRenderState::BufferObjectBinding;
  // This list grows by stages: plain strokes use vertices at 0 and styles at 1, textured ones add
  // the cap region at 2, markup adds its region at 3. The last three are one buffer bound at
  // different offsets.
  std::vector<Binding> bindings = {{vertex_buffer_, 0, 0}, {style_buffer_, 0, 1}};
  auto plain_buffers =
      std::make_shared<renderer::MetalBufferRenderState>(bindings, std::vector<Binding>{});
  std::shared_ptr<renderer::MetalBufferRenderState> textured_buffers, markup_buffers;
  if (has_textures_) {
    bindings.push_back({style_buffer_, style_buffer_->cap_region_offset(), 2});
    textured_buffers =
        std::make_shared<renderer::MetalBufferRenderState>(bindings, std::vector<Binding>{});
  }
  std::shared_ptr<MetalMarkupStrokeVertices> markup_vertices;
  if (options_.markup) {
    bindings.push_back({style_buffer_, style_buffer_->markup_region_offset(), 3});
    if (run_pipeline != nullptr) {
      // Strokes that draw in runs hold no vertex buffer: a run's page holds what it draws, and
      // the lines are extruded again when a page is laid out or a stroke first draws alone.
      std::vector<Binding> styles(bindings.begin() + 1, bindings.end());
      markup_buffers =
          std::make_shared<renderer::MetalBufferRenderState>(styles, std::vector<Binding>{});
      // A strong reference would be a cycle: the layer holds its entities, they hold
      // markup_vertices, and those hold this function.
      const std::weak_ptr<MetalStrokeLayer> weak_self = weak_from_this();
      markup_vertices = std::make_shared<MetalMarkupStrokeVertices>(
          MetalMarkupStrokeVertices::Extruded{vertex_buffer_, index_buffer_}, *style_buffer_,
          [weak_self]() -> MetalMarkupStrokeVertices::Extruded {
            const std::shared_ptr<MetalStrokeLayer> self = weak_self.lock();
            return self != nullptr ? self->ExtrudeAgain() : MetalMarkupStrokeVertices::Extruded{};
          },
          std::move(styles));
      // All of these hold the vertex buffer, so each has to let go for its memory to be freed. The
      // null index_buffer_ also steers the entities below to the draw range instead of an index
      // buffer.
      plain_buffers = textured_buffers = nullptr;
      bindings.clear();
      vertex_buffer_ = nullptr;
      index_buffer_ = nullptr;
    } else {
      markup_buffers =
          std::make_shared<renderer::MetalBufferRenderState>(bindings, std::vector<Binding>{});
      // Without the run function each stroke draws alone, so the buffers are held from the start
      // and are not extruded again.
      markup_vertices = std::make_shared<MetalMarkupStrokeVertices>(vertex_buffer_, index_buffer_);
    }
  }

  MetalStrokeTextureCache* cache =
      vector_resources != nullptr ? vector_resources->strokeTextureCache() : nullptr;
  using TextureBinding = renderer::MetalTextureRenderState::TextureBinding;
  std::vector<TextureBinding> textures = {
      {cache != nullptr ? cache->antialias_texture() : nullptr, 0}};
  auto plain_textures =
      std::make_shared<renderer::MetalTextureRenderState>(std::vector<TextureBinding>{}, textures);
  std::shared_ptr<renderer::MetalTextureRenderState> dashed_textures, textured_textures;
  if (has_dashes_) {
    // The dashed and stamped functions sample a dash texture even where no stroke has a
    // pattern: they then read the solid row of the pool's plain group.
    std::shared_ptr<renderer::MetalTexture> dashes = style_buffer_->dash_texture();
    if (dashes == nullptr && vector_resources != nullptr &&
        vector_resources->dashTexturePool() != nullptr) {
      dashes = vector_resources->dashTexturePool()->TextureForPatterns(DashGroupKey());
    }
    textures.push_back({dashes, 1});
    dashed_textures = std::make_shared<renderer::MetalTextureRenderState>(
        std::vector<TextureBinding>{}, textures);
  }
  if (has_textures_) {
    textures.push_back(
        {cache != nullptr ? cache->atlas(MetalStrokeTextureCache::kColor)->texture() : nullptr, 2});
    textures.push_back(
        {cache != nullptr ? cache->atlas(MetalStrokeTextureCache::kAlpha)->texture() : nullptr, 3});
    // Strokes join a run only if their texture states are the same object, since the run key
    // compares addresses. Separate states with equal textures would confine runs to a single
    // layer.
    textured_textures = options_.markup ? SharedTextureState(textures)
                                        : std::make_shared<renderer::MetalTextureRenderState>(
                                              std::vector<TextureBinding>{}, textures);
  }
  KVTMetalSharedVectorResources::DepthStencilState stencil;
  // Skipped when the shader clips to the tile. For a markup entity a depth-stencil state also
  // rules out runs, because RunKeyForPass then returns an empty key.
  if (!options_.shader_clip && vector_resources != nullptr && tile_coords_ != nullptr) {
    stencil = vector_resources->stencilStateForType(kStencilTypeCheckTile, *tile_coords_);
  }

  std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>> entities;
  std::vector<std::shared_ptr<MetalLineUniformState>> states;
  for (uint64_t i = 0; i < stroke_slot_count_; ++i) {
    KVTMetalSharedVectorResources::PipelineState pipeline;
    std::shared_ptr<renderer::MetalRenderState> buffers;
    std::shared_ptr<renderer::MetalRenderState> texture_state;
    if (options_.markup) {
      if (vector_resources) pipeline = vector_resources->markupLinePipelineRenderState();
      buffers = markup_buffers;
      texture_state = textured_textures;
    } else if (has_cap_textures_ || textured_[i]) {
      if (vector_resources) pipeline = vector_resources->stampedLinePipelineRenderState();
      buffers = textured_buffers;
      texture_state = textured_textures;
    } else if (dashed_[i]) {
      if (vector_resources) pipeline = vector_resources->dashedLinePipelineRenderState();
      buffers = plain_buffers;
      texture_state = dashed_textures;
    } else {
      if (vector_resources) pipeline = vector_resources->basicLinePipelineRenderState();
      buffers = plain_buffers;
      texture_state = plain_textures;
    }

    // One state per slot, shared by both copies of its entity, so a change of phase or fade is
    // written once and reaches both.
    auto uniforms = std::make_shared<MetalLineUniformState>(options_.markup);
    uniforms->base_zoom = static_cast<float>(options_.markup ? z : tile_zoom);
    uniforms->max_zoom = static_cast<float>(max_zoom_);
    uniforms->inverse_position_scale = 1.0f / position_scale;
    uniforms->inverse_distance_scale = 1.0f / distance_scale;
    // For a tile layer whose strokes start at the tile's zoom this is 256, whatever the tile's
    // size; starting two zooms higher, it is 1024.
    uniforms->vertex_block.position_to_distance = position_scale / distance_scale;
    uniforms->vertex_block.stroke_slot = static_cast<uint16_t>(i);
    uniforms->fragment_block.alpha_lod_bias = alpha_lod_bias;
    uniforms->fragment_block.clip_to_tile = options_.shader_clip && !options_.markup ? 1 : 0;
    uniforms->markup_block.tint_texture_with_color = style_buffer_->tint_texture_with_color();
    uniforms->markup_block.has_consumed_style = style_buffer_->has_consumed_style();
    uniforms->snap_stamp_scale = !options_.continuous_texture_scale;
    states.push_back(uniforms);

    for (int copy = 0; copy < (options_.two_entities_per_stroke ? 2 : 1); ++copy) {
      KVTx_base::reffed_ptr<renderer::MetalEntity> entity(
          options_.markup
              ? new MetalMarkupStrokeEntity(markup_vertices, style_buffer_, uniforms, buffers,
                                            run_pipeline, one_style_run_pipeline, pass_id_)
              : new renderer::MetalEntity(),
          KVTx_base::kAdoptReference);
      auto ordering = std::make_unique<ZOrdering>(z_ordering_);
      // Slots take consecutive places in the drawing order: with a base of 40, slot 2 gets 42. The
      // two copies of a slot share a place.
      ordering->sub_order += static_cast<uint32_t>(i);
      entity->SetOrdering(std::move(ordering));
      if (pipeline != nullptr) entity->SetRenderState(pipeline, pass_id_);
      if (buffers != nullptr) entity->SetRenderState(buffers, pass_id_);
      if (texture_state != nullptr) entity->SetRenderState(texture_state, pass_id_);
      if (stencil != nullptr) entity->SetRenderState(stencil, pass_id_);
      if (index_buffer_ != nullptr) {
        entity->SetIndexBuffer(index_buffer_, pass_id_);
      } else if (markup_vertices != nullptr) {
        // Made when the stroke first draws alone.
        entity->SetDrawRange({0, markup_vertices->index_count()}, pass_id_);
      }
      entity->SetUniformState(uniforms, pass_id_);
      entities.push_back(entity);
    }
  }

  // Held only to publish the result, but taken while the caller holds resource_mutex_. Code that
  // holds entity_mutex_ must therefore not lock resource_mutex_, or the two could wait for each
  // other.
  KVTx_corex::MutexLock lock(&entity_mutex_);
  entities_ = std::move(entities);
  uniform_states_ = std::move(states);
  needs_to_add_entities_ = !entities_.empty();
}

bool MetalStrokeLayer::Extrude(
    const std::shared_ptr<platform::metal::Device>& device,
    std::shared_ptr<MetalLineVertexBuffer>* vertices,
    std::shared_ptr<renderer::MetalTypedBufferObject<uint16_t>>* indices) {
  // The budget is taken over the shortened list, just as ExtrudeLines walks it, so that both see
  // the same last line and the same closing joints.
  const size_t drawn = LinesWithinIndexRange();
  const Budget budget =
      VertexBudget(std::span<const std::shared_ptr<KVTLine>>(lines_).first(drawn), split_joints_);
  *vertices = std::make_shared<MetalLineVertexBuffer>(
      device, budget.vertices, options_.markup, position_scale_, distance_scale_, "Line Vertices");
  *indices = std::make_shared<renderer::MetalIndexBuffer>(device, budget.indices, "Line Indices");
  if ((*vertices)->buffer() == nullptr || (*indices)->buffer() == nullptr) return false;
  ExtrudeLines(**vertices, *indices, distance_scale_);
  return true;
}

// Makes the buffers anew for a run page or a stroke that draws alone. It locks resource_mutex_, so
// it must not be called during creation, which already holds it. The counts must match the first
// extrusion, or MetalMarkupStrokeVertices::Made rejects the result.
MetalMarkupStrokeVertices::Extruded MetalStrokeLayer::ExtrudeAgain() {
  KVTx_corex::MutexLock lock(&resource_mutex_);
  const MetalLineSharedResources shared = SharedResources();
  if (shared.device == nullptr || style_buffer_ == nullptr) return {};
  MetalMarkupStrokeVertices::Extruded made;
  if (!Extrude(shared.device, &made.vertices, &made.indices)) return {};
  return made;
}

void MetalStrokeLayer::ExtrudeLines(
    MetalLineVertexBuffer& vertices,
    const std::shared_ptr<renderer::MetalTypedBufferObject<uint16_t>>& indices,
    float distance_scale) {
  const model::Point2D origin =
      tile_coords_ != nullptr ? tile_coords_->southwestCorner() : model::Point2D(0, 0);
  const int32_t tile_zoom = tile_coords_ != nullptr ? tile_coords_->zoom() : 0;
  const int32_t zs = std::max(tile_zoom, min_zoom_);
  const size_t drawn = LinesWithinIndexRange();
  const std::span<const std::shared_ptr<KVTLine>> lines =
      std::span<const std::shared_ptr<KVTLine>>(lines_).first(drawn);
  for (size_t index = 0; index < lines.size(); ++index) {
    if (lines[index] == nullptr) continue;
    const KVTLine& line = *lines[index];
    ExtrudeLineArgs args;
    const std::shared_ptr<const model::Stroke> master =
        GetMasterStrokeForLine(line, *style_table_, zs, max_zoom_);
    // The offset is stored in eighths: 12 gives 1.5, which at a distance scale of 4096 is 6144
    // units.
    args.orthogonal_offset =
        master != nullptr
            ? static_cast<float>(master->orthogonal_offset_eighths()) * 0.125f * distance_scale
            : 0.0f;
    bool any = false;
    for (uint64_t s = 0; s < stroke_slot_count_ && s < kMaximumStrokes; ++s) {
      args.style_indices[s] = style_buffer_->BaseIndexForStrokeAndStyle(s, line.style());
      // Index 0 counts as no style for the slot. A line with 0 in all slots is skipped, leaving
      // its reserved room unused.
      any = any || args.style_indices[s] != 0;
    }
    if (!any) continue;
    const Connections c = ConnectionsForLine(lines, index);
    if (const KVTMarkupLine* markup = AsMarkup(lines[index])) {
      args.starting_distance = markup->startingDistance();
      args.clip_offset = markup->clipOffset();
      args.unclipped_total_distance = markup->unclippedTotalDistance();
    }
    // Render op info is optional; without it the line gets no extra zoom at either end.
    const KVTRenderOpInfo* info = line.renderOpInfo().get();
    const KVTZoomRangeFourths range = KVTModelZoomRangeFourthsForRenderOp(
        tile_zoom, info != nullptr ? info->minZoomExtra() : 0.0f,
        info != nullptr ? info->maxZoomExtra() : 0.0f);
    args.zoom_range[0] = static_cast<uint8_t>(range.min);
    args.zoom_range[1] = static_cast<uint8_t>(range.max);
    args.joint_shape = line.jointShape();
    args.textured = split_joints_;
    args.origin = origin;
    const KVTPolylines& polylines = line.lines();
    for (size_t j = 0; j < polylines.size(); ++j) {
      if (polylines[j] == nullptr) continue;
      const bool first = j == 0;
      const bool last = j + 1 == polylines.size();
      // A cap is dropped, as type 0, where another piece carries on: at the start when the line
      // continues the previous one or closes on itself, at the end when the next line continues
      // it. The inner polylines of a line keep both caps.
      args.start_cap =
          (first && c.connects_to_previous) || (last && c.closes_on_itself) ? 0 : line.startCap();
      args.end_cap = last && c.next_connects ? 0 : line.endCap();
      args.connect_to_previous = first && c.connects_to_previous;
      args.closes_on_itself = last && c.closes_on_itself;
      args.closes_with_first = last && c.closes_with_first;
      ExtrudeLine(vertices, indices, *polylines[j], args);
    }
  }
}

void MetalStrokeLayer::AddEntitiesToRenderer(renderer::EntityRenderer* renderer,
                                             renderer::Behavior* behavior) {
  // A cheap test without the lock for the usual case of nothing to add.
  if (!needs_to_add_entities_.load()) return;
  KVTx_corex::MutexLock lock(&entity_mutex_);
  for (const auto& entity : entities_) renderer->AddEntity(behavior, entity);
  needs_to_add_entities_ = false;
}

void MetalStrokeLayer::RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                                  renderer::Behavior* behavior) {
  KVTx_corex::MutexLock lock(&entity_mutex_);
  // The flag still being set means the entities were never handed to the renderer, so there is
  // nothing to remove. Setting it again below lets a later update add them back.
  if (!needs_to_add_entities_.load()) {
    for (const auto& entity : entities_) renderer->RemoveEntity(behavior, entity);
  }
  needs_to_add_entities_ = !entities_.empty();
}

bool MetalStrokeLayer::IsAnimated() const {
  return std::any_of(animation_durations_.begin(), animation_durations_.end(),
                     [](double d) { return d > 0; });
}

int32_t MetalStrokeLayer::UpdateEntitiesWithRenderer(renderer::EntityRenderer* renderer,
                                                     renderer::Behavior* behavior, bool animate,
                                                     bool reduce_motion, bool can_add_entities,
                                                     bool* needs_transform) {
  if (needs_to_add_entities_.load()) {
    if (can_add_entities) {
      AddEntitiesToRenderer(renderer, behavior);
      // New entities have not had SetTransform called on them, as it reaches only those that exist
      // at the time; the caller has to send the transform again.
      if (needs_transform != nullptr) *needs_transform = true;
    }
    return kUpdateNone;
  }
  if (!animate || reduce_motion || !has_textures_ || renderer == nullptr ||
      renderer->time() == nullptr) {
    return kUpdateNone;
  }
  const double now = renderer->time()->CurrentUpTime();
  bool wrote = false;
  KVTx_corex::MutexLock lock(&entity_mutex_);
  // There are kMaximumStrokes durations but only one uniform state per slot in use, hence both
  // bounds.
  for (size_t i = 0; i < animation_durations_.size() && i < uniform_states_.size(); ++i) {
    const double d = animation_durations_[i];
    if (!(d > 0)) continue;
    const double cycles = now / d;
    // The fraction of the current cycle: at 7.5 seconds with a duration of 2, 3.75 cycles give
    // 0.75. Whole cycles are taken off in double, before the cast, so the phase stays fine-grained
    // after a long uptime.
    uniform_states_[i]->vertex_block.animation_phase =
        static_cast<float>(cycles - std::floor(cycles));
    wrote = true;
  }
  return wrote ? kUpdateNeedsRedraw : kUpdateNone;
}

void MetalStrokeLayer::SetTransform(const math::Matrix4f& transform,
                                    const KVTx_base::reffed_ptr<Camera>&) {
  KVTx_corex::MutexLock lock(&entity_mutex_);
  for (const auto& entity : entities_) entity->SetTransform(transform);
}

void MetalStrokeLayer::SetVisible(bool visible) {
  KVTx_corex::MutexLock lock(&entity_mutex_);
  for (const auto& entity : entities_) entity->SetVisible(visible, pass_id_);
}

void MetalStrokeLayer::SetStencilType(StencilType type) {
  KVTMetalSharedVectorResources::DepthStencilState stencil;
  const std::shared_ptr<KVTMetalSharedVectorResources> vector_resources =
      SharedResources().vector_resources;
  if (vector_resources != nullptr && tile_coords_ != nullptr) {
    stencil = vector_resources->stencilStateForType(static_cast<uint32_t>(type), *tile_coords_);
  }
  KVTx_corex::MutexLock lock(&entity_mutex_);
  for (const auto& base : entities_) {
    // The cast holds because CreateEntities fills the list only with MetalEntity objects and the
    // markup entity derived from it.
    auto* entity = static_cast<renderer::MetalEntity*>(base.get());
    if (stencil != nullptr) {
      entity->SetRenderState(stencil, pass_id_);
    } else {
      // Clearing the state, rather than leaving the old one, also lets markup strokes join runs
      // again.
      entity->ClearRenderState(renderer::MetalRenderState::kDepthStencil, pass_id_);
    }
  }
}

void MetalStrokeLayer::SetFadeAlpha(float alpha) {
  KVTx_corex::MutexLock lock(&entity_mutex_);
  // The fragment block goes into a run's record as well, so the fade applies whether a stroke
  // draws alone or in a run.
  for (const auto& state : uniform_states_) state->fragment_block.fade_alpha = alpha;
}

std::vector<std::shared_ptr<MetalLineUniformState>> MetalStrokeLayer::uniform_states() const {
  KVTx_corex::MutexLock lock(&entity_mutex_);
  // The list is copied under the lock, but the states in it are the live ones that the entities
  // draw with.
  return uniform_states_;
}

}  // namespace kvtcore::vector
