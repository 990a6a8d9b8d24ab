// The GL half of the panorama view: its GL scene layer, its own GL context and the engine's GL
// framebuffer on the layer, the scope that makes the context current, and the finish of the
// queued GL commands. The view's shared logic is in IVGLView.cc, the Metal half in
// Metal/metal_ivgl_view.cc.

#include "panorama/IVGLView.h"
#include "panorama/IVGLView_internal.h"
#include "panorama/services/gl_context.h"
#include "platform/gles/context.h"
#include "platform/gles/layer.h"

#include <GLES3/gl3.h>

#include <memory>

namespace ios = geo_imagery_viewer::platform_ios;

IVGLView::scoped_eaglcontext::scoped_eaglcontext(
    const std::shared_ptr<platform::gles::Context>& own)
    : saved_(platform::gles::Context::currentContext()) {
  if (own) platform::gles::Context::setCurrentContext(own);
}

IVGLView::scoped_eaglcontext::~scoped_eaglcontext() {
  platform::gles::Context::setCurrentContext(saved_);
}

std::shared_ptr<platform::quartzcore::Layer> IVGLView::createGLSceneLayer() {
  return platform::gles::Layer::create();
}

std::unique_ptr<IVGLView::scoped_eaglcontext> IVGLView::createGLContexts(const Rect& frame,
                                                                         double scale) {
  EAGLContext_ = platform::gles::Context::create(platform::gles::RenderingAPI::kOpenGLES2);
  auto callerContext = std::make_unique<scoped_eaglcontext>(EAGLContext_);
  IVGLContext_ = std::make_unique<ios::IVIOSGLContext>(
      std::static_pointer_cast<platform::gles::Layer>(GLLayer_), ios::kDepthBuffer24,
      ios::kStencilBufferNone, static_cast<int>(frame.size.width),
      static_cast<int>(frame.size.height), static_cast<float>(scale));
  return callerContext;
}

void IVGLView::finishGLCommands() {
  scoped_eaglcontext glScope(EAGLContext_);
  glFinish();
}
