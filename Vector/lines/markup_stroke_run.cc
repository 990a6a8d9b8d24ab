#include "Vector/lines/markup_stroke_run.h"

#include "Vector/base/gl_stroke_shaders.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/entity_state.h"
#include "renderer/frame_stats.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/shader_state.h"
#include "renderer/render_bin.h"
#include "renderer/vector/camera.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// One vertex of a run: the layer's fixed vertex, the stroke's colour-and-width record at its
// zoom slot, and the stroke's number in its page (its matrix).
struct RunVertex {
  LineFixedMarkupVertex fixed;
  std::array<uint8_t, 12> color;
  float entity;
};
static_assert(sizeof(RunVertex) == 36);

constexpr uint32_t kPageVertices = 65536;

uint64_t NextSerial() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

float CameraZoom(const reffed_ptr<renderer::Camera3D>& camera) {
  const auto* map_camera = dynamic_cast<const Camera*>(camera.get());
  return map_camera != nullptr ? map_camera->GetCameraPosition().zoom : 0.0f;
}

KVTStrokeShaderState* StrokeStateOf(const MarkupStrokeEntity& entity, renderer::KVTPassID pass) {
  return static_cast<KVTStrokeShaderState*>(
      entity.State(renderer::EntityState::kShaderState, pass).get());
}

// The matrices a run program can hold: the device's vertex uniforms less those the plain
// program uses besides its matrix, four to a matrix.
int RunMatrices() {
  static const int matrices = [] {
    GLint vectors = 0;
    renderer::gl::Api().GetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vectors);
    constexpr GLint kOtherUniforms = 16;
    return std::clamp((vectors - kOtherUniforms) / 4, 0, MarkupStrokeEntity::kMaxRunMatrices);
  }();
  return matrices;
}

class StrokeRunShaderState : public renderer::ShaderState {
 public:
  explicit StrokeRunShaderState(int matrices) : matrices_(matrices) {}

  reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override {
    return reffed_ptr<renderer::ShaderProgram>(
        new KVTStrokeRunShaderProgram(ProgramName(), matrices_), kAdoptReference);
  }
  std::string ProgramName() const override {
    return "Stroke Run Shader Program " + std::to_string(matrices_);
  }

 protected:
  ~StrokeRunShaderState() override = default;

 private:
  const int matrices_;
};

class GLStrokeRunStreams : public renderer::RunStreams {
 public:
  ~GLStrokeRunStreams() override {
    // Buffer names go back to the pools; vertex arrays belong to the renderer's context,
    // current where bins are destroyed.
    for (const Page& page : pages_) {
      if (page.vertex_buffer != 0) renderer::GLState::DeleteBuffers(1, &page.vertex_buffer);
      if (page.vertex_array != 0 && renderer::GLState::HasCurrentContext()) {
        renderer::GLState::Current()->DeleteVertexArrays(1, &page.vertex_array);
      }
    }
    if (index_buffer_ != 0) renderer::GLState::DeleteBuffers(1, &index_buffer_);
    if (shader_in_use_) shader_->UsingUnref();
  }

  // False when the run program cannot be had.
  bool Prepare() {
    if (shader_in_use_) return true;
    matrices_ = RunMatrices();
    if (matrices_ < 2) return false;
    if (shader_ == nullptr) {
      shader_ =
          reffed_ptr<StrokeRunShaderState>(new StrokeRunShaderState(matrices_), kAdoptReference);
    }
    shader_in_use_ = shader_->UsingRef();
    return shader_in_use_;
  }

  void Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin, renderer::KVTPassID pass,
            MarkupStrokeEntity* const* strokes, size_t count) {
    const reffed_ptr<renderer::Camera3D>& camera = bin->camera();
    if (!SameMembers(strokes, count)) Rebuild(strokes, count);
    renderer::GLState* state = renderer::GLState::Current();
    // A page whose buffer grows loses its bytes: each of its strokes is written anew.
    for (Page& page : pages_) {
      if (page.vertex_array == 0) MakeVertexArray(state, page);
      page.rewrite = page.end > page.capacity;
      if (!page.rewrite) continue;
      page.capacity = std::min(kPageVertices, std::max<uint32_t>(page.end + page.end / 2, 1024));
      state->BindBuffer(GL_ARRAY_BUFFER, page.vertex_buffer);
      state->BufferData(GL_ARRAY_BUFFER, static_cast<intptr_t>(page.capacity * sizeof(RunVertex)),
                        nullptr, GL_DYNAMIC_DRAW);
    }
    const float zoom = CameraZoom(camera);
    for (size_t i = 0; i < count; ++i) {
      // Zooms whose records equal their neighbours' share their buffer: crossing to one of
      // those writes nothing.
      Member& member = *order_[i];
      const std::array<uint8_t, 12>* colors = strokes[i]->ColorsAt(strokes[i]->ZoomSlot(zoom));
      if (member.colors != colors || pages_[member.page].rewrite) {
        Write(state, *strokes[i], member, colors);
      }
    }
    Send(state);
    UploadIndices(state);

    renderer::EntityStates states;
    for (int slot = 0; slot < renderer::EntityState::kNumStates; ++slot) {
      states[slot] = strokes[0]->State(slot, pass);
    }
    states[renderer::EntityState::kShaderState] = shader_;
    renderer->ApplyEntityStates(states, strokes[0], bin);
    auto* program = static_cast<KVTStrokeRunShaderProgram*>(shader_->program().get());

    // One draw per stretch of strokes in one page with equal uniforms.
    for (size_t i = 0; i < count;) {
      const Member& first = *order_[i];
      const KVTStrokeShaderState* uniforms = StrokeStateOf(*strokes[i], pass);
      size_t end = i + 1;
      while (end < count && order_[end]->page == first.page &&
             StrokeStateOf(*strokes[end], pass)->SameStrokeUniforms(*uniforms)) {
        ++end;
      }
      uint32_t used = 0;
      for (size_t k = i; k < end; ++k) {
        const Member& member = *order_[k];
        const math::Matrix4f mvp = camera->ComputeMVP(strokes[k]->Transform());
        std::memcpy(&matrices_data_[member.slot * size_t{16}], &mvp.columns[0][0],
                    16 * sizeof(float));
        used = std::max(used, member.slot + 1);
      }
      uniforms->SendStrokeUniforms(program, camera);
      program->SetMVPMatrices(matrices_data_.data(), static_cast<int>(used));
      state->BindVertexArray(pages_[first.page].vertex_array);
      const Member& last = *order_[end - 1];
      const uint32_t indices = last.index_first + last.index_count - first.index_first;
      state->DrawElements(GL_TRIANGLES, static_cast<int>(indices), GL_UNSIGNED_SHORT,
                          reinterpret_cast<const void*>(first.index_first * sizeof(uint16_t)));
      i = end;
    }
  }

 private:
  struct Member {
    uint32_t page = 0;
    uint32_t slot = 0;                                // the matrix number in the page
    uint32_t first = 0;                               // first vertex in the page
    uint32_t count = 0;                               // vertices
    const std::array<uint8_t, 12>* colors = nullptr;  // the records written; none yet
    uint32_t index_first = 0;                         // in the run's index stream
    uint32_t index_count = 0;
    uint32_t visit = 0;
  };
  struct Page {
    unsigned vertex_buffer = 0;
    unsigned vertex_array = 0;
    uint32_t capacity = 0;              // vertices the GL buffer holds
    uint32_t end = 0;                   // vertices in use or freed below this
    std::map<uint32_t, uint32_t> free;  // first vertex -> count, below `end`
    std::vector<uint32_t> free_slots;
    uint32_t next_slot = 0;
    bool rewrite = false;  // grown this frame
  };

  bool SameMembers(MarkupStrokeEntity* const* strokes, size_t count) const {
    if (count != order_serials_.size()) return false;
    for (size_t i = 0; i < count; ++i) {
      if (strokes[i]->run_serial() != order_serials_[i]) return false;
    }
    return true;
  }

  // Keeps the ranges of strokes still in the run, frees the others' and gives newcomers room
  // (in run order, so that neighbours share a page); the index stream follows the run's order.
  void Rebuild(MarkupStrokeEntity* const* strokes, size_t count) {
    ++visit_;
    order_serials_.resize(count);
    order_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      order_serials_[i] = strokes[i]->run_serial();
      const auto found = members_.find(order_serials_[i]);
      if (found != members_.end()) found->second.visit = visit_;
    }
    for (auto it = members_.begin(); it != members_.end();) {
      if (it->second.visit == visit_) {
        ++it;
        continue;
      }
      Free(it->second);
      it = members_.erase(it);
    }
    for (size_t i = 0; i < count; ++i) {
      const uint64_t serial = order_serials_[i];
      auto [it, added] = members_.try_emplace(serial);
      order_[i] = &it->second;
      if (!added) continue;
      it->second.visit = visit_;
      Allocate(static_cast<uint32_t>(strokes[i]->geometry().vertices.size()), &it->second);
    }
    indices_.clear();
    for (size_t i = 0; i < count; ++i) {
      Member& member = *order_[i];
      const std::vector<uint16_t>& own = strokes[i]->geometry().indices;
      member.index_first = static_cast<uint32_t>(indices_.size());
      member.index_count = static_cast<uint32_t>(own.size());
      for (const uint16_t index : own) {
        indices_.push_back(static_cast<uint16_t>(member.first + index));
      }
    }
    indices_changed_ = true;
  }

  void Allocate(uint32_t count, Member* member) {
    for (uint32_t p = 0; p <= pages_.size(); ++p) {
      if (p == pages_.size()) pages_.emplace_back();
      Page& page = pages_[p];
      if (page.free_slots.empty() && page.next_slot == static_cast<uint32_t>(matrices_)) continue;
      uint32_t first = UINT32_MAX;
      for (auto it = page.free.begin(); it != page.free.end(); ++it) {
        if (it->second < count) continue;
        first = it->first;
        if (it->second > count) page.free.emplace(first + count, it->second - count);
        page.free.erase(it);
        break;
      }
      if (first == UINT32_MAX) {
        if (kPageVertices - page.end < count) continue;
        first = page.end;
        page.end += count;
      }
      member->page = p;
      member->first = first;
      member->count = count;
      member->colors = nullptr;
      if (!page.free_slots.empty()) {
        member->slot = page.free_slots.back();
        page.free_slots.pop_back();
      } else {
        member->slot = page.next_slot++;
      }
      return;
    }
  }

  void Free(const Member& member) {
    Page& page = pages_[member.page];
    page.free_slots.push_back(member.slot);
    uint32_t first = member.first, count = member.count;
    // Joined with free neighbours; room that reaches the end goes back to it.
    auto next = page.free.lower_bound(first);
    if (next != page.free.end() && next->first == first + count) {
      count += next->second;
      next = page.free.erase(next);
    }
    if (next != page.free.begin()) {
      auto previous = std::prev(next);
      if (previous->first + previous->second == first) {
        first = previous->first;
        count += previous->second;
        page.free.erase(previous);
      }
    }
    if (first + count == page.end) {
      page.end = first;
    } else {
      page.free.emplace(first, count);
    }
  }

  // Adds the stroke's vertices to those going up together: neighbours in a page are sent
  // with one call.
  void Write(renderer::GLState* state, const MarkupStrokeEntity& stroke, Member& member,
             const std::array<uint8_t, 12>* colors) {
    if (!outgoing_.empty() &&
        (member.page != outgoing_page_ || member.first != outgoing_first_ + outgoing_.size())) {
      Send(state);
    }
    if (outgoing_.empty()) {
      outgoing_page_ = member.page;
      outgoing_first_ = member.first;
    }
    const LineFixedMarkupVertex* fixed = stroke.geometry().vertices.data();
    const size_t at = outgoing_.size();
    outgoing_.resize(at + member.count);
    RunVertex* out = &outgoing_[at];
    const auto entity = static_cast<float>(member.slot);
    for (uint32_t v = 0; v < member.count; ++v) {
      out[v].fixed = fixed[v];
      out[v].color = colors[v];
      out[v].entity = entity;
    }
    member.colors = colors;
  }

  void Send(renderer::GLState* state) {
    if (outgoing_.empty()) return;
    state->BindBuffer(GL_ARRAY_BUFFER, pages_[outgoing_page_].vertex_buffer);
    state->BufferSubData(
        GL_ARRAY_BUFFER, static_cast<intptr_t>(outgoing_first_ * sizeof(RunVertex)),
        static_cast<intptr_t>(outgoing_.size() * sizeof(RunVertex)), outgoing_.data());
    renderer::frame_stats::CountUpload(outgoing_.size(), 0);
    outgoing_.clear();
  }

  // The page's own vertex array, its layout set once: the buffers keep their names when they
  // grow, and every page reads the run's one index buffer.
  void MakeVertexArray(renderer::GLState* state, Page& page) {
    if (index_buffer_ == 0) state->GenBuffers(1, &index_buffer_);
    state->GenVertexArrays(1, &page.vertex_array);
    state->BindVertexArray(page.vertex_array);
    state->GenBuffers(1, &page.vertex_buffer);
    state->BindBuffer(GL_ARRAY_BUFFER, page.vertex_buffer);
    state->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
    struct Attribute {
      unsigned location;
      int size;
      unsigned type;
      bool normalized;
      size_t offset;
    };
    constexpr size_t kColor = offsetof(RunVertex, color);
    const Attribute attributes[] = {
        {0, 2, GL_FLOAT, false, offsetof(LineFixedMarkupVertex, origin)},
        {1, 2, GL_SHORT, false, offsetof(LineFixedMarkupVertex, vector)},
        {6, 2, GL_SHORT, false, offsetof(LineFixedMarkupVertex, direction)},
        {2, 2, GL_UNSIGNED_SHORT, false, offsetof(LineFixedMarkupVertex, tombstone)},
        {3, 4, GL_UNSIGNED_BYTE, true, kColor},
        {4, 4, GL_UNSIGNED_BYTE, true, kColor + 4},
        {5, 2, GL_UNSIGNED_SHORT, false, kColor + 8},
        {KVTStrokeRunShaderProgram::kEntityAttribute, 1, GL_FLOAT, false,
         offsetof(RunVertex, entity)},
    };
    for (const Attribute& attribute : attributes) {
      state->EnableVertexAttribArray(attribute.location);
      state->VertexAttribPointer(attribute.location, attribute.size, attribute.type,
                                 attribute.normalized, sizeof(RunVertex),
                                 reinterpret_cast<const void*>(attribute.offset));
    }
  }

  void UploadIndices(renderer::GLState* state) {
    if (!indices_changed_) return;
    indices_changed_ = false;
    // The element binding is the vertex arrays'; any page's will do.
    state->BindVertexArray(pages_.front().vertex_array);
    state->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
    if (indices_.size() > index_capacity_) {
      index_capacity_ = indices_.size() + indices_.size() / 2;
      state->BufferData(GL_ELEMENT_ARRAY_BUFFER,
                        static_cast<intptr_t>(index_capacity_ * sizeof(uint16_t)), nullptr,
                        GL_DYNAMIC_DRAW);
    }
    state->BufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0,
                         static_cast<intptr_t>(indices_.size() * sizeof(uint16_t)),
                         indices_.data());
  }

  reffed_ptr<StrokeRunShaderState> shader_;
  bool shader_in_use_ = false;
  int matrices_ = 0;
  std::vector<float> matrices_data_ =
      std::vector<float>(MarkupStrokeEntity::kMaxRunMatrices * size_t{16});
  std::vector<Page> pages_;
  std::unordered_map<uint64_t, Member> members_;
  std::vector<uint64_t> order_serials_;
  // The members in run order; an unordered map's elements stay where they are.
  std::vector<Member*> order_;
  uint32_t visit_ = 0;
  std::vector<uint16_t> indices_;
  bool indices_changed_ = false;
  // Vertices going up with one call, to [outgoing_first_, ...) of page outgoing_page_; kept
  // between frames for its room only.
  std::vector<RunVertex> outgoing_;
  uint32_t outgoing_page_ = 0;
  uint32_t outgoing_first_ = 0;
  unsigned index_buffer_ = 0;
  size_t index_capacity_ = 0;
};

}  // namespace

MarkupStrokeEntity::MarkupStrokeEntity(std::shared_ptr<const Geometry> geometry, Colors colors,
                                       int32_t min_zoom, renderer::KVTPassID pass)
    : geometry_(std::move(geometry)), colors_(std::move(colors)), min_zoom_(min_zoom), pass_(pass),
      serial_(NextSerial()),
      complete_(geometry_ != nullptr && !colors_.empty() &&
                std::all_of(colors_.begin(), colors_.end(), [&](const auto& buffer) {
                  return buffer != nullptr &&
                         buffer->elements().size() == geometry_->vertices.size();
                })) {}

MarkupStrokeEntity::~MarkupStrokeEntity() = default;

size_t MarkupStrokeEntity::ZoomSlot(float zoom) const {
  if (!std::isfinite(zoom)) return 0;
  const int64_t slot = static_cast<int64_t>(zoom) - min_zoom_;
  return static_cast<size_t>(
      std::clamp<int64_t>(slot, 0, static_cast<int64_t>(colors_.size()) - 1));
}

renderer::RunKey MarkupStrokeEntity::RunKeyForPass(renderer::KVTPassID pass) const {
  if (pass != pass_ || !complete_ || DrawsInScreenPlane() ||
      geometry_->vertices.size() > kPageVertices) {
    return {};
  }
  static const char kKind = 0;
  renderer::RunKey key{&kKind, nullptr, nullptr};
  for (int slot = 0; slot < renderer::EntityState::kNumStates; ++slot) {
    const reffed_ptr<renderer::EntityState> state = State(slot, pass);
    if (state == nullptr) continue;
    if (slot == renderer::EntityState::kShaderState) {
      const renderer::EntityState& shader = *state;
      if (typeid(shader) != typeid(KVTStrokeShaderState)) return {};
    } else if (slot == renderer::EntityState::kTexture0State) {
      key.first = state.get();
    } else if (slot == renderer::EntityState::kBlendState) {
      key.second = state.get();
    } else {
      return {};
    }
  }
  return key;
}

void MarkupStrokeEntity::DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                                 renderer::KVTPassID pass, renderer::BaseEntity* const* run,
                                 size_t count, std::unique_ptr<renderer::RunStreams>* streams) {
  // Equal keys: every member is a markup stroke.
  thread_local std::vector<MarkupStrokeEntity*> strokes;
  strokes.resize(count);
  for (size_t i = 0; i < count; ++i) strokes[i] = static_cast<MarkupStrokeEntity*>(run[i]);
  auto* kept = dynamic_cast<GLStrokeRunStreams*>(streams->get());
  if (kept == nullptr) {
    *streams = std::make_unique<GLStrokeRunStreams>();
    kept = static_cast<GLStrokeRunStreams*>(streams->get());
  }
  if (bin->camera() == nullptr || !kept->Prepare()) {
    for (size_t i = 0; i < count; ++i) strokes[i]->Draw(renderer, bin, pass);
    return;
  }
  kept->Draw(renderer, bin, pass, strokes.data(), count);
}

}  // namespace kvtcore::vector
