/*
 * Keeps the states, vertex data and matrices of a drawable for each render pass, and ties their
 * GPU use to its own. The setters for states and vertex data create a pass's entry through
 * InfoForPass, while the getters and Draw only look one up with FindInfo. WillStartUsingResource
 * and DidStopUsingResource have to agree on which states are held, which HoldsState decides from
 * the shader flags; swapping a state while in use follows the same answer. Draw refreshes the
 * cached matrices before it applies states and draws.
 */
#include "renderer/gl/gl_entity.h"

#include "base/class_name.h"
#include "base/report_error.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/shader_state.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/render_bin.h"

namespace kvtcore {
namespace renderer {

using KVTx_base::reffed_ptr;

GLEntity::GLEntity() = default;

GLEntity::~GLEntity() = default;

// Inserts a missing pass at its sorted place, which can move the other entries, so pointers and
// references to them must not be kept across such a call. `made` is the size before the insertion:
// passes 5, 2, 9 added in that order are stored as 2, 5, 9 with `made` 1, 0, 2.
GLEntity::PassInfo& GLEntity::InfoForPass(KVTPassID pass) {
  auto it = pass_info_.begin();
  while (it != pass_info_.end() && it->pass < pass) ++it;
  if (it == pass_info_.end() || it->pass != pass) {
    const auto made = static_cast<uint16_t>(pass_info_.size());
    it = pass_info_.insert(it, PassInfo{});
    it->pass = pass;
    it->made = made;
  }
  return *it;
}

std::vector<KVTPassID> GLEntity::GetPasses() const {
  std::vector<KVTPassID> passes(pass_info_.size());
  // Entries are never removed, so the `made` values are exactly 0 to size - 1 and every index is
  // in range. For the entries 2, 5, 9 above this gives 5, 2, 9.
  for (const PassInfo& info : pass_info_) passes[info.made] = info.pass;
  return passes;
}

GLEntity::PassInfo* GLEntity::FindInfo(KVTPassID pass) {
  for (PassInfo& info : pass_info_) {
    if (info.pass == pass) return &info;
  }
  return nullptr;
}

const GLEntity::PassInfo* GLEntity::FindInfo(KVTPassID pass) const {
  for (const PassInfo& info : pass_info_) {
    if (info.pass == pass) return &info;
  }
  return nullptr;
}

bool GLEntity::SetState(const reffed_ptr<EntityState>& state, KVTPassID pass) {
  if (state == nullptr || state->state_id() < 0 || state->state_id() >= EntityState::kNumStates) {
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "GLEntity can't hold a state of slot %d",
                            state != nullptr ? state->state_id() : -1);
    return false;
  }
  reffed_ptr<EntityState>& slot = InfoForPass(pass).states[state->state_id()];
  // Setting the same state again must not release and reacquire it while the entity is in use.
  if (slot == state) return true;
  reffed_ptr<EntityState> previous = std::move(slot);
  slot = state;
  // A deferred shader state that is not taken yet is only stored; TakeDeferredShaders acquires it
  // later.
  if (InUse() && HoldsState(state->state_id())) {
    if (previous != nullptr) previous->UsingUnref();
    if (!state->UsingRef()) {
      // The slot is emptied so that DidStopUsingResource does not release a state that was never
      // acquired. The previous state is already released and does not come back.
      slot = nullptr;
      return false;
    }
  }
  return true;
}

void GLEntity::ClearState(int slot, KVTPassID pass) {
  PassInfo& info = InfoForPass(pass);
  if (slot < 0 || slot >= EntityState::kNumStates) return;
  reffed_ptr<EntityState> removed = std::move(info.states[slot]);
  info.states[slot] = nullptr;
  if (InUse() && HoldsState(slot) && removed != nullptr) removed->UsingUnref();
}

reffed_ptr<EntityState> GLEntity::State(int slot, KVTPassID pass) const {
  const PassInfo* info = FindInfo(pass);
  if (info == nullptr || slot < 0 || slot >= EntityState::kNumStates) return nullptr;
  return info->states[slot];
}

bool GLEntity::SetVertexData(const reffed_ptr<VertexData>& vertex_data, KVTPassID pass) {
  PassInfo& info = InfoForPass(pass);
  reffed_ptr<VertexData> previous = std::move(info.vertex_data);
  info.vertex_data = vertex_data;
  if (InUse()) {
    if (previous != nullptr) previous->UsingUnref();
    if (vertex_data != nullptr && !vertex_data->UsingRef()) {
      info.vertex_data = nullptr;
      return false;
    }
  }
  return true;
}

reffed_ptr<VertexData> GLEntity::GetVertexData(KVTPassID pass) const {
  const PassInfo* info = FindInfo(pass);
  return info != nullptr ? info->vertex_data : nullptr;
}

math::Matrix4f GLEntity::MVPMatrix(KVTPassID pass) const {
  const PassInfo* info = FindInfo(pass);
  return info != nullptr && info->matrices != nullptr ? info->matrices->mvp
                                                      : math::Matrix4f::Identity();
}

math::Matrix4f GLEntity::MVMatrix(KVTPassID pass) const {
  const PassInfo* info = FindInfo(pass);
  return info != nullptr && info->matrices != nullptr ? info->matrices->mv
                                                      : math::Matrix4f::Identity();
}

uint32_t GLEntity::CameraVPVersion(KVTPassID pass) const {
  const PassInfo* info = FindInfo(pass);
  return info != nullptr ? info->camera_vp_version : 0;
}

bool GLEntity::ShouldDraw(KVTPassID pass) const {
  const PassInfo* info = FindInfo(pass);
  return info != nullptr && info->visible && info->vertex_data != nullptr;
}

// New entries start visible, so hiding a pass works only after a setter such as SetVertexData has
// made its entry.
void GLEntity::SetVisible(bool visible, KVTPassID pass) {
  if (PassInfo* info = FindInfo(pass); info != nullptr) info->visible = visible;
}

bool GLEntity::IsVisible(KVTPassID pass) const {
  const PassInfo* info = FindInfo(pass);
  return info != nullptr && info->visible;
}

void GLEntity::MarkMatricesDirty() {
  for (PassInfo& info : pass_info_) info.matrices_dirty = true;
}

void GLEntity::SetTransform(const math::Matrix4f& transform) {
  transform_ = transform;
  MarkMatricesDirty();
}

void GLEntity::SetDrawsInScreenPlane(bool draws) {
  if (draws == draws_in_screen_plane_) return;
  draws_in_screen_plane_ = draws;
  MarkMatricesDirty();
}

std::string GLEntity::StringValue() const {
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) + ">";
}

void GLEntity::Draw(EntityRenderer* renderer, RenderBin* bin, KVTPassID pass) {
  PassInfo* const found = FindInfo(pass);
  if (found == nullptr) {
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "GLEntity has no info about pass %d", static_cast<int>(pass));
    return;
  }
  PassInfo& info = *found;
  if (info.matrices == nullptr) info.matrices = std::make_unique<PassMatrices>();
  PassMatrices& matrices = *info.matrices;
  const reffed_ptr<Camera3D>& camera = bin->camera();
  // matrices_dirty starts true, so the first draw computes the matrices even if the camera's
  // generation is 0, the initial camera_vp_version. Without a camera the last matrices stay,
  // identity at first.
  if (camera != nullptr &&
      (info.matrices_dirty ||
       static_cast<uint32_t>(camera->matrix_generation()) != info.camera_vp_version)) {
    if (draws_in_screen_plane_) {
      math::Matrix4f screen = camera->inverse_viewport();
      // Negating the y column turns the sign of y after the transform: with an identity transform
      // the point (10, -20) lands on column 10, row 20. This branch leaves matrices.mv as it was.
      for (float& v : screen.columns[1]) v = -v;
      matrices.mvp = screen * transform_;
    } else {
      matrices.mvp = camera->ComputeMVP(transform_);
      matrices.mv = camera->ComputeMV(transform_);
    }
    info.camera_vp_version = static_cast<uint32_t>(camera->matrix_generation());
    info.matrices_dirty = false;
  }
  renderer->ApplyEntityStates(info.states, this, bin);
  if (auto* shader = static_cast<ShaderState*>(info.states[EntityState::kShaderState].get())) {
    shader->CopyDataToGL(reffed_ptr<GLEntity>(this), camera, matrices.mvp, pass);
  }
  if (info.vertex_data != nullptr) {
    info.vertex_data->PreDraw(renderer, bin);
    info.vertex_data->Draw(renderer);
    info.vertex_data->PostDraw(renderer);
  } else {
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "GLEntity has no vertex data for pass %d", static_cast<int>(pass));
  }
}

bool GLEntity::WillStartUsingResource() {
  // Vertex data first, in ascending pass order; a refusal releases what was taken.
  for (auto it = pass_info_.begin(); it != pass_info_.end(); ++it) {
    if (it->vertex_data == nullptr || it->vertex_data->UsingRef()) continue;
    for (auto back = pass_info_.begin(); back != it; ++back) {
      if (back->vertex_data != nullptr) back->vertex_data->UsingUnref();
    }
    return false;
  }
  // Cleared before the states are visited: HoldsState then leaves deferred shaders out of both the
  // acquiring and the rollback.
  shaders_taken_ = false;
  for (auto it = pass_info_.begin(); it != pass_info_.end(); ++it) {
    for (int slot = 0; slot < EntityState::kNumStates; ++slot) {
      const reffed_ptr<EntityState>& state = it->states[slot];
      if (state == nullptr || !HoldsState(slot) || state->UsingRef()) continue;
      // All vertex data was acquired by the loop above, so all of it goes back; of the states,
      // only those before the refusing one do. If slot 1 of the second entry refuses, the first
      // entry gives back all its held slots and the second only slot 0.
      for (PassInfo& info : pass_info_) {
        if (info.vertex_data != nullptr) info.vertex_data->UsingUnref();
      }
      for (auto back = pass_info_.begin(); back != it; ++back) {
        for (int taken = 0; taken < EntityState::kNumStates; ++taken) {
          if (back->states[taken] != nullptr && HoldsState(taken)) {
            back->states[taken]->UsingUnref();
          }
        }
      }
      for (int taken = 0; taken < slot; ++taken) {
        if (it->states[taken] != nullptr && HoldsState(taken)) it->states[taken]->UsingUnref();
      }
      return false;
    }
  }
  return true;
}

// Draw does not call this, so a subclass that defers its shaders has to do so before it draws
// alone. The entity must be in use by then, since DidStopUsingResource releases what is taken
// here.
bool GLEntity::TakeDeferredShaders() {
  if (HoldsState(EntityState::kShaderState)) return true;
  constexpr int kShader = EntityState::kShaderState;
  for (auto it = pass_info_.begin(); it != pass_info_.end(); ++it) {
    if (it->states[kShader] == nullptr || it->states[kShader]->UsingRef()) continue;
    for (auto back = pass_info_.begin(); back != it; ++back) {
      if (back->states[kShader] != nullptr) back->states[kShader]->UsingUnref();
    }
    return false;
  }
  // Set only once every pass has succeeded; after a refusal it stays false, so
  // DidStopUsingResource skips the shaders and a later call tries again.
  shaders_taken_ = true;
  return true;
}

void GLEntity::DidStopUsingResource() {
  for (PassInfo& info : pass_info_) {
    if (info.vertex_data != nullptr) info.vertex_data->UsingUnref();
  }
  for (PassInfo& info : pass_info_) {
    for (int slot = 0; slot < EntityState::kNumStates; ++slot) {
      if (info.states[slot] != nullptr && HoldsState(slot)) info.states[slot]->UsingUnref();
    }
  }
  // Cleared last because HoldsState reads it in the loop above; cleared earlier, shaders that were
  // deferred and then taken would not be released.
  shaders_taken_ = false;
}

}  // namespace renderer
}  // namespace kvtcore
