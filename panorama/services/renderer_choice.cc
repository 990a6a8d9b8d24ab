/*
 * Picks the engine's rendering device from the layer's runtime type: Metal for a Metal layer,
 * OpenGL otherwise.
 */
#include "panorama/services/renderer_choice.h"

#include "geo/imagery/viewer/render/api/rendering_devices.h"
#include "platform/foundation/bundle.h"
#include "platform/metal/layer.h"

namespace geo_imagery_viewer::platform_ios {

std::unique_ptr<api::RenderingDevice>
CreateRendererForLayer(const std::shared_ptr<platform::quartzcore::Layer>& layer,
                       std::shared_ptr<platform::foundation::Bundle> bundle) {
  // The cast gives null for a null layer as well, so that case also falls through to OpenGL.
  if (auto metal_layer = std::dynamic_pointer_cast<platform::metal::Layer>(layer)) {
    return api::CreateMetalRenderingDevice(std::move(metal_layer), std::move(bundle));
  }
  return api::CreateOpenGLRenderingDevice();
}

}  // namespace geo_imagery_viewer::platform_ios
