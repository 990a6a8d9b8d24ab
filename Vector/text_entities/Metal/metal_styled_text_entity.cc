#include "Vector/text_entities/Metal/metal_styled_text_entity.h"

#include "Vector/base/Metal/text_uniform_state.h"
#include "corelib/scheduling/per_thread.h"
#include "renderer/camera3d.h"
#include "renderer/metal/metal_run_streams.h"
#include "renderer/run_ranges.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

namespace kvtcore::vector::text {
namespace {

// StyledTextRunVertex of the shader library: the glyph's vertex, in the text's own plane and
// with its style's number in the text's table. It names no text: texts of equal glyphs share
// them (MetalRunLayout::TakeShared), and each quad of the run's names its text.
struct RunVertex {
  float x, y, u, v;
  uint16_t style;
  uint16_t unused;
  uint32_t no_outline;
};
static_assert(sizeof(RunVertex) == 24);

// A run's quad names its quad in the vertices (its first vertex is four times that) in the low
// kQuadBits of its word and its text's slot in the others, so that texts of equal glyphs share
// them at four bytes a quad; all ones is no quad. A text takes about twenty quads, so the slots
// run out long before the quads.
constexpr uint32_t kQuadBits = 19;
constexpr uint32_t kMostQuads = (1u << kQuadBits) - 1;
constexpr uint32_t kMostTexts = (1u << (32 - kQuadBits)) - 1;

// A text's record: its matrix's first two columns, its alpha, and where its style table lies in
// the run's tables (its first word and its count of styles); its placement holds the matrix's
// fourth column. Styles fade as their labels do: in the tables, not in the vertices, they leave
// the vertices as they are.
struct RunRecord {
  renderer::MetalRunStreams::MatrixColumns matrix;
  float alpha;
  uint32_t styles;
  uint32_t style_count;
};
static_assert(sizeof(RunRecord) == 11 * 4);
using RunPlacement = renderer::MetalRunStreams::MatrixPlacement;
static_assert(sizeof(RunPlacement) == 4 * 4);

const TextUniformState* StylesOf(const renderer::MetalEntity& entity, renderer::KVTPassID pass) {
  const renderer::MetalEntity::PassInfo* info = entity.PassSettings(pass);
  return info != nullptr ? dynamic_cast<const TextUniformState*>(info->uniform_state.get())
                         : nullptr;
}

// Fills the vertices, records, placements and style tables of `count` texts, each at its place
// in the streams' layout (MetalRunLayout), and answers whether any glyph is a colour bitmap.
// The vertices are kept in one buffer and written where a text's changed.
bool FillTexts(const renderer::Camera3D& camera, renderer::KVTPassID pass,
               StyledTextEntity* const* texts, size_t count, renderer::MetalRunStreams& streams) {
  renderer::MetalRunLayout& layout = streams.layout;
  static constinit PerThreadValue<std::vector<renderer::MetalRunLayout::Place>> places_slot;
  std::vector<renderer::MetalRunLayout::Place>& places = places_slot.get();
  places.resize(count);
  layout.Begin();
  for (size_t j = 0; j < count; ++j) {
    layout.TakeShared(
        texts[j]->run_serial(), static_cast<uint32_t>(texts[j]->vertices().size() / 4),
        static_cast<uint32_t>(StylesOf(*texts[j], pass)->StyleCount()), texts[j]->glyphs_digest());
  }
  layout.End();
  for (size_t j = 0; j < count; ++j) places[j] = *layout.Find(texts[j]->run_serial());
  streams.vertex_size = sizeof(RunVertex);
  streams.vertices.resize(size_t{layout.quads()} * 4 * sizeof(RunVertex));
  streams.records.resize(size_t{layout.slots()} * sizeof(RunRecord));
  streams.placements.resize(size_t{layout.slots()} * sizeof(RunPlacement));
  streams.tables.resize(size_t{layout.words()} * sizeof(ColoredTextStyle));
  auto* const vertices = reinterpret_cast<RunVertex*>(streams.vertices.data());
  auto* const records = reinterpret_cast<RunRecord*>(streams.records.data());
  auto* const placements = reinterpret_cast<RunPlacement*>(streams.placements.data());
  auto* const tables = reinterpret_cast<ColoredTextStyle*>(streams.tables.data());
  bool any_bitmap = false;
  for (size_t j = 0; j < count; ++j) {
    StyledTextEntity& text = *texts[j];
    const renderer::MetalRunLayout::Place& place = places[j];
    const TextUniformState& styles = *StylesOf(text, pass);
    RunRecord& record = records[place.slot];
    renderer::MetalRunStreams::SplitMatrix(text.UpdatedMVPMatrix(pass, camera), &record.matrix,
                                           &placements[place.slot]);
    record.alpha = styles.alpha();
    record.styles = place.first_word;
    record.style_count = static_cast<uint32_t>(styles.StyleCount());
    for (size_t k = 0; k < styles.StyleCount(); ++k) tables[place.first_word + k] = styles.Style(k);
    any_bitmap = any_bitmap || text.has_bitmaps();
    if (!place.changed) continue;
    const std::vector<StyledTextVertex>& own = text.vertices();
    RunVertex* out = vertices + size_t{place.first_quad} * 4;
    for (const StyledTextVertex& vertex : own) {
      *out++ = {vertex.x, vertex.y, vertex.u, vertex.v, vertex.style, 0, vertex.no_outline};
    }
    streams.MarkChanged(renderer::MetalRunStreams::kVertexStream,
                        size_t{place.first_quad} * 4 * sizeof(RunVertex),
                        own.size() * sizeof(RunVertex));
  }
  return any_bitmap;
}

// False when the run's buffers cannot be had (the texts then draw one by one). `plain` (may be
// null) serves a run without colour bitmaps. The texts' glyphs come from `pool` when there is
// one, else from the run's own streams; the run's quads name them in the run's order.
bool DrawTextRun(renderer::MetalRenderTarget& target, const renderer::Camera3D& camera,
                 renderer::KVTPassID pass, const renderer::MetalPipelineRenderState& pipeline,
                 const renderer::MetalPipelineRenderState* plain, StyledTextEntity* const* texts,
                 size_t count, renderer::MetalRunStreams& streams,
                 const renderer::MetalRunStreams* pool) {
  bool any_bitmap = false;
  const renderer::MetalRunLayout* layout = &streams.layout;
  if (pool != nullptr) {
    layout = &pool->layout;
    for (size_t j = 0; j < count; ++j) any_bitmap = any_bitmap || texts[j]->has_bitmaps();
    streams.vertices.clear();
    streams.records.clear();
    streams.tables.clear();
    streams.placements.clear();
  } else {
    any_bitmap = FillTexts(camera, pass, texts, count, streams);
  }
  streams.quads = true;
  streams.indices.clear();
  for (size_t j = 0; j < count; ++j) {
    const renderer::MetalRunLayout::Place* place = layout->Find(texts[j]->run_serial());
    if (place == nullptr) return false;
    const auto quads = static_cast<uint32_t>(texts[j]->vertices().size() / 4);
    // Past what a quad's word holds, the texts draw one by one.
    if (place->slot >= kMostTexts || place->first_quad + quads >= kMostQuads) return false;
    for (uint32_t quad = 0; quad < quads; ++quad) {
      streams.indices.push_back((place->first_quad + quad) | place->slot << kQuadBits);
    }
  }
  const bool use_plain = plain != nullptr && !any_bitmap;
  return streams.DrawTriangles(target, use_plain ? *plain : pipeline, *texts[0], pass, pool);
}

}  // namespace

StyledTextEntity::StyledTextEntity(
    std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline,
    std::shared_ptr<renderer::MetalPipelineRenderState> plain_run_pipeline)
    : run_pipeline_(std::move(run_pipeline)), plain_run_pipeline_(std::move(plain_run_pipeline)),
      run_serial_(renderer::NewRunSerial()) {
  MarkDrawsInRuns();
}

StyledTextEntity::~StyledTextEntity() = default;

void StyledTextEntity::set_vertices(std::vector<StyledTextVertex> vertices) {
  vertices_ = std::move(vertices);
  // Unique among all texts: vertices set anew, or a new text's where a removed one lay, are
  // never taken for what was there before.
  static std::atomic<uint64_t> last_version{0};
  vertices_version_ = last_version.fetch_add(1, std::memory_order_relaxed) + 1;
  // Texts of the same bytes (a label placed again while its copy still fades) share their
  // glyphs in a run's pool. A 64-bit digest of a few kilobytes: two texts that differ and
  // share it are as likely as never.
  glyphs_digest_ = std::hash<std::string_view>{}(
                       std::string_view(reinterpret_cast<const char*>(vertices_.data()),
                                        vertices_.size() * sizeof(StyledTextVertex))) ^
                   (static_cast<uint64_t>(vertices_.size()) * 0x9E3779B97F4A7C15ull);
  has_bitmaps_ = false;
  float box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const StyledTextVertex& vertex : vertices_) {
    has_bitmaps_ = has_bitmaps_ || vertex.no_outline != 0;
    box[0] = std::min(box[0], vertex.x);
    box[1] = std::min(box[1], vertex.y);
    box[2] = std::max(box[2], vertex.x);
    box[3] = std::max(box[3], vertex.y);
  }
  std::copy(box, box + 4, vertex_box_);
}

bool StyledTextEntity::DrawnBoundsForPass(renderer::KVTPassID pass,
                                          const renderer::Camera3D& camera,
                                          renderer::DrawnBounds* bounds) {
  if (vertices_.empty()) return false;
  return renderer::MetalRunStreams::PlaneRectBounds(UpdatedMVPMatrix(pass, camera), vertex_box_[0],
                                                    vertex_box_[1], vertex_box_[2], vertex_box_[3],
                                                    bounds);
}

renderer::RunKey StyledTextEntity::RunKeyForPass(renderer::KVTPassID pass) const {
  using renderer::MetalRenderState;
  // Read in place: asked of every text at every frame.
  const PassInfo* info = PassSettings(pass);
  if (run_pipeline_ == nullptr || vertices_.empty() || vertices_.size() % 4 != 0 ||
      info == nullptr || info->depth_clear_mode != renderer::kDepthClearNever ||
      info->instance_count != 1 ||
      info->primitive_type != platform::metal::PrimitiveType::kTriangle) {
    return {};
  }
  // The index buffer draws every quad of the vertices, as made with them.
  const renderer::MetalIndexBuffer* indices = info->index_buffer.get();
  if (indices == nullptr || indices->count() != vertices_.size() / 4 * 6 ||
      !(info->draw_range == renderer::Range{0, indices->count()})) {
    return {};
  }
  const TextUniformState* styles = StylesOf(*this, pass);
  if (styles == nullptr || styles->StyleCount() == 0) return {};
  const auto& states = info->render_states;
  if (states[MetalRenderState::kDepthStencil] != nullptr ||
      states[MetalRenderState::kCullingAndWindingOrder] != nullptr) {
    return {};
  }
  const void* texture = renderer::MetalRunStreams::SoleFragmentTexture(*this, pass, 0);
  if (texture == nullptr) return {};
  const MetalRenderState* pipeline = states[MetalRenderState::kPipeline].get();
  if (pipeline == nullptr || states[MetalRenderState::kBuffers] == nullptr) return {};
  static const char kKind = 0;
  return {&kKind, texture, pipeline};
}

void StyledTextEntity::DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                               renderer::KVTPassID pass, renderer::BaseEntity* const* run,
                               size_t count, std::unique_ptr<renderer::RunStreams>* streams) {
  const renderer::MetalRunStreams* pool = renderer::MetalRunStreams::PoolOf(bin);
  renderer::MetalRunStreams::DrawRun<StyledTextEntity>(
      renderer, bin, pass, run, count, streams,
      [&](renderer::MetalRenderTarget& target, const renderer::Camera3D& camera,
          StyledTextEntity* const* members, size_t n, renderer::MetalRunStreams& kept) {
        return DrawTextRun(target, camera, pass, *run_pipeline_, plain_run_pipeline_.get(), members,
                           n, kept, pool);
      });
}

bool StyledTextEntity::PrepareRunPool(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                                      renderer::KVTPassID pass,
                                      renderer::BaseEntity* const* members, size_t count,
                                      std::unique_ptr<renderer::RunStreams>* pool) {
  return renderer::MetalRunStreams::PreparePool<StyledTextEntity>(
      bin, members, count, pool,
      [&](renderer::MetalRenderTarget&, const renderer::Camera3D& camera,
          StyledTextEntity* const* texts, size_t n,
          renderer::MetalRunStreams& streams) { FillTexts(camera, pass, texts, n, streams); });
}

}  // namespace kvtcore::vector::text
