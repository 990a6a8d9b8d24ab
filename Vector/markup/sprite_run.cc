#include "Vector/markup/sprite_run.h"

#include "Vector/markup/sprite_entity.h"
#include "model/geometry/packed_matrix3f.h"
#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/entity_state.h"
#include "renderer/frame_stats.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/shader_program.h"
#include "renderer/gl/shader_state.h"
#include "renderer/gl/texture_state.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_render_state_controller.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/render_bin.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// One vertex of a run on either back end (ClipTexturedVertex of the Metal shader library).
struct RunVertex {
  float position[4];  // clip space: the sprite's matrix product already applied
  float texture_coordinate[2];
  float alpha;
  float unused;
};
static_assert(sizeof(RunVertex) == 32);

// The two triangles of a quad as each back end's single sprite draws them: GL's index list,
// Metal's four-vertex strip.
constexpr std::array<uint16_t, 6> kGLQuad = {0, 1, 2, 0, 3, 1};
constexpr std::array<uint16_t, 6> kMetalQuad = {0, 1, 2, 2, 1, 3};

// The CPU side of a run: slots, their vertices and the index stream.
class SpriteRunMirror {
 public:
  // Brings the slots, vertices and indices up to date with the run drawn by `camera`.
  void Update(SpriteEntity* const* sprites, size_t count,
              const reffed_ptr<renderer::Camera3D>& camera, const std::array<uint16_t, 6>& quad) {
    all_written_ = camera != camera_ || camera->matrix_generation() != generation_;
    camera_ = camera;
    generation_ = camera->matrix_generation();
    // Members are checked in the same pass that writes them, so that each sprite is read once
    // a frame: a run whose members changed is rebuilt at the first that differs, which keeps
    // the slots of those before it.
    bool same = count == order_serials_.size();
    if (!same) Rebuild(sprites, count, quad);
    written_.clear();
    for (size_t i = 0; i < count; ++i) {
      const SpriteEntity& sprite = *sprites[i];
      if (same && sprite.run_serial() != order_serials_[i]) {
        same = false;
        Rebuild(sprites, count, quad);
      }
      const uint32_t j = order_slots_[i];
      if (!all_written_ && slots_[j].version == sprite.run_version()) continue;
      slots_[j].version = sprite.run_version();
      slots_[j].stamp = ++last_stamp_;
      Write(sprite, j);
      if (!all_written_) written_.push_back(j);
    }
  }

  uint32_t slot_count() const { return static_cast<uint32_t>(slots_.size()); }
  const RunVertex* vertices(uint32_t slot) const { return &vertices_[slot * size_t{4}]; }
  // Changes whenever the slot's vertices do.
  uint64_t stamp(uint32_t slot) const { return slots_[slot].stamp; }
  // Whether every slot was written by the last update (the camera moved); else the slots it
  // wrote, in draw order.
  bool all_written() const { return all_written_; }
  std::vector<uint32_t>& written() { return written_; }
  const std::vector<uint16_t>& indices() const { return indices_; }
  // Changes whenever the index stream does.
  uint64_t index_stamp() const { return index_stamp_; }

 private:
  struct Slot {
    uint64_t serial = 0;  // 0: free
    uint64_t version = 0;
    uint64_t stamp = 0;
  };

  // Keeps the slots of sprites still in the run, frees the others' and gives newcomers free
  // slots; the index stream follows the run's order.
  void Rebuild(SpriteEntity* const* sprites, size_t count, const std::array<uint16_t, 6>& quad) {
    ++visit_;
    visits_.resize(slots_.size(), 0);
    order_serials_.resize(count);
    order_slots_.resize(count);
    constexpr uint32_t kNone = UINT32_MAX;
    for (size_t i = 0; i < count; ++i) {
      order_serials_[i] = sprites[i]->run_serial();
      const auto found = slot_of_.find(order_serials_[i]);
      order_slots_[i] = found != slot_of_.end() ? found->second : kNone;
      if (order_slots_[i] != kNone) visits_[order_slots_[i]] = visit_;
    }
    for (uint32_t j = 0; j < slots_.size(); ++j) {
      if (slots_[j].serial == 0 || visits_[j] == visit_) continue;
      slot_of_.erase(slots_[j].serial);
      slots_[j] = Slot{};
      free_slots_.push_back(j);
    }
    for (size_t i = 0; i < count; ++i) {
      if (order_slots_[i] != kNone) continue;
      uint32_t j;
      if (!free_slots_.empty()) {
        j = free_slots_.back();
        free_slots_.pop_back();
      } else {
        j = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
        vertices_.resize(slots_.size() * 4);
      }
      // Version 0 is no sprite's: the slot is written by the update.
      slots_[j] = Slot{order_serials_[i], 0, 0};
      slot_of_[order_serials_[i]] = j;
      order_slots_[i] = j;
    }
    indices_.resize(count * 6);
    for (size_t i = 0; i < count; ++i) {
      for (size_t k = 0; k < 6; ++k) {
        indices_[i * 6 + k] = static_cast<uint16_t>(order_slots_[i] * 4 + quad[k]);
      }
    }
    ++index_stamp_;
  }

  // The sprite's quad through its model-view-projection matrix, summed in the order the
  // sprite programs' matrix product sums.
  void Write(const SpriteEntity& sprite, uint32_t slot) {
    const math::Matrix4f model = sprite.Transform();
    const std::array<float, 20>& quad = sprite.run_quad();
    const float alpha = sprite.run_alpha();
    // The columns of the camera's matrix times the sprite's, summed as the matrix product
    // sums them. A quad with no depth (every sprite's) never needs the third: its terms add
    // nothing.
    const bool flat = quad[2] == 0 && quad[7] == 0 && quad[12] == 0 && quad[17] == 0;
    const math::Matrix4f& vp = camera_->view_projection();
    float mvp[4][4];
    for (int c = 0; c < 4; ++c) {
      if (c == 2 && flat) continue;
      const float* col = model.columns[c];
      for (int r = 0; r < 4; ++r) {
        mvp[c][r] = vp.columns[0][r] * col[0] + vp.columns[1][r] * col[1] +
                    vp.columns[2][r] * col[2] + vp.columns[3][r] * col[3];
      }
    }
    for (size_t corner = 0; corner < 4; ++corner) {
      const float* in = &quad[corner * 5];
      RunVertex& out = vertices_[slot * size_t{4} + corner];
      for (int row = 0; row < 4; ++row) {
        float sum = mvp[0][row] * in[0];
        sum += mvp[1][row] * in[1];
        if (!flat) sum += mvp[2][row] * in[2];
        sum += mvp[3][row];
        out.position[row] = sum;
      }
      out.texture_coordinate[0] = in[3];
      out.texture_coordinate[1] = in[4];
      out.alpha = alpha;
      out.unused = 0;
    }
  }

  reffed_ptr<renderer::Camera3D> camera_;
  int32_t generation_ = 0;
  bool all_written_ = true;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_slots_;
  std::vector<uint32_t> visits_;
  uint32_t visit_ = 0;
  uint64_t last_stamp_ = 0;
  std::unordered_map<uint64_t, uint32_t> slot_of_;
  std::vector<uint64_t> order_serials_;
  std::vector<uint32_t> order_slots_;
  std::vector<RunVertex> vertices_;
  std::vector<uint16_t> indices_;
  uint64_t index_stamp_ = 0;
  std::vector<uint32_t> written_;
};

// ----- GL

constexpr char kVertexSource[] =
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

constexpr char kFragmentSource[] =
    "varying mediump vec2 vTextureCoord;\n"
    "varying lowp float vAlpha;\n"
    "uniform sampler2D sTexture0;\n"
    "void main() {\n"
    " gl_FragColor = texture2D(sTexture0, vTextureCoord) * vAlpha;\n"
    "}\n";

// The engine's fixed attribute locations (ShaderProgram).
constexpr unsigned kPositionLocation = 0;
constexpr unsigned kColorLocation = 2;
constexpr unsigned kTextureCoordLocation = 4;

class SpriteRunProgram : public renderer::ShaderProgram {
 public:
  SpriteRunProgram() : ShaderProgram("SpriteRunProgram", kVertexSource, kFragmentSource) {}

  void BindUniforms(unsigned program) override {
    ShaderProgram::BindUniforms(program);
    renderer::gl::Api().Uniform1i(GetUniformLocation(program, "sTexture0"), 0);
    texture_matrix_location_ = GetUniformLocation(program, "uTextureMatrix");
    texture_matrix_uploaded_ = false;
  }

  void SetTextureMatrix(const math::Matrix3f& matrix) {
    const math::PackedMatrix3f packed = math::PackedMatrix3f::FromMatrix3f(matrix);
    if (texture_matrix_uploaded_ && packed == texture_matrix_) return;
    texture_matrix_ = packed;
    texture_matrix_uploaded_ = true;
    renderer::gl::Api().UniformMatrix3fv(texture_matrix_location_, 1, GL_FALSE, texture_matrix_.values);
  }

 protected:
  ~SpriteRunProgram() override = default;

 private:
  int texture_matrix_location_ = -1;
  math::PackedMatrix3f texture_matrix_ = math::PackedMatrix3f::Identity();
  bool texture_matrix_uploaded_ = false;
};

class SpriteRunShaderState : public renderer::ShaderState {
 public:
  reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override {
    return reffed_ptr<renderer::ShaderProgram>(new SpriteRunProgram, kAdoptReference);
  }
  std::string ProgramName() const override { return "SpriteRunProgram"; }

 protected:
  ~SpriteRunShaderState() override = default;
};

class GLSpriteRunStreams : public renderer::RunStreams {
 public:
  ~GLSpriteRunStreams() override {
    // Buffer names go back to the pools, deleted in GL later with a context current; the
    // vertex array belongs to the renderer's context, current where bins are destroyed.
    const unsigned buffers[2] = {vertex_buffer_, index_buffer_};
    if (vertex_buffer_ != 0 || index_buffer_ != 0) renderer::GLState::DeleteBuffers(2, buffers);
    if (vertex_array_ != 0 && renderer::GLState::HasCurrentContext()) {
      renderer::GLState::Current()->DeleteVertexArrays(1, &vertex_array_);
    }
    if (shader_in_use_) shader_->UsingUnref();
  }

  // False when the program cannot be built.
  bool Prepare() {
    if (shader_in_use_) return true;
    if (shader_ == nullptr) {
      shader_ = reffed_ptr<SpriteRunShaderState>(new SpriteRunShaderState, kAdoptReference);
    }
    shader_in_use_ = shader_->UsingRef();
    return shader_in_use_;
  }

  void Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin, renderer::KVTPassID pass,
            SpriteEntity* const* sprites, size_t count) {
    mirror_.Update(sprites, count, bin->camera(), kGLQuad);
    renderer::GLState* state = renderer::GLState::Current();
    BindVertexArray(state);
    UploadVertices(state);
    UploadIndices(state);

    const GLSpriteEntity& first = *sprites[0]->gl_sprite();
    renderer::EntityStates states;
    states[renderer::EntityState::kTexture0State] =
        first.State(renderer::EntityState::kTexture0State, pass);
    states[renderer::EntityState::kBlendState] =
        first.State(renderer::EntityState::kBlendState, pass);
    states[renderer::EntityState::kShaderState] = shader_;
    renderer->ApplyEntityStates(states, sprites[0], bin);
    static_cast<SpriteRunProgram*>(shader_->program().get())
        ->SetTextureMatrix(first.texture_state()->texture_matrix());
    state->DrawElements(GL_TRIANGLES, static_cast<int>(count * 6), GL_UNSIGNED_SHORT, nullptr);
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
    state->EnableVertexAttribArray(kPositionLocation);
    state->EnableVertexAttribArray(kTextureCoordLocation);
    state->EnableVertexAttribArray(kColorLocation);
    state->VertexAttribPointer(kPositionLocation, 4, GL_FLOAT, false, sizeof(RunVertex),
                               reinterpret_cast<const void*>(offsetof(RunVertex, position)));
    state->VertexAttribPointer(
        kTextureCoordLocation, 2, GL_FLOAT, false, sizeof(RunVertex),
        reinterpret_cast<const void*>(offsetof(RunVertex, texture_coordinate)));
    state->VertexAttribPointer(kColorLocation, 1, GL_FLOAT, false, sizeof(RunVertex),
                               reinterpret_cast<const void*>(offsetof(RunVertex, alpha)));
  }

  void UploadVertices(renderer::GLState* state) {
    state->BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    const uint32_t slots = mirror_.slot_count();
    bool all = mirror_.all_written();
    if (slots > vertex_capacity_) {
      vertex_capacity_ = std::max<uint32_t>(slots + slots / 2, 16);
      state->BufferData(GL_ARRAY_BUFFER,
                        static_cast<intptr_t>(vertex_capacity_ * 4 * sizeof(RunVertex)), nullptr,
                        GL_DYNAMIC_DRAW);
      all = true;
    }
    if (all) {
      Send(state, 0, slots);
      return;
    }
    // Neighbouring slots go up together.
    std::vector<uint32_t>& written = mirror_.written();
    std::sort(written.begin(), written.end());
    for (size_t i = 0; i < written.size();) {
      size_t end = i + 1;
      while (end < written.size() && written[end] == written[end - 1] + 1) ++end;
      Send(state, written[i], written[end - 1] + 1);
      i = end;
    }
  }

  void Send(renderer::GLState* state, uint32_t first_slot, uint32_t end_slot) {
    if (end_slot <= first_slot) return;
    const size_t vertices = (end_slot - first_slot) * size_t{4};
    state->BufferSubData(GL_ARRAY_BUFFER,
                         static_cast<intptr_t>(first_slot * 4 * sizeof(RunVertex)),
                         static_cast<intptr_t>(vertices * sizeof(RunVertex)),
                         mirror_.vertices(first_slot));
    renderer::frame_stats::CountUpload(vertices, 0);
  }

  void UploadIndices(renderer::GLState* state) {
    // The element binding is the vertex array's, bound with it.
    if (mirror_.index_stamp() == index_stamp_) return;
    index_stamp_ = mirror_.index_stamp();
    const std::vector<uint16_t>& indices = mirror_.indices();
    if (indices.size() > index_capacity_) {
      index_capacity_ = indices.size() + indices.size() / 2;
      state->BufferData(GL_ELEMENT_ARRAY_BUFFER,
                        static_cast<intptr_t>(index_capacity_ * sizeof(uint16_t)), nullptr,
                        GL_DYNAMIC_DRAW);
    }
    state->BufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0,
                         static_cast<intptr_t>(indices.size() * sizeof(uint16_t)), indices.data());
  }

  SpriteRunMirror mirror_;
  reffed_ptr<SpriteRunShaderState> shader_;
  bool shader_in_use_ = false;
  unsigned vertex_array_ = 0;
  unsigned vertex_buffer_ = 0;
  unsigned index_buffer_ = 0;
  uint32_t vertex_capacity_ = 0;  // slots
  size_t index_capacity_ = 0;     // indices
  uint64_t index_stamp_ = 0;
};

// ----- Metal

class MetalSpriteRunStreams : public renderer::RunStreams {
 public:
  ~MetalSpriteRunStreams() override {
    // The device may still read the buffers of frames in flight; it keeps what it reads alive.
  }

  // False when a buffer cannot be had (the sprites then draw one by one).
  bool Draw(const KVTMetalSharedResources& resources, renderer::MetalRenderTarget& target,
            renderer::RenderBin* bin, renderer::KVTPassID pass, SpriteEntity* const* sprites,
            size_t count) {
    mirror_.Update(sprites, count, bin->camera(), kMetalQuad);
    Copy& copy = copies_[turn_];
    turn_ = (turn_ + 1) % kCopies;
    // The copy's last reader must be done before its bytes change.
    if (copy.reader != nullptr) copy.reader->waitUntilCompleted();
    if (!Refresh(target, copy)) return false;

    platform::metal::RenderCommandEncoder* encoder = target.render_command_encoder().get();
    renderer::MetalRenderStateController* controller = target.render_state_controller();
    if (encoder == nullptr || controller == nullptr) return true;
    const renderer::MetalEntity& first = *sprites[0]->metal_entity();
    for (int type = 0; type < renderer::MetalRenderState::kInvalidState; ++type) {
      const auto kind = static_cast<renderer::MetalRenderState::StateType>(type);
      if (kind == renderer::MetalRenderState::kPipeline) {
        resources.clipTexturedFadePipelineRenderState()->Apply(*controller);
      } else if (kind == renderer::MetalRenderState::kBuffers) {
        controller->SetVertexBuffer(copy.vertices, 0, 0);
        // Every vertex function declares the matrix buffer; the run's function never reads it,
        // and the vertices stand in for it.
        controller->SetVertexBuffer(copy.vertices, 0, 1);
      } else if (const std::shared_ptr<renderer::MetalRenderState> state =
                     first.RenderState(kind, pass)) {
        state->Apply(*controller);
      } else {
        controller->ApplyDefaultStateForType(kind);
      }
    }
    renderer::frame_stats::CountDraw();
    encoder->drawIndexedPrimitives(platform::metal::PrimitiveType::kTriangle, count * 6,
                                   platform::metal::IndexType::kUInt16, copy.indices->buffer(),
                                   0, 1);
    if (target.command_buffer() != nullptr) copy.reader = target.command_buffer()->commandBuffer();
    return true;
  }

 private:
  static constexpr unsigned kCopies = 3;

  struct Copy {
    std::shared_ptr<renderer::MetalBuffer> vertices;
    uint32_t vertex_capacity = 0;  // slots
    std::vector<uint64_t> stamps;  // of the mirror's slots, as copied
    std::shared_ptr<renderer::MetalBuffer> indices;
    size_t index_capacity = 0;
    uint64_t index_stamp = 0;
    std::shared_ptr<platform::metal::CommandBuffer> reader;
  };

  // Brings the copy's stale slots and index stream up to date.
  bool Refresh(renderer::MetalRenderTarget& target, Copy& copy) {
    const uint32_t slots = mirror_.slot_count();
    if (slots > copy.vertex_capacity || copy.vertices == nullptr) {
      copy.vertex_capacity = std::max<uint32_t>(slots + slots / 2, 16);
      copy.vertices = std::make_shared<renderer::MetalBuffer>(
          target.device(), nullptr, copy.vertex_capacity * 4 * sizeof(RunVertex), "Sprite Run");
      copy.stamps.assign(copy.vertex_capacity, 0);
      if (copy.vertices->buffer() == nullptr) {
        copy.vertices = nullptr;
        copy.vertex_capacity = 0;
        return false;
      }
    }
    auto* out = static_cast<RunVertex*>(copy.vertices->buffer()->contents());
    uint64_t written = 0;
    for (uint32_t j = 0; j < slots; ++j) {
      if (copy.stamps[j] == mirror_.stamp(j)) continue;
      copy.stamps[j] = mirror_.stamp(j);
      std::memcpy(out + j * size_t{4}, mirror_.vertices(j), 4 * sizeof(RunVertex));
      written += 4;
    }
    renderer::frame_stats::CountUpload(written, written * sizeof(RunVertex));

    if (copy.index_stamp == mirror_.index_stamp() && copy.indices != nullptr) return true;
    const std::vector<uint16_t>& indices = mirror_.indices();
    if (indices.size() > copy.index_capacity || copy.indices == nullptr) {
      copy.index_capacity = indices.size() + indices.size() / 2;
      copy.indices = std::make_shared<renderer::MetalBuffer>(
          target.device(), nullptr, copy.index_capacity * sizeof(uint16_t), "Sprite Run Indices");
      if (copy.indices->buffer() == nullptr) {
        copy.indices = nullptr;
        copy.index_capacity = 0;
        return false;
      }
    }
    std::memcpy(copy.indices->buffer()->contents(), indices.data(),
                indices.size() * sizeof(uint16_t));
    renderer::frame_stats::CountUpload(0, indices.size() * sizeof(uint16_t));
    copy.index_stamp = mirror_.index_stamp();
    return true;
  }

  SpriteRunMirror mirror_;
  Copy copies_[kCopies];
  unsigned turn_ = 0;
};

template <typename Streams>
Streams* StreamsOf(std::unique_ptr<renderer::RunStreams>* streams) {
  auto* kept = dynamic_cast<Streams*>(streams->get());
  if (kept != nullptr) return kept;
  *streams = std::make_unique<Streams>();
  return static_cast<Streams*>(streams->get());
}

void DrawOneByOne(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                  renderer::KVTPassID pass, SpriteEntity* const* sprites, size_t count) {
  for (size_t i = 0; i < count; ++i) sprites[i]->Draw(renderer, bin, pass);
}

}  // namespace

void DrawGLSpriteRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                     renderer::KVTPassID pass, SpriteEntity* const* sprites, size_t count,
                     std::unique_ptr<renderer::RunStreams>* streams) {
  auto* run = StreamsOf<GLSpriteRunStreams>(streams);
  if (bin->camera() == nullptr || !run->Prepare()) {
    DrawOneByOne(renderer, bin, pass, sprites, count);
    return;
  }
  run->Draw(renderer, bin, pass, sprites, count);
}

void DrawMetalSpriteRun(const KVTMetalSharedResources& resources,
                        renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                        renderer::KVTPassID pass, SpriteEntity* const* sprites, size_t count,
                        std::unique_ptr<renderer::RunStreams>* streams) {
  const reffed_ptr<renderer::Camera3D> camera = bin->camera();
  auto* target = camera != nullptr
                     ? dynamic_cast<renderer::MetalRenderTarget*>(camera->render_target().get())
                     : nullptr;
  if (target == nullptr || resources.clipTexturedFadePipelineRenderState() == nullptr ||
      !StreamsOf<MetalSpriteRunStreams>(streams)->Draw(resources, *target, bin, pass, sprites,
                                                       count)) {
    DrawOneByOne(renderer, bin, pass, sprites, count);
  }
}

}  // namespace kvtcore::vector
