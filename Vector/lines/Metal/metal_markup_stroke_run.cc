#include "Vector/lines/Metal/metal_markup_stroke_run.h"

#include "Vector/lines/Metal/metal_line_style_buffer.h"
#include "platform/metal/buffer.h"
#include "renderer/camera3d.h"
#include "renderer/metal/metal_run_streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace kvtcore::vector {
namespace {

// The record of a line in a run (markupLineRunVertexShader): the fragment blocks its uniform
// state sends, then where its style buffer lies in the run's tables, in words. Its vertex block
// is what a camera move changes, alike for every line of the run but an animated one or one of
// its own zoom range: it goes with the draw (the run's shared bytes), its matrix's fourth column
// left zero (that is the line's placement, the column a pan changes, the line's transform being
// relative to the camera's target).
struct RunRecord {
  MetalLineUniformState::MetalLineFragmentUniforms fragment;
  MetalLineUniformState::MetalLineMarkupUniforms markup;
  uint32_t styles;
  uint32_t caps;     // from `styles`
  uint32_t markups;  // from `styles`
  uint32_t style_words;
  // A one-style stroke's base index (low half) and cap index, and its zoom range (two bytes).
  uint32_t one_style_indices;
  uint32_t one_style_zoom_range;
  uint32_t unused;
};
static_assert(sizeof(RunRecord) == 16 * 4);
static_assert(offsetof(RunRecord, markup) == 3 * 4);
static_assert(offsetof(RunRecord, styles) == 9 * 4);
static_assert(offsetof(RunRecord, one_style_indices) == 13 * 4);
// The line uniforms, their matrix's fourth column zero, then what the line is placed from
// (its anchor, or its matrix's fourth column, is its placement).
struct RunShared {
  MetalLineUniformState::MetalLineUniforms uniforms;
  MetalRunAnchorShared anchor;
};
static_assert(sizeof(RunShared) == 40 * 4);

// Where a run vertex names its record.
static_assert(offsetof(MarkupRunVertex, style_index) == 32);
static_assert(offsetof(MarkupRunVertex, zoom_range) == 36);
static_assert(offsetof(MarkupRunVertex, distance) == 40);
static_assert(offsetof(MarkupRunVertex, span_start) == 44);
static_assert(offsetof(MarkupOneStyleRunVertex, distance) == 16);
static_assert(offsetof(MarkupOneStyleRunVertex, record) == 22);

using RunPlacement = renderer::MetalRunStreams::MatrixPlacement;

const MetalRunKind& Kind(bool one_style) {
  static constexpr MetalRunKind kKind{sizeof(MarkupRunVertex), sizeof(RunRecord),
                                      sizeof(RunPlacement), kMetalRunPageVertices,
                                      sizeof(RunShared)};
  static constexpr MetalRunKind kOneStyleKind{sizeof(MarkupOneStyleRunVertex), sizeof(RunRecord),
                                              sizeof(RunPlacement), kMetalRunPageVertices,
                                              sizeof(RunShared)};
  return one_style ? kOneStyleKind : kKind;
}

template <typename T>
const T* Contents(const renderer::MetalBuffer& buffer) {
  return static_cast<const T*>(buffer.buffer()->contents());
}

// A value of a markup vertex (on a grid of `grid` steps a unit) in steps.
int16_t Steps(float value, float grid) {
  return static_cast<int16_t>(std::nearbyint(value * grid));
}

// A one-style run vertex's tombstone coordinates: x in halves, y in units, a byte each.
constexpr float kTombstoneSteps[2] = {2, 1};

// Whether `value` is whole `steps` within a byte.
bool InByteSteps(float value, float steps) {
  const float scaled = value * steps;
  return scaled >= 0 && scaled <= 255 && scaled == std::nearbyint(scaled);
}

// Whether the line functions blend no span of the style of base index `base` in `styles` at any
// zoom (line_vertex.glsl: a span blends where its end colour differs from the colour at the
// zoom below), or blend only nothing into nothing, at zooms where the style is not drawn.
bool BlendsNoSpan(const MetalLineStyleBuffer& styles, uint16_t base) {
  constexpr uint64_t kZooms = 23;
  const uint64_t first = uint64_t{base} * kZooms;
  if (styles.buffer() == nullptr ||
      (first + kZooms) * sizeof(MetalLineStyle) > styles.cap_region_offset() ||
      styles.markup_region_offset() + (first + kZooms) * sizeof(MetalLineMarkupStyle) >
          styles.length()) {
    return false;
  }
  const auto* bytes = Contents<uint8_t>(styles);
  const auto* records = reinterpret_cast<const MetalLineStyle*>(bytes) + first;
  const auto* markups =
      reinterpret_cast<const MetalLineMarkupStyle*>(bytes + styles.markup_region_offset()) + first;
  for (uint64_t zoom = 0; zoom < kZooms; ++zoom) {
    if (records[zoom].visible != 0 &&
        std::memcmp(markups[zoom].end_color, records[zoom].color, 4) != 0) {
      return false;
    }
  }
  return true;
}

// The style all of `vertices`' vertices name in stroke slot `slot`, when they name one whose
// spans blend nothing in `styles` and have tombstone coordinates a one-style run vertex holds;
// else none.
std::optional<MetalMarkupStrokeVertices::OneStyle>
OneStyleOf(const MetalLineVertexBuffer& vertices, const MetalLineStyleBuffer& styles, size_t slot) {
  if (vertices.count() == 0 || vertices.element_size() != sizeof(MarkupLineVertex) ||
      vertices.buffer() == nullptr) {
    return std::nullopt;
  }
  const MarkupLineVertex* in = Contents<MarkupLineVertex>(vertices);
  MetalMarkupStrokeVertices::OneStyle style;
  style.style_index = in[0].vertex.style_indices[slot];
  style.cap_style_index = in[0].vertex.cap_style_indices[slot];
  std::memcpy(style.zoom_range, in[0].vertex.zoom_range, sizeof style.zoom_range);
  for (uint64_t v = 0; v < vertices.count(); ++v) {
    const MarkupLineVertex& vertex = in[v];
    if (vertex.vertex.style_indices[slot] != style.style_index ||
        vertex.vertex.cap_style_indices[slot] != style.cap_style_index ||
        std::memcmp(vertex.vertex.zoom_range, style.zoom_range, sizeof style.zoom_range) != 0 ||
        !InByteSteps(vertex.vertex.tombstone_coord[0], kTombstoneSteps[0]) ||
        !InByteSteps(vertex.vertex.tombstone_coord[1], kTombstoneSteps[1])) {
      return std::nullopt;
    }
  }
  if (!BlendsNoSpan(styles, style.style_index)) return std::nullopt;
  return style;
}

}  // namespace

MetalMarkupStrokeVertices::MetalMarkupStrokeVertices(std::shared_ptr<MetalLineVertexBuffer> held,
                                                     std::shared_ptr<LineIndexBuffer> held_indices)
    : count_(held != nullptr ? held->count() : 0),
      index_count_(held_indices != nullptr ? held_indices->count() : 0), held_(std::move(held)),
      held_indices_(std::move(held_indices)) {}

MetalMarkupStrokeVertices::MetalMarkupStrokeVertices(const Extruded& built,
                                                     const MetalLineStyleBuffer& styles,
                                                     Extrude extrude, std::vector<Binding> bindings)
    : count_(built.vertices != nullptr ? built.vertices->count() : 0),
      index_count_(built.indices != nullptr ? built.indices->count() : 0),
      extrude_(std::move(extrude)), bindings_(std::move(bindings)) {
  if (built.vertices == nullptr) return;
  for (size_t slot = 0; slot < 4; ++slot) {
    one_styles_[slot] = OneStyleOf(*built.vertices, styles, slot);
  }
}

MetalMarkupStrokeVertices::Extruded MetalMarkupStrokeVertices::Made() const {
  Extruded made = extrude_ ? extrude_() : Extruded{};
  // The lines extrude as they did when the layer was built; any other count is no longer them.
  if (made.vertices == nullptr || made.vertices->buffer() == nullptr ||
      made.vertices->count() != count_ ||
      made.vertices->element_size() != sizeof(MarkupLineVertex) || made.indices == nullptr ||
      made.indices->buffer() == nullptr || made.indices->count() != index_count_) {
    return {};
  }
  return made;
}

MetalMarkupStrokeVertices::Extruded MetalMarkupStrokeVertices::Current() const {
  if (held_ != nullptr) return {held_, held_indices_};
  return Made();
}

bool MetalMarkupStrokeVertices::Write(uint32_t stroke, uint16_t record, bool one_style,
                                      uint8_t* out) const {
  const Extruded source = Current();
  if (source.vertices == nullptr) return false;
  const MarkupLineVertex* in = Contents<MarkupLineVertex>(*source.vertices);
  const size_t slot = stroke & 3;
  if (one_style && one_styles_[slot].has_value()) {
    for (uint64_t v = 0; v < count_; ++v) {
      const LineVertex& vertex = in[v].vertex;
      MarkupOneStyleRunVertex run;
      std::memcpy(run.position, vertex.position, sizeof run.position);
      for (int k = 0; k < 2; ++k) {
        run.extrusion[k] = Steps(vertex.extrusion[k], MetalLineVertexBuffer::kMarkupExtrusionGrid);
        run.direction[k] = Steps(vertex.direction[k], MetalLineVertexBuffer::kMarkupDirectionGrid);
        run.tombstone_coord[k] =
            static_cast<uint8_t>(vertex.tombstone_coord[k] * kTombstoneSteps[k]);
      }
      run.distance = vertex.distance;
      run.record = record;
      std::memcpy(out + v * sizeof run, &run, sizeof run);
    }
    return true;
  }
  for (uint64_t v = 0; v < count_; ++v) {
    const LineVertex& vertex = in[v].vertex;
    MarkupRunVertex run;
    std::memcpy(run.position, vertex.position, sizeof run.position);
    std::memcpy(run.extrusion, vertex.extrusion, sizeof run.extrusion);
    std::memcpy(run.tombstone_coord, vertex.tombstone_coord, sizeof run.tombstone_coord);
    std::memcpy(run.direction, vertex.direction, sizeof run.direction);
    run.style_index = vertex.style_indices[slot];
    run.cap_style_index = vertex.cap_style_indices[slot];
    std::memcpy(run.zoom_range, vertex.zoom_range, sizeof run.zoom_range);
    run.record = record;
    run.distance = vertex.distance;
    run.span_start = in[v].span_start;
    run.span_end = in[v].span_end;
    std::memcpy(out + v * sizeof run, &run, sizeof run);
  }
  return true;
}

bool MetalMarkupStrokeVertices::WriteIndices(uint32_t first, uint32_t* out) const {
  const Extruded source = Current();
  if (source.indices == nullptr) return false;
  const uint16_t* own = Contents<uint16_t>(*source.indices);
  for (uint64_t k = 0; k < index_count_; ++k) out[k] = first + own[k];
  return true;
}

std::shared_ptr<renderer::MetalRenderState> MetalMarkupStrokeVertices::AloneBuffers() {
  if (alone_buffers_ != nullptr || held_ != nullptr || !extrude_) return alone_buffers_;
  Extruded made = Made();
  if (made.vertices == nullptr) return nullptr;
  held_ = std::move(made.vertices);
  held_indices_ = std::move(made.indices);
  std::vector<Binding> bindings = {{held_, 0, 0}};
  bindings.insert(bindings.end(), bindings_.begin(), bindings_.end());
  alone_buffers_ =
      std::make_shared<renderer::MetalBufferRenderState>(bindings, std::vector<Binding>{});
  return alone_buffers_;
}

MetalMarkupStrokeEntity::MetalMarkupStrokeEntity(
    std::shared_ptr<MetalMarkupStrokeVertices> vertices,
    std::shared_ptr<MetalLineStyleBuffer> styles, std::shared_ptr<MetalLineUniformState> uniforms,
    std::shared_ptr<renderer::MetalRenderState> buffers,
    std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline,
    std::shared_ptr<renderer::MetalPipelineRenderState> one_style_run_pipeline,
    renderer::KVTPassID pass)
    : vertices_(std::move(vertices)), styles_(std::move(styles)), uniforms_(std::move(uniforms)),
      buffers_(std::move(buffers)),
      one_style_(run_pipeline != nullptr && one_style_run_pipeline != nullptr &&
                         vertices_ != nullptr
                     ? vertices_->one_style(uniforms_->vertex_block.stroke_slot)
                     : nullptr),
      run_pipeline_(one_style_ != nullptr ? std::move(one_style_run_pipeline)
                                          : std::move(run_pipeline)),
      pass_(pass) {}

MetalMarkupStrokeEntity::~MetalMarkupStrokeEntity() = default;

renderer::RunKey MetalMarkupStrokeEntity::RunKeyForPass(renderer::KVTPassID pass) const {
  using renderer::MetalRenderState;
  if (pass != pass_ || run_pipeline_ == nullptr || vertices_ == nullptr ||
      styles_->buffer() == nullptr || vertices_->count() == 0 ||
      vertices_->count() > kMetalRunPageVertices || vertices_->index_count() == 0) {
    return {};
  }
  // Read in place: asked of every stroke at every frame.
  const PassInfo* info = PassSettings(pass);
  if (info == nullptr || info->depth_clear_mode != renderer::kDepthClearNever ||
      info->instance_count != 1 ||
      info->primitive_type != platform::metal::PrimitiveType::kTriangle ||
      // The layer's indices, made or not.
      (info->index_buffer != nullptr &&
       info->index_buffer.get() != vertices_->held_indices().get()) ||
      !(info->draw_range == renderer::Range{0, vertices_->index_count()}) ||
      info->uniform_state != uniforms_) {
    return {};
  }
  const auto& states = info->render_states;
  // The stroke's own buffer state, with or without the vertices it binds once it drew alone.
  const MetalRenderState* buffers = states[MetalRenderState::kBuffers].get();
  if (buffers != buffers_.get() &&
      (buffers == nullptr || buffers != vertices_->alone_buffers().get())) {
    return {};
  }
  if (states[MetalRenderState::kDepthStencil] != nullptr ||
      states[MetalRenderState::kCullingAndWindingOrder] != nullptr) {
    return {};
  }
  const MetalRenderState* pipeline = states[MetalRenderState::kPipeline].get();
  const MetalRenderState* textures = states[MetalRenderState::kTextures].get();
  if (pipeline == nullptr || textures == nullptr) return {};
  // The two vertex kinds draw with pipelines of their own.
  static const char kKinds[2] = {};
  return {&kKinds[one_style_ != nullptr ? 1 : 0], pipeline, textures};
}

void MetalMarkupStrokeEntity::Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                                   renderer::KVTPassID pass) {
  if (pass == pass_ && vertices_ != nullptr && vertices_->held() == nullptr &&
      RenderState(renderer::MetalRenderState::kBuffers, pass) == buffers_) {
    const std::shared_ptr<renderer::MetalRenderState> alone = vertices_->AloneBuffers();
    // Without its vertices the stroke has nothing to draw.
    if (alone == nullptr) return;
    SetRenderState(alone, pass);
  } else if (pass == pass_ && vertices_ != nullptr && vertices_->alone_buffers() != nullptr &&
             RenderState(renderer::MetalRenderState::kBuffers, pass) == buffers_) {
    // Another slot of the layer drew alone first: its vertices are this one's too.
    SetRenderState(vertices_->alone_buffers(), pass);
  }
  if (pass == pass_ && vertices_ != nullptr && IndexBuffer(pass) == nullptr) {
    if (vertices_->held_indices() == nullptr) return;
    SetIndexBuffer(vertices_->held_indices(), pass);
  }
  MetalEntity::Draw(renderer, bin, pass);
}

void MetalMarkupStrokeEntity::DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                                      renderer::KVTPassID pass, renderer::BaseEntity* const* run,
                                      size_t count,
                                      std::unique_ptr<renderer::RunStreams>* streams) {
  DrawMetalEntityRun(Kind(one_style_ != nullptr), *run_pipeline_, renderer, bin, pass, run, count,
                     streams);
}

uint32_t MetalMarkupStrokeEntity::RunVertexCount() const {
  return static_cast<uint32_t>(vertices_->count());
}

void MetalMarkupStrokeEntity::WriteRunVertices(uint32_t slot, uint8_t* out) const {
  const size_t count = vertices_->count();
  const auto number = static_cast<uint16_t>(slot);
  const bool one_style = one_style_ != nullptr;
  if (vertices_->Write(uniforms_->vertex_block.stroke_slot, number, one_style, out)) return;
  // Vertices that cannot be made any more are all zero but their record: their triangles cover
  // nothing.
  const size_t stride = Kind(one_style).vertex_stride;
  const size_t record_at =
      one_style ? offsetof(MarkupOneStyleRunVertex, record) : offsetof(MarkupRunVertex, record);
  std::memset(out, 0, count * stride);
  for (size_t v = 0; v < count; ++v) {
    std::memcpy(out + v * stride + record_at, &number, sizeof number);
  }
}

size_t MetalMarkupStrokeEntity::RunBytes() const {
  return vertices_->count() * Kind(one_style_ != nullptr).vertex_stride +
         vertices_->index_count() * sizeof(uint32_t);
}

uint32_t MetalMarkupStrokeEntity::RunIndexCount() const {
  return static_cast<uint32_t>(vertices_->index_count());
}

void MetalMarkupStrokeEntity::WriteRunIndices(uint32_t first, uint32_t* out) const {
  if (vertices_->WriteIndices(first, out)) return;
  // Indices that cannot be made any more all name the first vertex: they cover nothing.
  std::fill(out, out + vertices_->index_count(), first);
}

size_t MetalMarkupStrokeEntity::RunTableSize() const {
  return styles_->length();
}

void MetalMarkupStrokeEntity::WriteRunTable(uint8_t* out) const {
  std::memcpy(out, Contents<uint8_t>(*styles_), styles_->length());
}

void MetalMarkupStrokeEntity::WriteRunRecord(renderer::KVTPassID pass,
                                             const renderer::Camera3D& camera, uint32_t table_word,
                                             uint8_t* out, uint8_t* placement, uint8_t* shared) {
  const math::Matrix4f& mvp = UpdatedMVPMatrix(pass, camera);
  RunShared bytes;
  bytes.uniforms = uniforms_->VertexBlockFor(mvp, &camera);
  WriteMetalRunPlacement(*this, mvp, camera, placement, &bytes.anchor);
  float* const fourth = bytes.uniforms.mvp_matrix + 12;
  std::fill(fourth, fourth + 4, 0.0f);
  // The run's vertices name their styles: the slot is the lone line's, and would keep lines of
  // one layer apart.
  bytes.uniforms.stroke_slot = 0;
  std::memcpy(shared, &bytes, sizeof bytes);
  RunRecord record{};
  record.fragment = uniforms_->fragment_block;
  record.markup = uniforms_->markup_block;
  record.styles = table_word;
  record.caps = static_cast<uint32_t>(styles_->cap_region_offset() / 4);
  record.markups = static_cast<uint32_t>(styles_->markup_region_offset() / 4);
  record.style_words = static_cast<uint32_t>(styles_->length() / 4);
  if (one_style_ != nullptr) {
    const uint32_t cap = one_style_->cap_style_index;
    const uint32_t zoom_max = one_style_->zoom_range[1];
    record.one_style_indices = one_style_->style_index | (cap << 16);
    record.one_style_zoom_range = one_style_->zoom_range[0] | (zoom_max << 8);
  }
  std::memcpy(out, &record, sizeof record);
}

}  // namespace kvtcore::vector
