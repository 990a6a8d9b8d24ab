/*
 * Drives the provider's camera reports frame by frame and compares them with expected lists of
 * words. The fixture hands the provider a null renderer, so the behaviour lands in the recording
 * bridge, where a test can commit it directly. A frame then drains the main run loop, because the
 * reports are queued there, and returns what the bridge logged. Only the kind and order of the
 * reports are checked, not the positions they carry.
 */
#include "Vector/sdk_camera/KVTSDKEntityProvider.h"
#include "platform/foundation/run_loop.h"
#include "renderer/behavior.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <chrono>
#include <numbers>
#include <string>
#include <vector>

namespace kvt_sdk_entity_provider_test {

using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::CameraPosition;

class Bridge : public KVTSDKEntityProviderBridge {
 public:
  void updateWithCamera(std::optional<CameraPosition> camera) override {
    log.push_back(camera ? "camera" : "none");
  }
  void updateWithMatchingCamera() override { log.push_back("idle"); }
  void addBehavior(const reffed_ptr<kvtcore::renderer::Behavior>& b) override { held = b; }
  void removeBehavior(const reffed_ptr<kvtcore::renderer::Behavior>& b) override {
    if (held == b) held = nullptr;
  }
  std::vector<std::string> log;
  reffed_ptr<kvtcore::renderer::Behavior> held;
};

// A provider on a 100 x 100 camera, its behaviour left with the bridge (no renderer), frames
// run by hand.
struct Fixture {
  Fixture() {
    auto target =
        kvtcore::renderer::testing::Make<kvtcore::renderer::RenderTarget>(100, 100, 1.0f, 1.0f);
    camera = kvtcore::renderer::testing::Make<kvtcore::vector::Camera>(target, At(0));
    provider->didCreateRenderer(nullptr, nullptr, camera);
    // frame() dereferences held, so a missing behaviour must stop the test here.
    REQUIRE(bridge->held != nullptr);
  }
  static CameraPosition At(int32_t x) {
    return CameraPosition({x, 0}, 10, 0, 0, 0, 0, std::numbers::pi / 6, 0, 0);
  }
  // One frame, then what reached the map view once the main queue ran.
  std::vector<std::string> frame() {
    bridge->held->Commit(nullptr);
    CHECK(bridge->log.empty());  // never within the frame
    while (platform::foundation::RunLoop::main()->runOnce(std::chrono::steady_clock::now())) {
    }
    // The exchange leaves the log empty, which the check inside the next frame relies on.
    return std::exchange(bridge->log, {});
  }
  using Log = std::vector<std::string>;

  // Must stay declared before the provider, whose initialiser reads it: members are initialised in
  // declaration order.
  std::shared_ptr<Bridge> bridge = std::make_shared<Bridge>();
  std::shared_ptr<KVTSDKEntityProvider> provider = KVTSDKEntityProvider::initWithBridge(bridge);
  reffed_ptr<kvtcore::vector::Camera> camera;
};

TEST_CASE("a moving camera is reported every moving frame and idle once at the first still one") {
  Fixture f;
  CHECK(f.bridge->held->priority() == 99);
  // A new renderer reports its camera first.
  CHECK(f.frame() == Fixture::Log{"camera"});
  CHECK(f.frame() == Fixture::Log{"idle"});
  CHECK(f.frame().empty());
  f.camera->SetCameraPosition(Fixture::At(1000));
  CHECK(f.frame() == Fixture::Log{"camera"});
  // A second move with no still frame in between gives another camera report and no idle one.
  f.camera->SetCameraPosition(Fixture::At(2000));
  CHECK(f.frame() == Fixture::Log{"camera"});
  CHECK(f.frame() == Fixture::Log{"idle"});
  CHECK(f.frame().empty());
  // A reset while still gives one more idle report.
  f.provider->resetIdleState();
  CHECK(f.frame() == Fixture::Log{"idle"});
  CHECK(f.frame().empty());
}

TEST_CASE("when the renderer goes the behaviour goes with it and the map view has no camera") {
  Fixture f;
  f.provider->willDestroyRenderer(nullptr);
  CHECK(f.bridge->held == nullptr);
  CHECK(f.provider->behavior() == nullptr);
  // Read without draining the run loop: the report must arrive within willDestroyRenderer itself.
  // No frame ran before it, so no camera is logged ahead of it.
  CHECK(f.bridge->log == Fixture::Log{"none"});
}

}  // namespace kvt_sdk_entity_provider_test
