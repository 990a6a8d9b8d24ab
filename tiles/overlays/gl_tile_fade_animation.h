#pragma once

// The GL fade of an overlay image tile: the tile's shader multiplies its colour by the fade's
// value (its alpha stays the tile's opacity, so the target opacity is not applied here).
//
// Thread safety: made and run on the rendering thread only.

#include "renderer/reffed_ptr.h"

namespace kvtcore::renderer {
class AdjustableTextureShaderState;
}  // namespace kvtcore::renderer

namespace kvt_image_tile_overlay {

class TileFadeAnimation;

// A new fade of `shader`'s tint colour; a null shader gives a fade that moves nothing.
kvtcore::KVTx_base::reffed_ptr<TileFadeAnimation> MakeGLTileFadeAnimation(
    kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::AdjustableTextureShaderState> shader);

}  // namespace kvt_image_tile_overlay
