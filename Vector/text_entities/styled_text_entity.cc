/*
 * Draws several styled texts with one indexed triangle draw. RunKeyForPass decides whether an
 * entity may join a run: it gives an empty key unless the entity's state is one the merged draw
 * reproduces, and otherwise a key naming its texture and pipeline. DrawRun hands the members to
 * DrawTextRun, which copies their vertices, matrices, alphas and styles into the shared streams.
 * Each copied vertex carries its text's position in the run, which leads to that text's record.
 * DrawTextRun uses the members' styles unchecked, relying on the key having refused entities
 * without them.
 */
#include "Vector/text_entities/styled_text_entity.h"

#include "Vector/base/Metal/text_uniform_state.h"
#include "renderer/camera3d.h"
#include "renderer/metal/metal_run_streams.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace kvtcore::vector::text {
namespace {

// StyledTextRunVertex of the shader library: the glyph's vertex, naming its text.
struct RunVertex {
  float x, y, u, v;
  uint16_t style;
  // Fills the two bytes after style, so the struct has no hidden padding: 16 + 2 + 2 + 4 + 4 = 28.
  uint16_t unused;
  uint32_t no_outline;
  uint32_t text;
};
static_assert(sizeof(RunVertex) == 28);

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
// Eight floats of matrix columns plus alpha, styles and style_count make 11 words.
static_assert(sizeof(RunRecord) == 11 * 4);
using RunPlacement = renderer::MetalRunStreams::MatrixPlacement;
static_assert(sizeof(RunPlacement) == 4 * 4);

// Null when the pass has no uniform state or one of another kind. The pointer is borrowed, so it
// is good only while the entity keeps that state.
const TextUniformState* StylesOf(const renderer::MetalEntity& entity, renderer::KVTPassID pass) {
  return dynamic_cast<const TextUniformState*>(entity.UniformState(pass).get());
}

// False when the run's buffers cannot be had (the texts then draw one by one). `plain` (may be
// null) serves a run without colour bitmaps.
bool DrawTextRun(renderer::MetalRenderTarget& target, const renderer::Camera3D& camera,
                 renderer::KVTPassID pass, const renderer::MetalPipelineRenderState& pipeline,
                 const renderer::MetalPipelineRenderState* plain, StyledTextEntity* const* texts,
                 size_t count, renderer::MetalRunStreams& streams) {
  // Counting first lets the streams be sized once, so the raw write pointers taken below stay
  // valid. The tables grow by insertion, and no pointer into them is kept.
  size_t vertex_count = 0;
  for (size_t j = 0; j < count; ++j) vertex_count += texts[j]->vertices().size();
  streams.vertex_size = sizeof(RunVertex);
  streams.vertices.resize(vertex_count * sizeof(RunVertex));
  streams.records.resize(count * sizeof(RunRecord));
  streams.placements.resize(count * sizeof(RunPlacement));
  streams.tables.clear();
  // Four vertices make a quad of two triangles, so 8 vertices need 12 indices.
  streams.indices.resize(vertex_count / 4 * 6);
  auto* vertices = reinterpret_cast<RunVertex*>(streams.vertices.data());
  auto* records = reinterpret_cast<RunRecord*>(streams.records.data());
  auto* placements = reinterpret_cast<RunPlacement*>(streams.placements.data());
  uint32_t* indices = streams.indices.data();
  uint32_t base = 0;
  bool any_bitmap = false;
  for (size_t j = 0; j < count; ++j) {
    StyledTextEntity& text = *texts[j];
    const TextUniformState& styles = *StylesOf(text, pass);
    renderer::MetalRunStreams::SplitMatrix(text.UpdatedMVPMatrix(pass, camera), &records[j].matrix,
                                           &placements[j]);
    records[j].alpha = styles.alpha();
    // Taken before this text's styles are appended, so it is the position of its first one: with
    // two styles per text, the records hold 0, 2, 4.
    records[j].styles = static_cast<uint32_t>(streams.tables.size() / sizeof(ColoredTextStyle));
    records[j].style_count = static_cast<uint32_t>(styles.StyleCount());
    for (size_t k = 0; k < styles.StyleCount(); ++k) {
      const ColoredTextStyle style = styles.Style(k);
      const auto* bytes = reinterpret_cast<const uint8_t*>(&style);
      streams.tables.insert(streams.tables.end(), bytes, bytes + sizeof style);
    }
    const std::vector<StyledTextVertex>& own = text.vertices();
    for (const StyledTextVertex& vertex : own) {
      // A single such vertex in any text puts the whole run on the full pipeline. The style index
      // is copied as it is, still counting from the text's own first style.
      any_bitmap = any_bitmap || vertex.no_outline != 0;
      *vertices++ = {vertex.x,   vertex.y,          vertex.u, vertex.v, vertex.style, 0,
                     vertex.no_outline, static_cast<uint32_t>(j)};
    }
    for (size_t quad = 0; quad < own.size() / 4; ++quad) {
      for (const int64_t corner : kGlyphQuadVertexOrder) {
        *indices++ = base + static_cast<uint32_t>(quad * 4 + corner);
      }
    }
    // Moves the next text's indices past these vertices: after a text of 8, the next quad uses
    // vertices 8 to 11.
    base += static_cast<uint32_t>(own.size());
  }
  const bool use_plain = plain != nullptr && !any_bitmap;
  // The first text can stand for the others because members of a run share texture and pipeline.
  return streams.DrawTriangles(target, use_plain ? *plain : pipeline, *texts[0], pass);
}

}  // namespace

StyledTextEntity::StyledTextEntity(
    std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline,
    std::shared_ptr<renderer::MetalPipelineRenderState> plain_run_pipeline)
    : run_pipeline_(std::move(run_pipeline)), plain_run_pipeline_(std::move(plain_run_pipeline)) {
  MarkDrawsInRuns();
}

StyledTextEntity::~StyledTextEntity() = default;

renderer::RunKey StyledTextEntity::RunKeyForPass(renderer::KVTPassID pass) const {
  // The merged draw works in whole quads, as single-instance triangles with no depth clear, so
  // anything else stays out of runs. A null run pipeline is allowed and simply means that the
  // entity never joins one.
  if (run_pipeline_ == nullptr || vertices_.empty() || vertices_.size() % 4 != 0 ||
      DepthClearMode(pass) != renderer::kDepthClearNever || InstanceCount(pass) != 1 ||
      PrimitiveType(pass) != platform::metal::PrimitiveType::kTriangle) {
    return {};
  }
  // The index buffer draws every quad of the vertices, as made with them.
  const std::shared_ptr<renderer::MetalIndexBuffer> indices = IndexBuffer(pass);
  // A partial draw range or other index count would be lost, since DrawTextRun writes its own
  // indices for every quad.
  if (indices == nullptr || indices->count() != vertices_.size() / 4 * 6 ||
      !(DrawRange(pass) == renderer::Range{0, indices->count()})) {
    return {};
  }
  const TextUniformState* styles = StylesOf(*this, pass);
  if (styles == nullptr || styles->StyleCount() == 0) return {};
  // An entity with either state of its own is refused, as runs are keyed by texture and pipeline
  // only.
  for (const auto type : {renderer::MetalRenderState::kDepthStencil,
                          renderer::MetalRenderState::kCullingAndWindingOrder}) {
    if (RenderState(type, pass) != nullptr) return {};
  }
  const void* texture = renderer::MetalRunStreams::SoleFragmentTexture(*this, pass, 0);
  if (texture == nullptr) return {};
  const std::shared_ptr<renderer::MetalRenderState> pipeline =
      RenderState(renderer::MetalRenderState::kPipeline, pass);
  if (pipeline == nullptr || RenderState(renderer::MetalRenderState::kBuffers, pass) == nullptr) {
    return {};
  }
  // Only the address matters: it is unique to this class and keeps its keys apart from those of
  // other entity kinds.
  static const char kKind = 0;
  // The pipeline serves as an identity to compare; the run itself is drawn with run_pipeline_ or
  // the plain one.
  return {&kKind, texture, pipeline.get()};
}

void StyledTextEntity::DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                               renderer::KVTPassID pass, renderer::BaseEntity* const* run,
                               size_t count, std::unique_ptr<renderer::RunStreams>* streams) {
  renderer::MetalRunStreams::DrawRun<StyledTextEntity>(
      renderer, bin, pass, run, count, streams,
      [&](renderer::MetalRenderTarget& target, const renderer::Camera3D& camera,
          StyledTextEntity* const* members, size_t n, renderer::MetalRunStreams& kept) {
        // This entity's pipelines serve all members. Dereferencing run_pipeline_ relies on
        // RunKeyForPass giving no key when it is null.
        return DrawTextRun(target, camera, pass, *run_pipeline_, plain_run_pipeline_.get(), members,
                           n, kept);
      });
}

}  // namespace kvtcore::vector::text
