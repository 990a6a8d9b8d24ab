#pragma once

// kvtcore::renderer::MetalEntity: the drawable entity of the Metal back end. Per render pass it
// holds one complete draw call: an index buffer or a vertex range, the primitive type, the
// instance count, the uniform source and up to five render states (one per type); the model
// transform and the two screen-plane options are shared by all passes.
//
// Drawing a pass (a bin with a camera calls Draw): the model-view-projection and model-view
// matrices are recomputed when the camera's matrix generation or the entity's transform or
// screen-plane options changed, else reused; depth is cleared before and/or after the draw as
// the pass's depth clear mode says; the uniforms go to the encoder (the uniform state's, or the
// matrix at the uniform vertex buffer index); each render state type is applied from the
// pass's state or the controller's default; then exactly one draw is encoded on the camera's
// Metal render target. Vertex buffers and textures reach the encoder through render states.
//
// An entity drawn in the screen plane maps (x, y) to pixel column x and pixel row -y of the
// target; with pixel alignment its translation is moved to whole pixels.
//
// Unknown passes: setters make the pass information; getters report (see the .cc) and answer
// the default draw call's value without making it.
//
// Thread safety: configured before it is added to the renderer or on the renderer's thread;
// drawn on the renderer's thread. It takes no locks.

#include "platform/metal/types.h"
#include "renderer/base_entity.h"
#include "renderer/math/matrix4f.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/pass_id.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvtcore::renderer {

class Camera3D;
class MetalUniformState;

// When a pass clears the depth attachment, around its draw.
enum DepthClearMode : int32_t {
  kDepthClearNever = 0,
  kDepthClearBeforeDraw = 1,
  kDepthClearAfterDraw = 2,
  kDepthClearBeforeAndAfterDraw = 3,
};

// The first element (index, or vertex when there are no indices) and how many are drawn.
struct Range {
  uint64_t location = 0;
  uint64_t length = 0;

  friend bool operator==(const Range&, const Range&) = default;
};

using MetalIndexBuffer = MetalTypedBufferObject<uint16_t>;

class MetalEntity : public BaseEntity {
 public:
  MetalEntity();

  std::vector<KVTPassID> GetPasses() const override;
  // The pass has information, is visible and has something to draw.
  bool ShouldDraw(KVTPassID pass) const override;
  void Draw(EntityRenderer* renderer, RenderBin* bin, KVTPassID pass) override;
  void SetVisible(bool visible, KVTPassID pass) override;
  bool IsVisible(KVTPassID pass) const override;
  void SetTransform(const math::Matrix4f& transform) override;
  math::Matrix4f Transform() const override { return transform_; }
  bool DrawsInScreenPlane() const override { return draws_in_screen_plane_; }
  void SetDrawsInScreenPlane(bool draws) override;
  bool PixelAlignsInScreenPlane() const override { return pixel_aligns_in_screen_plane_; }
  void SetPixelAlignsInScreenPlane(bool aligns) override;
  // "<MetalEntity>".
  std::string StringValue() const override;

  // Stores the buffer; a non-empty buffer on a pass whose range is (0, 0) draws all its indices.
  void SetIndexBuffer(std::shared_ptr<MetalIndexBuffer> buffer, KVTPassID pass);
  std::shared_ptr<MetalIndexBuffer> IndexBuffer(KVTPassID pass) const;
  void SetDrawRange(Range range, KVTPassID pass);
  Range DrawRange(KVTPassID pass) const;
  void SetPrimitiveType(platform::metal::PrimitiveType type, KVTPassID pass);
  platform::metal::PrimitiveType PrimitiveType(KVTPassID pass) const;
  void SetInstanceCount(uint64_t count, KVTPassID pass);
  uint64_t InstanceCount(KVTPassID pass) const;
  void SetDepthClearMode(renderer::DepthClearMode mode, KVTPassID pass);
  renderer::DepthClearMode DepthClearMode(KVTPassID pass) const;
  void SetUniformVertexBufferIndex(uint64_t index, KVTPassID pass);
  uint64_t UniformVertexBufferIndex(KVTPassID pass) const;
  void SetUniformState(std::shared_ptr<MetalUniformState> state, KVTPassID pass);
  std::shared_ptr<MetalUniformState> UniformState(KVTPassID pass) const;
  // Files the state in the slot of its own type; a null state is reported and not filed.
  void SetRenderState(std::shared_ptr<MetalRenderState> state, KVTPassID pass);
  std::shared_ptr<MetalRenderState> RenderState(MetalRenderState::StateType type,
                                                KVTPassID pass) const;
  void ClearRenderState(MetalRenderState::StateType type, KVTPassID pass);
  void ClearAllRenderStates(KVTPassID pass);
  // As last computed by Draw.
  math::Matrix4f MVPMatrix(KVTPassID pass) const;
  math::Matrix4f MVMatrix(KVTPassID pass) const;
  int32_t CameraVPVersion(KVTPassID pass) const;
  // The pass's model-view-projection matrix for `camera`, recomputed as Draw would when the
  // camera or the entity changed (identity for an unknown pass). For drawing in runs.
  const math::Matrix4f& UpdatedMVPMatrix(KVTPassID pass, const Camera3D& camera);

  // What the entity holds for one pass.
  struct PassInfo {
    std::shared_ptr<MetalIndexBuffer> index_buffer;
    Range draw_range;
    platform::metal::PrimitiveType primitive_type = platform::metal::PrimitiveType::kTriangle;
    uint64_t instance_count = 1;
    bool visible = true;
    renderer::DepthClearMode depth_clear_mode = kDepthClearNever;
    uint64_t uniform_vertex_buffer_index = 1;
    std::shared_ptr<MetalUniformState> uniform_state;
    std::array<std::shared_ptr<MetalRenderState>, MetalRenderState::kInvalidState> render_states;
    math::Matrix4f mvp = math::Matrix4f::Identity();
    math::Matrix4f mv = math::Matrix4f::Identity();
    int32_t camera_vp_version = 0;
    bool needs_update = true;
  };
  // The pass's settings, read in place (null for a pass the entity was never given, unreported):
  // a run's key compares a thousand entities' states every frame, and the getters above copy
  // each reference they answer. Valid until the pass is next set.
  const PassInfo* PassSettings(KVTPassID pass) const { return Find(pass); }

 protected:
  ~MetalEntity() override;

 private:
  // The entity's passes, in the order it was given them. The first lives in the entity itself:
  // nearly every entity has one pass, which an allocation and a map node of its own cost more
  // than a hundred bytes more.
  struct Pass {
    KVTPassID id;
    PassInfo info;
  };

  const PassInfo* Find(KVTPassID pass) const;
  PassInfo* Find(KVTPassID pass);
  void UpdateMatrices(PassInfo& info, const Camera3D& camera) const;
  PassInfo& Make(KVTPassID pass);
  void MarkAllPassesForUpdate();

  std::optional<Pass> first_pass_;
  std::vector<std::unique_ptr<Pass>> other_passes_;
  bool draws_in_screen_plane_ = false;
  bool pixel_aligns_in_screen_plane_ = false;
  math::Matrix4f transform_ = math::Matrix4f::Identity();
};

}  // namespace kvtcore::renderer
