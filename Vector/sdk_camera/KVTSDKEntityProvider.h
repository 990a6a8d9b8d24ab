#pragma once

// KVTSDKEntityProvider: how the public map view learns, after each frame, that the drawn camera
// moved or came to rest. It puts the behaviour "SDKCameraBehavior" (priority 99, before the
// map's other behaviours) into every renderer; each frame the behaviour watches the behaviour
// camera's change token and posts to the map view on the main queue: the new camera for every
// frame in which it moved, and one "matching camera" for the first still frame after a move
// (or after resetIdleState). When the renderer goes, the map view hears that there is no
// camera.
//
// Threads: the provider's methods run on the main thread; the behaviour runs on the rendering
// thread and reaches the map view only through messages queued on the main queue, never at
// once, so the map view always hears of a camera after the frame that drew it. The map view is
// held weakly; a message for a map view that is gone is dropped.

#include "Vector/base/KVTEntityProvider.h"
#include "renderer/reffed_ptr.h"
#include "renderer/vector/camera_position.h"

#include <memory>
#include <optional>

namespace kvtcore::renderer {
class Behavior;
}  // namespace kvtcore::renderer
namespace kvtcore::vector {
class MutableState;
class MutableStateTracker;
}  // namespace kvtcore::vector

// What the provider tells the public map view, and where it leaves its behaviour without a
// renderer (the map view's internal vector map view).
class KVTSDKEntityProviderBridge {
 public:
  virtual ~KVTSDKEntityProviderBridge() = default;
  // The drawn camera; none once the renderer is gone.
  virtual void updateWithCamera(std::optional<kvtcore::vector::CameraPosition> camera) = 0;
  // The camera has not moved since the last update.
  virtual void updateWithMatchingCamera() = 0;
  virtual void addBehavior(const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior>&) = 0;
  virtual void
  removeBehavior(const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior>&) = 0;
};

class KVTSDKEntityProvider : public KVTEntityProvider,
                             public std::enable_shared_from_this<KVTSDKEntityProvider> {
  struct Private {};

 public:
  static std::shared_ptr<KVTSDKEntityProvider>
  initWithBridge(std::weak_ptr<KVTSDKEntityProviderBridge> bridge);
  KVTSDKEntityProvider(Private, std::weak_ptr<KVTSDKEntityProviderBridge> bridge);
  ~KVTSDKEntityProvider() override;

  // The next still frame reports the camera idle again.
  void resetIdleState();

  void didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                         std::shared_ptr<KVTEntityResources> resources,
                         kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) override;
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) override;
  bool supportsMetal() const override { return true; }

  // The behaviour while a renderer holds it; null otherwise.
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior>& behavior() const {
    return behavior_;
  }

 private:
  // One frame of the behaviour (rendering thread).
  void checkCamera(const kvtcore::vector::Camera& camera);

  const std::weak_ptr<KVTSDKEntityProviderBridge> bridge_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> idleState_;
  std::unique_ptr<kvtcore::vector::MutableStateTracker> idleStateTracker_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior> behavior_;
  std::unique_ptr<kvtcore::vector::MutableStateTracker> cameraStateTracker_;
};
