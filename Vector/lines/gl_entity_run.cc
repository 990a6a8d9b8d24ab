#include "Vector/lines/gl_entity_run.h"

#include "corelib/scheduling/per_thread.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/entity_state.h"
#include "renderer/frame_stats.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/shader_program.h"
#include "renderer/gl/shader_state.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/render_bin.h"
#include "renderer/run_index_rooms.h"
#include "renderer/run_ranges.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace kvtcore::vector {
namespace {

using KVTx_base::reffed_ptr;

// The members a run program can hold: the device's vertex uniforms less those the programs
// use besides their members', four to a matrix and `member_vectors` more a member.
int RunMatrices(size_t member_vectors) {
  static const GLint vectors = [] {
    GLint count = 0;
    renderer::gl::Api().GetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &count);
    return count;
  }();
  constexpr GLint kOtherUniforms = 16;
  return std::clamp((vectors - kOtherUniforms) / static_cast<GLint>(4 + member_vectors), 0,
                    kMaxRunMatrices);
}

// The most bytes of outgoing vertices a run keeps room for between frames.
constexpr size_t kKeptOutgoingBytes = 64 * 1024;

class GLEntityRunStreams : public renderer::RunStreams {
 public:
  explicit GLEntityRunStreams(const GLRunKind& kind) : kind_(kind) {}
  ~GLEntityRunStreams() override {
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

  bool Of(const GLRunKind& kind) const { return &kind == &kind_; }

  // False when the run program cannot be had.
  bool Prepare() {
    if (shader_in_use_) return true;
    matrices_ = RunMatrices(kind_.MemberVectors());
    if (matrices_ < 2) return false;
    if (shader_ == nullptr) shader_ = kind_.MakeShaderState(matrices_);
    member_data_.assign(static_cast<size_t>(matrices_) * kind_.MemberVectors() * 4, 0.0f);
    shader_in_use_ = shader_->UsingRef();
    return shader_in_use_;
  }

  void Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin, renderer::KVTPassID pass,
            GLRunEntity* const* entities, size_t count) {
    const reffed_ptr<renderer::Camera3D>& camera = bin->camera();
    if (!renderer::SameRunMembers(order_serials_, entities, count)) Rebuild(entities, count);
    renderer::GLState* state = renderer::GLState::Current();
    // A new page is as large as what it holds (a run's members mostly come at once); one that
    // grows takes room to grow again, and keeps its bytes by a copy on the device (lines
    // replaced by finer ones outgrow their pages in turn), or without one loses them: each of
    // its entities is written anew.
    for (Page& page : pages_) {
      if (page.vertex_array == 0) MakeVertexArray(state, page);
      const auto end = static_cast<uint32_t>(page.vertices.end());
      page.rewrite = false;
      if (end <= page.capacity) continue;
      const uint32_t grown = std::min(
          kRunPageVertices, page.capacity == 0 ? end : std::max<uint32_t>(end + end / 2, 1024));
      if (page.capacity != 0 && renderer::gl::CopiesBuffers(renderer::gl::Api())) {
        GrowByCopy(state, page, grown);
      } else {
        page.rewrite = true;
        state->BindBuffer(GL_ARRAY_BUFFER, page.vertex_buffer);
        state->BufferData(GL_ARRAY_BUFFER, static_cast<intptr_t>(grown * kind_.stride()), nullptr,
                          GL_DYNAMIC_DRAW);
      }
      page.capacity = grown;
    }
    for (size_t i = 0; i < count; ++i) {
      Member& member = *order_[i];
      const void* contents = entities[i]->RunContents(camera.get());
      if (member.contents != contents || pages_[member.page].rewrite) {
        Write(state, *entities[i], member, contents);
      }
    }
    Send(state);
    UploadIndices(state, entities, count);
    // A steady run writes nothing: the room of a page's worth of vertices is not kept for it.
    if (outgoing_.capacity() > kKeptOutgoingBytes) std::vector<uint8_t>().swap(outgoing_);

    renderer::EntityStates states;
    for (int slot = 0; slot < renderer::EntityState::kNumStates; ++slot) {
      states[slot] = entities[0]->State(slot, pass);
    }
    states[renderer::EntityState::kShaderState] = shader_;
    renderer->ApplyEntityStates(states, entities[0], bin);
    renderer::ShaderProgram* program = shader_->program().get();

    const size_t member_vectors = kind_.MemberVectors();
    // One draw per stretch of entities in one page with equal uniforms.
    for (size_t i = 0; i < count;) {
      const Member& first = *order_[i];
      size_t end = i + 1;
      while (end < count && order_[end]->page == first.page &&
             kind_.SameUniforms(*entities[i], *entities[end], pass)) {
        ++end;
      }
      uint32_t used = 0;
      for (size_t k = i; k < end; ++k) {
        const Member& member = *order_[k];
        const math::Matrix4f mvp = camera->ComputeMVP(entities[k]->Transform());
        std::memcpy(&matrices_data_[member.slot * size_t{16}], &mvp.columns[0][0],
                    16 * sizeof(float));
        if (member_vectors != 0) {
          kind_.WriteMemberVectors(*entities[k], camera.get(),
                                   &member_data_[member.slot * member_vectors * 4]);
        }
        used = std::max(used, member.slot + 1);
      }
      kind_.SendUniforms(*entities[i], program, camera, pass);
      kind_.SetMatrices(program, matrices_data_.data(), static_cast<int>(used));
      if (member_vectors != 0) {
        kind_.SetMemberVectors(program, member_data_.data(), static_cast<int>(used));
      }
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
    uint32_t slot = 0;               // the matrix number in the page
    uint32_t first = 0;              // first vertex in the page
    uint32_t count = 0;              // vertices
    const void* contents = nullptr;  // what the vertices were written from; none yet
    // Its room in the run's index stream (run_index_rooms.h): its own indices from index_first
    // on, then degenerate triangles to index_end; none yet while index_first is kUnplaced.
    uint64_t index_first = renderer::IndexRoom::kUnplaced;
    uint32_t index_count = 0;
    uint64_t index_end = 0;
    // What the buffer does not hold yet: its own indices, its padding from padding_from on.
    bool write_own = false;
    uint64_t padding_from = UINT64_MAX;
    uint32_t visit = 0;
  };
  struct Page {
    unsigned vertex_buffer = 0;
    unsigned vertex_array = 0;
    uint32_t capacity = 0;  // vertices the GL buffer holds
    renderer::RunRanges vertices;
    std::vector<uint32_t> free_slots;
    uint32_t next_slot = 0;
    bool rewrite = false;  // grown this frame
  };

  // Keeps the ranges of entities still in the run, frees the others' and gives newcomers room
  // (in run order, so that neighbours share a page); the index stream follows the run's order.
  void Rebuild(GLRunEntity* const* entities, size_t count) {
    ++visit_;
    order_serials_.resize(count);
    order_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      order_serials_[i] = entities[i]->run_serial();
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
      Allocate(entities[i]->RunVertexCount(), &it->second);
    }
    const bool repacked = Fragmented();
    if (repacked) Repack(entities, count);
    // Each member keeps its room of the stream while the members before it leave it there: a
    // line replaced by one simplified otherwise writes its own room, and moves those after it
    // only as far as the room they left to grow runs out. Vertices placed again move every
    // member's indices.
    rooms_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      const Member& member = *order_[i];
      rooms_[i] = {entities[i]->RunIndices().size(), member.index_first, member.index_end};
    }
    size_t total = renderer::LayIndexRooms(rooms_, repacked);
    if (total > index_capacity_) {
      // A buffer sized anew holds nothing yet: every room is written, and the buffer keeps
      // room for lines replaced by larger ones.
      total = renderer::LayIndexRooms(rooms_, true);
      index_capacity_ = total + total / 2;
    }
    for (size_t i = 0; i < count; ++i) {
      Member& member = *order_[i];
      const renderer::IndexRoom& room = rooms_[i];
      member.index_first = room.at;
      member.index_count = static_cast<uint32_t>(room.own);
      member.index_end = room.end;
      member.write_own = member.write_own || room.write_own;
      member.padding_from = std::min(member.padding_from, room.padding_from);
      indices_changed_ = indices_changed_ || room.write_own || room.padding_from < room.end;
    }
  }

  // Neighbours in different pages draw apart. Newcomers take room where leavers freed it, so a
  // run whose members came and went (lines cut anew, lines that left the view and came back)
  // can end with its pages interleaved along the order, a draw for each stretch. Placed again
  // in order, the members would fill as few pages as their slots and vertices allow: past half
  // as many stretches again (and two), the run is placed again. A member that comes back adds
  // at most two stretches, so the rewrite of every member's vertices is rare.
  bool Fragmented() const {
    size_t stretches = order_.empty() ? 0 : 1;
    for (size_t i = 1; i < order_.size(); ++i) stretches += order_[i]->page != order_[i - 1]->page;
    size_t packed = order_.empty() ? 0 : 1;
    uint32_t slots = 0, vertices = 0;
    for (const Member* member : order_) {
      if (slots == static_cast<uint32_t>(matrices_) ||
          vertices + member->count > kRunPageVertices) {
        ++packed;
        slots = vertices = 0;
      }
      ++slots;
      vertices += member->count;
    }
    return stretches > packed + packed / 2 + 2;
  }

  // Places every member again, in run order, so that each page holds one stretch; each
  // member's vertices are written anew at its next draw, once.
  void Repack(GLRunEntity* const* entities, size_t count) {
    for (Page& page : pages_) {
      page.vertices = renderer::RunRanges();
      page.free_slots.clear();
      page.next_slot = 0;
    }
    for (size_t i = 0; i < count; ++i) Allocate(entities[i]->RunVertexCount(), order_[i]);
  }

  void Allocate(uint32_t count, Member* member) {
    for (uint32_t p = 0; p <= pages_.size(); ++p) {
      if (p == pages_.size()) pages_.emplace_back();
      Page& page = pages_[p];
      if (page.free_slots.empty() && page.next_slot == static_cast<uint32_t>(matrices_)) continue;
      const uint64_t first = page.vertices.Allocate(count, kRunPageVertices);
      if (first == renderer::RunRanges::kNone) continue;
      member->page = p;
      member->first = static_cast<uint32_t>(first);
      member->count = count;
      member->contents = nullptr;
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
    page.vertices.Free(member.first, member.count);
  }

  // Adds the entity's vertices to those going up together: neighbours in a page are sent
  // with one call, up to kKeptOutgoingBytes.
  void Write(renderer::GLState* state, const GLRunEntity& entity, Member& member,
             const void* contents) {
    const size_t stride = kind_.stride();
    if (!outgoing_.empty() && (member.page != outgoing_page_ ||
                               member.first != outgoing_first_ + outgoing_.size() / stride)) {
      Send(state);
    }
    if (outgoing_.empty()) {
      outgoing_page_ = member.page;
      outgoing_first_ = member.first;
    }
    const size_t at = outgoing_.size();
    outgoing_.resize(at + member.count * stride);
    entity.WriteRunVertices(contents, static_cast<float>(member.slot), &outgoing_[at]);
    member.contents = contents;
    // A page written whole goes up in pieces: its vertices are not held a second time.
    if (outgoing_.size() >= kKeptOutgoingBytes) Send(state);
  }

  void Send(renderer::GLState* state) {
    if (outgoing_.empty()) return;
    const size_t stride = kind_.stride();
    state->BindBuffer(GL_ARRAY_BUFFER, pages_[outgoing_page_].vertex_buffer);
    state->BufferSubData(GL_ARRAY_BUFFER, static_cast<intptr_t>(outgoing_first_ * stride),
                         static_cast<intptr_t>(outgoing_.size()), outgoing_.data());
    renderer::frame_stats::CountUpload(outgoing_.size() / stride, 0);
    outgoing_.clear();
  }

  // Moves the page to a buffer of `capacity` vertices holding what its own held, copied on the
  // device, and points its vertex array there.
  void GrowByCopy(renderer::GLState* state, Page& page, uint32_t capacity) {
    // The copy targets are bound by no one else: the state's bindings stay as they are.
    constexpr GLenum kCopyRead = 0x8F36;   // GL_COPY_READ_BUFFER
    constexpr GLenum kCopyWrite = 0x8F37;  // GL_COPY_WRITE_BUFFER
    const auto& gl = renderer::gl::Api();
    unsigned grown = 0;
    state->GenBuffers(1, &grown);
    gl.BindBuffer(kCopyWrite, grown);
    gl.BufferData(kCopyWrite, static_cast<GLsizeiptr>(capacity * kind_.stride()), nullptr,
                  GL_DYNAMIC_DRAW);
    gl.BindBuffer(kCopyRead, page.vertex_buffer);
    gl.CopyBufferSubData(kCopyRead, kCopyWrite, 0, 0,
                         static_cast<GLsizeiptr>(page.capacity * kind_.stride()));
    gl.BindBuffer(kCopyRead, 0);
    gl.BindBuffer(kCopyWrite, 0);
    renderer::GLState::DeleteBuffers(1, &page.vertex_buffer);
    page.vertex_buffer = grown;
    state->BindVertexArray(page.vertex_array);
    state->BindBuffer(GL_ARRAY_BUFFER, page.vertex_buffer);
    kind_.SetAttributes(state);
  }

  // The page's own vertex array, its layout set once: the buffers keep their names when they
  // grow (but for a copy to a larger one), and every page reads the run's one index buffer.
  void MakeVertexArray(renderer::GLState* state, Page& page) {
    if (index_buffer_ == 0) state->GenBuffers(1, &index_buffer_);
    state->GenVertexArrays(1, &page.vertex_array);
    state->BindVertexArray(page.vertex_array);
    state->GenBuffers(1, &page.vertex_buffer);
    state->BindBuffer(GL_ARRAY_BUFFER, page.vertex_buffer);
    state->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
    kind_.SetAttributes(state);
  }

  void UploadIndices(renderer::GLState* state, GLRunEntity* const* entities, size_t count) {
    if (!indices_changed_) return;
    indices_changed_ = false;
    // The element binding is the vertex arrays'; any page's will do.
    state->BindVertexArray(pages_.front().vertex_array);
    state->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
    if (index_capacity_ > index_allocated_) {
      state->BufferData(GL_ELEMENT_ARRAY_BUFFER,
                        static_cast<intptr_t>(index_capacity_ * sizeof(uint16_t)), nullptr,
                        GL_DYNAMIC_DRAW);
      index_allocated_ = index_capacity_;
    }
    // The rooms to write, neighbours joined and sent in pieces of at most kKeptOutgoingBytes:
    // the stream is not held whole on the CPU even for a moment.
    constexpr size_t kPiece = kKeptOutgoingBytes / sizeof(uint16_t);
    std::vector<uint16_t> piece;
    size_t piece_first = 0;
    auto send = [&] {
      if (piece.empty()) return;
      state->BufferSubData(GL_ELEMENT_ARRAY_BUFFER,
                           static_cast<intptr_t>(piece_first * sizeof(uint16_t)),
                           static_cast<intptr_t>(piece.size() * sizeof(uint16_t)), piece.data());
      piece_first += piece.size();
      piece.clear();
    };
    auto put = [&](size_t at, uint16_t index) {
      if (!piece.empty() && at != piece_first + piece.size()) send();
      if (piece.empty()) piece_first = at;
      piece.push_back(index);
      if (piece.size() == kPiece) send();
    };
    for (size_t i = 0; i < count; ++i) {
      Member& member = *order_[i];
      if (member.write_own) {
        size_t at = member.index_first;
        for (const uint16_t own : entities[i]->RunIndices()) {
          put(at++, static_cast<uint16_t>(member.first + own));
        }
      }
      // Triangles of one of its own vertices: nothing drawn, the members' order kept.
      const auto degenerate = static_cast<uint16_t>(member.first);
      for (uint64_t at = member.padding_from; at < member.index_end; ++at) put(at, degenerate);
      member.write_own = false;
      member.padding_from = UINT64_MAX;
    }
    send();
  }

  const GLRunKind& kind_;
  reffed_ptr<renderer::ShaderState> shader_;
  bool shader_in_use_ = false;
  int matrices_ = 0;
  std::vector<float> matrices_data_ = std::vector<float>(kMaxRunMatrices * size_t{16});
  std::vector<float> member_data_;  // the members' own vectors, by slot (Prepare sizes it)
  std::vector<Page> pages_;
  std::unordered_map<uint64_t, Member> members_;
  std::vector<uint64_t> order_serials_;
  // The members in run order; an unordered map's elements stay where they are.
  std::vector<Member*> order_;
  uint32_t visit_ = 0;
  // The members' rooms as laid out last, in run order; whether a member's room is to be
  // written.
  std::vector<renderer::IndexRoom> rooms_;
  bool indices_changed_ = false;
  // Vertices going up with one call, to [outgoing_first_, ...) of page outgoing_page_; kept
  // between frames for its room only, up to kKeptOutgoingBytes.
  std::vector<uint8_t> outgoing_;
  uint32_t outgoing_page_ = 0;
  uint32_t outgoing_first_ = 0;
  unsigned index_buffer_ = 0;
  // Indices the layout keeps the stream within, and those the GL buffer holds.
  size_t index_capacity_ = 0;
  size_t index_allocated_ = 0;
};

}  // namespace

GLRunEntity::GLRunEntity() : serial_(renderer::NewRunSerial()) {
  MarkDrawsInRuns();
  DeferShaders();
}

GLRunEntity::~GLRunEntity() = default;

void GLRunEntity::SetAloneVertexData(reffed_ptr<renderer::VertexData> vertex_data,
                                     renderer::KVTPassID pass) {
  alone_ = std::move(vertex_data);
  alone_pass_ = pass;
  alone_pending_ = true;
}

bool GLRunEntity::ShouldDraw(renderer::KVTPassID pass) const {
  if (alone_pending_ && pass == alone_pass_) return IsVisible(pass);
  return GLEntity::ShouldDraw(pass);
}

void GLRunEntity::Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                       renderer::KVTPassID pass) {
  // Without its own program the entity has nothing to draw alone with; the failure to build
  // it was reported.
  if (!TakeDeferredShaders()) return;
  if (alone_pending_ && pass == alone_pass_) {
    alone_pending_ = false;
    // A mesh made now binds its buffers: none of them may land in the vertex array a run drew
    // with last (an element buffer bound there would be the run's from then on).
    if (alone_ == nullptr) renderer::GLState::Current()->BindVertexArray(0);
    reffed_ptr<renderer::VertexData> vertex_data =
        alone_ != nullptr ? std::move(alone_) : MakeAloneVertexData();
    // Without vertex data (or its GL objects) the entity has nothing to draw alone with, as a
    // GL entity without vertex data.
    if (vertex_data == nullptr || !SetVertexData(vertex_data, pass)) return;
  }
  GLEntity::Draw(renderer, bin, pass);
}

renderer::RunKey RunKeyOfStates(const renderer::GLEntity& entity, renderer::KVTPassID pass,
                                const void* kind, const std::type_info& shader_type) {
  renderer::RunKey key{kind, nullptr, nullptr};
  for (int slot = 0; slot < renderer::EntityState::kNumStates; ++slot) {
    const reffed_ptr<renderer::EntityState> state = entity.State(slot, pass);
    if (state == nullptr) continue;
    if (slot == renderer::EntityState::kShaderState) {
      const renderer::EntityState& shader = *state;
      if (typeid(shader) != shader_type) return {};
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

void SetRunAttributes(renderer::GLState* state, std::span<const RunAttribute> attributes,
                      size_t stride) {
  for (const RunAttribute& attribute : attributes) {
    state->EnableVertexAttribArray(attribute.location);
    state->VertexAttribPointer(attribute.location, attribute.size, attribute.type,
                               attribute.normalized, static_cast<int>(stride),
                               reinterpret_cast<const void*>(attribute.offset));
  }
}

void DrawGLEntityRun(const GLRunKind& kind, renderer::EntityRenderer* renderer,
                     renderer::RenderBin* bin, renderer::KVTPassID pass,
                     renderer::BaseEntity* const* run, size_t count,
                     std::unique_ptr<renderer::RunStreams>* streams) {
  // Equal keys: every member is a run entity of the kind.
  static constinit PerThreadValue<std::vector<GLRunEntity*>> entities_slot;
  std::vector<GLRunEntity*>& entities = entities_slot.get();
  entities.resize(count);
  for (size_t i = 0; i < count; ++i) entities[i] = static_cast<GLRunEntity*>(run[i]);
  auto* kept = dynamic_cast<GLEntityRunStreams*>(streams->get());
  if (kept == nullptr || !kept->Of(kind)) {
    *streams = std::make_unique<GLEntityRunStreams>(kind);
    kept = static_cast<GLEntityRunStreams*>(streams->get());
  }
  if (bin->camera() == nullptr || !kept->Prepare()) {
    for (size_t i = 0; i < count; ++i) entities[i]->Draw(renderer, bin, pass);
    return;
  }
  kept->Draw(renderer, bin, pass, entities.data(), count);
}

}  // namespace kvtcore::vector
