/*
 * Builds, binds, presents and drops the framebuffer that draws onto a layer. CreateFramebuffer is
 * the single builder and DeleteFramebuffer undoes it, with a zero framebuffer_ as the shared sign
 * that nothing is built, so both can be called repeatedly. A frame runs FrameStart, drawing, then
 * FrameEnd. SetSize only drops the old buffers, leaving the rebuild to a later call. The extension
 * string is read once and then decides whether depth and stencil share a renderbuffer.
 */
#include "panorama/services/gl_context.h"

#include "platform/gles/context.h"
#include "platform/gles/layer.h"
#include "renderer/gl/extension_list.h"
#include "renderer/gl/gl_api.h"

#include <mutex>
#include <string>

namespace geo_imagery_viewer::platform_ios {
namespace {

namespace gl = kvtcore::renderer::gl;

// Kept for the life of the process; written once under the once-flag, read-only afterwards.
std::string& ExtensionString() {
  // Held by a pointer that is not freed, so no destructor runs at exit while something may still
  // read it. It starts empty, and until it is filled no extension is found.
  static std::string* const extensions = new std::string;
  return *extensions;
}

// Attaches to whichever framebuffer is bound, so the caller binds its own first. The new
// renderbuffer stays bound on return. A second_attachment of 0 means one attachment point only.
uint32_t NewRenderbuffer(GLenum storage, GLint width, GLint height, GLenum attachment,
                         GLenum second_attachment) {
  const gl::GLApi& api = gl::Api();
  GLuint name = 0;
  api.GenRenderbuffers(1, &name);
  api.BindRenderbuffer(GL_RENDERBUFFER, name);
  api.RenderbufferStorage(GL_RENDERBUFFER, storage, width, height);
  api.FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, name);
  if (second_attachment != 0) {
    api.FramebufferRenderbuffer(GL_FRAMEBUFFER, second_attachment, GL_RENDERBUFFER, name);
  }
  return name;
}

}  // namespace

IVIOSGLContext::IVIOSGLContext(std::shared_ptr<platform::gles::Layer> layer,
                               DepthBufferFormat depth, StencilBufferFormat stencil, int width,
                               int height, float scale)
    : width_(width), height_(height), scale_(scale), layer_(std::move(layer)), depth_format_(depth),
      stencil_format_(stencil) {
  CreateFramebuffer();
}

IVIOSGLContext::~IVIOSGLContext() {
  DeleteFramebuffer();
}

void IVIOSGLContext::CreateFramebufferAsNeeded() {
  CreateFramebuffer();
}

void IVIOSGLContext::SetSize(int width, int height, float scale) {
  // Must compare before the fields are overwritten. From 8 x 4 at scale 2, a change to 16 x 8 at
  // scale 1 is still 16 x 8 pixels and keeps the buffers; 16 x 8 at 1.5 is 24 x 12 and drops them.
  const bool same_pixels = static_cast<int>(width * scale) == static_cast<int>(width_ * scale_) &&
                           static_cast<int>(height * scale) == static_cast<int>(height_ * scale_);
  if (!same_pixels) DeleteFramebuffer();
  width_ = width;
  height_ = height;
  scale_ = scale;
}

void IVIOSGLContext::FrameStart() {
  CreateFramebuffer();
  const gl::GLApi& api = gl::Api();
  // Bound on each frame, even when nothing was rebuilt, since other GL code may have changed the
  // bindings. Both names are 0 if building failed, and then the bindings are left as they are.
  if (color_renderbuffer_ != 0) api.BindRenderbuffer(GL_RENDERBUFFER, color_renderbuffer_);
  if (framebuffer_ != 0) api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
}

void IVIOSGLContext::FrameEnd() {
  if (framebuffer_ == 0) return;
  // Presenting acts on the bound renderbuffer, and building leaves the depth or stencil one bound,
  // so the colour one has to be bound again here.
  gl::Api().BindRenderbuffer(GL_RENDERBUFFER, color_renderbuffer_);
  std::shared_ptr<platform::gles::Context> context = platform::gles::Context::currentContext();
  if (context != nullptr) context->presentRenderbuffer(GL_RENDERBUFFER);
}

void IVIOSGLContext::CreateFramebuffer() {
  if (framebuffer_ != 0) return;
  const gl::GLApi& api = gl::Api();
  api.GenRenderbuffers(1, &color_renderbuffer_);
  // The layer's storage goes to the bound renderbuffer, so this bind has to precede
  // renderbufferStorageFromDrawable.
  api.BindRenderbuffer(GL_RENDERBUFFER, color_renderbuffer_);
  api.GenFramebuffers(1, &framebuffer_);
  api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  std::shared_ptr<platform::gles::Context> context = platform::gles::Context::currentContext();
  if (context == nullptr || layer_ == nullptr ||
      !context->renderbufferStorageFromDrawable(GL_RENDERBUFFER, layer_)) {
    // Both names are given back and zeroed, so a later call starts afresh instead of taking a
    // half-built framebuffer for a finished one.
    api.DeleteRenderbuffers(1, &color_renderbuffer_);
    api.DeleteFramebuffers(1, &framebuffer_);
    color_renderbuffer_ = framebuffer_ = 0;
    return;
  }
  // The size is read back from GL because the layer decided it. Depth and stencil must match the
  // colour storage, which width_ times scale_ need not equal.
  GLint width = 0, height = 0;
  api.GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
  api.GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
  api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              color_renderbuffer_);
  // Packing needs both the 24-bit depth and the 8-bit stencil format. A 16-bit depth with stencil
  // takes the other branch and gets two separate renderbuffers.
  if (IsPackedDepthStencilSupported() && stencil_format_ == kStencilBuffer8 &&
      depth_format_ == kDepthBuffer24) {
    packed_depth_stencil_renderbuffer_ = NewRenderbuffer(
        GL_DEPTH24_STENCIL8_OES, width, height, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT);
  } else {
    if (depth_format_ != kDepthBufferNone) {
      depth_renderbuffer_ = NewRenderbuffer(
          depth_format_ == kDepthBuffer16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24_OES, width,
          height, GL_DEPTH_ATTACHMENT, 0);
    }
    if (stencil_format_ != kStencilBufferNone) {
      stencil_renderbuffer_ =
          NewRenderbuffer(GL_STENCIL_INDEX8, width, height, GL_STENCIL_ATTACHMENT, 0);
    }
  }
  if (api.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) DeleteFramebuffer();
}

void IVIOSGLContext::DeleteFramebuffer() {
  if (framebuffer_ == 0) return;
  const gl::GLApi& api = gl::Api();
  api.DeleteFramebuffers(1, &framebuffer_);
  // GL ignores zero names when deleting, so all four can be passed whichever of them were made.
  const GLuint renderbuffers[4] = {color_renderbuffer_, packed_depth_stencil_renderbuffer_,
                                   depth_renderbuffer_, stencil_renderbuffer_};
  api.DeleteRenderbuffers(4, renderbuffers);
  framebuffer_ = color_renderbuffer_ = packed_depth_stencil_renderbuffer_ = 0;
  depth_renderbuffer_ = stencil_renderbuffer_ = 0;
}

void IVIOSGLContext::InitializeCapabilities() {
  // The flag is spent by the first call even if GL returns no string; the list then stays empty
  // and later queries answer false.
  static std::once_flag once;
  std::call_once(once, [] {
    const GLubyte* extensions = gl::Api().GetString(GL_EXTENSIONS);
    if (extensions != nullptr) ExtensionString() = reinterpret_cast<const char*>(extensions);
  });
}

bool IVIOSGLContext::ExtensionSupported(const char* name) {
  InitializeCapabilities();
  return kvtcore::renderer::ExtensionListContains(ExtensionString().c_str(), name);
}

bool IVIOSGLContext::IsPackedDepthStencilSupported() {
  // The first answer holds for the rest of the process, whichever context is current later.
  static const bool supported = ExtensionSupported("GL_OES_packed_depth_stencil");
  return supported;
}

}  // namespace geo_imagery_viewer::platform_ios
