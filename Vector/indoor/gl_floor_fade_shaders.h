#pragma once

// The GL side of the floor cross-fade: under GL the groups of fading tiles draw through the
// view's shared fade shaders, which carry the alpha (a Metal group keeps its alpha in its own
// uniforms, so Metal needs nothing of this). Rendering thread only.

class KVTVectorMapResources;

namespace kvtcore::vector {

// Sets the fade-in shaders' alpha to `x` and the fade-out shaders' to 1 - x.
void SetGLFloorFadeAlpha(const KVTVectorMapResources& resources, float x);

}  // namespace kvtcore::vector
