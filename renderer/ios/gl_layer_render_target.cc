/*
 * Builds the GL framebuffer for a layer on demand, binds it at frame start and hands its colour
 * renderbuffer to the current context at frame end. framebuffer_ doubles as the state flag: zero
 * means nothing is built, and the frame, create and delete methods branch on it. SetSize and
 * DidStopUsingResource only tear down, so building is left to the next FrameStart. Creating,
 * deleting and binding objects go through GLState, while size queries, the colour attachment and
 * the discard go to the GL API directly.
 */
#include "renderer/ios/gl_layer_render_target.h"

#include "base/report_error.h"
#include "platform/gles/context.h"
#include "platform/gles/layer.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"

namespace kvtcore {
namespace renderer {
namespace ios {
namespace {

// Decided once per process, on first need.
bool DiscardSupported() {
  static const bool supported = GLState::ExtensionSupported("GL_EXT_discard_framebuffer");
  return supported;
}

bool PackedDepthStencilSupported() {
  static const bool supported = GLState::ExtensionSupported("GL_OES_packed_depth_stencil");
  return supported;
}

// The read-framebuffer target, which the discard applies to.
constexpr GLenum kDiscardTarget = 0x8CA8;

}  // namespace

GLLayerRenderTarget::GLLayerRenderTarget(std::shared_ptr<platform::gles::Layer> layer,
                                         DepthBufferFormat depth, StencilBufferFormat stencil,
                                         int32_t width, int32_t height, float scale,
                                         float secondary_scale)
    : GLRenderTarget(width, height, scale, secondary_scale), layer_(std::move(layer)),
      depth_format_(depth), stencil_format_(stencil) {}

// Frees no GL objects in this class; DidStopUsingResource does that, while the context is current.
GLLayerRenderTarget::~GLLayerRenderTarget() = default;

bool GLLayerRenderTarget::FrameStart() {
  // Tested before any GL call, so a missing or empty layer leaves the GL state untouched.
  if (layer_ == nullptr || layer_->bounds().isEmpty()) return false;
  if (framebuffer_ == 0 && !CreateFramebuffer()) {
    KVTCLogInternal(__func__, __FILE__, __LINE__,
                    "GLLayerRenderTarget::CreateFramebuffer() failed.");
    if (framebuffer_ == 0) return false;
  }
  // Needed on frames that reuse the framebuffer, since CreateFramebuffer binds it only while
  // building.
  GLState::Current()->BindFramebuffer(framebuffer_);
  return ClearAndEstablishState();
}

void GLLayerRenderTarget::FrameEnd() {
  GLRenderTarget::FrameEnd();
  // A SetSize or DidStopUsingResource since the frame start leaves nothing to discard or present.
  if (framebuffer_ == 0) return;
  if (DiscardSupported() && (has_depth_ || has_stencil_)) {
    gl::PushGroupMarker("Discard");
    // Both attachments are named even when only one exists, such as 24-bit depth without stencil.
    // Colour is left out because it is about to be presented.
    const GLenum attachments[2] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
    gl::Api().DiscardFramebufferEXT(kDiscardTarget, 2, attachments);
    gl::PopGroupMarker();
  }
  // Presenting acts on the renderbuffer bound at that moment, so the colour one has to be bound
  // first.
  GLState::Current()->BindRenderbuffer(color_renderbuffer_);
  if (present_on_frame_end_) {
    std::shared_ptr<platform::gles::Context> context = platform::gles::Context::currentContext();
    if (context == nullptr || !context->presentRenderbuffer(GL_RENDERBUFFER)) {
      KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                              "The frame could not be presented.");
    }
  }
}

void GLLayerRenderTarget::SetSize(int32_t width, int32_t height) {
  // The size given here only decides whether to rebuild. Storage is sized by the layer's drawable,
  // so a layer with changed bounds gets new storage only after this call brings a different size.
  if (width == this->width() && height == this->height()) return;
  DeleteFramebuffer();
  RenderTarget::SetSize(width, height);
}

void GLLayerRenderTarget::DidStopUsingResource() {
  DeleteFramebuffer();
}

// Ends with a complete framebuffer or, after a failed build, with all object names zero, so the
// next frame can try again. Colour storage comes first because the other buffers copy its size.
bool GLLayerRenderTarget::CreateFramebuffer() {
  if (framebuffer_ != 0) return false;
  gl::PushGroupMarker("Create Framebuffer");
  GLState* state = GLState::Current();
  const gl::GLApi& api = gl::Api();
  state->GenFramebuffers(1, &framebuffer_);
  state->BindFramebuffer(framebuffer_);
  state->GenRenderbuffers(1, &color_renderbuffer_);
  state->BindRenderbuffer(color_renderbuffer_);
  std::shared_ptr<platform::gles::Context> context = platform::gles::Context::currentContext();
  if (context == nullptr || !context->renderbufferStorageFromDrawable(GL_RENDERBUFFER, layer_)) {
    // Just these two objects exist so far. Zeroing framebuffer_ keeps the next FrameStart from
    // taking it for a finished one.
    state->DeleteRenderbuffers(1, &color_renderbuffer_);
    state->DeleteFramebuffers(1, &framebuffer_);
    color_renderbuffer_ = framebuffer_ = 0;
    gl::PopGroupMarker();
    return false;
  }
  // Read while the colour renderbuffer is still bound. A layer of 8 x 4 points at scale 2 gives 16
  // x 8 pixels.
  GLint width = 0, height = 0;
  api.GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
  api.GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
  api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              color_renderbuffer_);
  // Set before attaching: the separate attach methods return early on these flags, and FrameEnd
  // uses them to decide on the discard.
  has_stencil_ = stencil_format_ != kStencilBufferNone;
  has_depth_ = depth_format_ != kDepthBufferNone;
  // Only 24-bit depth together with 8-bit stencil can share a buffer; 16-bit depth with stencil
  // takes the separate path even when packing is supported.
  if (PackedDepthStencilSupported() && stencil_format_ == kStencilBuffer8 &&
      depth_format_ == kDepthBuffer24) {
    AttachPackedDepthStencilBuffer(width, height);
  } else {
    AttachDepthBuffer(width, height);
    AttachStencilBuffer(width, height);
  }
  const bool complete = api.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  gl::PopGroupMarker();
  // Runs after the marker is popped, so the delete group is not nested in the create group.
  if (!complete) DeleteFramebuffer();
  return complete;
}

void GLLayerRenderTarget::AttachPackedDepthStencilBuffer(int32_t width, int32_t height) {
  packed_depth_stencil_renderbuffer_ = AttachNewRenderbuffer(
      GL_DEPTH24_STENCIL8_OES, width, height, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT);
}

void GLLayerRenderTarget::AttachDepthBuffer(int32_t width, int32_t height) {
  if (!has_depth_) return;
  depth_renderbuffer_ = AttachNewRenderbuffer(
      depth_format_ == kDepthBuffer16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24_OES, width,
      height, GL_DEPTH_ATTACHMENT, 0);
}

void GLLayerRenderTarget::AttachStencilBuffer(int32_t width, int32_t height) {
  if (!has_stencil_) return;
  stencil_renderbuffer_ =
      AttachNewRenderbuffer(GL_STENCIL_INDEX8, width, height, GL_STENCIL_ATTACHMENT, 0);
}

void GLLayerRenderTarget::DeleteFramebuffer() {
  if (framebuffer_ == 0) return;
  gl::PushGroupMarker("Delete Framebuffer");
  GLState* state = GLState::Current();
  state->DeleteFramebuffers(1, &framebuffer_);
  framebuffer_ = 0;
  // Names never created are zero, which GL ignores on deletion; a packed target has zeros in the
  // last two places.
  const unsigned renderbuffers[4] = {color_renderbuffer_, packed_depth_stencil_renderbuffer_,
                                     depth_renderbuffer_, stencil_renderbuffer_};
  state->DeleteRenderbuffers(4, renderbuffers);
  color_renderbuffer_ = packed_depth_stencil_renderbuffer_ = 0;
  depth_renderbuffer_ = stencil_renderbuffer_ = 0;
  gl::PopGroupMarker();
}

}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
