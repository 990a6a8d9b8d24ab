#pragma once

// kvtcore::vector::MetalBreadcrumbUniformState: the uniforms of a breadcrumb line on Metal: the
// entity's model-view-projection matrix for the vertex stage, and for the fragment stage a
// reserved float, the revealed distance and the consumed distance (which the line's owner
// updates between frames).
//
// Thread safety: built anywhere; the distances are written and applied on the renderer's thread.

#include "renderer/math/matrix4f.h"
#include "renderer/metal/metal_uniform_state.h"

#include <cstdint>

namespace kvtcore::vector {

class MetalBreadcrumbUniformState : public renderer::MetalUniformState {
 public:
  struct FragmentData {
    float reserved = 0;
    float revealed_distance = 0;
    float consumed_distance = 0;
  };
  static_assert(sizeof(FragmentData) == 12);

  MetalBreadcrumbUniformState(int32_t vertex_uniform_index, int32_t fragment_uniform_index)
      : vertex_uniform_index(vertex_uniform_index), fragment_uniform_index(fragment_uniform_index) {
  }

  // Keeps the entity's matrix for the pass and sends its 64 bytes at the vertex index, then the
  // 12 bytes of fragment data at the fragment index.
  void ApplyToRenderEncoder(platform::metal::RenderCommandEncoder* encoder,
                            const renderer::MetalEntity& entity,
                            const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                            renderer::KVTPassID pass) override;

  int32_t vertex_uniform_index;
  int32_t fragment_uniform_index;
  math::Matrix4f mvp = math::Matrix4f::Identity();
  FragmentData fragment;
};

}  // namespace kvtcore::vector
