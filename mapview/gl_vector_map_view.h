#pragma once

// The GL half of the vector map view: the GL resources (shaders, quads) its GL renderer's
// entities share, made when the view makes a GL renderer and kept across renderers.
//
// Thread safety: the rendering thread, with `context` current for the whole set-up.

#include <memory>

class KVTIOSGLContext;
class KVTVectorMapResources;

namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace kvt_vector_map_view {

std::shared_ptr<KVTVectorMapResources>
CreateGLVectorMapResources(std::shared_ptr<KVTIOSGLContext> context,
                           std::shared_ptr<platform::foundation::Thread> renderingThread);

}  // namespace kvt_vector_map_view
