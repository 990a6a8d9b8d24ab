#pragma once

// kvtcore::renderer::MetalUniformState: the per-pass source of a Metal entity's shader uniforms,
// asked at every draw to send its data to the encoder. Subclasses override
// ApplyToRenderEncoder; values they hold (a fade, a colour) are read afresh at each draw.
//
// MetalFadeUniformState sends the entity's model-view-projection matrix to the vertex stage and
// one float, the fade (0 to 1), to the fragment stage; MetalColorUniformState sends the matrix
// and one packed colour (4 bytes).
//
// Thread safety: built anywhere, applied on the renderer's thread.

#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <string>

namespace platform::metal {
class RenderCommandEncoder;
}  // namespace platform::metal

namespace kvtcore::renderer {

class Camera3D;
class MetalEntity;

class MetalUniformState {
 public:
  virtual ~MetalUniformState() = default;
  virtual void ApplyToRenderEncoder(platform::metal::RenderCommandEncoder* encoder,
                                    const MetalEntity& entity,
                                    const KVTx_base::reffed_ptr<Camera3D>& camera,
                                    KVTPassID pass) = 0;
  // "<MetalUniformState (subclass)>".
  virtual std::string StringValue() const;

  // The entity's cached model-view-projection matrix for the pass, 64 bytes (16 floats column
  // by column), as vertex bytes at `index`.
  static void ApplyMVPMatrixToVertexShader(platform::metal::RenderCommandEncoder* encoder,
                                           const MetalEntity& entity, KVTPassID pass,
                                           uint64_t index);
};

class MetalFadeUniformState : public MetalUniformState {
 public:
  MetalFadeUniformState(int32_t vertex_uniform_index, int32_t fragment_uniform_index, float fade)
      : vertex_uniform_index(vertex_uniform_index), fragment_uniform_index(fragment_uniform_index),
        fade(fade) {}

  // The matrix at the vertex index, then the 4 bytes of the fade at the fragment index.
  void ApplyToRenderEncoder(platform::metal::RenderCommandEncoder* encoder,
                            const MetalEntity& entity,
                            const KVTx_base::reffed_ptr<Camera3D>& camera, KVTPassID pass) override;

  int32_t vertex_uniform_index;
  int32_t fragment_uniform_index;
  float fade;
};

class MetalColorUniformState : public MetalUniformState {
 public:
  MetalColorUniformState(int32_t vertex_uniform_index, int32_t fragment_uniform_index,
                         uint32_t color)
      : vertex_uniform_index(vertex_uniform_index), fragment_uniform_index(fragment_uniform_index),
        color(color) {}

  // The matrix at the vertex index, then the 4 colour bytes at the fragment index.
  void ApplyToRenderEncoder(platform::metal::RenderCommandEncoder* encoder,
                            const MetalEntity& entity,
                            const KVTx_base::reffed_ptr<Camera3D>& camera, KVTPassID pass) override;

  int32_t vertex_uniform_index;
  int32_t fragment_uniform_index;
  uint32_t color;
};

}  // namespace kvtcore::renderer
