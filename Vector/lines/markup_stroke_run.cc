/*
 * Draws markup strokes, either singly from their own vertex data or many together as runs. An
 * entity pairs a geometry, whose fixed vertices are made on request, with colour-and-width records
 * for each zoom slot. Its constructor settles whether the two fit and whether one record serves
 * the whole stroke in every slot. That second answer picks the run key, the vertex layout, the
 * contents pointer and the run kind, so these must stay in step. For a run, RunContents names what
 * the vertices are written from and WriteRunVertices takes that pointer back, while the kind
 * classes describe the layout and send uniforms.
 */
#include "Vector/lines/markup_stroke_run.h"

#include "Vector/base/gl_stroke_shaders.h"
#include "Vector/lines/stroke_vertex_data.h"
#include "renderer/camera3d.h"
#include "renderer/entity_state.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/shader_state.h"
#include "renderer/vector/camera.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <typeinfo>
#include <utility>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// One vertex of a run: the layer's fixed vertex, the stroke's colour-and-width record at its
// zoom slot, and the stroke's number in its page (its matrix).
struct RunVertex {
  // Must stay the first member: SetAttributes uses offsets within the fixed vertex directly as
  // offsets within the run vertex.
  KVTLineFixedMarkupAttributes fixed;
  // Bytes 0 to 3 and 4 to 7 are read as two normalised four-byte vectors, bytes 8 to 11 as two
  // unsigned shorts. The sole-record path splits the record the same way.
  std::array<uint8_t, 12> color;
  float entity;
};
// Vertices are written by struct size and offset, while run_stride() and the header deal in the
// constant. Padding or a new field would push the two apart, so a mismatch stops the build.
static_assert(sizeof(RunVertex) == MarkupStrokeEntity::kRunStride);

// One vertex of a run of strokes whose records are their own uniforms.
struct SoleRecordRunVertex {
  KVTLineFixedMarkupAttributes fixed;
  float entity;
};
static_assert(sizeof(SoleRecordRunVertex) == MarkupStrokeEntity::kSoleRecordRunStride);

// The cast is unchecked, so it holds only for a pass whose shader state is a KVTStrokeShaderState,
// the type RunKeyForPass names. The returned pointer carries no reference of its own; use it while
// the entity still holds its state.
KVTStrokeShaderState* StrokeStateOf(const GLRunEntity& entity, renderer::KVTPassID pass) {
  return static_cast<KVTStrokeShaderState*>(
      entity.State(renderer::EntityState::kShaderState, pass).get());
}

class StrokeRunShaderState : public renderer::ShaderState {
 public:
  StrokeRunShaderState(int matrices, bool member_records)
      : matrices_(matrices), member_records_(member_records) {}

  reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override {
    return reffed_ptr<renderer::ShaderProgram>(
        new KVTStrokeRunShaderProgram(ProgramName(), matrices_, member_records_), kAdoptReference);
  }
  std::string ProgramName() const override {
    // Both constructor choices go into the name, so programs that differ in matrix count or in
    // where records come from never share one: 16 matrices give a name ending in "own records, 16"
    // or just "16".
    return std::string(member_records_ ? "Stroke Run Shader Program, own records, "
                                       : "Stroke Run Shader Program ") +
           std::to_string(matrices_);
  }

 protected:
  ~StrokeRunShaderState() override = default;

 private:
  const int matrices_;
  const bool member_records_;
};

// The plain stroke program's run: the fixed vertex, the colour-and-width record and the
// stroke's number in its page.
class StrokeRunKind : public GLRunKind {
 public:
  size_t stride() const override { return sizeof(RunVertex); }

  void SetAttributes(renderer::GLState* state) const override {
    constexpr size_t kColor = offsetof(RunVertex, color);
    static constexpr RunAttribute kAttributes[] = {
        {0, 2, GL_FLOAT, false, offsetof(KVTLineFixedMarkupAttributes, origin)},
        {1, 2, GL_SHORT, false, offsetof(KVTLineFixedMarkupAttributes, vector)},
        {6, 2, GL_SHORT, false, offsetof(KVTLineFixedMarkupAttributes, direction)},
        {2, 2, GL_UNSIGNED_SHORT, false, offsetof(KVTLineFixedMarkupAttributes, tombstone)},
        {3, 4, GL_UNSIGNED_BYTE, true, kColor},
        {4, 4, GL_UNSIGNED_BYTE, true, kColor + 4},
        {5, 2, GL_UNSIGNED_SHORT, false, kColor + 8},
        {KVTStrokeRunShaderProgram::kEntityAttribute, 1, GL_FLOAT, false,
         offsetof(RunVertex, entity)},
    };
    SetRunAttributes(state, kAttributes, sizeof(RunVertex));
  }

  reffed_ptr<renderer::ShaderState> MakeShaderState(int matrices) const override {
    return reffed_ptr<renderer::ShaderState>(new StrokeRunShaderState(matrices, false),
                                             kAdoptReference);
  }

  bool SameUniforms(const GLRunEntity& a, const GLRunEntity& b,
                    renderer::KVTPassID pass) const override {
    return StrokeStateOf(a, pass)->SameStrokeUniforms(*StrokeStateOf(b, pass));
  }

  // Sends the uniforms of one stroke only. Strokes drawn with it get the same values, so they have
  // to agree with it under SameUniforms.
  void SendUniforms(const GLRunEntity& first, renderer::ShaderProgram* program,
                    const reffed_ptr<renderer::Camera3D>& camera,
                    renderer::KVTPassID pass) const override {
    StrokeStateOf(first, pass)
        ->SendStrokeUniforms(static_cast<KVTStrokeShaderProgram*>(program), camera);
  }

  void SetMatrices(renderer::ShaderProgram* program, const float* columns,
                   int count) const override {
    static_cast<KVTStrokeRunShaderProgram*>(program)->SetMVPMatrices(columns, count);
  }
};

// The run of strokes with one record each: the fixed vertex and the number, the record sent as
// three vec4s of the stroke's own (the colours normalised as the vertex attributes are).
class SoleRecordStrokeRunKind final : public StrokeRunKind {
 public:
  // Without the 12-byte record a vertex is that much smaller; the record travels once per stroke
  // through WriteMemberVectors instead.
  size_t stride() const override { return sizeof(SoleRecordRunVertex); }

  void SetAttributes(renderer::GLState* state) const override {
    static constexpr RunAttribute kAttributes[] = {
        {0, 2, GL_FLOAT, false, offsetof(KVTLineFixedMarkupAttributes, origin)},
        {1, 2, GL_SHORT, false, offsetof(KVTLineFixedMarkupAttributes, vector)},
        {6, 2, GL_SHORT, false, offsetof(KVTLineFixedMarkupAttributes, direction)},
        {2, 2, GL_UNSIGNED_SHORT, false, offsetof(KVTLineFixedMarkupAttributes, tombstone)},
        {KVTStrokeRunShaderProgram::kEntityAttribute, 1, GL_FLOAT, false,
         offsetof(SoleRecordRunVertex, entity)},
    };
    SetRunAttributes(state, kAttributes, sizeof(SoleRecordRunVertex));
  }

  reffed_ptr<renderer::ShaderState> MakeShaderState(int matrices) const override {
    return reffed_ptr<renderer::ShaderState>(new StrokeRunShaderState(matrices, true),
                                             kAdoptReference);
  }

  // Counts vec4s, not floats: WriteMemberVectors fills 3 * 4 = 12 floats for a stroke, and the two
  // must change together.
  size_t MemberVectors() const override { return 3; }

  void WriteMemberVectors(const GLRunEntity& entity, const renderer::Camera3D* camera,
                          float* out) const override {
    // The slot is picked from the camera at each call, so a zoom change reaches the uniforms
    // without rewriting vertices. sole() is usable here because this kind is chosen only when
    // every slot has exactly one stretch.
    const MarkupStrokeEntity::Record& record =
        static_cast<const MarkupStrokeEntity&>(entity).RecordsAt(camera).sole();
    // Same scaling as a normalised unsigned byte attribute: 255 becomes 1.0 and 51 becomes 0.2.
    for (size_t c = 0; c < 8; ++c) out[c] = static_cast<float>(record[c]) / 255.0f;
    uint16_t widths[2];
    // Copied out because the record is a byte array with no promise of alignment for 16-bit reads.
    // The widths stay unscaled, 300 becoming 300.0, as attribute 5 is not normalised either.
    std::memcpy(widths, record.data() + 8, sizeof(widths));
    out[8] = widths[0];
    out[9] = widths[1];
    out[10] = out[11] = 0;
  }

  void SetMemberVectors(renderer::ShaderProgram* program, const float* vectors,
                        int count) const override {
    static_cast<KVTStrokeRunShaderProgram*>(program)->SetRecords(vectors, count);
  }
};

const StrokeRunKind& Kind() {
  // Never deleted, so the reference stays valid even while other statics are being destroyed at
  // exit.
  static const StrokeRunKind* const kind = new StrokeRunKind;
  return *kind;
}

// The slots' records without the slots at the end that repeat the one before: a zoom past the
// last slot kept takes it (ZoomSlot, as the vertex data's slot for drawing alone, stops at the
// last), so what every zoom draws stays, and a stroke whose look is the same at every zoom
// keeps one entry rather than one a zoom.
MarkupStrokeEntity::Colors WithoutRepeatsAtTheEnd(MarkupStrokeEntity::Colors colors) {
  while (colors.size() > 1 && colors.back() == colors[colors.size() - 2]) colors.pop_back();
  colors.shrink_to_fit();
  return colors;
}

const StrokeRunKind& SoleRecordKind() {
  static const StrokeRunKind* const kind = new SoleRecordStrokeRunKind;
  return *kind;
}

}  // namespace

// Run-length encodes the records, each stretch keeping its exclusive end: A A B becomes {2, A},
// {3, B}. Neighbouring stretches always differ, so a stroke of one look has a single stretch, and
// no records give none.
MarkupStrokeEntity::Records::Records(std::span<const Record> records) {
  for (size_t v = 0; v < records.size(); ++v) {
    if (stretches_.empty() || stretches_.back().record != records[v]) {
      stretches_.push_back({static_cast<uint32_t>(v + 1), records[v]});
    } else {
      stretches_.back().end = static_cast<uint32_t>(v + 1);
    }
  }
  stretches_.shrink_to_fit();
}

// Writes the record's bytes alone at every stride, leaving the rest of each vertex untouched. That
// lets it fill a packed record array as well as the colour field inside interleaved run vertices.
// The vertex counter carries on from one stretch to the next.
void MarkupStrokeEntity::Records::Expand(uint8_t* out, size_t stride) const {
  uint32_t v = 0;
  for (const Stretch& stretch : stretches_) {
    for (; v < stretch.end; ++v, out += stride) {
      std::memcpy(out, stretch.record.data(), stretch.record.size());
    }
  }
}

MarkupStrokeEntity::Geometry::Geometry(uint32_t vertex_count, std::vector<uint16_t> indices,
                                       Extrude extrude)
    : vertex_count_(vertex_count), indices_(std::move(indices)), extrude_(std::move(extrude)) {}

// Builds the vertices anew on each call and keeps none. An empty result is the sign of failure
// that callers test for, and it also comes back when there is no extrude function.
MarkupStrokeEntity::Geometry::Vertices MarkupStrokeEntity::Geometry::Make() const {
  Vertices vertices = extrude_ != nullptr ? extrude_() : Vertices();
  // Made otherwise than the build made them, they would not fit the indices: none.
  if (vertices.size() != vertex_count_) vertices.clear();
  return vertices;
}

// The later initialisers read the members, not the moved-from parameters. Members initialise in
// declaration order, so geometry_ and colors_ must be declared before complete_, and complete_
// before sole_record_.
MarkupStrokeEntity::MarkupStrokeEntity(std::shared_ptr<const Geometry> geometry, Colors colors,
                                       int32_t min_zoom, renderer::KVTPassID pass)
    : geometry_(std::move(geometry)), colors_(WithoutRepeatsAtTheEnd(std::move(colors))),
      min_zoom_(min_zoom), pass_(pass),
      complete_(geometry_ != nullptr && !colors_.empty() &&
                std::all_of(colors_.begin(), colors_.end(),
                            [&](const auto& records) {
                              // A record count other than the geometry's would leave vertices
                              // without a colour or write past the buffers sized by
                              // vertex_count().
                              return records != nullptr &&
                                     records->size() == geometry_->vertex_count();
                            })),
      sole_record_(complete_ &&
                   std::all_of(colors_.begin(), colors_.end(),
                               [](const auto& records) { return records->stretch_count() == 1; })) {
}

MarkupStrokeEntity::~MarkupStrokeEntity() = default;

reffed_ptr<renderer::VertexData> MarkupStrokeEntity::MakeAloneVertexData() {
  // complete_ is tested first because it vouches for a non-null geometry_, which the second test
  // dereferences.
  if (!complete_ || geometry_->indices().empty()) return nullptr;
  const Geometry& geometry = *geometry_;
  // The buffers are kept on the geometry, so strokes sharing it upload its vertices and indices
  // once. A failed Make returns before anything is stored, and the next call tries again.
  if (geometry.vertex_buffer == nullptr) {
    const Geometry::Vertices vertices = geometry.Make();
    if (vertices.empty()) return nullptr;
    geometry.vertex_buffer = reffed_ptr<renderer::VBOWithAttributes>(
        new renderer::VBOWithAttributes(vertices.data(), static_cast<int>(vertices.size()),
                                        GL_STATIC_DRAW, "Textured Markup Line VBO With Attribs",
                                        kMarkupVertexAttributes,
                                        static_cast<int>(std::size(kMarkupVertexAttributes)),
                                        static_cast<int>(sizeof(KVTLineFixedMarkupAttributes))),
        kAdoptReference);
    geometry.index_buffer = reffed_ptr<renderer::IndexBufferObject<unsigned short>>(
        new renderer::IndexBufferObject<unsigned short>(geometry.indices().data(),
                                                        static_cast<int>(geometry.indices().size()),
                                                        GL_STATIC_DRAW, "Line IBO"),
        kAdoptReference);
    // Capped before narrowing to 16 bits: 70000 vertices give 65535, where a bare cast would wrap
    // to 4464.
    geometry.index_buffer->set_vertex_count(
        static_cast<uint16_t>(std::min<size_t>(geometry.vertex_count(), 65535)));
  }
  // Zooms that share their records share their buffer.
  StrokeVertexData::PerZoom colors;
  // One scratch array serves each slot in turn; Expand overwrites all of it, since every slot has
  // exactly vertex_count() records.
  std::vector<Record> expanded(geometry.vertex_count());
  for (size_t z = 0; z < colors_.size(); ++z) {
    // Compares pointers, and only with the slot before: slots A A B A make three buffers. The
    // repeated entry is still pushed so that positions keep matching zoom slots.
    if (z > 0 && colors_[z] == colors_[z - 1]) {
      colors.push_back(colors.back());
      continue;
    }
    colors_[z]->Expand(reinterpret_cast<uint8_t*>(expanded.data()), sizeof(Record));
    colors.push_back(StrokeVertexData::BufferPtr(
        new renderer::VBOWithAttributes(expanded.data(), static_cast<int>(expanded.size()),
                                        GL_STATIC_DRAW, "Line Color And Width VBO",
                                        kColorAndWidthVertexAttributes,
                                        static_cast<int>(std::size(kColorAndWidthVertexAttributes)),
                                        static_cast<int>(sizeof(Record))),
        kAdoptReference));
  }
  return reffed_ptr<renderer::VertexData>(
      new StrokeVertexData(nullptr, geometry.vertex_buffer, nullptr, geometry.index_buffer,
                           std::move(colors), {}, {}, {}, min_zoom_),
      kAdoptReference);
}

// With min_zoom_ 3 and four slots, zoom 5.7 gives slot 2, zoom 12 stops at 3 and zoom 1 at 0.
// colors_ must not be empty, as the upper bound is its size less one.
size_t MarkupStrokeEntity::ZoomSlot(float zoom) const {
  if (!std::isfinite(zoom)) return 0;
  const int64_t slot = static_cast<int64_t>(zoom) - min_zoom_;
  return static_cast<size_t>(
      std::clamp<int64_t>(slot, 0, static_cast<int64_t>(colors_.size()) - 1));
}

renderer::RunKey MarkupStrokeEntity::RunKeyForPass(renderer::KVTPassID pass) const {
  // complete_ has to come before the vertex count, which reads through geometry_.
  if (pass != pass_ || !complete_ || DrawsInScreenPlane() ||
      geometry_->vertex_count() > kRunPageVertices) {
    return {};
  }
  // Only the addresses matter: two distinct objects keep strokes of different vertex layouts under
  // different keys, though both hold zero.
  static const char kKind = 0, kSoleRecordKind = 0;
  return RunKeyOfStates(*this, pass, sole_record_ ? &kSoleRecordKind : &kKind,
                        typeid(KVTStrokeShaderState));
}

const MarkupStrokeEntity::Records&
MarkupStrokeEntity::RecordsAt(const renderer::Camera3D* camera) const {
  // A null camera, or one of another type, counts as zoom 0.
  const auto* map_camera = dynamic_cast<const Camera*>(camera);
  return *colors_[ZoomSlot(map_camera != nullptr ? map_camera->GetCameraPosition().zoom : 0.0f)];
}

const void* MarkupStrokeEntity::RunContents(const renderer::Camera3D* camera) const {
  // A stroke of one record a slot takes it as a uniform: its vertices stay at any zoom.
  if (sole_record_) return geometry_.get();
  // Slots that share their records return the same pointer, so a zoom change between them does not
  // look like new contents.
  return &RecordsAt(camera);
}

// Fills vertex_count() * run_stride() bytes at out. contents is what RunContents returned, so it
// points to Records only when sole_record_ is false; the sole-record path must not cast it.
void MarkupStrokeEntity::WriteRunVertices(const void* contents, float number, uint8_t* out) const {
  const Geometry::Vertices fixed = geometry_->Make();
  const size_t count = geometry_->vertex_count();
  // Vertices that cannot be made (their layer is gone with the stroke) draw nothing.
  if (fixed.empty()) {
    // The space is still cleared: with all vertices identical, every triangle collapses to a
    // point.
    std::memset(out, 0, count * run_stride());
    return;
  }
  if (sole_record_) {
    for (size_t v = 0; v < count; ++v) {
      const SoleRecordRunVertex vertex{fixed[v], number};
      std::memcpy(out + v * sizeof(SoleRecordRunVertex), &vertex, sizeof(vertex));
    }
    return;
  }
  for (size_t v = 0; v < count; ++v) {
    std::memcpy(out + v * sizeof(RunVertex) + offsetof(RunVertex, fixed), &fixed[v],
                sizeof(KVTLineFixedMarkupAttributes));
    std::memcpy(out + v * sizeof(RunVertex) + offsetof(RunVertex, entity), &number, sizeof(float));
  }
  // Fills the colour field the loop above skipped, completing each vertex.
  static_cast<const Records*>(contents)->Expand(out + offsetof(RunVertex, color),
                                                sizeof(RunVertex));
}

void MarkupStrokeEntity::DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                                 renderer::KVTPassID pass, renderer::BaseEntity* const* run,
                                 size_t count, std::unique_ptr<renderer::RunStreams>* streams) {
  // This stroke's kind serves the whole run, which relies on the run key having kept the two
  // layouts apart.
  DrawGLEntityRun(sole_record_ ? SoleRecordKind() : Kind(), renderer, bin, pass, run, count,
                  streams);
}

}  // namespace kvtcore::vector
