#pragma once

// The rendering devices a host gives the engine through its platform context. Each is owned by
// the host, used on the rendering thread only, and destroyed through its virtual destructor.

#include "geo/imagery/viewer/internal/api/platform.h"

#include <memory>

namespace geo_imagery_viewer::api {

// Draws with OpenGL ES 2.0 into whatever framebuffer is bound when a frame begins, in the GL
// context current on the calling thread. Cannot fail; GL objects are made on first use.
std::unique_ptr<RenderingDevice> CreateOpenGLRenderingDevice();

}  // namespace geo_imagery_viewer::api
