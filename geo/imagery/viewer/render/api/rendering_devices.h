#pragma once

// The rendering devices a host gives the engine through its platform context. Each is owned by
// the host, used on the rendering thread only, and destroyed through its virtual destructor.

#include "geo/imagery/viewer/render/api/platform.h"

#include <memory>

namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation

namespace platform::metal {
class Layer;
}  // namespace platform::metal

namespace geo_imagery_viewer::api {

// Draws with OpenGL ES 2.0 into whatever framebuffer is bound when a frame begins, in the GL
// context current on the calling thread. Cannot fail; GL objects are made on first use.
std::unique_ptr<RenderingDevice> CreateOpenGLRenderingDevice();

// Draws into the layer's drawables, one command buffer per frame, with the shader library
// "JetloShaders.metallib" of `bundle`; keeps both. A frame sets the layer's drawable size to the
// frame's size, clears it to black and presents it once drawn; the pixels are the OpenGL
// device's. Cannot fail: the device is the layer's at each call (what was made for a previous
// one is not drawn), and without a device, a drawable, the library or a usable image the
// device draws nothing of what lacks it, silently.
std::unique_ptr<RenderingDevice>
CreateMetalRenderingDevice(std::shared_ptr<platform::metal::Layer> layer,
                           std::shared_ptr<platform::foundation::Bundle> bundle);

}  // namespace geo_imagery_viewer::api
