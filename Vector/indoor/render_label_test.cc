#include "Vector/indoor/render_label.h"
#include "model/geometry/rectangle2f.h"
#include "renderer/time.h"

#include <doctest/doctest.h>

namespace render_label_test {

using kvtcore::vector::RenderLabel;

class FakeTime : public kvtcore::renderer::Time {
 public:
  double CurrentUpTime() const override { return now; }
  double now = 100;
};

class Label final : public RenderLabel {
 public:
  explicit Label(float min_zoom = 0) : RenderLabel(min_zoom, 22) {}
  const kvtcore::vector::LabelableFeature* labelable_feature() const override { return nullptr; }
  bool IsHitByTap(const kvtcore::model::Rectangle2f&) const override { return false; }
};

// Opacity after an update at each time, from a label prepared at time 100.
struct Step {
  double now;
  float alpha;
};

void Play(RenderLabel& label, FakeTime& time, std::initializer_list<Step> steps) {
  for (const Step& step : steps) {
    time.now = step.now;
    label.UpdateAnimation(&time);
    CAPTURE(step.now);
    CHECK(label.alpha() == doctest::Approx(step.alpha));
  }
}

TEST_CASE("an added label fades in over half a second after its delay; unfaded it shows at once") {
  FakeTime time;
  Label label;
  label.set_fade_in_delay(1);
  label.PrepareForAddition();
  CHECK(label.alpha() == 0);
  Play(label, time, {{100, 0}, {101, 0}, {101.25, 0.5}, {101.5, 1}});
  CHECK(label.alpha_state() == RenderLabel::kAlphaFading);
  Play(label, time, {{101.6, 1}});
  CHECK(label.alpha_state() == RenderLabel::kAlphaIdle);

  Label shown;
  shown.set_should_fade_in_on_addition(false);
  shown.set_alpha(0.75f, false);
  shown.PrepareForAddition();
  CHECK(shown.alpha() == 0.75f);
  CHECK_FALSE(shown.UpdateAnimation(&time));
}

TEST_CASE("a removed label fades out for 0.3 s before it counts as removed; unfaded at once") {
  FakeTime time;
  Label label;
  label.PrepareForAddition();
  label.set_alpha(1, false);
  label.PrepareForRemoval();
  CHECK(label.removal_state() == RenderLabel::kRemoving);
  // The owner's opacity survives the fade, for a later addition.
  CHECK(label.target_alpha() == 1);
  Play(label, time, {{100, 1}, {100.15, 0.5}, {100.30000001192092896, 0}});
  CHECK(label.removal_state() == RenderLabel::kRemoving);
  Play(label, time, {{100.4, 0}});
  CHECK(label.removal_state() == RenderLabel::kRemoved);
  // While leaving, the owner's requests are only recorded.
  label.set_alpha(0.5f, false);
  CHECK(label.alpha() == 0);
  CHECK(label.target_alpha() == 0.5f);

  Label abrupt;
  abrupt.set_should_fade_out_on_removal(false);
  abrupt.PrepareForRemoval();
  CHECK(abrupt.removal_state() == RenderLabel::kRemoved);
  CHECK(abrupt.alpha() == 0);
}

TEST_CASE("ghosting an opaque label fades it to half its opacity and back") {
  FakeTime time;
  Label label;
  label.set_ghosted(true);
  CHECK(label.alpha_state() == RenderLabel::kAlphaFadeInPending);
  Play(label, time, {{100, 1}, {100.25, 0.75}, {100.5, 0.5}, {100.6, 0.5}});
  label.set_ghosted(false);
  Play(label, time, {{101, 0.5}, {101.5, 1}});
  // Ghosting during a fade halves where the fade ends.
  label.set_alpha(0.8f, true);
  label.set_ghosted(true);
  Play(label, time, {{102, 1}, {102.5, 0.4f}});
}

TEST_CASE("a label is visible from two zooms below its minimum up to zoom 30 unless hidden") {
  struct Case {
    float zoom;
    bool hide;
    bool visible;
  };
  for (const Case c : {Case{10, false, true}, Case{9.99f, false, false}, Case{29.9f, false, true},
                       Case{30, false, false}, Case{14, true, false}}) {
    Label label(12);
    label.set_should_hide(c.hide);
    label.UpdateVisibility(c.zoom);
    CAPTURE(c.zoom);
    CHECK(label.visible() == c.visible);
  }
  Label removed(12);
  removed.set_should_fade_out_on_removal(false);
  removed.PrepareForRemoval();
  removed.UpdateVisibility(14);
  CHECK_FALSE(removed.visible());
}

}  // namespace render_label_test
