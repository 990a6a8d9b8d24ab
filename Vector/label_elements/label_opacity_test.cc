/*
 * Checks LabelOpacity by playing frames on a hand-set clock and comparing the opacity and the
 * removal state after each Update. The first test is a table: a case applies one change to a fresh
 * label and lists the frames that follow. The others cover requests made while a label leaves and
 * a copy taken in mid-fade. The frame at 0 matters, because that Update starts the fade from which
 * the later times count.
 */
#include "Vector/label_elements/label_opacity.h"
#include "renderer/time.h"

#include <doctest/doctest.h>

#include <functional>
#include <vector>

namespace label_opacity_test {

using kvtcore::vector::LabelOpacity;

class FakeTime final : public kvtcore::renderer::Time {
 public:
  double CurrentUpTime() const override { return now; }
  double now = 100;
};

// What is expected after the Update at `at`; removal_state holds the enum's number: 0 present, 1
// removing, 2 removed.
struct Frame {
  double at;  // seconds after the first frame
  float alpha;
  int32_t removal_state;
};

TEST_CASE("fades follow the renderer's clock from the first frame after the change") {
  struct Case {
    const char* name;
    std::function<void(LabelOpacity&)> change;
    std::vector<Frame> frames;
  };
  const auto add = [](LabelOpacity& o) { o.PrepareForAddition(); };
  // Removal shows the order at the end: 0.15 s of 0.3 s gives 0.5, at 0.4 s the opacity is 0 but
  // the state still 1, and only the next Update makes it 2. Ghosting goes from 1 to 0.5 in the
  // fade-in's 0.5 s, so 0.25 s gives 0.75.
  const Case cases[] = {
      {"addition fades in over half a second", add, {{0, 0, 0}, {0.25, 0.5f, 0}, {0.6, 1, 0}}},
      {"a delayed addition waits",
       [](LabelOpacity& o) {
         // The fade runs from 0.2 s to 0.7 s, so 0.45 s is its middle.
         o.set_fade_in_delay(0.2);
         o.PrepareForAddition();
       },
       {{0, 0, 0}, {0.2, 0, 0}, {0.45, 0.5f, 0}}},
      {"addition without a fade shows at once",
       [](LabelOpacity& o) {
         o.set_should_fade_in_on_addition(false);
         o.PrepareForAddition();
       },
       {{0, 1, 0}}},
      {"removal fades out and then leaves",
       [](LabelOpacity& o) { o.PrepareForRemoval(); },
       {{0, 1, 1}, {0.15, 0.5f, 1}, {0.4, 0, 1}, {0.5, 0, 2}}},
      {"removal without a fade leaves at once",
       [](LabelOpacity& o) {
         o.set_should_fade_out_on_removal(false);
         o.PrepareForRemoval();
       },
       {{0, 0, 2}}},
      {"a ghosted label aims at half",
       [](LabelOpacity& o) { o.set_ghosted(true); },
       {{0, 1, 0}, {0.25, 0.75f, 0}, {0.6, 0.5f, 0}}},
      {"ghosting during an addition halves its goal",
       [](LabelOpacity& o) {
         // The addition is still pending with goal 1 when ghosting halves it to 0.5.
         o.PrepareForAddition();
         o.set_ghosted(true);
       },
       {{0, 0, 0}, {0.6, 0.5f, 0}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    FakeTime time;
    LabelOpacity opacity;
    c.change(opacity);
    const double start = time.now;
    for (const Frame& f : c.frames) {
      CAPTURE(f.at);
      time.now = start + f.at;
      opacity.Update(time);
      CHECK(opacity.alpha() == doctest::Approx(f.alpha));
      CHECK(opacity.removal_state() == f.removal_state);
    }
  }
}

TEST_CASE("a second removal and changes while leaving keep the label leaving") {
  FakeTime time;
  LabelOpacity opacity;
  opacity.PrepareForRemoval();
  opacity.PrepareForRemoval();
  // Recorded as the target only: the fade to 0 goes on.
  opacity.set_alpha(1, true);
  CHECK(opacity.target_alpha() == 1);
  // The three Updates start the fade, finish it and land it, in that order.
  for (double at : {0.0, 0.4, 0.5}) {
    time.now = 100 + at;
    opacity.Update(time);
  }
  CHECK(opacity.alpha() == 0);
  CHECK(opacity.removal_state() == 2);
}

TEST_CASE("a copy made during a fade lands on the fade's end instead of reading a fade it lacks") {
  FakeTime time;
  LabelOpacity opacity;
  opacity.PrepareForAddition();
  opacity.Update(time);
  time.now += 0.25;
  opacity.Update(time);
  REQUIRE(opacity.alpha_state() == LabelOpacity::kAlphaFading);
  LabelOpacity copy(opacity);
  CHECK(copy.alpha() == doctest::Approx(0.5f));
  // The copy is in kAlphaFading but owns no animation, so this Update lands it at once, at 0.5 and
  // not at the original's goal of 1.
  copy.Update(time);
  CHECK(copy.alpha() == 0.5f);  // the copy starts at the original's current opacity
  CHECK(copy.alpha_state() == LabelOpacity::kAlphaIdle);
}

}  // namespace label_opacity_test
