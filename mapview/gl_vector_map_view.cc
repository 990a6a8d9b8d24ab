/*
 * Makes the vector map view's shared GL resources by moving the context and the rendering thread
 * into KVTVectorMapResources; it keeps no state, so each call asks for a new set and the caller
 * must hold on to the result.
 */
#include "mapview/gl_vector_map_view.h"

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/vertex_data.h"

#include <utility>

namespace kvt_vector_map_view {

std::shared_ptr<KVTVectorMapResources>
CreateGLVectorMapResources(std::shared_ptr<KVTIOSGLContext> context,
                           std::shared_ptr<platform::foundation::Thread> renderingThread) {
  return KVTVectorMapResources::initWithEntityRenderingViewContext(std::move(context),
                                                                   std::move(renderingThread));
}

}  // namespace kvt_vector_map_view
