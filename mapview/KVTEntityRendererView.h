#pragma once

// KVTEntityRendererView: the view at the bottom of the map's view stack. It owns the drawing
// surface (KVTEntityRendererLayer with its GL layer inside), the engine render target, the GL
// context and the renderer object, and draws one frame per display-link tick at its preferred
// rate (30 by default). The renderer is created once the view is in a window and the
// application is not in the background; leaving the window or entering the background pauses
// it (it leaves the display link, keeping its GPU state) and coming back resumes it. A view
// made while the application is in the background creates its renderer on the next
// "did become active".
//
// The GL target is the layer target with 24-bit depth and 8-bit stencil, which the target
// builds as one packed depth-stencil renderbuffer (a framebuffer with separate depth and
// stencil renderbuffers is incomplete on some drivers).
//
// Threads: the rendering thread is the main thread; everything here runs on it. The clear
// colour and the dirty flags are guarded by the view's mutex because the display link may read
// them.

#include "corelib/base/thread_annotations.h"
#include "mapview/KVTCindorRenderer.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "platform/quartzcore/layer.h"
#include "platform/uikit/view.h"
#include "sdk/interfaces/mapview.h"

#include <atomic>
#include <memory>

class KVTFramerateMonitor;
class KVTIOSGLContext;
namespace platform::gles {
class Layer;
}  // namespace platform::gles
namespace platform::uikit {
class Color;
class Image;
}  // namespace platform::uikit

// The view's layer: a container whose one sublayer (the GL layer) always fills its bounds.
class KVTEntityRendererLayer : public platform::quartzcore::Layer {
 public:
  static std::shared_ptr<KVTEntityRendererLayer> create();
  // Made and placed as the active sublayer on first use.
  const std::shared_ptr<platform::gles::Layer>& openGLLayer();
  void layoutSublayers() override;
  void setContentsScale(double scale) override;

 protected:
  void geometryDidChange() override;

 private:
  std::shared_ptr<platform::gles::Layer> openGLLayer_;
};

class KVTEntityRendererView : public platform::uikit::View,
                              public KVTDisplayLinkClient,
                              public KVTCindorRenderBinSource {
 public:
  // Frames per second of a new view, and of its adaptive minimum.
  static constexpr uint32_t kPerformanceFrameRate = 30;
  // What an unset or unreadable clear colour draws: the map's paper colour.
  static constexpr float kDefaultClearColor[4] = {237 / 255.0f, 234 / 255.0f, 226 / 255.0f, 1};

  // `externalTime` (not owned, may be null) is handed to the renderer.
  static std::shared_ptr<KVTEntityRendererView>
  initWithFrame(const platform::uikit::Rect& frame, std::shared_ptr<KVTDisplayLink> displayLink,
                kvtcore::renderer::Time* externalTime = nullptr);
  KVTEntityRendererView(const platform::uikit::Rect& frame,
                        std::shared_ptr<KVTEntityRendererLayer> layer,
                        std::shared_ptr<KVTDisplayLink> displayLink,
                        kvtcore::renderer::Time* externalTime);
  ~KVTEntityRendererView() override;

  // Display-link client.
  void displayLinkFired(KVTDisplayLink& link) override;
  uint32_t preferredFrameRate() const override { return preferredFrameRate_.load(); }
  bool implementsAdaptiveFrameRate() const override { return true; }
  uint32_t adaptiveMinimumFrameRate() const override { return adaptiveMinimumFrameRate_.load(); }
  bool shouldDrawFrameForAdaptiveFrameRate() override { return true; }
  void displayLinkSkippedFrameForAdaptiveFrameRate(KVTDisplayLink& link) override;
  void setPreferredFrameRate(uint32_t rate);
  void setAdaptiveMinimumFrameRate(uint32_t rate) { adaptiveMinimumFrameRate_ = rate; }

  // Render-bin source: none here (the map view supplies its bins).
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>>
  createRenderBinsForRenderer(KVTCindorRenderer& renderer) override;

  // Life cycle.
  void willMoveToWindow(platform::uikit::Window* window) override;
  void didMoveToWindow() override;
  void createRendererWhenPossible();
  void setUpOrResumeRenderer();
  void createRenderer();
  void resumeRenderer();
  void pauseRenderer();
  void tearDownRenderer();
  void draw();
  void receivedMemoryWarning();

  // Registered with the display link and a renderer exists.
  bool isRendering() const { return usingDisplayLink_ && renderer_ != nullptr; }
  bool isPaused() const { return paused_; }
  kvtcore::renderer::EntityRenderer* entityRenderer() const;
  const std::shared_ptr<KVTCindorRenderer>& renderer() const { return renderer_; }
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget>& viewRenderTarget() const {
    return renderTarget_;
  }
  KVTEntityRendererLayer& rendererLayer() const { return *rendererLayer_; }
  const std::shared_ptr<KVTFramerateMonitor>& framerateMonitor() const { return monitor_; }
  // Grey colours set red = green = blue = their white; null or unreadable: the default.
  void setClearColor(std::shared_ptr<const platform::uikit::Color> color);
  void setPauseDraw(bool pause) { pauseDraw_ = pause; }
  // A forced frame read back from the GL target (null without a renderer).
  std::shared_ptr<platform::uikit::Image> imageFromSelfSnapshot();
  void layoutSubviews() override;

 protected:
  // Hooks for subclasses.
  virtual void didCreateRenderer() {}
  virtual void didResumeRenderer() {}
  virtual void willPauseRenderer() {}
  virtual void willDestroyRenderer() {}

 private:
  std::shared_ptr<KVTEntityRendererView> self();
  bool applicationInBackground() const;
  bool createOpenGLContext();
  void setupOpenGLRenderTarget();
  void updateRenderTargetSize();
  void updateClearColor();

  const std::shared_ptr<KVTEntityRendererLayer> rendererLayer_;
  const std::shared_ptr<KVTDisplayLink> displayLink_;
  kvtcore::renderer::Time* const externalTime_;
  std::shared_ptr<KVTIOSGLContext> context_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget> renderTarget_;
  std::shared_ptr<KVTCindorRenderer> renderer_;
  std::shared_ptr<KVTFramerateMonitor> monitor_;

  std::atomic<uint32_t> preferredFrameRate_{kPerformanceFrameRate};
  std::atomic<uint32_t> adaptiveMinimumFrameRate_{kPerformanceFrameRate};
  bool paused_ = false;
  bool usingDisplayLink_ = false;
  bool preventDraw_ = false;
  bool pauseDraw_ = false;
  bool drawAfterAppearanceChange_ = false;
  bool observingApplication_ = false;
  platform::foundation::NotificationCenter::Token becomeActiveToken_;
  platform::foundation::NotificationCenter::Token enterBackgroundToken_;

  platform::foundation::Mutex mutex_;
  std::shared_ptr<const platform::uikit::Color> clearColor_ GUARDED_BY(mutex_);
  bool clearColorNeedsUpdate_ GUARDED_BY(mutex_) = true;
  bool renderTargetSizeNeedsUpdate_ GUARDED_BY(mutex_) = false;
};
