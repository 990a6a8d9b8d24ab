// The GL half of the renderer view: the GL sublayer, the GL context and render targets, the
// offscreen frame handed on after glFinish, and the snapshot read back from the framebuffer. The
// view's shared logic is in KVTEntityRendererView.cc, the Metal half in
// Metal/metal_entity_renderer_view.cc.

#include "mapview/KVTEntityRendererView.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/gles/layer.h"
#include "platform/uikit/image.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/kvt_ios_gl_context.h"
#include "renderer/ios/gl_layer_render_target.h"

#include <algorithm>
#include <string>
#include <vector>

using platform::foundation::MutexLock;

// --- Layer ---

const std::shared_ptr<platform::gles::Layer>& KVTEntityRendererLayer::openGLLayer() {
  // The layer is made on first use and takes the current scale and window surface here, because
  // the two setters below pass over a layer that does not exist yet.
  if (openGLLayer_ == nullptr) {
    openGLLayer_ = platform::gles::Layer::create();
    openGLLayer_->setContentsScale(contentsScale());
    openGLLayer_->setWindowSurface(windowSurface_);
  }
  return openGLLayer_;
}

void KVTEntityRendererLayer::activateOpenGLLayer() {
  activate(openGLLayer());
}

void KVTEntityRendererLayer::setOpenGLLayerContentsScale(double scale) {
  if (openGLLayer_ != nullptr) openGLLayer_->setContentsScale(scale);
}

void KVTEntityRendererLayer::setOpenGLLayerWindowSurface() {
  if (openGLLayer_ != nullptr) openGLLayer_->setWindowSurface(windowSurface_);
}

// --- View ---

void KVTEntityRendererView::setupOpenGLRenderTarget() {
  const float scale = static_cast<float>(screenScale());
  // The view's mode fixes the target's type, and later code casts on the strength of it:
  // handOpenGLFrameTo expects the FBO target made here, openGLSnapshot the layer target made
  // below.
  if (offscreen_) {
    renderTarget_ = kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget>(
        new kvtcore::renderer::FBORenderTarget(pixelWidth(), pixelHeight(), scale, 1.0f),
        kvtcore::KVTx_base::kAdoptReference);
    return;
  }
  renderTarget_ = kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget>(
      new kvtcore::renderer::ios::GLLayerRenderTarget(
          rendererLayer_->openGLLayer(), kvtcore::renderer::ios::kDepthBuffer24,
          kvtcore::renderer::ios::kStencilBuffer8, pixelWidth(), pixelHeight(), scale, 1.0f),
      kvtcore::KVTx_base::kAdoptReference);
}

bool KVTEntityRendererView::createOpenGLContext() {
  // An existing context is kept, even in the background. Only making a new one is refused there,
  // and context_ then stays null, so a later call can try again.
  if (context_ != nullptr) return true;
  if (applicationInBackground()) return false;
  // The context joins the pool's sharegroup, which lets it use GL objects such as textures and
  // buffers made by other contexts of that group.
  context_ = KVTIOSGLContext::initWithAPI(
      platform::gles::RenderingAPI::kOpenGLES2,
      kvtcore::renderer::GLContextPool::GetGLContextPool()->GetSystemSharegroup());
  return context_ != nullptr;
}

bool KVTEntityRendererView::hasOpenGLRenderTarget() const {
  // The cast of a null pointer gives null, so the answer is also false before a target has been
  // set up.
  return dynamic_cast<kvtcore::renderer::GLRenderTarget*>(renderTarget_.get()) != nullptr;
}

void KVTEntityRendererView::makeOpenGLContextCurrent() {
  KVTIOSGLContext::setCurrentContext(context_);
}

void KVTEntityRendererView::handOpenGLFrameTo(KVTEntityRendererViewOffscreenSink& sink) {
  // glFinish returns only when the frame's GL commands are complete, so the sink gets a target
  // whose pixels are final.
  kvtcore::renderer::gl::Api().Finish();
  sink.entityRendererViewDidRenderToFBOTarget(
      *this, static_cast<kvtcore::renderer::FBORenderTarget&>(*renderTarget_));
}

void KVTEntityRendererView::recoverOpenGLResources() {
  kvtcore::renderer::GLState::RecoverResources();
}

std::shared_ptr<platform::uikit::Image> KVTEntityRendererView::openGLSnapshot() {
  KVTIOSGLContext::setCurrentContext(context_);
  auto* target = static_cast<kvtcore::renderer::ios::GLLayerRenderTarget*>(renderTarget_.get());
  {
    MutexLock lock(mutex_);
    // The flag drops before the colour is applied: a change flagged during updateClearColor then
    // stays flagged for the next frame instead of being wiped.
    clearColorNeedsUpdate_ = false;
  }
  updateClearColor();
  // Presenting is off for this one draw, so the frame stays in the framebuffer to be read. It is
  // switched on again before the first return, or later frames would not be shown.
  target->set_present_on_frame_end(false);
  const bool drew = renderer_->drawForced(true, false);
  target->set_present_on_frame_end(true);
  if (!drew || target->framebuffer() == 0) return nullptr;
  const int32_t width = target->width();
  const int32_t height = target->height();
  // Widening the width first makes the whole product size_t, not a 32-bit one that a large surface
  // could overflow.
  std::vector<uint8_t> bottomUp(static_cast<size_t>(width) * height * 4);
  const auto& api = kvtcore::renderer::gl::Api();
  api.BindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
  // A row of four-byte pixels is always a multiple of 4, so this alignment adds no padding and
  // rows lie exactly `row` bytes apart.
  api.PixelStorei(GL_PACK_ALIGNMENT, 4);
  api.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  std::string topDown(bottomUp.size(), '\0');
  const size_t row = static_cast<size_t>(width) * 4;
  // GL returns the bottom row first, while the image wants the top row first. With a height of 3,
  // y = 0 copies row 2, y = 1 row 1 and y = 2 row 0.
  for (int32_t y = 0; y < height; ++y) {
    std::copy_n(bottomUp.data() + (height - 1 - y) * row, row, topDown.data() + y * row);
  }
  // The map's GL surface is opaque: what it shows is the colour alone. Translucent overlays
  // leave the frame's alpha below one (their blending also applies to alpha), which a
  // premultiplied picture would show as brighter colours over whatever lies beneath.
  auto image = platform::coregraphics::Image::create(
      width, height, 8, 32, row, platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(
          platform::coregraphics::ImageAlphaInfo::kNoneSkipLast),
      platform::foundation::Data::create(std::move(topDown)));
  if (image == nullptr) return nullptr;
  return platform::uikit::Image::imageWithCGImage(image, screenScale(),
                                                  platform::uikit::ImageOrientation::kUp);
}
