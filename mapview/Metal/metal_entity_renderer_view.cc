// The Metal half of the renderer view: the Metal sublayer, the command buffer and render target,
// synchronized presentation, the offscreen frame handed on, and the snapshot of the colour
// attachment. The view's shared logic is in KVTEntityRendererView.cc, the GL half in
// gl_entity_renderer_view.cc.

#include "mapview/KVTEntityRendererView.h"
#include "platform/metal/layer.h"
#include "platform/uikit/image.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_target.h"

using platform::foundation::MutexLock;

// --- Layer ---

const std::shared_ptr<platform::metal::Layer>& KVTEntityRendererLayer::metalLayer() {
  // The layer is made on first use and takes the scale and window surface of that moment. The two
  // setters below can therefore skip a missing layer: its creation reads the current values
  // anyway.
  if (metalLayer_ == nullptr) {
    metalLayer_ = platform::metal::Layer::create();
    metalLayer_->setContentsScale(contentsScale());
    metalLayer_->setWindowSurface(windowSurface_);
  }
  return metalLayer_;
}

// The flag is passed on and not stored here, so it takes effect only on a layer that already
// exists.
void KVTEntityRendererLayer::setPresentsWithTransaction(bool presentsWithTransaction) {
  if (metalLayer_ != nullptr) metalLayer_->setPresentsWithTransaction(presentsWithTransaction);
}

// Goes through the accessor, not the field, so activation creates the layer when there is none.
void KVTEntityRendererLayer::activateMetalLayer() {
  activate(metalLayer());
}

void KVTEntityRendererLayer::setMetalLayerContentsScale(double scale) {
  if (metalLayer_ != nullptr) metalLayer_->setContentsScale(scale);
}

void KVTEntityRendererLayer::setMetalLayerWindowSurface() {
  if (metalLayer_ != nullptr) metalLayer_->setWindowSurface(windowSurface_);
}

// --- View ---

bool KVTEntityRendererView::metalResourcesActive() const {
  return metalResources_ != nullptr && metalResources_->isMetalActive();
}

std::shared_ptr<kvtcore::renderer::MetalCommandBuffer>
KVTEntityRendererView::rendererCommandBuffer() const {
  return commandBuffer_;
}

// An existing command buffer is kept, so repeated calls are harmless. Missing or inactive
// resources and a failed creation end alike, with no command buffer and the Metal flag cleared;
// nothing here sets the flag again.
void KVTEntityRendererView::setupResourcesAndCommandBuffer() {
  if (commandBuffer_ != nullptr) return;
  if (metalResourcesActive()) {
    commandBuffer_ = KVTMetalCommandBuffer::initWithCommandQueue(metalResources_->commandQueue());
  }
  if (commandBuffer_ == nullptr) useMetalRendering_ = false;  // GL then
}

// Dereferences the Metal resources, so it may run only after the setup above has left Metal in
// use. An offscreen view passes a null layer to its target.
void KVTEntityRendererView::setupMetalRenderTarget() {
  std::shared_ptr<platform::metal::Layer> metalLayer;
  if (!offscreen_) {
    metalLayer = rendererLayer_->metalLayer();
    // The layer gets the same colour format as the render target below; change both together.
    metalLayer->setDevice(metalResources_->device());
    metalLayer->setPixelFormat(metalResources_->displayColorPixelFormat());
  }
  renderTarget_ = kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget>(
      new kvtcore::renderer::MetalRenderTarget(
          std::move(metalLayer), commandBuffer_, metalResources_,
          metalResources_->displayColorPixelFormat(), metalResources_->displayDepthPixelFormat(),
          metalResources_->displayStencilPixelFormat(), pixelWidth(), pixelHeight(),
          static_cast<float>(screenScale()), 1.0f, nullptr, nullptr),
      kvtcore::KVTx_base::kAdoptReference);
}

void KVTEntityRendererView::presentSynchronized() {
  if (commandBuffer_ != nullptr) commandBuffer_->presentDeferredDrawable();
}

// The unchecked cast relies on the target having been made by setupMetalRenderTarget, and on its
// not being null.
void KVTEntityRendererView::handMetalFrameTo(KVTEntityRendererViewOffscreenSink& sink) {
  sink.entityRendererViewDidRenderToTarget(
      *this, static_cast<kvtcore::renderer::MetalRenderTarget&>(*renderTarget_));
}

std::shared_ptr<platform::uikit::Image> KVTEntityRendererView::metalSnapshot() {
  auto* target = static_cast<kvtcore::renderer::MetalRenderTarget*>(renderTarget_.get());
  {
    // The flag is cleared before the update: clearing it afterwards could wipe out a request made
    // in the meantime.
    MutexLock lock(mutex_);
    clearColorNeedsUpdate_ = false;
  }
  updateClearColor();
  // Snapshotting must be on before the forced draw and stay on until the image has been fetched;
  // then it is switched off for later frames.
  target->SetSnapshotting(true);
  renderer_->drawForced(true, false);
  auto image = target->GetColorAttachmentImage();
  target->SetSnapshotting(false);
  return image;
}
