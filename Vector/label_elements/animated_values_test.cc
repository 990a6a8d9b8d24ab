/*
 * Drives AnimatedValues and TranslationAnimation from a clock that the tests move by hand, so each
 * expected value follows from the elapsed seconds. Curve builds the keyframe messages; every test
 * keeps them in locals declared before the values, because AnimatedValues holds only a pointer to
 * a curve. The first test sets a fraction of the curve directly, the later ones go through Start,
 * Update and Stop, and the last asks a translation for its point.
 */
#include "Vector/label_elements/animated_values.h"
#include "renderer/animation3d.h"
#include "renderer/time.h"
#include "schemas/paint_client/client_vector_tile.schema.h"

#include <doctest/doctest.h>

#include <vector>

namespace animated_values_test {

using kvtcore::model::Point2D;
using kvtcore::vector::AnimatedValues;
using kvtcore::vector::TranslationAnimation;

// Time stands still until a test changes `now`, so an animation started without a change records
// exactly 100 as its start.
class FakeTime : public kvtcore::renderer::Time {
 public:
  double CurrentUpTime() const override { return now; }
  double now = 100;
};

dive_raved_client::AnimationCurve Curve(const std::vector<float>& keyframes) {
  dive_raved_client::AnimationCurve curve;
  for (float k : keyframes) curve.add_values(k);
  return curve;
}

// With three keyframes each gap spans half the progress: 0.75 of {0, 10, 20} lies midway between
// the second and the third, which gives 15.
TEST_CASE("curve values interpolate between evenly spaced keyframes") {
  const struct {
    std::vector<float> keyframes;
    float t, value;
  } cases[] = {{{0, 10}, 0.25f, 2.5f},   {{0, 10, 20}, 0.75f, 15}, {{0, 1, 0}, 0.5f, 1},
               {{0, 1, 0}, 0.75f, 0.5f}, {{3, 7}, 1, 7},           {{3, 7}, 0, 3}};
  for (const auto& c : cases) {
    CAPTURE(c.t);
    const auto curve = Curve(c.keyframes);
    // The initial -1 is no expected result, so a value that was never updated fails the check.
    AnimatedValues values({-1});
    values.SetCurve(0, &curve);
    values.UpdateValues(c.t);
    CHECK(values.Value(0) == doctest::Approx(c.value));
  }
}

TEST_CASE("curves of fewer than two keyframes never move; an index past the values is ignored") {
  const auto constant = Curve({0.2f});
  const auto empty = Curve({});
  AnimatedValues values({1, 5});
  values.SetCurve(0, &constant);
  values.SetCurve(1, &empty);
  values.SetCurve(2, &constant);
  CHECK(values.Value(0) == 0.2f);
  CHECK(values.Value(1) == 5);
  FakeTime time;
  values.Start(300, &time);
  REQUIRE(values.animation() != nullptr);  // it still runs for its duration
  time.now += 0.15;
  values.Update(&time);
  CHECK(values.Value(0) == 0.2f);
  // 1.15 s have now passed of 0.3 s, so this Update ends the animation.
  time.now += 1;
  values.Update(&time);
  CHECK(values.animation() == nullptr);
}

TEST_CASE("durations are float seconds; a zero duration applies the ends and runs nothing") {
  const auto fade = Curve({0, 1});
  const struct {
    float milliseconds;
    bool runs;
    double seconds;
    float first_value;
  } cases[] = {{500, true, 0.5, 0}, {300, true, 0.30000001192092896, 0}, {0, false, 0, 1}};
  for (const auto& c : cases) {
    CAPTURE(c.milliseconds);
    FakeTime time;
    // 0.5 is neither end of the curve: reading 0 or 1 right after Start proves that a keyframe was
    // applied.
    AnimatedValues values({0.5f});
    values.SetCurve(0, &fade);
    values.Start(c.milliseconds, &time);
    CHECK((values.animation() != nullptr) == c.runs);
    CHECK(values.Value(0) == c.first_value);
    if (c.runs) {
      CHECK(values.animation()->duration == c.seconds);
      CHECK(values.animation()->start_time == 100);
      time.now += c.seconds / 2;
      values.Update(&time);
      CHECK(values.Value(0) == doctest::Approx(0.5f));
      // One and a half durations after the start, well past the end.
      time.now += c.seconds;
      values.Update(&time);
      CHECK(values.Value(0) == 1);
      CHECK(values.animation() == nullptr);
    }
  }
}

TEST_CASE("cutting an animation short puts its values at their ends; a restart then at their "
          "starts") {
  const auto fade = Curve({1, 0});
  FakeTime time;
  AnimatedValues values({1});
  values.SetCurve(0, &fade);
  values.Start(200, &time);
  time.now += 0.05;
  values.Update(&time);
  // 0.05 s of 0.2 s is a quarter of the way from 1 to 0.
  CHECK(values.Value(0) == doctest::Approx(0.75f));
  values.Stop();
  CHECK(values.Value(0) == 0);
  CHECK(values.animation() == nullptr);
  values.Start(200, &time);
  CHECK(values.Value(0) == 1);
  REQUIRE(values.animation() != nullptr);
  // Moving takes the running animation along.
  AnimatedValues moved = std::move(values);
  CHECK(moved.animation() != nullptr);
}

TEST_CASE("a translation starts at its first question, eases through the middle and stays at "
          "the end") {
  FakeTime time;
  TranslationAnimation move(Point2D(0, 0), Point2D(1000, 0), 2.0);
  // A negative start time marks a clock that has not started.
  CHECK(move.animation().start_time < 0);
  time.now = 50;
  CHECK(move.GetInterpolatedPoint(&time) == Point2D(0, 0));
  CHECK(move.animation().start_time == 50);
  // Ease-in over the first half is 2 * t * t: 0.5 s of 2 s gives t = 0.25, hence 0.125 of 1000.
  time.now = 50.5;  // a quarter: eased to 0.125
  CHECK(move.GetInterpolatedPoint(&time).x() == 125);
  time.now = 51;
  CHECK(move.GetInterpolatedPoint(&time).x() == 500);
  CHECK_FALSE(move.HasEnded());
  time.now = 53;
  CHECK(move.GetInterpolatedPoint(&time) == Point2D(1000, 0));
  CHECK(move.HasEnded());
  // 40 lies before the start at 50, so a position computed afresh from the clock would leave the
  // end.
  time.now = 40;  // a clock that goes back changes nothing once ended
  CHECK(move.GetInterpolatedPoint(&time) == Point2D(1000, 0));
}

}  // namespace animated_values_test
