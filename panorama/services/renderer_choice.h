#pragma once

// The rendering device for the layer the engine view draws into: the Metal device for a Metal
// layer, drawing with the bundle's compiled shader library; the OpenGL ES device for a GL layer
// and for any other layer (or none). The platform context keeps the answer as its current
// device, destroying the one it replaces.
//
// Threads: the rendering thread.

#include <memory>

namespace geo_imagery_viewer::api {
class RenderingDevice;
}  // namespace geo_imagery_viewer::api

namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation

namespace platform::quartzcore {
class Layer;
}  // namespace platform::quartzcore

namespace geo_imagery_viewer::platform_ios {

std::unique_ptr<api::RenderingDevice>
CreateRendererForLayer(const std::shared_ptr<platform::quartzcore::Layer>& layer,
                       std::shared_ptr<platform::foundation::Bundle> bundle);

}  // namespace geo_imagery_viewer::platform_ios
