#include "mapview/KVTEntityRendererView.h"

#include "mapview/KVTFramerateMonitor.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/thread.h"
#include "platform/gles/layer.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "platform/uikit/window.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"
#include "renderer/ios/gl_context_pool.h"
#include "renderer/ios/gl_layer_render_target.h"
#include "renderer/ios/kvt_ios_gl_context.h"
#include "renderer/render_bin.h"

#include <cmath>

using platform::foundation::MutexLock;
using platform::foundation::NotificationCenter;

namespace kvt_entity_renderer_view {

double ScreenScale() {
  return platform::uikit::Screen::mainScreen().scale();
}

// Points to whole pixels, by truncation; sizes that are not finite or negative count 0.
int32_t Pixels(double points, double scale) {
  const double pixels = points * scale;
  if (!(pixels >= 0) || pixels > 16384) return 0;
  return static_cast<int32_t>(pixels);
}

}  // namespace kvt_entity_renderer_view

namespace kerv = kvt_entity_renderer_view;

// --- Layer ---

std::shared_ptr<KVTEntityRendererLayer> KVTEntityRendererLayer::create() {
  return std::make_shared<KVTEntityRendererLayer>();
}

const std::shared_ptr<platform::gles::Layer>& KVTEntityRendererLayer::openGLLayer() {
  if (openGLLayer_ == nullptr) {
    openGLLayer_ = platform::gles::Layer::create();
    openGLLayer_->setContentsScale(contentsScale());
    addSublayer(openGLLayer_);
    layoutSublayers();
  }
  return openGLLayer_;
}

void KVTEntityRendererLayer::layoutSublayers() {
  if (openGLLayer_ != nullptr) openGLLayer_->setFrame(bounds());
}

void KVTEntityRendererLayer::setContentsScale(double scale) {
  Layer::setContentsScale(scale);
  if (openGLLayer_ != nullptr) openGLLayer_->setContentsScale(scale);
}

void KVTEntityRendererLayer::geometryDidChange() {
  layoutSublayers();
}

// --- View ---

std::shared_ptr<KVTEntityRendererView>
KVTEntityRendererView::initWithFrame(const platform::uikit::Rect& frame,
                                     std::shared_ptr<KVTDisplayLink> displayLink,
                                     kvtcore::renderer::Time* externalTime) {
  if (displayLink == nullptr) return nullptr;
  return std::make_shared<KVTEntityRendererView>(frame, KVTEntityRendererLayer::create(),
                                                 std::move(displayLink), externalTime);
}

KVTEntityRendererView::KVTEntityRendererView(const platform::uikit::Rect& frame,
                                             std::shared_ptr<KVTEntityRendererLayer> layer,
                                             std::shared_ptr<KVTDisplayLink> displayLink,
                                             kvtcore::renderer::Time* externalTime)
    : View(frame, layer), rendererLayer_(std::move(layer)), displayLink_(std::move(displayLink)),
      externalTime_(externalTime), monitor_(KVTFramerateMonitor::init(nullptr)) {
  rendererLayer_->setContentsScale(kerv::ScreenScale());
  rendererLayer_->setContentsGravity(platform::quartzcore::kContentsGravityCenter);
  setupOpenGLRenderTarget();
}

KVTEntityRendererView::~KVTEntityRendererView() {
  auto center = NotificationCenter::defaultCenter();
  center->removeObserver(becomeActiveToken_);
  center->removeObserver(enterBackgroundToken_);
  if (usingDisplayLink_) displayLink_->removeClient(this);
  usingDisplayLink_ = false;
  if (renderer_ != nullptr) {
    willDestroyRenderer();
    renderer_->tearDown();
    renderer_ = nullptr;
  }
}

std::shared_ptr<KVTEntityRendererView> KVTEntityRendererView::self() {
  return std::static_pointer_cast<KVTEntityRendererView>(shared_from_this());
}

bool KVTEntityRendererView::applicationInBackground() const {
  return platform::uikit::Application::sharedApplication()->applicationState() ==
         platform::uikit::ApplicationState::kBackground;
}

void KVTEntityRendererView::setupOpenGLRenderTarget() {
  const double scale = kerv::ScreenScale();
  const platform::uikit::Rect b = bounds();
  renderTarget_ = kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget>(
      new kvtcore::renderer::ios::GLLayerRenderTarget(
          rendererLayer_->openGLLayer(), kvtcore::renderer::ios::kDepthBuffer24,
          kvtcore::renderer::ios::kStencilBuffer8, kerv::Pixels(b.size.width, scale),
          kerv::Pixels(b.size.height, scale), static_cast<float>(scale), 1.0f),
      kvtcore::KVTx_base::kAdoptReference);
}

void KVTEntityRendererView::setPreferredFrameRate(uint32_t rate) {
  preferredFrameRate_ = rate;
  preferredFrameRateDidChange();
}

std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>>
KVTEntityRendererView::createRenderBinsForRenderer(KVTCindorRenderer&) {
  return {};
}

void KVTEntityRendererView::willMoveToWindow(platform::uikit::Window* window) {
  if (window != nullptr) {
    preventDraw_ = false;
    createRendererWhenPossible();
  } else {
    preventDraw_ = true;
  }
}

void KVTEntityRendererView::didMoveToWindow() {
  if (window() == nullptr) pauseRenderer();
}

void KVTEntityRendererView::createRendererWhenPossible() {
  if (!observingApplication_) {
    observingApplication_ = true;
    std::weak_ptr<View> weak = weak_from_this();
    auto center = NotificationCenter::defaultCenter();
    becomeActiveToken_ =
        center->addObserver(platform::uikit::kApplicationDidBecomeActiveNotification, nullptr,
                            [weak](const platform::foundation::Notification&) {
                              if (auto view = weak.lock()) {
                                static_cast<KVTEntityRendererView&>(*view).setUpOrResumeRenderer();
                              }
                            });
    enterBackgroundToken_ =
        center->addObserver(platform::uikit::kApplicationDidEnterBackgroundNotification, nullptr,
                            [weak](const platform::foundation::Notification&) {
                              if (auto view = weak.lock())
                                static_cast<KVTEntityRendererView&>(*view).pauseRenderer();
                            });
  }
  if (!applicationInBackground()) setUpOrResumeRenderer();
}

void KVTEntityRendererView::setUpOrResumeRenderer() {
  if (renderer_ != nullptr) {
    if (paused_) resumeRenderer();
    return;
  }
  paused_ = false;
  createRenderer();
}

bool KVTEntityRendererView::createOpenGLContext() {
  if (context_ != nullptr) return true;
  if (applicationInBackground()) return false;
  context_ = KVTIOSGLContext::initWithAPI(
      platform::gles::RenderingAPI::kOpenGLES2,
      kvtcore::renderer::GLContextPool::GetGLContextPool()->GetSystemSharegroup());
  return context_ != nullptr;
}

void KVTEntityRendererView::createRenderer() {
  if (renderer_ != nullptr || paused_ || applicationInBackground()) return;
  if (!createOpenGLContext()) return;  // the next "did become active" tries again
  renderer_ = KVTCindorRenderer::initWithRenderingThread(displayLink_->thread(), nullptr, context_,
                                                         renderTarget_, self(), externalTime_);
  renderer_->setUp();
  didCreateRenderer();
  monitor_->resetMonitor();
  displayLink_->addClient(self());
  usingDisplayLink_ = true;
  paused_ = false;
}

void KVTEntityRendererView::resumeRenderer() {
  paused_ = false;
  didResumeRenderer();
  monitor_->resetMonitor();
  displayLink_->addClient(self());
  usingDisplayLink_ = true;
}

void KVTEntityRendererView::pauseRenderer() {
  paused_ = true;
  if (renderer_ != nullptr) willPauseRenderer();
  if (usingDisplayLink_) {
    displayLink_->removeClient(this);
    usingDisplayLink_ = false;
  }
  monitor_->setFrameRateLoggingEnabled(false);
}

void KVTEntityRendererView::tearDownRenderer() {
  if (renderer_ == nullptr) return;
  willDestroyRenderer();
  if (usingDisplayLink_) displayLink_->removeClient(this);
  usingDisplayLink_ = false;
  renderer_->tearDown();
  renderer_ = nullptr;
}

kvtcore::renderer::EntityRenderer* KVTEntityRendererView::entityRenderer() const {
  return renderer_ == nullptr ? nullptr : renderer_->renderer();
}

void KVTEntityRendererView::displayLinkFired(KVTDisplayLink& link) {
  draw();
  monitor_->setFrameRateLoggingEnabled(!preventDraw_ && !pauseDraw_ && !paused_);
  monitor_->displayLinkFiredAtTimestamp(link.timestamp(), link.targetTimestamp(), false);
}

void KVTEntityRendererView::displayLinkSkippedFrameForAdaptiveFrameRate(KVTDisplayLink& link) {
  monitor_->setFrameRateLoggingEnabled(!preventDraw_ && !pauseDraw_ && !paused_);
  monitor_->displayLinkFiredAtTimestamp(link.timestamp(), link.targetTimestamp(), true);
}

void KVTEntityRendererView::draw() {
  if ((preventDraw_ || pauseDraw_) && !drawAfterAppearanceChange_) return;
  drawAfterAppearanceChange_ = false;
  if (renderer_ == nullptr) return;
  if (platform::foundation::Thread::isMainThread() && applicationInBackground()) return;
  KVTIOSGLContext::setCurrentContext(context_);
  bool sizeNeedsUpdate = false;
  bool colorNeedsUpdate = false;
  {
    MutexLock lock(mutex_);
    sizeNeedsUpdate = renderTargetSizeNeedsUpdate_;
    colorNeedsUpdate = clearColorNeedsUpdate_;
    clearColorNeedsUpdate_ = false;
  }
  if (sizeNeedsUpdate) updateRenderTargetSize();
  if (renderTarget_->width() == 0 || renderTarget_->height() == 0) return;
  if (colorNeedsUpdate) updateClearColor();
  renderer_->drawForced(false, false);
}

void KVTEntityRendererView::layoutSubviews() {
  MutexLock lock(mutex_);
  renderTargetSizeNeedsUpdate_ = true;
}

void KVTEntityRendererView::updateRenderTargetSize() {
  const double scale = kerv::ScreenScale();
  const platform::uikit::Rect b = layer()->presentationLayer()->bounds();
  renderTarget_->SetSize(kerv::Pixels(b.size.width, scale), kerv::Pixels(b.size.height, scale));
  MutexLock lock(mutex_);
  renderTargetSizeNeedsUpdate_ = false;
}

void KVTEntityRendererView::setClearColor(std::shared_ptr<const platform::uikit::Color> color) {
  MutexLock lock(mutex_);
  clearColor_ = std::move(color);
  clearColorNeedsUpdate_ = true;
}

void KVTEntityRendererView::updateClearColor() {
  float rgba[4] = {kDefaultClearColor[0], kDefaultClearColor[1], kDefaultClearColor[2],
                   kDefaultClearColor[3]};
  std::shared_ptr<const platform::uikit::Color> color;
  {
    MutexLock lock(mutex_);
    color = clearColor_;
  }
  double r = 0, g = 0, b = 0, a = 0, w = 0;
  if (color != nullptr && color->getRed(&r, &g, &b, &a)) {
    rgba[0] = static_cast<float>(r), rgba[1] = static_cast<float>(g);
    rgba[2] = static_cast<float>(b), rgba[3] = static_cast<float>(a);
  } else if (color != nullptr && color->getWhite(&w, &a)) {
    rgba[0] = rgba[1] = rgba[2] = static_cast<float>(w);
    rgba[3] = static_cast<float>(a);
  }
  renderTarget_->SetClearColor({rgba[0], rgba[1], rgba[2], rgba[3]});
}

void KVTEntityRendererView::receivedMemoryWarning() {
  preventDraw_ = true;
  if (!applicationInBackground()) kvtcore::renderer::GLState::RecoverResources();
}

std::shared_ptr<platform::uikit::Image> KVTEntityRendererView::imageFromSelfSnapshot() {
  if (renderer_ == nullptr) return nullptr;
  KVTIOSGLContext::setCurrentContext(context_);
  auto* target = static_cast<kvtcore::renderer::ios::GLLayerRenderTarget*>(renderTarget_.get());
  {
    MutexLock lock(mutex_);
    clearColorNeedsUpdate_ = false;
  }
  updateClearColor();
  target->set_present_on_frame_end(false);
  const bool drew = renderer_->drawForced(true, false);
  target->set_present_on_frame_end(true);
  if (!drew || target->framebuffer() == 0) return nullptr;
  const int32_t width = target->width();
  const int32_t height = target->height();
  std::vector<uint8_t> bottomUp(static_cast<size_t>(width) * height * 4);
  const auto& api = kvtcore::renderer::gl::Api();
  api.BindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
  api.PixelStorei(GL_PACK_ALIGNMENT, 4);
  api.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  platform::gles::LayerFrame frame;
  frame.width = width;
  frame.height = height;
  frame.rgba.resize(bottomUp.size());
  const size_t row = static_cast<size_t>(width) * 4;
  for (int32_t y = 0; y < height; ++y) {
    std::copy_n(bottomUp.data() + (height - 1 - y) * row, row, frame.rgba.data() + y * row);
  }
  auto image = platform::gles::ImageFromFrame(frame);
  if (image == nullptr) return nullptr;
  return platform::uikit::Image::imageWithCGImage(image, kerv::ScreenScale(),
                                                  platform::uikit::ImageOrientation::kUp);
}
