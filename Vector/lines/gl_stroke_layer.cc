// The GL stroke layer (gl_stroke_layer.h): making it, the style records and the entities of its
// strokes, and the renderer's side. Reading its lines' styles, and the images they name, is in
// gl_stroke_layer_style_table.cc; what the build reads of each line in gl_stroke_line_records.cc.
//
// At about a thousand lines this is still one concept. What it gained since the style table
// moved out is the markup layers that draw only in runs (their records kept for the runs, their
// GL buffers made only should a stroke draw alone, their lines extruded again for a run that
// writes them): branches of the build, not a part beside it. The build (CreateEntities) is one
// pass whose steps, the lines extruded into the shared geometry, each stroke slot's buffers per
// zoom and the entities, read one another's working state (the budgets, the cap map, the spans
// of lines by record table): cut apart, they would pass a dozen of those through a structure
// made only for the cut.

#include "Vector/lines/gl_stroke_layer.h"

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/dash_group_key.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_stroke_shaders.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/lines/cache_prefetch.h"
#include "Vector/lines/element_fill.h"
#include "Vector/lines/gl_stroke_layer_internal.h"
#include "Vector/lines/markup_stroke_run.h"
#include "Vector/lines/stroke_geometry.h"
#include "Vector/lines/stroke_vertex_data.h"
#include "Vector/strokes/stroke_texture_cache.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "Vector/tiles/KVTLine.h"
#include "base/report_error.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/stroke.h"
#include "platform/dispatch/queue.h"
#include "platform/uikit/image.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/texture_state.h"
#include "renderer/time.h"
#include "sdk/interfaces/tiles.h"
#include "tiles/KVTServerResource.h"
#include "tiles/KVTTileCoords.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

namespace {

const std::string kEmptyPixelTextureName;
const std::string kWhitePixelTextureName = "kWhitePixelTextureName";
const std::string kFullyOpaquePixelMaskTextureName = "kFullyOpaquePixelMaskTextureName";

template <typename T>
using Buffer = renderer::SafeVBOWithAttributes<T>;

const renderer::VertexAttribute kStippleAttributes[] = {{8, 1, GL_FLOAT, false, 0}};
const renderer::VertexAttribute kStampAttributes[] = {{9, 4, GL_SHORT, false, 0},
                                                      {11, 2, GL_SHORT, false, 8}};
const renderer::VertexAttribute kConsumeAttributes[] = {{10, 4, GL_SHORT, false, 0}};
[[maybe_unused]] constexpr unsigned kUnusedByteType = GL_BYTE;

using Stamp = std::array<uint8_t, 12>;
using Consume = std::array<uint8_t, 8>;
using Stipple = std::array<uint8_t, 4>;
using ColorAndWidth = GLStrokeLayer::ColorAndWidthBuffer;

// The buffer keeps `elements` as its CPU copy.
template <typename T, size_t N>
reffed_ptr<Buffer<T>> MakeBuffer(std::vector<T>&& elements, const std::string& name,
                                 const renderer::VertexAttribute (&attributes)[N]) {
  return reffed_ptr<Buffer<T>>(
      new Buffer<T>(std::move(elements), GL_STATIC_DRAW, name, attributes, static_cast<int>(N)),
      kAdoptReference);
}

// × 16, toward zero, low 16 bits.
int16_t FixedSixteenth(float value) {
  const float scaled = value * 16.0f;
  if (!(scaled == scaled)) return 0;
  const float clamped = std::clamp(scaled, -2147483648.0f, 2147483520.0f);
  return static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(clamped))));
}

void PremultipliedColor(uint32_t argb, uint8_t out[4]) {
  const uint32_t a = argb >> 24;
  out[0] = static_cast<uint8_t>(((argb >> 16) & 0xFF) * a / 255);
  out[1] = static_cast<uint8_t>(((argb >> 8) & 0xFF) * a / 255);
  out[2] = static_cast<uint8_t>((argb & 0xFF) * a / 255);
  out[3] = static_cast<uint8_t>(a);
}

int32_t TileZoom(const std::shared_ptr<const KVTTileCoords>& coords) {
  return coords != nullptr ? std::clamp(coords->zoom(), 0, 30) : 0;
}

// Starts loading a line's points into the cache. A tile's points are read once, when they are
// extruded, and each line's sit in blocks of their own: waiting for them line after line was a
// large share of extruding. Asked one line ahead, they arrive while the line before is extruded.
template <typename Polyline>
void PrefetchPoints(std::span<const Polyline> polylines) {
  for (const Polyline& polyline : polylines) {
    PrefetchHead(polyline.begin,
                 static_cast<size_t>(polyline.end - polyline.begin) * sizeof(model::Point2D));
  }
}

}  // namespace

math::Vector4f PixelRegionForIcon(const std::string& name, StrokeTextureCache* cache,
                                  unsigned texture, const std::string& fallback) {
  if (cache == nullptr) return {};
  reffed_ptr<GLTextureAtlasIcon> icon = cache->IconForName(name);
  if (icon == nullptr || icon->texture_state() == nullptr ||
      icon->texture_state()->texture() != texture) {
    icon = cache->IconForName(fallback);
  }
  if (icon == nullptr) return {};
  float atlas_width = static_cast<float>(icon->width());
  float atlas_height = static_cast<float>(icon->height());
  if (icon->atlas() != nullptr) {
    atlas_width = static_cast<float>(icon->atlas()->width());
    atlas_height = static_cast<float>(icon->atlas()->height());
  }
  // The region's texture coordinates name its corners with v flipped (the "top-left" corner
  // carries the larger row): take the lower of each pair as the origin, and the region's full
  // size, border included. Half a texel in from the border the rectangle then runs from the
  // centre of the image's first texel to the centre of its last one, so that sampling never
  // reaches the border or a neighbour.
  const float pad = static_cast<float>(icon->padding()) + 0.5f;
  const TextureAtlasRegion& region = icon->region();
  const math::Vector2f& a = region.top_left_texture_coordinate;
  const math::Vector2f& b = region.bottom_right_texture_coordinate;
  return {atlas_width * std::min(a.x, b.x) + pad, atlas_height * std::min(a.y, b.y) + pad,
          atlas_width * std::abs(b.x - a.x) - 2 * pad,
          atlas_height * std::abs(b.y - a.y) - 2 * pad};
}

std::shared_ptr<GLStrokeLayer>
GLStrokeLayer::Create(std::shared_ptr<const KVTTileCoords> tile_coords, int32_t max_zoom,
                      ZOrdering ordering, Lines lines,
                      std::shared_ptr<const KVTStyleTableProtocol> style_table,
                      std::shared_ptr<KVTEntityResources> entity_resources,
                      std::shared_ptr<KVTServerResourceSource> resource_manager,
                      renderer::KVTPassID pass_id, Options options) {
  auto layer = std::make_shared<GLStrokeLayer>(Private{}, std::move(tile_coords), max_zoom,
                                               ordering, std::move(lines), std::move(style_table),
                                               std::move(entity_resources),
                                               std::move(resource_manager), pass_id, options);
  layer->Initialize();
  return layer;
}

std::shared_ptr<GLStrokeLayer>
GLStrokeLayer::Create(std::shared_ptr<const KVTTileCoords> tile_coords, int32_t max_zoom,
                      ZOrdering ordering, std::shared_ptr<const LineRecords> records, size_t first,
                      size_t count, std::shared_ptr<const KVTStyleTableProtocol> style_table,
                      std::shared_ptr<KVTEntityResources> entity_resources,
                      std::shared_ptr<KVTServerResourceSource> resource_manager,
                      renderer::KVTPassID pass_id, Options options) {
  auto layer = std::make_shared<GLStrokeLayer>(
      Private{}, std::move(tile_coords), max_zoom, ordering, Lines(), std::move(style_table),
      std::move(entity_resources), std::move(resource_manager), pass_id, options);
  layer->records_ = std::move(records);
  layer->first_record_ = first;
  layer->record_count_ = count;
  layer->Initialize();
  return layer;
}

std::shared_ptr<GLStrokeLayer>
GLStrokeLayer::CreateForOutlines(std::shared_ptr<const KVTTileCoords> tile_coords, int32_t max_zoom,
                                 ZOrdering ordering, OutlineRings rings,
                                 std::shared_ptr<const KVTStyleTableProtocol> style_table,
                                 std::shared_ptr<KVTEntityResources> entity_resources,
                                 std::shared_ptr<KVTServerResourceSource> resource_manager,
                                 renderer::KVTPassID pass_id, Options options) {
  auto layer = std::make_shared<GLStrokeLayer>(
      Private{}, std::move(tile_coords), max_zoom, ordering, Lines(), std::move(style_table),
      std::move(entity_resources), std::move(resource_manager), pass_id, options);
  layer->outlines_ = std::move(rings);
  layer->Initialize();
  return layer;
}

GLStrokeLayer::GLStrokeLayer(Private, std::shared_ptr<const KVTTileCoords> tile_coords,
                             int32_t max_zoom, ZOrdering ordering, Lines lines,
                             std::shared_ptr<const KVTStyleTableProtocol> style_table,
                             std::shared_ptr<KVTEntityResources> entity_resources,
                             std::shared_ptr<KVTServerResourceSource> resource_manager,
                             renderer::KVTPassID pass_id, Options options)
    : ordering_(ordering), min_zoom_(TileZoom(tile_coords)), max_zoom_(max_zoom),
      tile_coords_(std::move(tile_coords)), lines_(std::move(lines)),
      style_table_(std::move(style_table)), entity_resources_(std::move(entity_resources)),
      resource_manager_(std::move(resource_manager)), options_(options), pass_id_(pass_id) {
  if (entity_resources_ != nullptr) {
    if (auto context = entity_resources_->textureAtlasesContext()) {
      stroke_texture_cache_ = context->stroke_cache();
    }
    if (entity_resources_->resources() != nullptr) {
      stipple_texture_pool_ = entity_resources_->resources()->stippleTexturePool();
    }
  }
}

GLStrokeLayer::~GLStrokeLayer() {
  if (listening_ && stroke_texture_cache_ != nullptr) stroke_texture_cache_->RemoveListener(this);
}

void GLStrokeLayer::Initialize() {
  RecordLines();
  // Zooms past 22 have no style; a maximum below the tile zoom draws the tile zoom only.
  max_zoom_ = std::max(std::min(max_zoom_, 22), min_zoom_);
  textured_.assign(kMaximumStrokes, 0);
  dashed_.assign(kMaximumStrokes, 0);
  // One reading of the lines' styles serves both steps when nothing has to be waited for:
  // establishing the stroke info may raise the minimum zoom, never lower it, so the table
  // still covers every zoom the entities need.
  const LineStyleTable styles = ReadLineStyles();
  EstablishStrokeInfo(styles);
  if (max_stroke_count_ == 0) {
    // Nothing to draw, ever: the records (which may point into lines the layer does not hold)
    // are not read again.
    records_ = nullptr;
    return;
  }
  if (!HasPendingEntities()) CreateEntities(&styles);
}

std::vector<std::vector<GLStrokeLayer::LineAllStyleAttributes>>
GLStrokeLayer::GenerateStyleAttributesForLine(
    const KVTMarkupLine* markup, std::span<const std::shared_ptr<KVTModelStyle>> styles,
    int32_t zoom_count) {
  std::vector<std::vector<LineAllStyleAttributes>> attributes(
      max_stroke_count_, std::vector<LineAllStyleAttributes>(static_cast<size_t>(zoom_count)));
  const std::string consumed_key =
      markup != nullptr ? markup->consumedTextureKey() : std::string(model::Stroke::kNoTextureURL);
  const std::string& default_stamp =
      tint_texture_with_color_ ? kWhitePixelTextureName : kEmptyPixelTextureName;
  // Atlas regions reach only textured slots' buffers: a layer without one asks the atlas for
  // none (and a map of plain strokes makes no stroke atlas).
  const bool any_textured =
      std::any_of(textured_.begin(), textured_.end(), [](uint8_t t) { return t != 0; });
  StrokeTextureCache* cache = any_textured ? stroke_texture_cache_.get() : nullptr;
  const unsigned stamp_atlas =
      stamp_texture_state_ != nullptr ? stamp_texture_state_->texture() : 0;
  const unsigned mask_atlas = mask_texture_state_ != nullptr ? mask_texture_state_->texture() : 0;
  // Regions by name: many strokes share few images.
  const math::Vector4f mask = PixelRegionForIcon(kFullyOpaquePixelMaskTextureName, cache,
                                                 mask_atlas, kFullyOpaquePixelMaskTextureName);
  const math::Vector4f consumed =
      PixelRegionForIcon(consumed_key, cache, stamp_atlas, kEmptyPixelTextureName);

  auto strokes_at = [&](int32_t zoom) -> const std::vector<model::Stroke>* {
    const size_t index = static_cast<size_t>(zoom - min_zoom_);
    const KVTModelStyle* style = index < styles.size() ? styles[index].get() : nullptr;
    if (style == nullptr || style->strokeOff()) return nullptr;
    return &style->strokes();
  };
  auto fill = [&](LineAllStyleAttributes& record, const model::Stroke* color_from, bool zero_width,
                  const model::Stroke* next_from, bool next_zero_width,
                  const model::Stroke& urls_from) {
    PremultipliedColor(color_from->color(), record.color);
    PremultipliedColor(next_from->color(), record.next_color);
    record.width = zero_width ? 0 : static_cast<uint16_t>(color_from->width_eighths() / 2);
    record.next_width = next_zero_width ? 0 : static_cast<uint16_t>(next_from->width_eighths() / 2);
    const math::Vector4f stamp = PixelRegionForIcon(
        HasURL(urls_from.texture_url()) ? urls_from.texture_url() : default_stamp, cache,
        stamp_atlas, default_stamp);
    record.stamp_region[0] = FixedSixteenth(stamp.x);
    record.stamp_region[1] = FixedSixteenth(stamp.y + stamp.w);
    record.stamp_region[2] = FixedSixteenth(stamp.z);
    record.stamp_region[3] = FixedSixteenth(-stamp.w);
    record.mask_pixel[0] = FixedSixteenth(mask.x);
    record.mask_pixel[1] = FixedSixteenth(mask.y);
    record.consumed_region[0] = FixedSixteenth(consumed.x);
    record.consumed_region[1] = FixedSixteenth(consumed.y + consumed.w);
    record.consumed_region[2] = FixedSixteenth(consumed.z);
    record.consumed_region[3] = FixedSixteenth(-consumed.w);
    auto corners = [&](const std::string& url, int16_t out[4][2]) {
      const math::Vector4f r =
          PixelRegionForIcon(HasURL(url) ? url : kFullyOpaquePixelMaskTextureName, cache,
                             mask_atlas, kFullyOpaquePixelMaskTextureName);
      const float xs[4] = {r.x, r.x + r.z, r.x, r.x + r.z};
      const float ys[4] = {r.y + r.w, r.y + r.w, r.y, r.y};
      for (int c = 0; c < 4; ++c) {
        out[c][0] = FixedSixteenth(xs[c]);
        out[c][1] = FixedSixteenth(ys[c]);
      }
    };
    corners(urls_from.start_cap_url(), record.start_cap);
    corners(urls_from.end_cap_url(), record.end_cap);
    record.stipple_row = 0;
    if (stipple_texture_ != nullptr && !urls_from.dashes().empty()) {
      float row = 0;
      unsigned char has_row = 0;
      stipple_texture_->RowInfoForPattern(urls_from.dashes(), &row, &has_row);
      record.stipple_row = row;
    }
  };

  // A zoom's records depend only on its strokes and the next zoom's. A style table hands out one
  // style object for every zoom past a style's last key zoom, so such zooms repeat the one
  // before: their records are copied rather than worked out again (each record costs several
  // atlas lookups by name).
  const std::vector<model::Stroke>* previous_current = nullptr;
  const std::vector<model::Stroke>* previous_next = nullptr;
  for (int32_t z = 0; z < zoom_count; ++z) {
    const int32_t zoom = min_zoom_ + z;
    static const std::vector<model::Stroke> kNone;
    const std::vector<model::Stroke>* current_ptr = strokes_at(zoom);
    const std::vector<model::Stroke>* next_ptr = strokes_at(zoom == max_zoom_ ? zoom : zoom + 1);
    if (z > 0 && current_ptr == previous_current && next_ptr == previous_next) {
      for (std::vector<LineAllStyleAttributes>& slot : attributes) {
        slot[static_cast<size_t>(z)] = slot[static_cast<size_t>(z) - 1];
      }
      continue;
    }
    previous_current = current_ptr;
    previous_next = next_ptr;
    const std::vector<model::Stroke>& current = current_ptr != nullptr ? *current_ptr : kNone;
    const std::vector<model::Stroke>& next = next_ptr != nullptr ? *next_ptr : kNone;
    const size_t slots = attributes.size();
    const size_t a = std::min(current.size(), slots);
    const size_t b = std::min(next.size(), slots);
    for (size_t i = 0; i < std::max(a, b); ++i) {
      LineAllStyleAttributes& record = attributes[i][static_cast<size_t>(z)];
      if (i < a && i < b) {
        fill(record, &current[i], false, &next[i], false, current[i]);
      } else if (i < a) {
        // Ends before the next zoom: fades to width 0 in its own colour.
        fill(record, &current[i], false, &current[i], true, current[i]);
      } else {
        // Starts at the next zoom: grows from width 0 in its own colour.
        fill(record, &next[i], true, &next[i], false, next[i]);
      }
    }
  }
  return attributes;
}

GLStrokeLayer::ExtrusionFrame GLStrokeLayer::Frame() const {
  const int32_t tile_zoom = TileZoom(tile_coords_);
  ExtrusionFrame frame;
  frame.tile_size = static_cast<float>(int64_t{1} << (30 - tile_zoom));
  frame.origin = tile_coords_ != nullptr ? tile_coords_->southwestCorner() : model::Point2D(0, 0);
  frame.pixel_size = (frame.tile_size / 256.0f) / std::ldexp(1.0f, min_zoom_ - tile_zoom);
  return frame;
}

void GLStrokeLayer::ExtrudeLines(std::span<const LineExtrusion> extrusions,
                                 const StrokeGeometryBuffers& buffers, bool split_joins,
                                 CapVertexMap* cap_vertices,
                                 std::vector<LineAttributeInfo>* infos) const {
  const ExtrusionFrame frame = Frame();
  const std::span<const LineRecords::Line> lines = Records();
  const size_t line_count = std::min(lines.size(), extrusions.size());
  using Polyline = LineRecords::Polyline;
  for (size_t j = 0; j < line_count; ++j) {
    const LineRecords::Line& line = lines[j];
    const std::span<const Polyline> polylines(records_->polylines.data() + line.first_polyline,
                                              line.end_polyline - line.first_polyline);
    if (j + 1 < line_count) {
      const LineRecords::Line& next = lines[j + 1];
      PrefetchPoints(std::span<const Polyline>(records_->polylines.data() + next.first_polyline,
                                               next.end_polyline - next.first_polyline));
    }
    const LineExtrusion& extrusion = extrusions[j];
    if (extrusion.half_width == 0) continue;
    if (infos != nullptr) (*infos)[j].first_vertex = buffers.vertex_count();
    StrokeOptions stroke;
    stroke.offset = extrusion.offset;
    stroke.half_width = extrusion.half_width;
    stroke.split_joins = split_joins;
    stroke.non_miter_joins = !line.miter_joins;
    stroke.starting_distance = line.markup != nullptr ? line.markup->startingDistance() : 0;
    const bool next_continues = j + 1 < line_count && lines[j + 1].connects;
    for (const Polyline& polyline : polylines) {
      stroke.start_cap = line.start_cap;
      stroke.end_cap = next_continues && polyline.last ? CapNone : line.end_cap;
      stroke.continue_previous = line.connects && polyline.first;
      ExtrudeStroke(polyline.begin, polyline.end, frame.origin, frame.tile_size, frame.pixel_size,
                    buffers, stroke, cap_vertices);
    }
    if (infos != nullptr) (*infos)[j].end_vertex = buffers.vertex_count();
  }
}

std::vector<KVTLineFixedMarkupAttributes> GLStrokeLayer::ExtrudeMarkupAgain() const {
  KVTx_corex::MutexLock lock(&pending_lock_);
  if (extrusions_.empty() || records_ == nullptr) return {};
  StrokeGeometry geometry(/*markup=*/true, extruded_with_distances_, /*reads_back=*/true,
                          vertex_budget_, index_budget_, max_index_);
  CapVertexMap cap_vertices;
  ExtrudeLines(extrusions_, geometry.buffers(), extruded_split_joins_, &cap_vertices, nullptr);
  const SafeAppendBuffer<KVTLineFixedMarkupAttributes>& vertices = *geometry.buffers().markup;
  return std::vector<KVTLineFixedMarkupAttributes>(vertices.data(),
                                                   vertices.data() + vertices.count());
}

void GLStrokeLayer::CreateEntities(const LineStyleTable* established_styles) {
  KVTx_corex::MutexLock lock(&pending_lock_);
  if (!entities_.empty() || max_stroke_count_ == 0) return;
  const int32_t tile_zoom = TileZoom(tile_coords_);
  const int64_t tile_size_int = int64_t{1} << (30 - tile_zoom);
  const float pixel_size = Frame().pixel_size;
  const float shader_scale = options_.markup ? 1.0f : 1.0f / static_cast<float>(tile_size_int);
  const int32_t zoom_count = max_zoom_ - min_zoom_ + 1;
  const bool any_textured =
      std::any_of(textured_.begin(), textured_.end(), [](uint8_t t) { return t != 0; });
  const bool any_dashed =
      std::any_of(dashed_.begin(), dashed_.end(), [](uint8_t d) { return d != 0; });

  // Only textured slots draw with the stamp and mask atlases.
  if (stroke_texture_cache_ != nullptr && any_textured) {
    if (auto icon = stroke_texture_cache_->IconForName(kEmptyPixelTextureName)) {
      stamp_texture_state_ = reffed_ptr<renderer::TextureState>(
          new renderer::TextureState(*icon->texture_state(), 2), kAdoptReference);
    }
    if (auto icon = stroke_texture_cache_->IconForName(kFullyOpaquePixelMaskTextureName)) {
      mask_texture_state_ = reffed_ptr<renderer::TextureState>(
          new renderer::TextureState(*icon->texture_state(), 3), kAdoptReference);
    }
  }

  // Budgets over every line; the first line never continues.
  vertex_budget_ = 0;
  index_budget_ = 0;
  bool continues_any = false;
  const std::span<const LineRecords::Line> lines = Records();
  for (size_t j = 0; j < lines.size(); ++j) {
    const bool continues = j > 0 && lines[j].connects;
    continues_any = continues_any || continues;
    const StrokeBudget budget = records_->Budget(first_record_ + j, continues, any_textured);
    vertex_budget_ += budget.vertices;
    index_budget_ += budget.indices;
  }
  const uint16_t max_index = vertex_budget_ >= 1 && vertex_budget_ <= 65535
                                 ? static_cast<uint16_t>(vertex_budget_ - 1)
                                 : uint16_t{65535};
  // Markup lines are extruded into arrays, whose bytes their strokes keep for drawing in runs.
  StrokeGeometry geometry(options_.markup, any_textured || any_dashed,
                          continues_any || options_.markup, vertex_budget_, index_budget_,
                          max_index);
  const StrokeGeometryBuffers& buffers = geometry.buffers();

  CapVertexMap cap_vertices;
  std::optional<LineStyleTable> read_again;
  if (established_styles == nullptr) {
    read_again.emplace(ReadLineStyles());
  }
  const LineStyleTable& styles = established_styles != nullptr ? *established_styles : *read_again;
  // Lines of one style (and one consumed texture) get the same records: made once, shared. The
  // line that made them, by style slot for tile lines (which have no consumed texture) and by
  // slot and consumed texture for markup lines.
  constexpr size_t kNotMade = SIZE_MAX;
  std::vector<size_t> made_for_slot(styles.slot_count(), kNotMade);
  std::map<std::pair<uint32_t, std::string>, size_t> made_for_markup;
  // What a line's geometry takes from its style, the same for every line of a style slot: the
  // stroke that sets the width (the first drawn one of the first styled zoom; null: nothing to
  // draw) and its half width. Worked out at the slot's first line.
  struct SlotGeometry {
    bool known = false;
    const model::Stroke* chosen = nullptr;
    float half_width = 0;
  };
  std::vector<SlotGeometry> slot_geometry(styles.slot_count());
  const size_t line_count = lines.size();
  std::vector<LineExtrusion> extrusions(line_count);
  for (size_t j = 0; j < line_count; ++j) {
    const LineRecords::Line& line = lines[j];
    LineAttributeInfo& info = line_infos_[j];
    SlotGeometry& geometry = slot_geometry[styles.Slot(j)];
    if (!geometry.known) {
      geometry.known = true;
      const KVTModelStyle* style = nullptr;
      for (int32_t z = min_zoom_; z <= max_zoom_ && style == nullptr; ++z) {
        style = styles.At(j, z).get();
      }
      if (style != nullptr && !style->strokes().empty()) {
        const std::vector<model::Stroke>& strokes = style->strokes();
        geometry.chosen = &strokes[0];
        for (const model::Stroke& stroke : strokes) {
          if (stroke.width() != 0 || stroke.color() != 0) {
            geometry.chosen = &stroke;
            break;
          }
        }
        const float world = options_.markup ? 65536.0f : static_cast<float>(tile_size_int);
        geometry.half_width = geometry.chosen->width() * world / 256.0f * 0.5f;
      }
    }
    if (geometry.chosen == nullptr) continue;
    const model::Stroke* chosen = geometry.chosen;
    const float half_width = geometry.half_width;
    if (!(half_width >= 1.0f)) continue;
    const KVTMarkupLine* markup = line.markup;
    size_t made_by = j;
    if (markup == nullptr) {
      size_t& maker = made_for_slot[styles.Slot(j)];
      if (maker == kNotMade) maker = j;
      made_by = maker;
    } else {
      made_by = made_for_markup.try_emplace({styles.Slot(j), markup->consumedTextureKey()}, j)
                    .first->second;
    }
    if (made_by == j) {
      style_records_.push_back(
          std::make_unique<const std::vector<std::vector<LineAllStyleAttributes>>>(
              GenerateStyleAttributesForLine(markup, styles.ForLine(j, min_zoom_), zoom_count)));
      info.style_attributes = style_records_.back().get();
    } else {
      info.style_attributes = line_infos_[made_by].style_attributes;
    }
    extrusions[j] = {half_width,
                     static_cast<float>(chosen->orthogonal_offset_eighths()) * 0.125f * pixel_size};
  }
  ExtrudeLines(extrusions, buffers, any_textured, &cap_vertices, &line_infos_);
  vertex_count_ = buffers.vertex_count();
  index_count_ = buffers.indices->count();
  // A markup layer of plain strokes only draws in runs, from its records and its lines
  // extruded again; its GL buffers are made only should one of its strokes draw alone.
  const bool runs_only =
      options_.markup && buffers.markup != nullptr && !any_textured && !any_dashed;
  if (!geometry.Finish(/*upload=*/!runs_only)) return;
  std::shared_ptr<MarkupStrokeEntity::Geometry> markup_geometry;
  if (options_.markup && buffers.markup != nullptr) {
    // No copy of the vertices is kept beside the runs' pages, which hold what they draw: a run
    // that writes them (a stroke joins, a page grows or is packed anew) has the lines extruded
    // again, as Metal's runs do.
    std::weak_ptr<const GLStrokeLayer> weak_self = weak_from_this();
    markup_geometry = std::make_shared<MarkupStrokeEntity::Geometry>(
        static_cast<uint32_t>(buffers.markup->count()),
        std::vector<uint16_t>(buffers.indices->data(),
                              buffers.indices->data() + buffers.indices->count()),
        [weak_self] {
          const std::shared_ptr<const GLStrokeLayer> self = weak_self.lock();
          return self != nullptr ? self->ExtrudeMarkupAgain()
                                 : std::vector<KVTLineFixedMarkupAttributes>();
        });
    extrusions_ = std::move(extrusions);
    extruded_with_distances_ = any_textured || any_dashed;
    extruded_split_joins_ = any_textured;
    max_index_ = max_index;
    // The lines the records point into are kept with them: the caller only lent them.
    if (lines_.empty()) {
      lines_.reserve(lines.size());
      for (const LineRecords::Line& line : lines) {
        lines_.push_back(std::const_pointer_cast<KVTLine>(
            std::static_pointer_cast<const KVTLine>(line.line->shared_from_this())));
      }
    }
  }

  using BufferPtr = StrokeVertexData::BufferPtr;
  const BufferPtr tile_vbo = geometry.tile_vbo, markup_vbo = geometry.markup_vbo,
                  distance_vbo = geometry.distance_vbo;
  const StrokeVertexData::IndexPtr index_buffer = geometry.index_buffer;
  if (index_buffer != nullptr) {
    index_buffer->set_vertex_count(static_cast<uint16_t>(std::min<uint64_t>(vertex_count_, 65535)));
  }

  // Per stroke slot and zoom, the style of every vertex, written straight into the buffer that
  // takes it. A zoom whose vertices would repeat the previous zoom's shares its buffer instead.
  // Every line's vertices carry one record per slot and zoom (cap vertices aside, and those
  // follow the same cap-map entries at every zoom), so two zooms' buffers are equal exactly
  // when every line's records agree on the bytes that reach the buffer; no per-vertex array
  // is built to find out.
  const size_t v_count = vertex_count_;
  const size_t zooms = static_cast<size_t>(zoom_count);
  color_and_width_buffers_.assign(max_stroke_count_, {});
  // A markup layer's records for its strokes that draw in runs, [stroke slot][zoom slot].
  std::vector<MarkupStrokeEntity::Colors> markup_colors(max_stroke_count_);
  std::vector<StrokeVertexData::PerZoom> color_per_slot(max_stroke_count_),
      stamp_per_slot(max_stroke_count_), consume_per_slot(max_stroke_count_),
      stipple_per_slot(max_stroke_count_);
  // The lines that have vertices, in vertex order, with the cap-image corners among them (bit
  // c - 1 for corner tag c): only those corners' record bytes reach a stamp buffer.
  struct LineSpan {
    uint64_t first, end;
    const std::vector<std::vector<LineAllStyleAttributes>>* records;
    uint32_t corners;
  };
  std::vector<LineSpan> spans;
  spans.reserve(line_infos_.size());
  for (const LineAttributeInfo& info : line_infos_) {
    // A line whose table lacks slots draws none of them (its vertices stay zero).
    if (info.style_attributes != nullptr && info.style_attributes->size() >= max_stroke_count_ &&
        info.first_vertex < info.end_vertex) {
      spans.push_back({info.first_vertex, info.end_vertex, info.style_attributes, 0});
    }
  }
  // Cap-map keys are 16-bit vertex numbers: an entry stands for every vertex of that number.
  struct CapEntry {
    uint64_t vertex;
    CapVertex cap;
  };
  std::vector<CapEntry> caps;
  caps.reserve(cap_vertices.size());
  for (const auto& [key, cap] : cap_vertices) {
    for (uint64_t v = key; v < v_count; v += 65536) caps.push_back({v, cap});
  }
  std::sort(caps.begin(), caps.end(),
            [](const CapEntry& a, const CapEntry& b) { return a.vertex < b.vertex; });
  auto span_of = [&](uint64_t v) -> LineSpan* {
    auto it = std::upper_bound(spans.begin(), spans.end(), v,
                               [](uint64_t vertex, const LineSpan& s) { return vertex < s.first; });
    if (it == spans.begin() || v >= std::prev(it)->end) return nullptr;
    return &*std::prev(it);
  };
  for (const CapEntry& entry : caps) {
    if (entry.cap < kStartCapInnerPositive || entry.cap > kEndCapOuterNegative) continue;
    if (LineSpan* span = span_of(entry.vertex)) span->corners |= 1u << (entry.cap - 1);
  }
  // The record bytes a cap-image corner puts in place of the mask pixel (stamp bytes 8-11).
  auto corner_offset = [](uint32_t tag) -> size_t {
    const uint32_t corner = tag - 1;
    return corner < 4 ? 36 + 4 * corner : 52 + 4 * (corner - 4);
  };
  auto record = [](const LineSpan& span, size_t i, size_t z) {
    return reinterpret_cast<const uint8_t*>(&(*span.records)[i][z]);
  };
  // What decides whether two zooms' buffers are equal: the distinct record tables and the cap
  // corners that read them. Lines of a style share one table and mostly follow one another.
  std::vector<LineSpan> kinds;
  for (const LineSpan& span : spans) {
    if (kinds.empty() || kinds.back().records != span.records ||
        kinds.back().corners != span.corners) {
      kinds.push_back(span);
    }
  }
  std::sort(kinds.begin(), kinds.end(), [](const LineSpan& a, const LineSpan& b) {
    if (a.records != b.records) return std::less<>()(a.records, b.records);
    return a.corners < b.corners;
  });
  kinds.erase(std::unique(kinds.begin(), kinds.end(),
                          [](const LineSpan& a, const LineSpan& b) {
                            return a.records == b.records && a.corners == b.corners;
                          }),
              kinds.end());
  // From here on a span only says which records its vertices take (the corners have done their
  // work in `kinds`): neighbouring lines of one table become one span, so each buffer is
  // written in a few long fills rather than one short fill, and one lookup, per line.
  size_t merged = 0;
  for (const LineSpan& span : spans) {
    if (merged > 0 && spans[merged - 1].records == span.records &&
        spans[merged - 1].end == span.first) {
      spans[merged - 1].end = span.end;
    } else {
      spans[merged++] = span;
    }
  }
  spans.resize(merged);
  // Whether every line has the same bytes [from, to) in slot i's records at zooms z and z - 1.
  auto same_bytes = [&](size_t i, size_t z, size_t from, size_t to) {
    for (const LineSpan& span : kinds) {
      if (std::memcmp(record(span, i, z) + from, record(span, i, z - 1) + from, to - from) != 0) {
        return false;
      }
    }
    return true;
  };
  auto same_stamp = [&](size_t i, size_t z) {
    for (const LineSpan& span : kinds) {
      const uint8_t* now = record(span, i, z);
      const uint8_t* before = record(span, i, z - 1);
      if (std::memcmp(now + 12, before + 12, 12) != 0) return false;
      for (uint32_t bits = span.corners; bits != 0; bits &= bits - 1) {
        const size_t offset = corner_offset(static_cast<uint32_t>(std::countr_zero(bits)) + 1);
        if (std::memcmp(now + offset, before + offset, 4) != 0) return false;
      }
    }
    return true;
  };
  // Writes v_count elements of N bytes to `out`: every line's vertices get bytes [from, from +
  // N) of their record, then `patch(element, record, cap)` runs for each cap vertex.
  auto write = [&](auto type, size_t i, size_t z, size_t from, auto&& patch, uint8_t* out) {
    using T = typename decltype(type)::type;
    constexpr size_t kSize = sizeof(T);
    uint64_t written = 0;
    for (const LineSpan& span : spans) {
      if (span.first > written)
        std::memset(out + written * kSize, 0, (span.first - written) * kSize);
      // Records are 68 bytes and `from` at most 32: the 16 bytes read stay inside the record.
      FillElements<kSize>(out + span.first * kSize, record(span, i, z) + from,
                          span.end - span.first);
      written = span.end;
    }
    if (written < v_count) std::memset(out + written * kSize, 0, (v_count - written) * kSize);
    for (const CapEntry& entry : caps) {
      if (const LineSpan* span = span_of(entry.vertex)) {
        patch(out + entry.vertex * kSize, record(*span, i, z), entry.cap);
      }
    }
  };
  // Makes a buffer of those elements: one mapped write, or (should GL refuse the mapping) one
  // upload of the same bytes.
  auto make = [&](auto type, const std::string& name, const auto& attributes, size_t i, size_t z,
                  size_t from, auto&& patch) {
    using T = typename decltype(type)::type;
    reffed_ptr<Buffer<T>> buffer(new Buffer<T>(static_cast<const T*>(nullptr),
                                               static_cast<int>(v_count), GL_STATIC_DRAW, name,
                                               attributes, static_cast<int>(std::size(attributes))),
                                 kAdoptReference);
    std::vector<T> fallback;
    auto* out = static_cast<uint8_t*>(buffer->BindAndMapBufferUnsafe());
    const bool mapped = out != nullptr;
    if (!mapped) {
      fallback.resize(v_count);
      out = reinterpret_cast<uint8_t*>(fallback.data());
    }
    write(type, i, z, from, patch, out);
    if (mapped) {
      buffer->UnmapBuffer();
    } else {
      buffer = MakeBuffer(std::move(fallback), name, attributes);
    }
    return buffer;
  };
  auto no_patch = [](uint8_t*, const uint8_t*, CapVertex) {};
  // Stroke 0 leaves the outer vertices of caps that skip it blank.
  auto color_patch = [](size_t i) {
    return [i](uint8_t* element, const uint8_t*, CapVertex cap) {
      if (i == 0 && cap == kCapVertexSkipStroke0) std::memset(element, 0, 12);
    };
  };
  for (size_t i = 0; i < max_stroke_count_; ++i) {
    const bool dashed = dashed_[i] != 0;
    const bool textured = textured_[i] != 0;
    const bool consume = textured && options_.markup;
    // A plain slot of a markup layer draws in runs, from its records.
    const bool in_runs = options_.markup && buffers.markup != nullptr && !textured && !dashed;
    for (size_t z = 0; z < zooms; ++z) {
      const bool first = z == 0;
      const bool same_color = !first && same_bytes(i, z, 0, 12);
      if (in_runs) {
        if (same_color) {
          markup_colors[i].push_back(markup_colors[i].back());
        } else {
          std::vector<Stamp> records(v_count);
          write(std::type_identity<Stamp>(), i, z, 0, color_patch(i),
                reinterpret_cast<uint8_t*>(records.data()));
          markup_colors[i].push_back(std::make_shared<const MarkupStrokeEntity::Records>(records));
        }
      }
      if (runs_only) continue;
      if (same_color) {
        color_and_width_buffers_[i].push_back(color_and_width_buffers_[i].back());
      } else {
        color_and_width_buffers_[i].push_back(
            make(std::type_identity<Stamp>(), "Line Color And Width VBO",
                 kColorAndWidthVertexAttributes, i, z, 0, color_patch(i)));
      }
      color_per_slot[i].push_back(color_and_width_buffers_[i].back());
      if (!dashed) {
        stipple_per_slot[i].push_back(BufferPtr());
      } else if (!first && same_bytes(i, z, 32, 36)) {
        stipple_per_slot[i].push_back(stipple_per_slot[i].back());
      } else {
        stipple_per_slot[i].push_back(make(std::type_identity<Stipple>(), "Line Stipple VBO",
                                           kStippleAttributes, i, z, 32, no_patch));
      }
      if (!textured) {
        stamp_per_slot[i].push_back(BufferPtr());
      } else if (!first && same_stamp(i, z)) {
        stamp_per_slot[i].push_back(stamp_per_slot[i].back());
      } else {
        // Cap-image corners take the place of the mask pixel on their vertices.
        stamp_per_slot[i].push_back(
            make(std::type_identity<Stamp>(), "Line Stamp VBO", kStampAttributes, i, z, 12,
                 [&](uint8_t* element, const uint8_t* bytes, CapVertex cap) {
                   if (cap >= kStartCapInnerPositive && cap <= kEndCapOuterNegative) {
                     std::memcpy(element + 8, bytes + corner_offset(cap), 4);
                   }
                 }));
      }
      if (!consume) {
        consume_per_slot[i].push_back(BufferPtr());
      } else if (!first && same_bytes(i, z, 24, 32)) {
        consume_per_slot[i].push_back(consume_per_slot[i].back());
      } else {
        consume_per_slot[i].push_back(make(std::type_identity<Consume>(), "Line Consume VBO",
                                           kConsumeAttributes, i, z, 24, no_patch));
      }
    }
  }
  if (runs_only) {
    // The strokes hold their records: nothing reads the tables again.
    spans.clear();
    kinds.clear();
    for (LineAttributeInfo& info : line_infos_) info.style_attributes = nullptr;
    decltype(style_records_)().swap(style_records_);
  }
  alpha_lod_bias_ = max_stroke_count_ > 2 ? kHighContrastAlphaLodBias : kLowContrastAlphaLodBias;
  const bool clip = options_.shader_clip && !options_.markup;
  reffed_ptr<KVTTexturedStrokeShaderState> textured_shader(
      new KVTTexturedStrokeShaderState(min_zoom_, static_cast<uint32_t>(zoom_count),
                                       alpha_lod_bias_, shader_scale, 1.0f / pixel_size, clip,
                                       tint_texture_with_color_
                                           ? KVTTexturedStrokeShaderState::kColoringModeMultiply
                                           : KVTTexturedStrokeShaderState::kColoringModeBlend,
                                       !options_.continuous_texture_scale, options_.markup),
      kAdoptReference);
  reffed_ptr<KVTDashedStrokeShaderState> dashed_shader(
      new KVTDashedStrokeShaderState(min_zoom_, static_cast<uint32_t>(zoom_count), alpha_lod_bias_,
                                     shader_scale, clip),
      kAdoptReference);
  reffed_ptr<KVTStrokeShaderState> plain_shader(
      new KVTStrokeShaderState(min_zoom_, static_cast<uint32_t>(zoom_count), alpha_lod_bias_,
                               shader_scale),
      kAdoptReference);
  reffed_ptr<renderer::TextureState> stipple_state;
  // A group without dash patterns has no dash texture; a state without one would be refused,
  // and reported, at every draw.
  if (stipple_texture_ != nullptr && stipple_texture_->texture() != 0) {
    const auto width = static_cast<int32_t>(KVTStippleTexture::TextureWidth());
    stipple_state = reffed_ptr<renderer::TextureState>(
        new renderer::TextureState(stipple_texture_->texture(), 1, width, width, false),
        kAdoptReference);
  }
  const std::shared_ptr<KVTVectorMapSharedResources> shared =
      entity_resources_ != nullptr ? entity_resources_->sharedResources() : nullptr;
  KVTVectorMapSharedResources::StencilStatePtr stencil;
  if (!options_.shader_clip && shared != nullptr && tile_coords_ != nullptr) {
    stencil = shared->stencilStateForType(kStencilTypeCheckTile, *tile_coords_);
  }

  for (size_t i = 0; i < max_stroke_count_; ++i) {
    // None for a layer that only draws in runs: its strokes make theirs should they draw alone.
    reffed_ptr<StrokeVertexData> vertex_data;
    if (!runs_only) {
      vertex_data = reffed_ptr<StrokeVertexData>(
          new StrokeVertexData(tile_vbo, markup_vbo, distance_vbo, index_buffer, color_per_slot[i],
                               stamp_per_slot[i], consume_per_slot[i], stipple_per_slot[i],
                               min_zoom_),
          kAdoptReference);
    }
    const int copies = options_.two_entities_per_stroke ? 2 : 1;
    for (int copy = 0; copy < copies; ++copy) {
      const bool runs = markup_geometry != nullptr && textured_[i] == 0 && dashed_[i] == 0;
      reffed_ptr<renderer::GLEntity> entity(
          runs ? new MarkupStrokeEntity(markup_geometry, markup_colors[i], min_zoom_, pass_id_)
               : new renderer::GLEntity,
          kAdoptReference);
      ZOrdering ordering = ordering_;
      ordering.sub_order += static_cast<uint32_t>(i);
      entity->SetOrdering(std::make_unique<ZOrdering>(ordering));
      // A stroke that draws in runs takes its vertex data's GL objects only if it draws alone.
      if (runs) {
        static_cast<MarkupStrokeEntity*>(entity.get())->SetAloneVertexData(vertex_data, pass_id_);
      } else {
        entity->SetVertexData(vertex_data, pass_id_);
      }
      if (stencil != nullptr) entity->SetState(stencil, pass_id_);
      if (shared != nullptr) {
        if (shared->premultipliedAlphaBlend() != nullptr) {
          entity->SetState(shared->premultipliedAlphaBlend(), pass_id_);
        }
        // The antialias texture; missing only where the kit's images are not installed.
        if (auto road = shared->roadTextureState()) entity->SetState(road, pass_id_);
      }
      if (textured_[i] != 0) {
        entity->SetState(textured_shader, pass_id_);
        if (stamp_texture_state_ != nullptr) entity->SetState(stamp_texture_state_, pass_id_);
        if (mask_texture_state_ != nullptr) entity->SetState(mask_texture_state_, pass_id_);
        if (stipple_state != nullptr) entity->SetState(stipple_state, pass_id_);
        textured_shader_state_ = textured_shader;
      } else if (dashed_[i] != 0) {
        entity->SetState(dashed_shader, pass_id_);
        if (stipple_state != nullptr) entity->SetState(stipple_state, pass_id_);
      } else {
        entity->SetState(plain_shader, pass_id_);
      }
      entities_.push_back(entity);
    }
  }
  if (textured_shader_state_ != nullptr && stroke_texture_cache_ != nullptr) {
    stroke_texture_cache_->AddListener(this);
    listening_ = true;
    if (auto icon = stroke_texture_cache_->IconForName(kEmptyPixelTextureName)) {
      UpdateTextureAtlasSize(icon->atlas());
    }
    if (auto icon = stroke_texture_cache_->IconForName(kFullyOpaquePixelMaskTextureName)) {
      UpdateTextureAtlasSize(icon->atlas());
    }
  }
  needs_to_add_entities_ = !entities_.empty();
  if (!entities_.empty() && extrusions_.empty()) {
    // Built: the entities are never made again (see the top of this function), so nothing
    // reads the lines, the outline rings or their records any more. Letting them go now frees
    // a built tile of its outline points, and drops each line's reference while it is warm.
    lines_.clear();
    lines_.shrink_to_fit();
    outlines_ = OutlineRings{};
    records_ = nullptr;
  }
}

void GLStrokeLayer::UpdateTextureAtlasSize(const reffed_ptr<MutableTextureAtlas>& atlas) {
  if (atlas == nullptr || textured_shader_state_ == nullptr) return;
  KVTx_corex::MutexLock lock(&atlas_lock_);
  const auto width = static_cast<float>(atlas->width());
  const auto height = static_cast<float>(atlas->height());
  const auto state = atlas->texture_state();
  if (state != nullptr && stamp_texture_state_ != nullptr &&
      state->texture() == stamp_texture_state_->texture()) {
    textured_shader_state_->set_stamp_atlas_size(width, height);
  } else {
    textured_shader_state_->set_cap_atlas_size(width, height);
  }
}

bool GLStrokeLayer::HasPendingEntities() const {
  KVTx_corex::MutexLock lock(&pending_lock_);
  return !pending_texture_urls_.empty() || !pending_cap_image_urls_.empty();
}

bool GLStrokeLayer::NeedsToAddEntities() const {
  return needs_to_add_entities_;
}

bool GLStrokeLayer::IsAnimated() const {
  return animation_duration_ > 0;
}

void GLStrokeLayer::AddEntitiesToRenderer(renderer::EntityRenderer* renderer,
                                          renderer::Behavior* behavior) {
  if (!needs_to_add_entities_) return;
  KVTx_corex::MutexLock lock(&pending_lock_);
  for (const auto& entity : entities_) renderer->AddEntity(behavior, entity);
  needs_to_add_entities_ = false;
}

void GLStrokeLayer::RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                               renderer::Behavior* behavior) {
  KVTx_corex::MutexLock lock(&pending_lock_);
  if (!needs_to_add_entities_) {
    for (const auto& entity : entities_) renderer->RemoveEntity(behavior, entity);
  }
  needs_to_add_entities_ = !entities_.empty();
}

int32_t GLStrokeLayer::UpdateEntitiesWithRenderer(renderer::EntityRenderer* renderer,
                                                  renderer::Behavior* behavior, bool animate,
                                                  bool reduce_motion, bool can_add_entities,
                                                  bool* needs_transform) {
  if (needs_to_add_entities_) {
    if (can_add_entities) {
      AddEntitiesToRenderer(renderer, behavior);
      if (needs_transform != nullptr) *needs_transform = true;
    }
    return kUpdateNone;
  }
  if (animate && !reduce_motion && animation_duration_ > 0 && textured_shader_state_ != nullptr &&
      renderer != nullptr && renderer->time() != nullptr) {
    const double cycles = renderer->time()->CurrentUpTime() / animation_duration_;
    textured_shader_state_->set_animation_phase(static_cast<float>(cycles - std::trunc(cycles)));
    return kUpdateNeedsRedraw;
  }
  return kUpdateNone;
}

void GLStrokeLayer::SetTransform(const math::Matrix4f& transform,
                                 const reffed_ptr<Camera>& /*camera*/) {
  KVTx_corex::MutexLock lock(&pending_lock_);
  for (const auto& entity : entities_) entity->SetTransform(transform);
}

void GLStrokeLayer::SetVisible(bool visible) {
  KVTx_corex::MutexLock lock(&pending_lock_);
  for (const auto& entity : entities_) entity->SetVisible(visible, pass_id_);
}

void GLStrokeLayer::SetStencilType(StencilType type) {
  KVTVectorMapSharedResources::StencilStatePtr stencil;
  if (entity_resources_ != nullptr && entity_resources_->sharedResources() != nullptr &&
      tile_coords_ != nullptr) {
    stencil = entity_resources_->sharedResources()->stencilStateForType(type, *tile_coords_);
  }
  KVTx_corex::MutexLock lock(&pending_lock_);
  for (const auto& entity : entities_) {
    auto* gl_entity = static_cast<renderer::GLEntity*>(entity.get());
    if (stencil != nullptr) {
      gl_entity->SetState(stencil, pass_id_);
    } else {
      gl_entity->ClearState(5, pass_id_);
    }
  }
}

void GLStrokeLayer::SetFadeAlpha(float alpha) {
  KVTx_corex::MutexLock lock(&pending_lock_);
  for (const auto& entity : entities_) {
    auto* gl_entity = static_cast<renderer::GLEntity*>(entity.get());
    auto state = gl_entity->State(4, pass_id_);
    if (auto* shader = dynamic_cast<KVTStrokeShaderState*>(state.get())) {
      shader->set_alpha_fade(alpha);
    }
  }
}

void GLStrokeLayer::TextureAtlasCacheDidClear(TextureAtlasCache* /*cache*/) {
  KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                          "Clearing the stroke texture atlas is not supported.");
}

void GLStrokeLayer::TextureAtlasCacheDidExpandHeight(TextureAtlasCache* /*cache*/,
                                                     const reffed_ptr<MutableTextureAtlas>& atlas) {
  UpdateTextureAtlasSize(atlas);
}

}  // namespace kvtcore::vector
