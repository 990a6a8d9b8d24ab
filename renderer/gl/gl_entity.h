#pragma once

// kvtcore::renderer::GLEntity: the drawable entity of the GL back end. Per render pass it holds
// up to one entity state per slot, one vertex data, its model-view-projection matrices (cached
// for the camera generation and transform they were made for) and a visibility flag.
//
// Lifecycle: an entity is configured (states, vertex data, transform) and then handed to the
// renderer, whose use of it (UsingRef) acquires the GPU objects of all its states and vertex
// data; if one of them cannot be made, the acquisition is rolled back and the entity is not
// used. States and vertex data replaced while the entity is in use are acquired and released
// at once. Pass information is made on demand by the setters. An entity that mostly draws in
// runs defers its shader states (DeferShaders): their programs are built when it first draws
// alone, not when it starts being used.
//
// Drawing a pass: recompute the matrices when the transform, the screen-plane flag or the
// camera changed; apply the pass's states through the renderer; hand the shader state the
// matrix; draw the vertex data. An entity drawn in the screen plane maps a point (x, y) to
// pixel column x and pixel row -y of the target.
//
// Thread safety: rendering thread only, with the renderer's GL context current.

#include "renderer/base_entity.h"
#include "renderer/entity_state.h"
#include "renderer/math/matrix4f.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvtcore {
namespace renderer {

class VertexData;

class GLEntity : public BaseEntity {
 public:
  // The matrices of one pass for the camera generation they were made for.
  struct PassMatrices {
    math::Matrix4f mvp = math::Matrix4f::Identity();
    math::Matrix4f mv = math::Matrix4f::Identity();
  };
  // What every frame reads of every entity (ShouldDraw, a moved transform) comes first, in
  // one cache line; the states after it are read only by entities drawn alone. The matrices
  // are made by the pass's first draw: an entity that only ever draws in runs (a map's
  // markers) carries none.
  struct PassInfo {
    KVTPassID pass = 0;
    bool visible = true;
    bool matrices_dirty = true;
    // How many passes had information before this one (GetPasses' order).
    uint16_t made = 0;
    uint32_t camera_vp_version = 0;
    KVTx_base::reffed_ptr<VertexData> vertex_data;
    EntityStates states;
    std::unique_ptr<PassMatrices> matrices;
  };

  GLEntity();

  bool WillStartUsingResource() override;
  void DidStopUsingResource() override;
  // In the order their information was made.
  std::vector<KVTPassID> GetPasses() const override;
  // The pass has information, is visible and has vertex data.
  bool ShouldDraw(KVTPassID pass) const override;
  void Draw(EntityRenderer* renderer, RenderBin* bin, KVTPassID pass) override;
  // No effect for a pass without information.
  void SetVisible(bool visible, KVTPassID pass) override;
  bool IsVisible(KVTPassID pass) const override;
  void SetTransform(const math::Matrix4f& transform) override;
  math::Matrix4f Transform() const override { return transform_; }
  bool DrawsInScreenPlane() const override { return draws_in_screen_plane_; }
  void SetDrawsInScreenPlane(bool draws) override;
  bool PixelAlignsInScreenPlane() const override { return false; }
  void SetPixelAlignsInScreenPlane(bool aligns) override {}
  std::string StringValue() const override;

  // Puts `state` in its slot for the pass. False when the entity is in use and the state's GPU
  // objects cannot be made (the slot is then empty), and for a null state or one of no slot
  // (reported).
  bool SetState(const KVTx_base::reffed_ptr<EntityState>& state, KVTPassID pass);
  void ClearState(int slot, KVTPassID pass);
  KVTx_base::reffed_ptr<EntityState> State(int slot, KVTPassID pass) const;
  // As SetState; an empty vertex data is allowed.
  bool SetVertexData(const KVTx_base::reffed_ptr<VertexData>& vertex_data, KVTPassID pass);
  KVTx_base::reffed_ptr<VertexData> GetVertexData(KVTPassID pass) const;
  // Identity and 0 for a pass without information.
  math::Matrix4f MVPMatrix(KVTPassID pass) const;
  math::Matrix4f MVMatrix(KVTPassID pass) const;
  uint32_t CameraVPVersion(KVTPassID pass) const;

 protected:
  ~GLEntity() override;

  // From now on the shader states are acquired only by TakeDeferredShaders, once per use of
  // the entity, and released with the rest: an entity that only ever draws with another
  // program (a run's) builds none of its own, each a megabyte or so of driver state.
  void DeferShaders() { shaders_deferred_ = true; }
  // Acquires the deferred shader states of every pass, if not done in this use yet; false
  // (nothing acquired) when a program cannot be built. True for an entity that defers none.
  bool TakeDeferredShaders();

 private:
  PassInfo& InfoForPass(KVTPassID pass);
  // The pass's information, or null.
  PassInfo* FindInfo(KVTPassID pass);
  const PassInfo* FindInfo(KVTPassID pass) const;
  void MarkMatricesDirty();
  bool InUse() const { return use_count() >= 1; }
  // Whether the state in `slot` is acquired with the entity's use.
  bool HoldsState(int slot) const {
    return slot != EntityState::kShaderState || !shaders_deferred_ || shaders_taken_;
  }

  // By ascending pass id, held in place. Entities take part in one to a few passes: a scan of
  // this short sorted vector beats a tree (and an extra indirection) on the draw path.
  std::vector<PassInfo> pass_info_;
  bool draws_in_screen_plane_ = false;
  bool shaders_deferred_ = false;
  bool shaders_taken_ = false;  // in this use
  math::Matrix4f transform_ = math::Matrix4f::Identity();
};

}  // namespace renderer
}  // namespace kvtcore
