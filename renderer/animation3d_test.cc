/*
 * Drives animations with a fake clock set by hand, then samples the easing curves from a table. In
 * the first case Update reads the clock, places the elapsed time in a cycle and returns the
 * curve's value, and a listener counts the reports of an end. That listener and the clock are
 * shared down the whole case, so the later checks depend on the time and the count left by the
 * earlier ones.
 */
#include "renderer/animation3d.h"
#include "renderer/fake_renderer_objects_test_util.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>

namespace kvtcore::renderer {
namespace {

class CountingListener : public Animation3DListener {
 public:
  void AnimationDidStop(Animation3D* animation, bool finished) override {
    ++calls;
    last = animation;
    last_finished = finished;
  }
  int calls = 0;
  Animation3D* last = nullptr;
  bool last_finished = false;
};

TEST_CASE("an animation maps elapsed time through its cycles and ends once") {
  testing::FakeTime clock;
  clock.now = 10;
  Animation3D animation;
  CountingListener listener;
  animation.listener = &listener;
  // 0.1 s before the clock's 10, so 0.1 / 0.25 gives 0.4 of the default cycle; no curve is set.
  animation.start_time = 9.9;
  CHECK(animation.Update(&clock) == doctest::Approx(0.4));
  CHECK(listener.calls == 0);
  clock.now = 10.2;  // 0.3 s in: past the one 0.25 s cycle
  CHECK(animation.Update(&clock) == 1);
  // An Update after the end still answers 1 but must not report again, hence one call after two
  // updates.
  CHECK(animation.Update(&clock) == 1);
  CHECK(listener.calls == 1);
  CHECK(listener.last == &animation);
  CHECK(listener.last_finished);
  CHECK(animation.finished);

  // A start in the future is 0 whatever the curve.
  Animation3D later;
  // 0.8 s ahead of the clock, which now stands at 10.2.
  later.start_time = 11;
  later.interpolation = std::make_unique<EaseOutBounceInterpolation>(0.8f, 0.3f);
  CHECK(later.Update(&clock) == 0);

  struct Case {
    bool autoreverses;
    double elapsed;
    float expected;
  };
  // With a cycle of 1 s, 1.25 s is 0.25 into the second cycle: 1 - 0.25 = 0.75 when it reverses,
  // 0.25 when it does not. At 2.5 s the third cycle runs forward again.
  const Case cases[] = {
      {true, 1.25, 0.75f},   // second cycle, running back
      {false, 1.25, 0.25f},  // second cycle, from the start again
      {true, 2.5, 0.5f},
      {false, 0.5, 0.5f},
  };
  for (const Case& c : cases) {
    CAPTURE(c.autoreverses);
    CAPTURE(c.elapsed);
    Animation3D forever;
    forever.duration = 1;
    forever.repeat_count = Animation3D::kRepeatInfinite;
    forever.autoreverses = c.autoreverses;
    // Worked back from the clock, so 1.25 s elapsed means a start at 8.95.
    forever.start_time = clock.now - c.elapsed;
    forever.listener = &listener;
    CHECK(forever.Update(&clock) == doctest::Approx(c.expected));
  }
  // Still the first animation's call: the endless ones share the listener and never report an end.
  CHECK(listener.calls == 1);
}

TEST_CASE("easing curves at their ends and joints") {
  struct Case {
    const char* name;
    std::shared_ptr<Interpolation> curve;
    float t;
    float expected;
  };
  const auto ease_in_out = std::make_shared<ExponentialEaseInOutInterpolation>();
  const auto bounce = std::make_shared<EaseOutBounceInterpolation>(0.0f, 1.0f);
  const std::shared_ptr<Interpolation> pop = PopInterpolation::MakePopInterpolation();
  const std::shared_ptr<Interpolation> standard_bounce =
      EaseOutBounceInterpolation::MakeEaseOutBounceInterpolation();
  const auto quadratic = std::make_shared<QuadraticEaseInOutInterpolation>();
  // Sampled at 3 as well, outside the 0 to 1 that the other curves are given, to see it settled.
  const auto spring = std::make_shared<SecondOrderResponseInterpolation>(10.0f, 0.5f);
  const auto decay = std::make_shared<ExponentialDecayInterpolation>(4.0f);
  // The in-out rows at 0.49999 and 0.5 sit on both sides of the joint, so a jump between the
  // halves would fail. The plain bounce is 0.75 at 6/11 before squaring, hence 0.5625.
  const Case cases[] = {
      {"exponential in-out", ease_in_out, 0, 0},
      {"exponential in-out", ease_in_out, 0.5f, 0.5f},
      {"exponential in-out", ease_in_out, 0.49999f, 0.5f},
      {"exponential in-out", ease_in_out, 1, 1},
      {"plain bounce squared", bounce, 0, 0},
      {"plain bounce squared", bounce, 1, 1},
      {"plain bounce squared", bounce, 6.0f / 11, 0.5625f},  // the bottom of the second arc
      {"pop", pop, 0.4f, 0.6f},
      {"pop", pop, 0.8f, 1.2f},
      {"pop", pop, 1, 1},
      {"standard bounce", standard_bounce, 0, 0.64f},
      {"standard bounce", standard_bounce, 1, 1.21f},
      {"quadratic in-out", quadratic, 0.25f, 0.125f},
      {"quadratic in-out", quadratic, 0.5f, 0.5f},
      {"quadratic in-out", quadratic, 1, 1},
      {"quadratic in", std::make_shared<QuadraticEaseInInterpolation>(), 0.5f, 0.25f},
      {"quadratic out", std::make_shared<QuadraticEaseOutInterpolation>(), 0.5f, 0.75f},
      {"spring", spring, 0, 0},
      {"spring", spring, 3, 1},
      {"decay", decay, 0, 0},
      {"decay", decay, 1, 1},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    CAPTURE(c.t);
    CHECK((*c.curve)(c.t) == doctest::Approx(c.expected).epsilon(1e-4));
  }
  // The spring overshoots before it settles.
  CHECK((*spring)(0.4f) > 1.1f);
}

}  // namespace
}  // namespace kvtcore::renderer
