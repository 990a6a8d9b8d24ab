// The render layer on the virtual media clock: the opacities it writes, the photos it hands
// the renderer, and a shut-down layer's silence.

#include "panorama/services/recording_renderer_test_util.h"
#include "panorama/services/render_layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"

#include <doctest/doctest.h>

namespace kvt_render_layer_test {

namespace api = geo_imagery_viewer::api;
namespace qc = platform::quartzcore;
using panorama_services_testing::RecordingRenderer;

// Taking the frontend as a plain int lets a case ask for frontend 0, which makes the photo count
// as unset even though its id is not empty.
api::PhotoHandle Photo(int frontend, const char* id) {
  api::PhotoHandle photo;
  photo.id.set_frontend(static_cast<api::PhotoId::Frontend>(frontend));
  photo.id.set_id(id);
  return photo;
}

// The layer holds its delegate weakly, so the test has to keep a shared_ptr to this object for as
// long as it expects updates to be counted.
class CountingDelegate final : public IVRenderLayerDelegate {
 public:
  void renderLayerDidUpdate(IVRenderLayer&) override { ++updates; }
  int updates = 0;
};

// Member order matters. The layer borrows raw pointers to the renderer and the options, so it is
// declared after them and destroyed before them. The clock comes first so that it is virtual by
// the time the layer exists.
struct Fixture {
  qc::ScopedVirtualMediaClock clock;
  RecordingRenderer renderer;
  api::RenderOptions options;
  std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
  std::shared_ptr<IVRenderLayer> layer =
      IVRenderLayer::initWithRenderer(&renderer, &options, delegate);

  // Sets what the case gives without animation and displays once.
  void show(const std::function<void()>& changes) {
    // With actions disabled, a changed key starts no implicit animation, so the shown value is the
    // set one at once. The flush brings the display forward into this call; without it the
    // caller's checks could run before anything was written.
    qc::Transaction::begin();
    qc::Transaction::setDisableActions(true);
    changes();
    qc::Transaction::commit();
    qc::Transaction::flush();
  }
};

TEST_CASE("the fade writes photo opacities; overlay opacity multiplies labels and arrows") {
  struct Case {
    const char* name;
    api::PhotoHandle b;
    bool fadeA;
    float progress;
    float opacityA;
    float opacityB;
    int photosGiven;
  };
  // With B set and progress 0.25, B gets 0.25 and A gets 1 − 0.25 = 0.75 if it fades, else 1. The
  // last two rows each break one half of the photo id, so they expect the same as no B. All the
  // numbers are exact binary fractions, which lets the checks compare floats with ==.
  const Case cases[] = {
      {"no B", {}, true, 0.25f, 1.0f, 0.0f, 1},
      {"B fading A", Photo(1, "b"), true, 0.25f, 0.75f, 0.25f, 2},
      {"B over a kept A", Photo(1, "b"), false, 0.25f, 1.0f, 0.25f, 2},
      {"B without frontend is no B", Photo(0, "b"), true, 0.25f, 1.0f, 0.0f, 1},
      {"B without id is no B", Photo(1, ""), true, 0.25f, 1.0f, 0.0f, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    f.show([&] {
      f.layer->setPhotoA(Photo(1, "a"));
      f.layer->setPhotoB(c.b);
      f.layer->setFadePhotoADuringTransitions(c.fadeA);
      f.layer->setProgressFraction(c.progress);
      // Road labels get overlay times label opacity, 0.5 × 0.5 = 0.25. The arrows' own opacity is
      // left at its starting 1, so they get 0.5 × 1 = 0.5.
      f.layer->setOverlayOpacity(0.5f);
      f.layer->setLabelOpacity(0.5f);
      f.layer->setTapFeedbackProgress(0.5);
    });
    CHECK(f.options.photo_a_opacity() == c.opacityA);
    CHECK(f.options.photo_b_opacity() == c.opacityB);
    CHECK(f.options.road_label_opacity() == 0.25f);
    CHECK(f.options.ui_nav_arrow_opacity() == 0.5f);
    CHECK(f.options.tap_feedback().progress() == 0.5f);
    // Stops the case here if nothing was rendered, because back() on an empty list is undefined.
    REQUIRE_FALSE(f.renderer.calls.empty());
    CHECK(f.renderer.calls.back().photos == c.photosGiven);
    CHECK(f.renderer.calls.back().a.id.id() == "a");
    CHECK(f.delegate->updates > 0);
  }
}

TEST_CASE("during a fade each display writes the shown progress, not the final one") {
  Fixture f;
  f.show([&] {
    f.layer->setPhotoA(Photo(1, "a"));
    f.layer->setPhotoB(Photo(1, "b"));
    f.layer->setProgressFraction(0);
  });
  qc::Transaction::begin();
  // The animation sets no duration of its own and takes this one second, so a quarter of a second
  // in, the linear run from 0 to 1 stands at 0.25.
  qc::Transaction::setAnimationDuration(1.0);
  auto fade = qc::BasicAnimation::animationWithKeyPath("progressFraction");
  fade->setFromValue(qc::LayerValue::number(0));
  fade->setToValue(qc::LayerValue::number(1));
  f.layer->addAnimation(fade, "progressFraction");
  qc::Transaction::commit();
  qc::VirtualMediaClock::advance(0.25);
  qc::Vsync::runFrame();
  CHECK(f.options.photo_b_opacity() == doctest::Approx(0.25));
  // The animation moves only the presented value; the layer's own value stays at the 0 set above.
  // A display reading this one would write 0 for B.
  CHECK(f.layer->progressFraction() == 0);
}

TEST_CASE(
    "after shutdown nothing is written, rendered or announced; a plain layer only announces") {
  Fixture f;
  f.show([&] { f.layer->setPhotoA(Photo(1, "a")); });
  f.layer->shutdown();
  // Both baselines are taken after the first display, so the later checks see only what happens
  // once the layer is shut down.
  const size_t calls = f.renderer.calls.size();
  const int updates = f.delegate->updates;
  f.show([&] {
    f.layer->setOverlayOpacity(0.1f);
    f.layer->setPhotoB(Photo(1, "b"));
  });
  // Runs further frames, so that a display put off to a later frame would be caught too.
  qc::Vsync::step(3);
  // Still 1 × 1 from the first display; a write after the shutdown would have left 0.1.
  CHECK(f.options.road_label_opacity() == 1.0f);
  CHECK(f.renderer.calls.size() == calls);
  CHECK(f.delegate->updates == updates);

  auto plain = IVRenderLayer::layer();
  CHECK(plain->progressFraction() == 0);
  CHECK(plain->annotationScale() == 1);
  CHECK(plain->annotationOpacity() == 1);
  CHECK(plain->selectedAnnotationOpacity() == 1);
  plain->display();  // no renderer, no options, no delegate: nothing to reach
}

}  // namespace kvt_render_layer_test
