#pragma once

// kvt_image_tile_overlay::OverlayImagePart: what an overlay image tile keeps of the back end
// that draws it while it is on screen: how its image is tested against its layer's masks,
// drawn with the layer's opacity and faded in. One class per back end (the GL shader and
// blend in gl_image_tile_overlay.h, the Metal fade uniform and pipeline in
// Metal/metal_image_tile_overlay.h), so the tile itself holds no back-end state.
//
// Thread safety: made, used and dropped on the rendering thread only.

#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>

class KVTTileCoords;
class KVTVectorMapSharedResources;

namespace kvt_image_tile_overlay {

class TileFadeAnimation;

// Masks write the stencil; images are tested against it.
inline constexpr uint32_t kStencilWrite = 2;
inline constexpr uint32_t kStencilTest = 1;

class OverlayImagePart {
 public:
  virtual ~OverlayImagePart() = default;

  // Draws the image only where its tile's mask wrote the stencil.
  virtual void TestStencil(const KVTVectorMapSharedResources& shared, const KVTTileCoords& coords,
                           kvtcore::renderer::KVTPassID pass) = 0;
  // Gives the image the state that draws it with `alpha`, blended over what is below.
  virtual void Show(const KVTVectorMapSharedResources& shared, float alpha,
                    kvtcore::renderer::KVTPassID pass) = 0;
  // After Show: the opacity changed.
  virtual void SetAlpha(float alpha) = 0;
  // After Show: hides the image and returns the animation that brings it to its opacity.
  virtual kvtcore::KVTx_base::reffed_ptr<TileFadeAnimation> StartFade() = 0;
};

}  // namespace kvt_image_tile_overlay
