#pragma once

// The coloured overlay's quad on Metal: a triangle strip through the simple uniform-colour
// blend pipeline, faded by premultiplying its uniform colour, and optionally drawn only outside
// the indoor stencil.

#include "Vector/indoor/colored_overlay_quad.h"
#include "renderer/pass_id.h"

#include <cstdint>

class KVTVectorMapSharedResources;

namespace kvtcore::vector {

// The quad in ARGB `color` at `alpha`, drawn in `pass`; without `shared` (may be null) or its
// Metal resources the entity holds no buffer and draws nothing.
ColoredOverlayQuad MakeMetalColoredOverlayQuad(const KVTVectorMapSharedResources* shared,
                                               renderer::KVTPassID pass, uint32_t color,
                                               bool stencilCheck, float alpha);

}  // namespace kvtcore::vector
