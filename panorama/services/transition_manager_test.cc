// Photo transitions with the real renderer core over a fake platform: the render queue during
// fades, superseded answers, and engine failures.

#include "geo/imagery/viewer/render/api/renderer.h"
#include "geo/imagery/viewer/render/core/fake_platform_test_util.h"
#include "panorama/services/metadata_service.h"
#include "panorama/services/photo_model.h"
#include "panorama/services/render_layer.h"
#include "panorama/services/transition_manager.h"
#include "platform/foundation/run_loop.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <doctest/doctest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kvt_transition_manager_test {

namespace api = geo_imagery_viewer::api;
namespace qc = platform::quartzcore;

// The panorama is 1024 by 512 in 256-pixel tiles, so 4 by 2 tiles at full size. Metadata and
// served tiles both use these numbers, so the engine receives tiles that fit the photo it was told
// about.
constexpr int kWidth = 1024;
constexpr int kHeight = 512;
constexpr int kTile = 256;

// Frontend and text are both set because queueFadeToPhoto fails an id lacking either one before
// any request is made.
api::PhotoId Photo(const std::string& id) {
  api::PhotoId photo;
  photo.set_frontend(api::PhotoId::FRONTEND_STRAYFOX);
  photo.set_id(id);
  return photo;
}

// Keeps every request's completion until the test answers it.
class HeldMetadataService final : public IVMetadataService {
 public:
  // Requests are appended in call order and stay in the list after their answer, so indices never
  // shift: once showFirst has taken 0, the first queued fade is 1.
  struct Pending {
    api::PhotoId photo;
    IVMetadataCompletion completion;
  };
  void preparePhoto(const api::PhotoId& photo, std::shared_ptr<IVMetrics>,
                    IVMetadataCompletion completion) override {
    pending.push_back({photo, std::move(completion)});
  }
  void searchPhoto(const api::PhotoId& photo, double, double, double, int32_t,
                   std::shared_ptr<IVMetrics>, std::shared_ptr<platform::foundation::Object>,
                   IVMetadataCompletion completion) override {
    pending.push_back({photo, std::move(completion)});
  }
  void searchPhotoByLatitude(double, double, double, int32_t, std::shared_ptr<IVMetrics>,
                             std::shared_ptr<platform::foundation::Object>,
                             IVMetadataCompletion completion) override {
    // A search by position names no photo, so its answer carries a default id.
    pending.push_back({api::PhotoId(), std::move(completion)});
  }

  // Answers request `index` with a photo the engine can draw (or, `drawable` false, one whose
  // size the engine refuses).
  void answer(size_t index, bool drawable = true) {
    REQUIRE(index < pending.size());
    const Pending& request = pending[index];
    auto metadata = GPSPhotoMetadata::create();
    metadata->imageKey()->setFrontend(static_cast<GPSImageFrontendType>(2));
    metadata->imageKey()->setId_p(request.photo.id());
    // A width of 0 spoils only the picture size. The response still has status 0, so the request
    // passes the metadata step and fails later, when the engine prepares the photo.
    metadata->renderInfo()->originalImageSize()->setWidth(drawable ? kWidth : 0);
    metadata->renderInfo()->originalImageSize()->setHeight(kHeight);
    metadata->renderInfo()->tileInfo()->tileSize()->setWidth(kTile);
    metadata->renderInfo()->tileInfo()->tileSize()->setHeight(kTile);
    auto response = IVMutableMetadataResponse::init();
    response->setStatus(0);
    response->setPhotoID(request.photo);
    response->setMetadataProto(metadata.get());
    // The manager's handler runs inside this call; the engine still needs prepare() to finish the
    // photo.
    request.completion(response);
  }

  std::vector<Pending> pending;
};

class Recorder final : public IVTransitionCompletionDelegate {
 public:
  void panoLoadCompleteForPhoto(const std::shared_ptr<IVPhotoModel>& photo) override {
    completed.push_back(photo != nullptr ? photo->photoID().id() : "");
  }
  void panoLoadDidFailForPhotoID(const api::PhotoId& photo) override {
    failed.push_back(photo.id());
  }
  void panoLoadDidReturnEmptyForPhotoID(const api::PhotoId& photo) override {
    empty.push_back(photo.id());
  }
  std::vector<std::string> completed, failed, empty;
};

// Members are destroyed in reverse order, so the manager and the layer go before the renderer they
// were given, and the renderer before its platform. The fixture owns the layer and the recorder
// because the manager holds both only weakly and would drop every answer without the recorder.
struct Fixture {
  qc::ScopedVirtualMediaClock clock;
  geo_imagery_viewer::testing::FakePlatform platform;
  std::unique_ptr<api::Renderer> renderer =
      api::Renderer::CreateRendererWithDefaults(&platform, false);
  api::RenderOptions options;
  std::shared_ptr<IVRenderLayer> layer = IVRenderLayer::initWithRenderer(renderer.get(), &options);
  std::shared_ptr<HeldMetadataService> metadata = std::make_shared<HeldMetadataService>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<IVTransitionManager> manager = IVTransitionManager::initWithRenderer(
      renderer.get(), layer, metadata, recorder, {}, false, false, {});
  std::vector<std::string> prepared;

  Fixture() { renderer->OnSurfaceCreated(); }

  IVTransitionManager::PhotoCallback noting(std::vector<std::string>& into) {
    // The vector is captured by reference, so it must still exist whenever a held request is
    // answered.
    return [&into](const api::PhotoId& photo, const maps_shared::geom::Camera&) {
      into.push_back(photo.id());
    };
  }
  // Lets the engine create the photos asked for and serves their tiles, so that their
  // preparation completes.
  void prepare() {
    // Each round lets the run loop deliver callbacks, answers the tile requests made so far and
    // draws a frame. What one round sets off may only be picked up by the next, hence several. The
    // tests rely on a running fade outlasting this call.
    for (int round = 0; round < 3; ++round) {
      platform::foundation::RunLoop::main()->runUntil(std::chrono::steady_clock::now() +
                                                      std::chrono::milliseconds(5));
      platform.tiles.AnswerAll(kWidth, kHeight, kTile);
      maps_shared::geom::Camera camera;
      camera.mutable_location()->set_latitude(37);
      camera.mutable_screen_size()->set_width(400);
      camera.mutable_screen_size()->set_height(300);
      camera.set_field_of_view_y(60);
      renderer->Render(camera, options);
    }
  }
  void showFirst(const std::string& id) {
    manager->searchAndSetPhoto(Photo(id), 0, 0, nullptr, noting(prepared));
    metadata->answer(metadata->pending.size() - 1);
    prepare();
    REQUIRE(layer->photoA().id.id() == id);
  }
  void queue(const std::string& id, std::vector<std::string>* metadataSeen = nullptr) {
    // Without a vector the metadata callback is an empty function, so queued fades are also tested
    // with no callback to run at that step.
    manager->queueFadeToPhoto(Photo(id), true, metadataSeen ? noting(*metadataSeen) : nullptr,
                              noting(prepared));
  }
  // Runs frames until the running fade (0.75 s) has ended.
  void finishFade() { qc::Vsync::step(60); }
};

// B1 takes place B and starts a fade, B2 takes C, then B3 replaces B2 in C. The end of the first
// fade moves B1 to A and B3 to B; the end of the second leaves B3 alone in A.
TEST_CASE("queue-fades to B1, B2 and B3 during a fade end with the next fade from B1 to B3") {
  Fixture f;
  f.showFirst("A");
  f.queue("B1");
  f.metadata->answer(1);
  f.prepare();
  CHECK(f.manager->fadingPhotos());
  CHECK(f.layer->photoB().id.id() == "B1");
  // Each photo is answered and prepared before the next is requested, so neither request is
  // superseded: B2 loses its place in the queue, not its callbacks.
  for (const char* id : {"B2", "B3"}) {
    f.queue(id);
    f.metadata->answer(f.metadata->pending.size() - 1);
    f.prepare();
  }
  CHECK(f.layer->photoA().id.id() == "A");
  CHECK(f.layer->photoB().id.id() == "B1");
  // The steps must outlast one 0.75 s fade but not two in a row (1.5 s), because the checks below
  // expect the next fade to be still running.
  f.finishFade();
  // The queue advanced and the next fade began at once.
  CHECK(f.layer->photoA().id.id() == "B1");
  CHECK(f.layer->photoB().id.id() == "B3");
  CHECK(f.manager->fadingPhotos());
  // B3 is prepared and fading in but not listed yet, since a faded photo is reported when its fade
  // ends. B2 was never shown and is never reported.
  CHECK(f.recorder->completed == std::vector<std::string>{"A", "B1"});
  f.finishFade();
  CHECK(f.layer->photoA().id.id() == "B3");
  CHECK_FALSE(IVPhotoHandleIsSet(f.layer->photoB()));
  CHECK_FALSE(f.manager->fadingPhotos());
  // B2 is here although it was never shown: the prepare callback follows the engine's work, not
  // the display.
  CHECK(f.prepared == std::vector<std::string>{"A", "B1", "B2", "B3"});
}

TEST_CASE("a superseded answer runs no callback; a newer set-and-search wins") {
  Fixture f;
  f.showFirst("A");
  std::vector<std::string> metadataSeen;
  f.queue("X1", &metadataSeen);
  f.queue("X2", &metadataSeen);
  f.metadata->answer(1);  // X1's metadata, after X2 was asked for
  f.prepare();
  // X1 has the older request number, so its answer ends at the metadata step. The prepare() before
  // this check gives a wrongly kept X1 the chance to appear.
  CHECK(metadataSeen.empty());
  f.metadata->answer(2);
  f.prepare();
  CHECK(metadataSeen == std::vector<std::string>{"X2"});
  CHECK(f.layer->photoB().id.id() == "X2");
  // Ends the fade so that the second half starts with X2 in A and nothing queued.
  f.finishFade();

  // A, X1 and X2 came before, so S1 gets index 3 and S2 index 4.
  const size_t first = f.metadata->pending.size();
  f.manager->searchAndSetPhoto(Photo("S1"), 0, 0, nullptr, nullptr);
  f.manager->searchAndSetPhoto(Photo("S2"), 0, 0, nullptr, nullptr);
  f.metadata->answer(first + 1);
  f.metadata->answer(first);  // the older answer arrives last
  f.prepare();
  CHECK(f.layer->photoA().id.id() == "S2");
  CHECK(f.recorder->completed.back() == "S2");
}

TEST_CASE("an engine failure reports the photo and leaves the queue; shutdown silences answers") {
  Fixture f;
  f.showFirst("A");
  f.queue("broken");
  f.metadata->answer(1, /*drawable=*/false);
  // The failure comes from the engine's photo callback, not from the answer, so it needs these
  // rounds to arrive.
  f.prepare();
  CHECK(f.recorder->failed == std::vector<std::string>{"broken"});
  CHECK(f.layer->photoA().id.id() == "A");
  CHECK_FALSE(IVPhotoHandleIsSet(f.layer->photoB()));
  CHECK_FALSE(f.manager->fadingPhotos());

  f.manager->queueFadeToPhoto(api::PhotoId(), true, nullptr, nullptr);
  CHECK(f.recorder->failed.size() == 2);  // at once, without a request
  // Only A and "broken" were requested, so the "late" request below gets index 2.
  CHECK(f.metadata->pending.size() == 2);

  // The request is made before shutdown and answered after it, so the answer reaches a manager
  // that has already stopped.
  f.queue("late");
  f.manager->shutdown();
  // A copy taken before the answer, so the comparison fails on any later report.
  const auto completed = f.recorder->completed;
  f.metadata->answer(2);
  f.prepare();
  CHECK(f.recorder->completed == completed);
  CHECK(f.layer->photoA().id.id() == "A");
}

}  // namespace kvt_transition_manager_test
