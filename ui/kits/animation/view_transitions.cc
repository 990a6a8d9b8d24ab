#include "ui/kits/animation/view_transitions.h"

#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/view.h"
#include "ui/kits/animation/animation_coordinator.h"
#include "ui/kits/viewkit/view_utilities.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using platform::quartzcore::BasicAnimation;
using platform::quartzcore::LayerValue;
using platform::quartzcore::MediaTimingFunction;
using platform::quartzcore::Transaction;

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52
constexpr char kOpacityKey[] = "ZJCSViewTransitions.opacity";

bool NearZero(double v) {
  return std::fabs(v) < kEpsilon;
}
bool NearlyEqual(double a, double b) {
  return std::fabs(a - b) < kEpsilon;
}
double Clamp01(double v) {
  return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0);
}

}  // namespace

void ZJCSTransitionViewsVisibilityWithAlpha(const ZJCSViewList& views,
                                            std::function<void(bool)> completion, double alpha,
                                            double duration) {
  using namespace platform::quartzcore;
  const double a = Clamp01(alpha);
  auto coordinator = ZJCSAnimationCoordinator::create();
  auto animated = std::make_shared<ZJCSViewList>();
  coordinator->setCompletionBlock([animated, completion = std::move(completion)](bool finished) {
    for (const auto& view : *animated) view->setHidden(!ZJCSIsViewVisible(view.get()));
    if (completion) completion(finished);
  });
  Transaction::begin();
  Transaction::setAnimationDuration(ZJCSScaleAnimationTime(duration));
  for (const auto& view : views) {
    if (view == nullptr || NearlyEqual(view->alpha(), a)) continue;
    // Read before the change: the presentation copy follows the model at once here.
    const double shown = view->layer()->presentationLayer()->opacity();
    view->setAlpha(a);
    if (!NearZero(a)) view->setHidden(false);
    const double model = view->layer()->opacity();
    if (NearlyEqual(shown, model)) continue;
    const char* curve = kMediaTimingFunctionEaseInEaseOut;
    if (NearZero(shown) && !NearZero(model)) curve = kMediaTimingFunctionEaseOut;
    if (NearZero(model) && !NearZero(shown)) curve = kMediaTimingFunctionEaseIn;
    auto fade = BasicAnimation::animationWithKeyPath(kLayerKeyOpacity);
    fade->setFromValue(LayerValue::number(shown));
    fade->setToValue(LayerValue::number(model));
    fade->setTimingFunction(MediaTimingFunction::functionWithName(curve));
    coordinator->addAnimation(fade, view->layer().get(), kOpacityKey);
    animated->push_back(view);
  }
  Transaction::commit();
  coordinator->completeIfEmpty();
}

void ZJCSCrossFadeViews(const ZJCSViewList& outgoing, const ZJCSViewList& incoming,
                        double progress) {
  const double theta = Clamp01(progress) * std::numbers::pi / 2;
  for (const auto& view : outgoing) {
    if (view != nullptr) view->setAlpha(std::cos(theta));
  }
  for (const auto& view : incoming) {
    if (view != nullptr) view->setAlpha(std::sin(theta));
  }
}

double ZJCSCircleArcTransform(double progress) {
  const double x = Clamp01(progress);
  return Clamp01(1 - std::sqrt(1 - x * x));
}

double ZJCSDefaultViewMorphDuration() {
  return 0.35;
}
double ZJCSDefaultHighlightFadeDuration() {
  return 0.3;
}
double ZJCSDefaultHighlightFadeAlphaFraction() {
  return 0.35f;
}
