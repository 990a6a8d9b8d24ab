#include "Vector/markup/gl_sprite_run.h"

#include "Vector/markup/gl_sprite_entity.h"
#include "Vector/markup/sprite_entity.h"
#include "Vector/markup/sprite_run.h"
#include "model/geometry/packed_matrix3f.h"
#include "renderer/entity_renderer.h"
#include "renderer/entity_state.h"
#include "renderer/frame_stats.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/shader_program.h"
#include "renderer/gl/shader_state.h"
#include "renderer/gl/texture_state.h"
#include "renderer/render_bin.h"
#include "renderer/spare_room.h"
#include "renderer/vector/camera.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using sprite_run::DrawOneByOne;
using sprite_run::KindOf;
using sprite_run::MakePlacedUniforms;
using sprite_run::Members;
using sprite_run::OrderRoom;
using sprite_run::PlacedLayout;
using sprite_run::PlacedRecord;
using sprite_run::PlacedShape;
using sprite_run::PlacedUniforms;
using sprite_run::RunIndices;
using sprite_run::RunKind;
using sprite_run::RunRoom;
using sprite_run::SendChangedIndexBlocks;
using sprite_run::SpriteRunMirror;
using sprite_run::StreamsOf;
using sprite_run::TransformedLayout;

// The engine's fixed attribute locations (ShaderProgram).
constexpr unsigned kPositionLocation = 0;
constexpr unsigned kColorLocation = 2;
constexpr unsigned kTextureCoordLocation = 4;

// Where a GL run program finds one of its attributes (`components` floats) in the run's
// vertices.
struct GLAttribute {
  unsigned location;
  int components;
  size_t offset;
};

// The attributes of a layout's vertices, for the layouts GL draws with vertices.
template <typename Layout>
struct GLAttributesOf;

template <>
struct GLAttributesOf<TransformedLayout> {
  using Vertex = TransformedLayout::Vertex;
  static constexpr GLAttribute kList[] = {
      {kPositionLocation, 4, offsetof(Vertex, position)},
      {kTextureCoordLocation, 2, offsetof(Vertex, texture_coordinate)},
      {kColorLocation, 1, offsetof(Vertex, alpha)},
  };
};

// The two triangles of a quad as GL's single sprite draws them (its index list).
constexpr std::array<uint16_t, 6> kGLQuad = {0, 1, 2, 0, 3, 1};

constexpr char kTransformedVertexSource[] =
    "uniform mat3 uTextureMatrix;\n"
    "attribute vec4 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "attribute float aColor;\n"
    "varying vec2 vTextureCoord;\n"
    "varying lowp float vAlpha;\n"
    "void main() {\n"
    " gl_Position = aPosition;\n"
    " vTextureCoord = (uTextureMatrix * vec3(aTextureCoord, 1.0)).xy;\n"
    " vAlpha = aColor;\n"
    "}\n";

// PlacedTransform on the GPU, as the Metal function placedSpriteVertexShader computes it:
// the anchor's difference from the target (x the short way round, decided on the high halves),
// through the view and
// projection, snapped to the nearest pixel corner (rounding halves away from zero, as the CPU
// does) where the sprite stands square to the grid, then the corner, scaled to eye heights and
// turned to face the viewer unless the sprite lies flat. The vertex's number names its quad
// (six vertices a quad, two triangles as the sprite's own draw makes them) and the corner; the
// quad's slot comes from the order table (an empty quad's, none, puts every corner at one point
// outside the clip volume), the slot's record and its shape from theirs. The
// corner is the shape's, turned and scaled as the CPU once did per vertex: the same operations
// on the same floats.
constexpr char kPlacedVertexSource[] =
    "#version 300 es\n"
    "uniform vec4 uPlaced[10];\n"
    "uniform mat3 uTextureMatrix;\n"
    "uniform highp usampler2D sRecords;\n"
    "uniform highp usampler2D sOrder;\n"
    "uniform highp usampler2D sShapes;\n"
    "out vec2 vTextureCoord;\n"
    "out lowp float vAlpha;\n"
    "vec2 halves(uint word) {\n"
    " return vec2(float(int(word << 16) >> 16), float(int(word) >> 16));\n"
    "}\n"
    "void main() {\n"
    " int quad = gl_VertexID / 6;\n"
    " int k = gl_VertexID - quad * 6;\n"
    " int cornerIndex = k == 0 || k == 3 ? 0 : (k == 1 || k == 5 ? 1 : (k == 2 ? 2 : 3));\n"
    " uint slot = texelFetch(sOrder, ivec2(quad & 1023, quad >> 10), 0).x;\n"
    " if (slot == 0xFFFFFFFFu) {\n"
    "  gl_Position = vec4(2.0, 2.0, 2.0, 1.0);\n"
    "  vTextureCoord = vec2(0.0);\n"
    "  vAlpha = 0.0;\n"
    "  return;\n"
    " }\n"
    " ivec2 at = ivec2(int(slot & 511u) * 2, int(slot >> 9));\n"
    " uvec4 r0 = texelFetch(sRecords, at, 0);\n"
    " uvec4 r1 = texelFetch(sRecords, at + ivec2(1, 0), 0);\n"
    " ivec2 shapeAt = ivec2(int(r1.w & 255u) * 4 + cornerIndex, int(r1.w >> 8));\n"
    " uvec4 q = texelFetch(sShapes, shapeAt, 0);\n"
    " vec4 aAnchor = vec4(halves(r0.x), halves(r0.y));\n"
    " vec2 aLook = uintBitsToFloat(r0.zw);\n"
    " vec2 at0 = uintBitsToFloat(q.xy);\n"
    " float size = uintBitsToFloat(r1.x);\n"
    " float c = uintBitsToFloat(r1.y);\n"
    " float s = uintBitsToFloat(r1.z);\n"
    " vec4 aCorner = vec4(vec2(at0.x * c - at0.y * s, at0.x * s + at0.y * c) * size,\n"
    "                     uintBitsToFloat(q.zw));\n"
    " mat4 viewProjection = mat4(uPlaced[0], uPlaced[1], uPlaced[2], uPlaced[3]);\n"
    " float facing = aLook.y < 0.0 ? 1.0 : 0.0;\n"
    " float snapping = aLook.y >= 0.0 ? 2.0 : -1.0 - aLook.y;\n"
    " vec2 d = aAnchor.xy - uPlaced[4].xy;\n"
    " if (d.x >= 8192.0) d.x -= 16384.0;\n"
    " if (d.x < -8192.0) d.x += 16384.0;\n"
    " d = d * 65536.0 + (aAnchor.zw - uPlaced[4].zw);\n"
    " vec4 anchor = viewProjection * vec4(d * uPlaced[6].x, 0.0, 1.0);\n"
    " float apart = abs(uPlaced[5].w - aLook.y);\n"
    " bool square = snapping == 1.0 ||\n"
    "     (snapping == 2.0 && (apart < 1e-6 || apart > 1.5707953));\n"
    " if (uPlaced[5].z > 0.5 && square) {\n"
    "  vec2 mid = uPlaced[5].xy * 0.5;\n"
    "  vec2 px = vec2(anchor.x, -anchor.y) / anchor.w * mid + mid;\n"
    "  px = sign(px) * floor(abs(px) + 0.5);\n"
    "  anchor.xy = vec2(px.x - mid.x, mid.y - px.y) / mid * anchor.w;\n"
    " }\n"
    " vec3 local = vec3(aCorner.xy * uPlaced[6].y, 0.0);\n"
    " if (facing > 0.5) local = mat3(uPlaced[7].xyz, uPlaced[8].xyz, uPlaced[9].xyz) * local;\n"
    " gl_Position = anchor + viewProjection * vec4(local, 0.0);\n"
    " vTextureCoord = (uTextureMatrix * vec3(aCorner.zw, 1.0)).xy;\n"
    " vAlpha = aLook.x;\n"
    "}\n";

constexpr char kFragmentSource[] = "varying mediump vec2 vTextureCoord;\n"
                                   "varying lowp float vAlpha;\n"
                                   "uniform sampler2D sTexture0;\n"
                                   "void main() {\n"
                                   " gl_FragColor = texture2D(sTexture0, vTextureCoord) * vAlpha;\n"
                                   "}\n";

// kFragmentSource in the shading language's third version, which the placed program's vertex
// stage needs.
constexpr char kPlacedFragmentSource[] =
    "#version 300 es\n"
    "in mediump vec2 vTextureCoord;\n"
    "in lowp float vAlpha;\n"
    "uniform lowp sampler2D sTexture0;\n"
    "out mediump vec4 fragColor;\n"
    "void main() {\n"
    " fragColor = texture(sTexture0, vTextureCoord) * vAlpha;\n"
    "}\n";

// The texture units of the placed program's tables (unit 0 holds the sprites' image).
constexpr unsigned kRecordUnit = 1;
constexpr unsigned kOrderUnit = 2;
constexpr unsigned kShapeUnit = 3;

class SpriteRunProgram : public renderer::ShaderProgram {
 public:
  SpriteRunProgram(const char* name, bool placed)
      : ShaderProgram(name, placed ? kPlacedVertexSource : kTransformedVertexSource,
                      placed ? kPlacedFragmentSource : kFragmentSource),
        is_placed_(placed) {}

  void BindUniforms(unsigned program) override {
    ShaderProgram::BindUniforms(program);
    const renderer::gl::GLApi& api = renderer::gl::Api();
    api.Uniform1i(GetUniformLocation(program, "sTexture0"), 0);
    if (is_placed_) {
      api.Uniform1i(GetUniformLocation(program, "sRecords"), kRecordUnit);
      api.Uniform1i(GetUniformLocation(program, "sOrder"), kOrderUnit);
      api.Uniform1i(GetUniformLocation(program, "sShapes"), kShapeUnit);
    }
    texture_matrix_location_ = GetUniformLocation(program, "uTextureMatrix");
    texture_matrix_uploaded_ = false;
    placed_location_ = is_placed_ ? GetUniformLocation(program, "uPlaced") : -1;
    placed_uploaded_ = false;
  }

  void SetTextureMatrix(const math::Matrix3f& matrix) {
    const math::PackedMatrix3f packed = math::PackedMatrix3f::FromMatrix3f(matrix);
    if (texture_matrix_uploaded_ && packed == texture_matrix_) return;
    texture_matrix_ = packed;
    texture_matrix_uploaded_ = true;
    renderer::gl::Api().UniformMatrix3fv(texture_matrix_location_, 1, GL_FALSE,
                                         texture_matrix_.values);
  }

  void SetPlacedUniforms(const PlacedUniforms& uniforms) {
    if (placed_uploaded_ && uniforms == placed_uniforms_) return;
    placed_uniforms_ = uniforms;
    placed_uploaded_ = true;
    renderer::gl::Api().Uniform4fv(placed_location_, sizeof uniforms / 16,
                                   uniforms.view_projection);
  }

 protected:
  ~SpriteRunProgram() override = default;

 private:
  const bool is_placed_;
  int texture_matrix_location_ = -1;
  math::PackedMatrix3f texture_matrix_ = math::PackedMatrix3f::Identity();
  bool texture_matrix_uploaded_ = false;
  int placed_location_ = -1;
  PlacedUniforms placed_uniforms_{};
  bool placed_uploaded_ = false;
};

template <bool kPlaced>
class SpriteRunShaderState : public renderer::ShaderState {
 public:
  static constexpr const char* kName = kPlaced ? "PlacedSpriteRunProgram" : "SpriteRunProgram";

  reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override {
    return reffed_ptr<renderer::ShaderProgram>(new SpriteRunProgram(kName, kPlaced),
                                               kAdoptReference);
  }
  std::string ProgramName() const override { return kName; }

 protected:
  ~SpriteRunShaderState() override = default;
};

// A GL run's use of its program, made on first need and given up with the run.
template <bool kPlaced>
class SpriteRunShaderUse {
 public:
  SpriteRunShaderUse() = default;
  SpriteRunShaderUse(const SpriteRunShaderUse&) = delete;
  SpriteRunShaderUse& operator=(const SpriteRunShaderUse&) = delete;
  ~SpriteRunShaderUse() {
    if (in_use_) state_->UsingUnref();
  }

  // False when the program cannot be built.
  bool Prepare() {
    if (in_use_) return true;
    if (state_ == nullptr) {
      state_ = reffed_ptr<SpriteRunShaderState<kPlaced>>(new SpriteRunShaderState<kPlaced>,
                                                         kAdoptReference);
    }
    in_use_ = state_->UsingRef();
    return in_use_;
  }

  const reffed_ptr<SpriteRunShaderState<kPlaced>>& state() const { return state_; }
  SpriteRunProgram* program() const {
    return static_cast<SpriteRunProgram*>(state_->program().get());
  }

 private:
  reffed_ptr<SpriteRunShaderState<kPlaced>> state_;
  bool in_use_ = false;
};

template <typename Layout>
class GLSpriteRunStreams : public renderer::RunStreams {
 public:
  using Vertex = typename Layout::Vertex;

  ~GLSpriteRunStreams() override {
    // Buffer names go back to the pools, deleted in GL later with a context current; the
    // vertex array belongs to the renderer's context, current where bins are destroyed.
    const unsigned buffers[2] = {vertex_buffer_, index_buffer_};
    if (vertex_buffer_ != 0 || index_buffer_ != 0) renderer::GLState::DeleteBuffers(2, buffers);
    if (vertex_array_ != 0 && renderer::GLState::HasCurrentContext()) {
      renderer::GLState::Current()->DeleteVertexArrays(1, &vertex_array_);
    }
  }

  // False when the program cannot be built.
  bool Prepare() { return shader_.Prepare(); }

  void ForgetMembers() { mirror_.ForgetMembers(); }

  void Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin, renderer::KVTPassID pass,
            Members sprites, size_t count, const Camera* map_camera) {
    mirror_.Update(sprites, count, bin->camera(), kGLQuad, unchanged(),
                   members_known() ? &earlier_members() : nullptr);
    renderer::GLState* state = renderer::GLState::Current();
    BindVertexArray(state);
    UploadVertices(state, sprites, count);
    UploadIndices(state);

    renderer::TextureState* texture = sprites[0]->gl_texture_state();
    renderer::EntityStates states;
    states[renderer::EntityState::kTexture0State] = reffed_ptr<renderer::EntityState>(texture);
    states[renderer::EntityState::kBlendState] = GLSpriteEntity::blend_state();
    states[renderer::EntityState::kShaderState] = shader_.state();
    renderer->ApplyEntityStates(states, sprites[0], bin);
    auto* program = shader_.program();
    program->SetTextureMatrix(texture->texture_matrix());
    if (map_camera != nullptr) program->SetPlacedUniforms(MakePlacedUniforms(*map_camera));
    state->DrawElements(GL_TRIANGLES, static_cast<int>(mirror_.indices().quads() * 6),
                        mirror_.indices().wide() ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
  }

 private:
  // The run's own vertex array, its layout set once: the buffers keep their names when they
  // grow.
  void BindVertexArray(renderer::GLState* state) {
    if (vertex_array_ != 0) {
      state->BindVertexArray(vertex_array_);
      return;
    }
    state->GenVertexArrays(1, &vertex_array_);
    state->BindVertexArray(vertex_array_);
    state->GenBuffers(1, &vertex_buffer_);
    state->GenBuffers(1, &index_buffer_);
    state->BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    state->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
    for (const GLAttribute& a : GLAttributesOf<Layout>::kList) {
      state->EnableVertexAttribArray(a.location);
      state->VertexAttribPointer(a.location, a.components, GL_FLOAT, false, sizeof(Vertex),
                                 reinterpret_cast<const void*>(a.offset));
    }
  }

  // The driver holds the run's vertices: the slots to send are written from their sprites,
  // a group of neighbouring slots at a time.
  void UploadVertices(renderer::GLState* state, Members sprites, size_t count) {
    state->BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    const uint32_t slots = mirror_.slot_count();
    bool all = mirror_.all_written();
    if (slots > vertex_capacity_ || renderer::MostlySpare(vertex_capacity_, slots)) {
      vertex_capacity_ =
          static_cast<uint32_t>(std::max<size_t>(RunRoom(slots, vertex_capacity_), 16));
      state->BufferData(GL_ARRAY_BUFFER,
                        static_cast<intptr_t>(vertex_capacity_ * 4 * sizeof(Vertex)), nullptr,
                        GL_DYNAMIC_DRAW);
      all = true;
      // The new buffer holds the members' slots alone.
      mirror_.ForgetLeavers();
    }
    mirror_.ForEachSendGroup(all, count, kSendSlots, &pending_,
                             [&](const std::pair<uint32_t, uint32_t>* group, size_t n) {
                               scratch_.resize(n * 4);
                               for (size_t m = 0; m < n; ++m) {
                                 mirror_.WriteMember(*sprites[group[m].second], &scratch_[m * 4]);
                               }
                               Send(state, group[0].first, group[n - 1].first + 1);
                             });
  }

  // Sends the scratch's vertices as those of slots [first_slot, end_slot).
  void Send(renderer::GLState* state, uint32_t first_slot, uint32_t end_slot) {
    if (end_slot <= first_slot) return;
    const size_t vertices = (end_slot - first_slot) * size_t{4};
    state->BufferSubData(GL_ARRAY_BUFFER, static_cast<intptr_t>(first_slot * 4 * sizeof(Vertex)),
                         static_cast<intptr_t>(vertices * sizeof(Vertex)), scratch_.data());
    renderer::frame_stats::CountUpload(vertices, 0);
  }

  void UploadIndices(renderer::GLState* state) {
    // The element binding is the vertex array's, bound with it.
    const RunIndices& indices = mirror_.indices();
    if (indices.stamp() == index_stamp_) return;
    index_stamp_ = indices.stamp();
    const size_t bytes = indices.quads() * 6 * indices.index_size();
    if (bytes > index_capacity_ || indices.wide() != index_wide_ ||
        renderer::MostlySpare(index_capacity_, bytes)) {
      index_capacity_ = OrderRoom(bytes, index_capacity_);
      index_wide_ = indices.wide();
      state->BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<intptr_t>(index_capacity_), nullptr,
                        GL_DYNAMIC_DRAW);
      sent_index_blocks_.clear();
    }
    SendChangedIndexBlocks(indices, sent_index_blocks_, [&](size_t first, size_t end) {
      const size_t size = indices.BlockBytes(first, end);
      index_scratch_.resize(size);
      indices.WriteBlocks(first, end, index_scratch_.data());
      state->BufferSubData(GL_ELEMENT_ARRAY_BUFFER,
                           static_cast<intptr_t>(indices.BlockOffset(first)),
                           static_cast<intptr_t>(size), index_scratch_.data());
    });
  }

  // Slots sent in one call at most, so that the scratch stays small.
  static constexpr size_t kSendSlots = 1024;

  SpriteRunMirror<Layout> mirror_{false};
  std::vector<std::pair<uint32_t, uint32_t>> pending_;
  std::vector<Vertex> scratch_;
  SpriteRunShaderUse<false> shader_;
  unsigned vertex_array_ = 0;
  unsigned vertex_buffer_ = 0;
  unsigned index_buffer_ = 0;
  uint32_t vertex_capacity_ = 0;  // slots
  size_t index_capacity_ = 0;     // bytes
  bool index_wide_ = false;
  uint64_t index_stamp_ = 0;
  // The index blocks' stamps as sent.
  std::vector<uint64_t> sent_index_blocks_;
  // The indices of the blocks sent at once (kSendIndexBlocks at most).
  std::vector<uint8_t> index_scratch_;
};

// A GL run's table of items of `texels` texels of `words` 32-bit words each (4 or 1), in an
// integer texture of rows of kRowTexels texels (GL ES 3.0's vertex stage reads no buffer but its
// attributes): item i is at texel (i % per_row * texels, i / per_row). A table of one row is
// only as wide as its items, so that a small run holds little.
class GLRunTable {
 public:
  static constexpr int kRowTexels = 1024;

  // `order`: the table holds a run's order, made with OrderRoom.
  GLRunTable(int words, int texels, unsigned unit, bool order = false)
      : words_(words), texels_(texels), unit_(unit), per_row_(kRowTexels / texels), order_(order) {}

  ~GLRunTable() {
    if (texture_ != 0) renderer::GLState::DeleteTextures(1, &texture_);
  }

  // Makes room for `items`, more when it grows or shrinks after (RunRoom); true when the
  // texture was made anew (it then holds nothing). `*fits` is false when the items are more
  // than the tallest texture every GL ES 3.0 driver makes holds: nothing is made.
  bool Reserve(renderer::GLState* state, size_t items, bool* fits) {
    *fits = true;
    if (texture_ != 0 && items <= capacity_ && !renderer::MostlySpare(capacity_, items)) {
      return false;
    }
    const size_t room =
        std::max<size_t>(order_ ? OrderRoom(items, capacity_) : RunRoom(items, capacity_), 16);
    const size_t rows = (room + per_row_ - 1) / per_row_;
    if (rows > kMostRows) {
      *fits = false;
      return false;
    }
    const int width = rows == 1 ? static_cast<int>(room) * texels_ : kRowTexels;
    capacity_ = rows == 1 ? room : rows * per_row_;
    if (texture_ == 0) state->GenTextures(1, &texture_);
    Select(state);
    state->TexParameteri(GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    state->TexParameteri(GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    state->TexImage2D(GL_TEXTURE_2D, 0, words_ == 4 ? GL_RGBA32UI : GL_R32UI, width,
                      static_cast<int>(rows), 0, Format(), GL_UNSIGNED_INT, nullptr);
    state->ActiveTexture(GL_TEXTURE0);
    return true;
  }

  // Sends `count` items from `first` on, their words at `data`.
  void Write(renderer::GLState* state, size_t first, size_t count, const uint32_t* data) {
    if (count == 0) return;
    Select(state);
    const size_t item_words = static_cast<size_t>(words_ * texels_);
    while (count > 0) {
      const size_t row = first / per_row_;
      const size_t column = first % per_row_;
      // Whole rows go at once; a partial row alone.
      size_t rows = 1;
      size_t n = std::min(count, per_row_ - column);
      if (column == 0 && count >= per_row_) {
        rows = count / per_row_;
        n = rows * per_row_;
      }
      const int width = static_cast<int>((rows > 1 ? per_row_ : n) * texels_);
      state->TexSubImage2D(GL_TEXTURE_2D, 0, static_cast<int>(column) * texels_,
                           static_cast<int>(row), width, static_cast<int>(rows), Format(),
                           GL_UNSIGNED_INT, data);
      data += n * item_words;
      first += n;
      count -= n;
    }
    state->ActiveTexture(GL_TEXTURE0);
  }

  // Binds the table on its unit, and leaves unit 0 the active one, as the entity states expect.
  void Bind(renderer::GLState* state) const {
    Select(state);
    state->ActiveTexture(GL_TEXTURE0);
  }

 private:
  // The height every GL ES 3.0 driver allows.
  static constexpr size_t kMostRows = 2048;

  unsigned Format() const { return words_ == 4 ? GL_RGBA_INTEGER : GL_RED_INTEGER; }

  // Makes the table's unit the active one, the table bound there.
  void Select(renderer::GLState* state) const {
    state->ActiveTexture(GL_TEXTURE0 + unit_);
    state->BindTexture(texture_);
  }

  const int words_;
  const int texels_;
  const unsigned unit_;
  const size_t per_row_;
  const bool order_;
  unsigned texture_ = 0;
  size_t capacity_ = 0;
};

// A GL run of placed sprites: a record a slot, each quad's slot in a table in draw order (the
// order the index stream would list), and the run's shapes; the run draws six vertices a quad
// without an index stream, the vertex stage finding its quad, corner, record and shape from the
// vertex's number. A slot's record is sent when its sprite changes, the order's blocks when the
// run's order does, a shape when a sprite first shows it.
class GLPlacedRunStreams : public renderer::RunStreams {
 public:
  ~GLPlacedRunStreams() override {
    if (vertex_array_ != 0 && renderer::GLState::HasCurrentContext()) {
      renderer::GLState::Current()->DeleteVertexArrays(1, &vertex_array_);
    }
  }

  // False when the program cannot be built.
  bool Prepare() { return shader_.Prepare(); }

  void ForgetMembers() { mirror_.ForgetMembers(); }

  // False, drawing nothing, when the run is too large for its tables.
  bool Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin, renderer::KVTPassID pass,
            Members sprites, size_t count, const Camera& map_camera) {
    mirror_.Update(sprites, count, bin->camera(), kGLQuad, unchanged(),
                   members_known() ? &earlier_members() : nullptr);
    renderer::GLState* state = renderer::GLState::Current();
    if (!UploadRecords(state, sprites, count) || !UploadShapes(state) || !UploadOrder(state)) {
      ForgetMembers();
      return false;
    }

    renderer::TextureState* texture = sprites[0]->gl_texture_state();
    renderer::EntityStates states;
    states[renderer::EntityState::kTexture0State] = reffed_ptr<renderer::EntityState>(texture);
    states[renderer::EntityState::kBlendState] = GLSpriteEntity::blend_state();
    states[renderer::EntityState::kShaderState] = shader_.state();
    renderer->ApplyEntityStates(states, sprites[0], bin);
    records_.Bind(state);
    order_.Bind(state);
    shapes_.Bind(state);
    auto* program = shader_.program();
    program->SetTextureMatrix(texture->texture_matrix());
    program->SetPlacedUniforms(MakePlacedUniforms(map_camera));
    // A vertex array of no attributes: the vertex stage reads none.
    if (vertex_array_ == 0) state->GenVertexArrays(1, &vertex_array_);
    state->BindVertexArray(vertex_array_);
    state->DrawArrays(GL_TRIANGLES, 0, static_cast<int>(mirror_.indices().quads() * 6));
    return true;
  }

 private:
  // Sends the records of the slots the update wrote (all of them when the table is made
  // anew), a group of neighbouring slots at a time.
  bool UploadRecords(renderer::GLState* state, Members sprites, size_t count) {
    const uint32_t slots = mirror_.slot_count();
    bool all = mirror_.all_written();
    bool fits = true;
    if (records_.Reserve(state, slots, &fits)) {
      all = true;
      // The new table holds the members' records alone.
      mirror_.ForgetLeavers();
    }
    if (!fits) return false;
    mirror_.ForEachSendGroup(all, count, kSendSlots, &pending_,
                             [&](const std::pair<uint32_t, uint32_t>* group, size_t n) {
                               scratch_.resize(n);
                               for (size_t m = 0; m < n; ++m) {
                                 mirror_.WriteMember(*sprites[group[m].second], &scratch_[m]);
                               }
                               records_.Write(state, group[0].first, n,
                                              reinterpret_cast<const uint32_t*>(scratch_.data()));
                               // A record stands for its quad's four vertices.
                               renderer::frame_stats::CountUpload(n * 4, 0);
                             });
    return true;
  }

  // Sends the shapes made since the last send (all when the table is made anew).
  bool UploadShapes(renderer::GLState* state) {
    const PlacedLayout& layout = mirror_.layout();
    const std::vector<PlacedShape>& shapes = layout.shapes();
    bool fits = true;
    if (shapes_.Reserve(state, shapes.size(), &fits) || layout.generation() != shapes_generation_) {
      shapes_sent_ = 0;
    }
    if (!fits) return false;
    shapes_generation_ = layout.generation();
    if (shapes_sent_ < shapes.size()) {
      shapes_.Write(state, shapes_sent_, shapes.size() - shapes_sent_, shapes[shapes_sent_].data());
      shapes_sent_ = shapes.size();
    }
    return true;
  }

  // Sends the order's blocks that changed since they were last sent (all when the table is
  // made anew).
  bool UploadOrder(renderer::GLState* state) {
    const RunIndices& indices = mirror_.indices();
    bool fits = true;
    if (order_.Reserve(state, indices.quads(), &fits)) sent_order_blocks_.clear();
    if (!fits) return false;
    if (indices.stamp() == order_stamp_ && !sent_order_blocks_.empty()) return true;
    order_stamp_ = indices.stamp();
    SendChangedIndexBlocks(indices, sent_order_blocks_, [&](size_t first, size_t end) {
      const size_t begin = first * RunIndices::kBlockQuads;
      const size_t last = std::min(end * RunIndices::kBlockQuads, indices.quads());
      order_.Write(state, begin, last - begin, indices.slots().data() + begin);
    });
    return true;
  }

  // Slots sent in one call at most, so that the scratch stays small.
  static constexpr size_t kSendSlots = 1024;

  SpriteRunMirror<PlacedLayout> mirror_{false};
  std::vector<std::pair<uint32_t, uint32_t>> pending_;
  std::vector<PlacedRecord> scratch_;
  SpriteRunShaderUse<true> shader_;
  unsigned vertex_array_ = 0;
  GLRunTable records_{4, 2, kRecordUnit};
  GLRunTable order_{1, 1, kOrderUnit, true};
  GLRunTable shapes_{4, 4, kShapeUnit};
  // The layout's shapes sent: the first shapes_sent_ of its generation shapes_generation_.
  size_t shapes_sent_ = 0;
  uint64_t shapes_generation_ = 0;
  uint64_t order_stamp_ = 0;
  // The order's blocks' stamps as sent.
  std::vector<uint64_t> sent_order_blocks_;
};

void DrawGLPlacedRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                     renderer::KVTPassID pass, Members sprites, size_t count,
                     std::unique_ptr<renderer::RunStreams>* streams, const Camera& map_camera) {
  auto* run = StreamsOf<GLPlacedRunStreams>(streams);
  if (!run->Prepare()) {
    run->ForgetMembers();
    DrawOneByOne(renderer, bin, pass, sprites, count);
  } else if (!run->Draw(renderer, bin, pass, sprites, count, map_camera)) {
    DrawOneByOne(renderer, bin, pass, sprites, count);
  }
}

template <typename Layout>
void DrawGLRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, Members sprites, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams, const Camera* map_camera) {
  auto* run = StreamsOf<GLSpriteRunStreams<Layout>>(streams);
  if (!run->Prepare()) {
    run->ForgetMembers();
    DrawOneByOne(renderer, bin, pass, sprites, count);
    return;
  }
  run->Draw(renderer, bin, pass, sprites, count, map_camera);
}

}  // namespace

void DrawGLSpriteRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                     renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
                     std::unique_ptr<renderer::RunStreams>* streams) {
  const Members sprites(run);
  const Camera* camera = nullptr;
  switch (KindOf(bin, sprites, &camera)) {
  case RunKind::kTransformed:
    DrawGLRun<TransformedLayout>(renderer, bin, pass, sprites, count, streams, nullptr);
    break;
  case RunKind::kPlaced:
    DrawGLPlacedRun(renderer, bin, pass, sprites, count, streams, *camera);
    break;
  case RunKind::kOneByOne:
    DrawOneByOne(renderer, bin, pass, sprites, count);
    break;
  }
}

}  // namespace kvtcore::vector
