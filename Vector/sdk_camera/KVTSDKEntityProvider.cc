/*
 * Watches the camera from a behavior that runs with the rendered frames and reports to the bridge
 * on the main queue: a position for each frame that finds the camera changed, then one
 * matching-camera notice on the first still frame. Two state trackers drive this, one on the
 * camera's state and one on an idle state that is mutated whenever a new idle notice is due.
 * didCreateRenderer installs the behavior and willDestroyRenderer removes it. The bridge is held
 * weakly, so reports are dropped once it is gone.
 */
#include "Vector/sdk_camera/KVTSDKEntityProvider.h"

#include "platform/dispatch/queue.h"
#include "renderer/block_based_behavior.h"
#include "renderer/entity_renderer.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/mutable_state.h"

using kvtcore::KVTx_base::reffed_ptr;

namespace {
// Runs before every other behaviour of the frame, after the one-shot camera position (100).
constexpr int32_t kSDKCameraBehaviorPriority = 99;
}  // namespace

std::shared_ptr<KVTSDKEntityProvider>
KVTSDKEntityProvider::initWithBridge(std::weak_ptr<KVTSDKEntityProviderBridge> bridge) {
  // Shared ownership is required: didCreateRenderer calls weak_from_this, which is empty for an
  // object no shared_ptr owns.
  return std::make_shared<KVTSDKEntityProvider>(Private{}, std::move(bridge));
}

// The tracker is built from idleState_, so that member must be declared before it.
KVTSDKEntityProvider::KVTSDKEntityProvider(Private,
                                           std::weak_ptr<KVTSDKEntityProviderBridge> bridge)
    : bridge_(std::move(bridge)),
      idleState_(new kvtcore::vector::MutableState(), kvtcore::KVTx_base::kAdoptReference),
      idleStateTracker_(std::make_unique<kvtcore::vector::MutableStateTracker>(idleState_)) {}

KVTSDKEntityProvider::~KVTSDKEntityProvider() = default;

// Makes the next still frame report a matching camera again, even if the camera has not moved.
void KVTSDKEntityProvider::resetIdleState() {
  idleState_->mutate_state();
}

void KVTSDKEntityProvider::didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                             std::shared_ptr<KVTEntityResources>,
                                             reffed_ptr<kvtcore::vector::Camera> camera) {
  if (camera == nullptr) return;
  idleState_->mutate_state();
  cameraStateTracker_ =
      std::make_unique<kvtcore::vector::MutableStateTracker>(camera->mutable_state());
  std::weak_ptr<KVTSDKEntityProvider> weak = weak_from_this();
  // The callback keeps the camera alive but holds the provider weakly; a strong pointer would form
  // a cycle through behavior_.
  auto behavior = reffed_ptr<kvtcore::renderer::ios::BlockBasedBehavior>(
      new kvtcore::renderer::ios::BlockBasedBehavior(
          "SDKCameraBehavior", kSDKCameraBehaviorPriority, 0,
          [weak,
           camera](kvtcore::renderer::EntityRenderer*) -> kvtcore::renderer::RenderUpdateFlags {
            if (auto self = weak.lock()) self->checkCamera(*camera);
            return 0;
          }),
      kvtcore::KVTx_base::kAdoptReference);
  behavior->set_supports_metal(true);
  behavior_ = behavior;
  if (renderer != nullptr) {
    renderer->AddBehavior(behavior_);
  } else if (auto bridge = bridge_.lock()) {
    bridge->addBehavior(behavior_);
  }
}

void KVTSDKEntityProvider::willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) {
  if (behavior_ != nullptr) {
    if (renderer != nullptr) {
      renderer->RemoveBehavior(behavior_);
    } else if (auto bridge = bridge_.lock()) {
      bridge->removeBehavior(behavior_);
    }
  }
  // Cleared only after removal, which needs the pointer. Without a camera tracker, checkCamera
  // returns at once.
  behavior_ = nullptr;
  cameraStateTracker_ = nullptr;
  if (auto bridge = bridge_.lock()) bridge->updateWithCamera(std::nullopt);
}

void KVTSDKEntityProvider::checkCamera(const kvtcore::vector::Camera& camera) {
  if (cameraStateTracker_ == nullptr) return;
  if (cameraStateTracker_->CheckForChange()) {
    // The idle tracker now lags: the first still frame afterwards reports the camera idle.
    idleState_->mutate_state();
    // Copied during the frame, so the queued block does not touch the camera.
    const kvtcore::vector::CameraPosition position = camera.GetCameraPosition();
    platform::dispatch::Queue::main()->async([bridge = bridge_, position] {
      if (auto b = bridge.lock()) b->updateWithCamera(position);
    });
    // A changed frame never reports idle. If frames 1 and 2 move and 3 and 4 are still, the bridge
    // gets two positions, one notice for frame 3 and nothing for frame 4.
    return;
  }
  if (idleStateTracker_->CheckForChange()) {
    platform::dispatch::Queue::main()->async([bridge = bridge_] {
      if (auto b = bridge.lock()) b->updateWithMatchingCamera();
    });
  }
}
