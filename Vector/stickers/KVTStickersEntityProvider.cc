/*
 * Turns marker requests into operations queued on one StickerBehavior and connects that behaviour
 * to a renderer. Updates, removals and clears all go through PushOp, and nothing is drawn here.
 * The behaviour belongs to the provider from construction on, so requests can be queued before a
 * renderer exists.
 */
#include "Vector/stickers/KVTStickersEntityProvider.h"

#include "Vector/stickers/KVTOffscreenEntitiesHostView.h"
#include "Vector/stickers/KVTStickerDrawStyle.h"
#include "Vector/stickers/sticker_behavior.h"
#include "model/geometry/kvt_point2d.h"
#include "renderer/entity_renderer.h"
#include "renderer/sorted_render_bin.h"

namespace kvt_stickers_provider_internal {

// Shared by every provider of the process. Ids are handed out on the main thread only, so the
// counter needs no lock.
uint64_t g_last_sticker_id = 0;

}  // namespace kvt_stickers_provider_internal

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::StickerBehavior;

std::shared_ptr<KVTStickersEntityProvider> KVTStickersEntityProvider::initWithOffscreenHost(
    std::shared_ptr<KVTOffscreenEntitiesHostView> host) {
  return std::make_shared<KVTStickersEntityProvider>(Private{}, std::move(host));
}

KVTStickersEntityProvider::KVTStickersEntityProvider(
    Private, std::shared_ptr<KVTOffscreenEntitiesHostView> host)
    : behavior_(new StickerBehavior(std::move(host)), kAdoptReference) {}

KVTStickersEntityProvider::~KVTStickersEntityProvider() = default;

uint64_t
KVTStickersEntityProvider::updateSticker(const StylePtr& style,
                                         platform::corelocation::LocationCoordinate2D position,
                                         uint64_t entityID) {
  // The id is settled before the placeholder check, so a new placeholder marker also gets one to
  // return. The first marker raises the counter from 0 to 1.
  if (entityID == 0) entityID = ++kvt_stickers_provider_internal::g_last_sticker_id;
  // Placeholder markers are drawn by the map view's native views, not as sprites.
  if (style != nullptr && style->pinView() != nullptr) {
    // Recurses once at most: the style is now null and the id is nonzero, so no second id is
    // taken.
    return updateSticker(nullptr, kLocationCoordinate2DInvalid, entityID);
  }
  StickerBehavior::InstanceOperation op;
  op.kind = StickerBehavior::kOperationUpdate;
  op.entity_id = entityID;
  op.style = style;
  op.latitude = position.latitude;
  op.longitude = position.longitude;
  behavior_->PushOp(op);
  return entityID;
}

void KVTStickersEntityProvider::removeStickerWithID(uint64_t entityID) {
  updateSticker(nullptr, kLocationCoordinate2DInvalid, entityID);
}

// Leaves the id counter alone: markers added afterwards continue from the last number.
void KVTStickersEntityProvider::clearStickers() {
  StickerBehavior::InstanceOperation op;
  op.kind = StickerBehavior::kOperationClear;
  behavior_->PushOp(op);
}

bool KVTStickersEntityProvider::hasAnimatingStickers() const {
  return behavior_->HasAnimatingStickers();
}

void KVTStickersEntityProvider::didCreateRenderer(
    kvtcore::renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources> resources,
    reffed_ptr<kvtcore::vector::Camera> behaviorCamera) {
  if (renderer == nullptr) return;
  // The cast yields null when the pass has no bin of the sorted kind, and that null is handed on.
  auto* bin = dynamic_cast<kvtcore::renderer::SortedRenderBin*>(
      renderer->RenderBinForPass(kKVTStickerPassID));
  // Camera, bin and resources are set before the renderer learns of the behaviour and can start
  // calling it.
  behavior_->SetupRenderer(behaviorCamera, bin, std::move(resources));
  renderer->AddBehavior(behavior_);
}

// Only the renderer's link is dropped; behavior_ stays, so a renderer created later gets the same
// object.
void KVTStickersEntityProvider::willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) {
  if (renderer != nullptr) renderer->RemoveBehavior(behavior_);
}
