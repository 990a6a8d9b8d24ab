#pragma once

// The coloured overlay's quad on GL: two triangles through a coloured shader state whose alpha
// factor fades it, blended with the shared basic blend, and optionally drawn only outside the
// indoor stencil.

#include "Vector/indoor/colored_overlay_quad.h"
#include "renderer/pass_id.h"

#include <cstdint>

class KVTVectorMapSharedResources;

namespace kvtcore::vector {

// The quad in ARGB `color` at `alpha`, drawn in `pass`; `shared` (may be null) gives the blend
// and, with `stencilCheck`, the stencil state.
ColoredOverlayQuad MakeGLColoredOverlayQuad(const KVTVectorMapSharedResources* shared,
                                            renderer::KVTPassID pass, uint32_t color,
                                            bool stencilCheck, float alpha);

}  // namespace kvtcore::vector
