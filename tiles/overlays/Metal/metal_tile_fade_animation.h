#pragma once

// The Metal fade of an overlay image tile: the fade of its uniform state goes to the fade's
// value times the tile's opacity, the target the overlay may change while the fade runs.
//
// Thread safety: made and run on the rendering thread only.

#include "renderer/reffed_ptr.h"

#include <memory>

namespace kvtcore::renderer {
class MetalFadeUniformState;
}  // namespace kvtcore::renderer

namespace kvt_image_tile_overlay {

class TileFadeAnimation;

// A new fade of `uniform` towards `targetAlpha`; a null uniform gives a fade that moves nothing.
kvtcore::KVTx_base::reffed_ptr<TileFadeAnimation>
MakeMetalTileFadeAnimation(std::shared_ptr<kvtcore::renderer::MetalFadeUniformState> uniform,
                           float targetAlpha);

}  // namespace kvt_image_tile_overlay
