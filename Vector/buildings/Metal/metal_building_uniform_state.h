#pragma once

// kvtcore::vector::MetalBuildingUniformState: the uniforms of the building functions
// ("buildingVertexShader", "buildingDepthPassVertexShader"), one per entity, shared by a fill's
// two passes. At every draw it writes the matrix, the alpha factor and the fade depths from the
// camera and sends the 160-byte block as vertex bytes at index 1; the lights and the two weights
// keep what its subset wrote.
//
// Block (little-endian floats): 0 model-view-projection matrix (16, column by column); 64 three
// light directions (x, y, z, 0); 112 front intensities (3); 124 back intensities (3); 136 the
// lit weight and 140 the unlit weight (the function draws lit × weight + vertex colour × weight:
// fills 1, 0; strokes 0, 1); 144 alpha factor; 148 fade start and 152 fade end depth (device z/w,
// as the GL fading shader: 1 - smoothstep(start, end, z/w) scales the colour); 156 unused.
//
// Heights grow with zoom instead of with an animation: unless growing is disabled, below zoom 18
// the matrix's z column is scaled by clamp(zoom - 17, 0, 1). Indoor buildings fade in the colour
// pass from alpha 1 at zoom 17 to 0.1 at zoom 20 on a quadratic ease-out.
//
// Thread safety: written by its subset while the tile builds, then used on the rendering thread
// only (the fading flag included).

#include "renderer/interpolation.h"
#include "renderer/metal/metal_uniform_state.h"

#include <cstdint>

namespace kvtcore::vector {

class MetalBuildingUniformState : public renderer::MetalUniformState {
 public:
  struct Block {
    float mvp[16];
    float light_directions[3][4];
    float light_front[3];
    float light_back[3];
    float lit_weight;
    float unlit_weight;
    float alpha_factor;
    float fade_start;
    float fade_end;
    uint8_t unused[4];
  };
  static_assert(sizeof(Block) == 160);

  // The vertex buffer index the block goes to.
  static constexpr uint64_t kUniformIndex = 1;

  // The matrix and the flags start zeroed, the rest as for a stroke (no light, weights 0 and 1)
  // until its subset says otherwise.
  MetalBuildingUniformState(bool disable_grow_on_zoom, bool indoor_buildings);
  ~MetalBuildingUniformState() override;

  // The fill lights (sun from above, a side light from the south-east) and weights 1, 0.
  void SetFillLights();

  void ApplyToRenderEncoder(platform::metal::RenderCommandEncoder* encoder,
                            const renderer::MetalEntity& entity,
                            const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                            renderer::KVTPassID pass) override;
  // The block's matrix, alpha and fades for a camera at `zoom` with its fade depths.
  void UpdateBlock(const float (&mvp)[16], float zoom, renderer::KVTPassID pass, float fade_start,
                   float fade_end);

  const Block& block() const { return block_; }
  Block& mutable_block() { return block_; }
  bool use_fading_shaders() const { return use_fading_shaders_; }
  void set_use_fading_shaders(bool use) { use_fading_shaders_ = use; }

 private:
  const renderer::QuadraticEaseOutInterpolation ease_out_;
  Block block_;
  const bool disable_grow_on_zoom_;
  const bool indoor_buildings_;
  bool use_fading_shaders_ = false;
};

}  // namespace kvtcore::vector
