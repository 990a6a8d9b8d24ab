/*
 * Registers a renderer behavior whose hooks have empty bodies or return a fixed flag, so attaching
 * it draws no bubble and changes no entity. The constructor takes shared ownership of the host
 * view, and the two state queries, which share one mutex, are the only methods here that read
 * members.
 */
#include "Vector/bubble_behavior.h"

#include "Vector/sprite_entity.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/mutable_state.h"

namespace kvtcore::vector {

using KVTx_base::MutexLock;

BubbleBehavior::BubbleBehavior(std::shared_ptr<KVTOffscreenEntitiesHostView> host)
    : renderer::Behavior("BubbleBehavior", 0, 0), host_(std::move(host)) {}

BubbleBehavior::~BubbleBehavior() = default;

void BubbleBehavior::SetupRenderer(const KVTx_base::reffed_ptr<Camera>&,
                                   std::shared_ptr<KVTEntityResources>) {}
void BubbleBehavior::SetBubble(const std::shared_ptr<platform::uikit::View>&,
                               const std::shared_ptr<const KVTStickerDrawStyle>&,
                               const model::Point2D&) {}
void BubbleBehavior::ClearBubble() {}
renderer::RenderUpdateFlags BubbleBehavior::Initialize(renderer::EntityRenderer*) {
  return false;
}
renderer::RenderUpdateFlags BubbleBehavior::Cleanup(renderer::EntityRenderer*) {
  return true;
}
// Takes the lock, so it must not be called by code already holding mutex_. The answer is a
// snapshot and may be out of date once the lock is released.
bool BubbleBehavior::rebuild_pending() {
  MutexLock lock(&mutex_);
  return rebuild_;
}
// Reports only whether a snapshot exists; the pointer itself stays behind the lock.
bool BubbleBehavior::has_cached_snapshot() {
  MutexLock lock(&mutex_);
  return cached_snapshot_ != nullptr;
}

renderer::RenderUpdateFlags BubbleBehavior::Commit(renderer::EntityRenderer*) {
  return false;
}

std::string BubbleBehavior::StringValue() const {
  return "<BubbleBehavior>";
}

void BubbleBehavior::TextureAtlasCacheDidClear(TextureAtlasCache*) {}
void BubbleBehavior::TextureAtlasCacheDidExpandHeight(
    TextureAtlasCache*, const KVTx_base::reffed_ptr<MutableTextureAtlas>&) {}
void BubbleBehavior::MetalTextureAtlasCacheDidClear(MetalTextureAtlasCache*) {}

}  // namespace kvtcore::vector
