#pragma once

// KVTCindorRenderer wraps one engine renderer for a renderer view: it creates and destroys the
// engine renderer on the rendering thread, draws a frame on request and brackets each frame
// with will-begin and did-end calls to its delegate.
//
// Threads: setUp and tearDown may be called from any thread; the engine work runs on the
// rendering thread while the caller waits (at once when already there). drawForced runs on
// the rendering thread. The render-bin source and the delegate are held weakly.
//
// Life: no engine renderer until setUp; a second setUp does nothing; tearDown without one does
// nothing; after tearDown drawing answers false and tells the delegate nothing.
//
// Frames: every drawForced with an engine renderer is bracketed by rendererWillBeginFrame and
// rendererDidEndFrame, also a frame the engine dropped because a target could not start it;
// the engine renderer's last_frame_dropped tells such a frame apart during rendererDidEndFrame.

#include "platform/foundation/object.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class KVTCindorRenderer;
class KVTIOSGLContext;
namespace kvtcore::renderer {
class EntityRenderer;
class MetalCommandBuffer;
class RenderBin;
class RenderTarget;
class Time;
}  // namespace kvtcore::renderer
namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

// What a renderer view keeps its renderer as.
class KVTAbstractRenderer {
 public:
  virtual ~KVTAbstractRenderer() = default;
  virtual void setUp() = 0;
  virtual void tearDown() = 0;
  // True when something was drawn.
  virtual bool drawForced(bool forced, bool deferredPresentation) = 0;
  virtual uint32_t lastRenderUpdateFlags() const = 0;
  virtual double framesPerSecond() const = 0;
};

// The map's render bins for a new engine renderer (an empty list: the engine's defaults).
class KVTCindorRenderBinSource {
 public:
  virtual ~KVTCindorRenderBinSource() = default;
  virtual std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>>
  createRenderBinsForRenderer(KVTCindorRenderer& renderer) = 0;
};

class KVTRendererDelegate {
 public:
  virtual ~KVTRendererDelegate() = default;
  virtual void rendererWillBeginFrame(KVTCindorRenderer& renderer) { (void)renderer; }
  virtual void rendererDidEndFrame(KVTCindorRenderer& renderer) { (void)renderer; }
};

class KVTCindorRenderer final : public platform::foundation::Object, public KVTAbstractRenderer {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Metal with a command buffer, GL with a context. A null `time` makes the renderer own the
  // platform clock.
  static std::shared_ptr<KVTCindorRenderer> initWithRenderingThread(
      std::shared_ptr<platform::foundation::Thread> renderingThread,
      std::shared_ptr<kvtcore::renderer::MetalCommandBuffer> commandBuffer,
      std::shared_ptr<KVTIOSGLContext> context,
      kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget> renderTarget,
      std::weak_ptr<KVTCindorRenderBinSource> renderBinSource, kvtcore::renderer::Time* time);
  KVTCindorRenderer();
  ~KVTCindorRenderer() override;

  void setUp() override;
  void tearDown() override;
  bool drawForced(bool forced, bool deferredPresentation) override;
  uint32_t lastRenderUpdateFlags() const override;
  double framesPerSecond() const override;

  // Null outside setUp..tearDown.
  kvtcore::renderer::EntityRenderer* renderer() const { return renderer_.get(); }
  kvtcore::renderer::Time* time() const { return time_; }
  void setDelegate(std::weak_ptr<KVTRendererDelegate> delegate) { delegate_ = std::move(delegate); }

 private:
  // Runs `work` on the rendering thread with the GL context current (when there is one).
  void performWithContext(const std::function<void()>& work);

  std::unique_ptr<kvtcore::renderer::EntityRenderer> renderer_;
  kvtcore::renderer::Time* time_ = nullptr;
  std::unique_ptr<kvtcore::renderer::Time> ownedTime_;
  std::weak_ptr<KVTCindorRenderBinSource> renderBinSource_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget> renderTarget_;
  bool usingRenderTarget_ = false;
  std::shared_ptr<platform::foundation::Thread> renderingThread_;
  std::shared_ptr<kvtcore::renderer::MetalCommandBuffer> commandBuffer_;
  std::shared_ptr<KVTIOSGLContext> context_;
  std::weak_ptr<KVTRendererDelegate> delegate_;
};
