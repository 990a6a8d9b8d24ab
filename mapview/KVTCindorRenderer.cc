/*
 * Manages the life of one engine renderer and frames its drawing for a delegate. The factory only
 * stores what it is given; setUp takes the render target into use and builds the engine renderer,
 * and tearDown undoes both. A non-null renderer_ is the sign of being set up, and the other
 * methods test it first.
 */
#include "mapview/KVTCindorRenderer.h"

#include "platform/additions/thread_blocks_additions.h"
#include "platform/foundation/thread.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/kvt_ios_gl_context.h"
#include "renderer/render_bin.h"
#include "renderer/render_target.h"
#include "renderer/time.h"

constinit const platform::foundation::ObjectClass KVTCindorRenderer::kClass{
    "KVTCindorRenderer", &platform::foundation::Object::kClass};

std::shared_ptr<KVTCindorRenderer> KVTCindorRenderer::initWithRenderingThread(
    std::shared_ptr<platform::foundation::Thread> renderingThread,
    std::shared_ptr<kvtcore::renderer::MetalCommandBuffer> commandBuffer,
    std::shared_ptr<KVTIOSGLContext> context,
    kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget> renderTarget,
    std::weak_ptr<KVTCindorRenderBinSource> renderBinSource, kvtcore::renderer::Time* time) {
  auto renderer = std::make_shared<KVTCindorRenderer>();
  renderer->renderingThread_ = std::move(renderingThread);
  renderer->commandBuffer_ = std::move(commandBuffer);
  renderer->context_ = std::move(context);
  renderer->renderTarget_ = std::move(renderTarget);
  renderer->renderBinSource_ = std::move(renderBinSource);
  // A caller's clock is kept as a raw pointer and must outlive this object; only the one created
  // here is owned.
  if (time == nullptr) {
    renderer->ownedTime_ = kvtcore::renderer::Time::CreateTime();
    time = renderer->ownedTime_.get();
  }
  renderer->time_ = time;
  return renderer;
}

KVTCindorRenderer::KVTCindorRenderer() = default;

KVTCindorRenderer::~KVTCindorRenderer() {
  // Members are destroyed in reverse order of declaration, so ownedTime_ would go before the
  // engine renderer that was given its pointer. Tearing down first avoids that.
  tearDown();
}

void KVTCindorRenderer::performWithContext(const std::function<void()>& work) {
  // work is captured by reference, which holds only because the call below waits until the block
  // has run.
  auto body = [this, &work] {
    if (context_ != nullptr) KVTIOSGLContext::setCurrentContext(context_);
    work();
  };
  if (renderingThread_ == nullptr) {
    body();
  } else {
    KVTx_hbx_performWaitingUntilDone(*renderingThread_, true, body);
  }
}

void KVTCindorRenderer::setUp() {
  if (renderer_ != nullptr) return;
  performWithContext([this] {
    // The result is remembered so that tearDown gives back a use only when one was taken.
    if (renderTarget_ != nullptr) usingRenderTarget_ = renderTarget_->UsingRef();
  });
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  if (auto source = renderBinSource_.lock()) bins = source->createRenderBinsForRenderer(*this);
  // Read before the call below, which moves bins away; argument evaluation order is not fixed. A
  // source that is gone counts like one that returns no bins.
  const bool addDefaultBins = bins.empty();
  // When both a context and a command buffer were given, the context wins and the buffer is
  // withheld.
  renderer_ = std::make_unique<kvtcore::renderer::EntityRenderer>(
      context_ == nullptr ? commandBuffer_ : nullptr, time_, addDefaultBins, std::move(bins));
}

void KVTCindorRenderer::tearDown() {
  if (renderer_ == nullptr) return;
  performWithContext([this] {
    // The engine renderer goes first, while the context is current and the target is still marked
    // as in use.
    renderer_.reset();
    if (usingRenderTarget_) renderTarget_->UsingUnref();
    usingRenderTarget_ = false;
    if (context_ != nullptr) kvtcore::renderer::GLState::RecoverResources();
  });
}

bool KVTCindorRenderer::drawForced(bool forced, bool deferredPresentation) {
  if (renderer_ == nullptr) return false;
  // Locked once for the whole frame, so the delegate that hears the beginning stays alive and also
  // hears the end, even if another is set meanwhile.
  auto delegate = delegate_.lock();
  if (delegate != nullptr) delegate->rendererWillBeginFrame(*this);
  const bool drew = renderer_->Draw(forced, deferredPresentation);
  // Every frame ends for the delegate, a dropped one too: what waits for a frame on screen
  // (readiness, snapshots) asks the engine renderer's last_frame_dropped.
  if (delegate != nullptr) delegate->rendererDidEndFrame(*this);
  return drew;
}

uint32_t KVTCindorRenderer::lastRenderUpdateFlags() const {
  return renderer_ == nullptr ? 0 : renderer_->last_render_update_flags();
}

double KVTCindorRenderer::framesPerSecond() const {
  return renderer_ == nullptr ? 0 : renderer_->fps();
}
