#pragma once

// KVTEntityRendererView: the view at the bottom of the map's view stack. It owns the drawing
// surface (KVTEntityRendererLayer with a Metal or a GL layer inside), the engine render target,
// the Metal command buffer or the GL context and the renderer object, and draws one frame per
// display-link tick at its preferred rate (30 by default).
//
// Back end: Metal when it is given Metal resources that are active, else GL. On screen, Metal
// resources and the command buffer are prepared on the serial foreground queue
// "com.orbano.Maps.EntityRendererView" (paused in the background) and the renderer is then made
// on the main queue; until then the view holds a placeholder target of its size. Offscreen (a
// sink is given) everything is made at once: a Metal target without a layer, or a GL frame-buffer
// target of fixed size, and the sink hears of every frame drawn. The renderer is created once the
// view is in a window and the application is not in the background; leaving the window or entering
// the background pauses it (it leaves the display link, keeping its GPU state) and coming back
// resumes it. A view made while the application is in the background creates its renderer on the
// next "did become active".
//
// Each back end's part of the view and its layer is defined in a file of its own
// (gl_entity_renderer_view.cc, Metal/metal_entity_renderer_view.cc); this header and the shared
// logic only point to back-end types, so a change to one back end rebuilds only its half.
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

class KVTAnalyticsTimer;
class KVTEntityRendererView;
class KVTForegroundDispatchQueue;
class KVTFramerateMonitor;
class KVTIOSGLContext;
class KVTMetalCommandBuffer;
class KVTMetalSharedResources;
namespace kvtcore::renderer {
class FBORenderTarget;
class MetalCommandBuffer;
class MetalRenderTarget;
}  // namespace kvtcore::renderer
namespace platform::foundation {
class Timer;
}  // namespace platform::foundation
namespace platform::gles {
class Layer;
class WindowSurface;
}  // namespace platform::gles
namespace platform::metal {
class Layer;
}  // namespace platform::metal
namespace platform::uikit {
class Color;
class Image;
}  // namespace platform::uikit

// The view's layer: a container whose one active sublayer (the Metal or the GL layer) always
// fills its bounds.
class KVTEntityRendererLayer : public platform::quartzcore::Layer {
 public:
  static std::shared_ptr<KVTEntityRendererLayer> create();
  bool useMetalRendering() const { return useMetalRendering_; }
  // Makes the Metal or the GL layer the one sublayer.
  void setUseMetalRendering(bool useMetal);
  // Each made on first use; a sublayer only while active.
  const std::shared_ptr<platform::gles::Layer>& openGLLayer();
  const std::shared_ptr<platform::metal::Layer>& metalLayer();
  const std::shared_ptr<platform::quartzcore::Layer>& activeLayer() const { return activeLayer_; }
  void layoutSublayers() override;
  void setContentsScale(double scale) override;
  // Forwarded to the Metal layer (when one was made): its frames then show with the layer
  // transaction that presents them.
  void setPresentsWithTransaction(bool presentsWithTransaction);
  // The window both layers present into (platform/gles/window_surface.h); null: none, each
  // keeps its frames.
  void setWindowSurface(std::shared_ptr<platform::gles::WindowSurface> surface);

 protected:
  void geometryDidChange() override;

 private:
  void activate(std::shared_ptr<platform::quartzcore::Layer> layer);
  // Each back end's sublayer: made active, or told of a new scale or window when it exists.
  void activateOpenGLLayer();
  void activateMetalLayer();
  void setOpenGLLayerContentsScale(double scale);
  void setMetalLayerContentsScale(double scale);
  void setOpenGLLayerWindowSurface();
  void setMetalLayerWindowSurface();

  bool useMetalRendering_ = false;
  std::shared_ptr<platform::gles::WindowSurface> windowSurface_;
  std::shared_ptr<platform::gles::Layer> openGLLayer_;
  std::shared_ptr<platform::metal::Layer> metalLayer_;
  std::shared_ptr<platform::quartzcore::Layer> activeLayer_;
};

// Told of the frames of an offscreen view (rendering thread); every message is optional.
class KVTEntityRendererViewOffscreenSink {
 public:
  virtual ~KVTEntityRendererViewOffscreenSink() = default;
  // After every draw: whether anything was drawn, and the renderer's last update flags.
  virtual void entityRendererViewDrawPassDidUpdateRendering(KVTEntityRendererView&, bool drew,
                                                            uint32_t flags) {}
  // A drawn frame, finished: Metal, or GL (after glFinish).
  virtual void entityRendererViewDidRenderToTarget(KVTEntityRendererView&,
                                                   kvtcore::renderer::MetalRenderTarget&) {}
  virtual void entityRendererViewDidRenderToFBOTarget(KVTEntityRendererView&,
                                                      kvtcore::renderer::FBORenderTarget&) {}
};

inline constexpr char kKVTWillTakeScreenshotNotification[] =
    "com.orbano.Maps.KVTWillTakeScreenshotNotification";
inline constexpr char kKVTDidTakeScreenshotNotification[] =
    "com.orbano.Maps.KVTDidTakeScreenshotNotification";

class KVTEntityRendererView : public platform::uikit::View,
                              public virtual KVTDisplayLinkClient,
                              public KVTCindorRenderBinSource {
 public:
  // Class frame rates (frames per second). A new view draws at the performance rate, which is
  // also its adaptive minimum; the others are what owners pick for start-up, for adaptive
  // drawing (the most, and the least when looking straight down or obliquely) and to save power.
  static constexpr uint32_t performanceFrameRate() { return 30; }
  static constexpr uint32_t startupFrameRate() { return 30; }
  static constexpr uint32_t adaptiveMaximumFrameRate() { return 30; }
  static constexpr uint32_t adaptiveTopDownMinimumFrameRate() { return 15; }
  static constexpr uint32_t adaptiveObliqueMinimumFrameRate() { return 10; }
  static constexpr uint32_t powerSaveFrameRate() { return 15; }
  // Every view draws at the rates above whatever the device: nothing to switch.
  static void enableHighEndPerformanceFrameRate(bool enable) { (void)enable; }
  // What an unset or unreadable clear colour draws: the map's paper colour.
  static constexpr float kDefaultClearColor[4] = {237 / 255.0f, 234 / 255.0f, 226 / 255.0f, 1};

  // `externalTime` (not owned, may be null) is handed to the renderer. A sink makes the view
  // offscreen (held weakly). Metal resources that are active choose Metal.
  static std::shared_ptr<KVTEntityRendererView>
  initWithFrame(const platform::uikit::Rect& frame, std::shared_ptr<KVTDisplayLink> displayLink,
                kvtcore::renderer::Time* externalTime = nullptr,
                std::weak_ptr<KVTEntityRendererViewOffscreenSink> offscreenSink = {},
                std::shared_ptr<KVTMetalSharedResources> metalResources = nullptr);
  KVTEntityRendererView(const platform::uikit::Rect& frame,
                        std::shared_ptr<KVTEntityRendererLayer> layer,
                        std::shared_ptr<KVTDisplayLink> displayLink,
                        kvtcore::renderer::Time* externalTime,
                        std::weak_ptr<KVTEntityRendererViewOffscreenSink> offscreenSink = {},
                        std::shared_ptr<KVTMetalSharedResources> metalResources = nullptr);

  // The thermal frame-rate limit: `rate`, or `rate` capped by the limit the thermal state
  // (0 nominal, 1 fair, 2 serious, 3 critical) sets for this kind of view.
  static uint32_t limitFrameRate(uint32_t rate, int thermalState, bool interactive,
                                 bool adaptiveFrameRate, bool reduceThermalThrottling);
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

  // Life cycle. Moving into a window is willAppear then didAppear; out of it willDisappear
  // (drawing stops) then didDisappear (the renderer pauses).
  void willMoveToWindow(platform::uikit::Window* window) override;
  void didMoveToWindow() override;
  virtual void willAppear();
  virtual void didAppear() {}
  virtual void willDisappear();
  virtual void didDisappear();
  void createRendererWhenPossible();
  void setUpOrResumeRenderer();
  void createRenderer();
  void resumeRenderer();
  void pauseRenderer();
  void tearDownRenderer();
  // Draws one frame; the map view adds its after-frame work.
  virtual void draw();
  void receivedMemoryWarning();

  // Registered with the display link and a renderer exists.
  bool isRendering() const { return usingDisplayLink_ && renderer_ != nullptr; }
  bool isPaused() const { return paused_; }
  bool useMetalRendering() const { return useMetalRendering_.load(); }
  bool isOffscreen() const { return offscreen_; }
  // While Metal resources are being prepared for an on-screen view.
  bool isCreatingRenderer() const { return creatingRenderer_; }
  kvtcore::renderer::EntityRenderer* entityRenderer() const;
  // Metal only, once prepared.
  const std::shared_ptr<KVTMetalCommandBuffer>& commandBuffer() const { return commandBuffer_; }
  // GL only, once made.
  const std::shared_ptr<KVTIOSGLContext>& glContext() const { return context_; }
  const std::shared_ptr<KVTCindorRenderer>& renderer() const { return renderer_; }
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget>& viewRenderTarget() const {
    return renderTarget_;
  }
  KVTEntityRendererLayer& rendererLayer() const { return *rendererLayer_; }
  const std::shared_ptr<KVTFramerateMonitor>& framerateMonitor() const { return monitor_; }
  // Grey colours set red = green = blue = their white; null or unreadable: the default.
  void setClearColor(std::shared_ptr<const platform::uikit::Color> color);
  void setPauseDraw(bool pause) { pauseDraw_ = pause; }
  // Synchronized presentation: while on, a Metal frame is drawn with its drawable held back, and
  // the owner shows it with `presentSynchronized` inside the layer transaction that also moves
  // its other views (markers drawn as views), so that both change in the same commit. GL frames
  // show as always. Any thread; read at each frame.
  bool useSynchronizedDisplayPresentation() const {
    return useSynchronizedDisplayPresentation_.load();
  }
  void setUseSynchronizedDisplayPresentation(bool use) {
    useSynchronizedDisplayPresentation_ = use;
  }
  // The layer whose frames are presented in sync: this view's layer.
  KVTEntityRendererLayer& layerForSynchronizedPresentation() const { return *rendererLayer_; }
  // Presents the drawable the last frame held back; nothing when none is held (or with GL).
  void presentSynchronized();
  // Times the CPU share of each frame: logged for frames that drew, and handed to the
  // frame-rate monitor as the last render duration.
  void setFrameTimer(std::shared_ptr<KVTAnalyticsTimer> timer) { frameTimer_ = std::move(timer); }
  // Where the map's centre sits off the view's centre (points); applied at the next frame.
  void setRenderViewCenterOffset(platform::coregraphics::Point offset);
  // Where the view takes its appearance from when set (and it gives a trait collection): a
  // host's environment that the view's own traits do not follow. Held weakly.
  void setTraitCollectionProvider(std::weak_ptr<const platform::uikit::TraitEnvironment> provider) {
    traitCollectionProvider_ = std::move(provider);
  }
  std::shared_ptr<const platform::uikit::TraitEnvironment> traitCollectionProvider() const {
    return traitCollectionProvider_.lock();
  }
  // The provider's trait collection, else the view's own.
  std::shared_ptr<const platform::uikit::TraitCollection> providedTraitCollection() const;
  void traitCollectionDidChange(const platform::uikit::TraitCollection* previous) override;
  // A forced frame read back from the target (null without a renderer or offscreen).
  std::shared_ptr<platform::uikit::Image> imageFromSelfSnapshot();
  void layoutSubviews() override;

  // Screenshot cover: at "will take screenshot" for this view's screen, the map's picture covers
  // the view (a GPU layer does not render into a graphics context) until "did take
  // screenshot" or 0.5 s later, whichever comes first. On screen only.
  void screenshotPrepare(const platform::foundation::Notification& notification);
  void screenshotCleanup();
  const std::shared_ptr<platform::uikit::View>& snapshotOverlay() const { return snapshotOverlay_; }
  const std::shared_ptr<platform::foundation::Timer>& snapshotTakedownTimer() const {
    return snapshotTakedownTimer_;
  }

 protected:
  // The GL buffers and textures kept for reuse go back to the driver (GL half; any back end
  // may call it, it frees only what GL keeps).
  static void recoverOpenGLResources();
  // Hooks for subclasses, reached through the abstract-renderer steps below for a renderer
  // object of ours.
  virtual void didCreateCindorRenderer(KVTCindorRenderer& renderer) { (void)renderer; }
  virtual void didResumeCindorRenderer(KVTCindorRenderer& renderer) { (void)renderer; }
  virtual void willPauseCindorRenderer(KVTCindorRenderer& renderer) { (void)renderer; }
  virtual void willDestroyCindorRenderer(KVTCindorRenderer& renderer) { (void)renderer; }
  // The renderer was torn down and dropped.
  virtual void didDestroyRenderer() {}
  // The render target took a new size (rendering thread).
  virtual void didChangeRenderTargetSize() {}
  // A new render target replaced the old one.
  virtual void didChangeRenderTarget() {}

 private:
  std::shared_ptr<KVTEntityRendererView> self();
  bool applicationInBackground() const;
  static double screenScale();
  // GL half (gl_entity_renderer_view.cc).
  bool createOpenGLContext();
  void setupOpenGLRenderTarget();
  bool hasOpenGLRenderTarget() const;
  void makeOpenGLContextCurrent();
  // Finishes the GL frame before the sink reads the frame-buffer target.
  void handOpenGLFrameTo(KVTEntityRendererViewOffscreenSink& sink);
  std::shared_ptr<platform::uikit::Image> openGLSnapshot();
  // Metal half (Metal/metal_entity_renderer_view.cc).
  bool metalResourcesActive() const;
  // The command buffer as the renderer takes it.
  std::shared_ptr<kvtcore::renderer::MetalCommandBuffer> rendererCommandBuffer() const;
  void setupResourcesAndCommandBuffer();
  void setupMetalRenderTarget();
  void handMetalFrameTo(KVTEntityRendererViewOffscreenSink& sink);
  std::shared_ptr<platform::uikit::Image> metalSnapshot();
  // Bounds in pixels.
  int32_t pixelWidth() const;
  int32_t pixelHeight() const;
  void updateRenderTargetSize();
  void updateClearColor();
  void addScreenshotObservers();
  void removeScreenshotObservers();
  void didCreateAbstractRenderer(KVTAbstractRenderer& renderer);
  void didResumeAbstractRenderer(KVTAbstractRenderer& renderer);
  void willPauseAbstractRenderer(KVTAbstractRenderer& renderer);
  void willDestroyAbstractRenderer(KVTAbstractRenderer& renderer);

  const std::shared_ptr<KVTEntityRendererLayer> rendererLayer_;
  const std::shared_ptr<KVTDisplayLink> displayLink_;
  kvtcore::renderer::Time* const externalTime_;
  const std::weak_ptr<KVTEntityRendererViewOffscreenSink> offscreenSink_;
  const bool offscreen_;
  const std::shared_ptr<KVTMetalSharedResources> metalResources_;
  // Written by the foreground queue while the main thread waits for it (creatingRenderer_).
  std::atomic<bool> useMetalRendering_{false};
  std::shared_ptr<KVTMetalCommandBuffer> commandBuffer_;
  std::shared_ptr<KVTForegroundDispatchQueue> foregroundDispatchQueue_;
  bool creatingRenderer_ = false;
  std::shared_ptr<KVTIOSGLContext> context_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget> renderTarget_;
  std::shared_ptr<KVTCindorRenderer> renderer_;
  std::shared_ptr<KVTFramerateMonitor> monitor_;
  std::shared_ptr<KVTAnalyticsTimer> frameTimer_;

  std::atomic<uint32_t> preferredFrameRate_{performanceFrameRate()};
  std::atomic<uint32_t> adaptiveMinimumFrameRate_{performanceFrameRate()};
  std::atomic<bool> useSynchronizedDisplayPresentation_{false};
  bool paused_ = false;
  bool usingDisplayLink_ = false;
  bool preventDraw_ = false;
  bool pauseDraw_ = false;
  bool drawAfterAppearanceChange_ = false;
  bool observingApplication_ = false;
  platform::foundation::NotificationCenter::Token setUpNotification_;
  platform::foundation::NotificationCenter::Token tearDownNotification_;
  bool observingScreenshots_ = false;
  platform::foundation::NotificationCenter::Token willTakeScreenshotToken_;
  platform::foundation::NotificationCenter::Token didTakeScreenshotToken_;
  std::weak_ptr<const platform::uikit::TraitEnvironment> traitCollectionProvider_;
  std::shared_ptr<platform::uikit::View> snapshotOverlay_;
  std::shared_ptr<platform::foundation::Timer> snapshotTakedownTimer_;

  platform::foundation::Mutex mutex_;
  std::shared_ptr<const platform::uikit::Color> clearColor_ GUARDED_BY(mutex_);
  bool clearColorNeedsUpdate_ GUARDED_BY(mutex_) = true;
  bool renderTargetSizeNeedsUpdate_ GUARDED_BY(mutex_) = false;
  platform::coregraphics::Point renderViewCenterOffset_ GUARDED_BY(mutex_);
};
