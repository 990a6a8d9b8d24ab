#include "ui/kits/animation/view_transitions.h"

#include "platform/coregraphics/color.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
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

constexpr char kKeyPrefix[] = "ZJCSViewTransitions";

std::string KeyFor(const char* property) {
  return std::string(kKeyPrefix) + "." + property;
}

bool SamePoint(platform::coregraphics::Point a, platform::coregraphics::Point b) {
  return a.x == b.x && a.y == b.y;
}

bool SameRect(const platform::coregraphics::Rect& a, const platform::coregraphics::Rect& b) {
  return SamePoint(a.origin, b.origin) && a.size == b.size;
}

bool SameColor(const platform::coregraphics::Color* a, const platform::coregraphics::Color* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a == b || a->components() == b->components();
}

std::shared_ptr<BasicAnimation> Basic(const char* key, LayerValue from, LayerValue to) {
  auto animation = BasicAnimation::animationWithKeyPath(key);
  animation->setFromValue(std::move(from));
  animation->setToValue(std::move(to));
  return animation;
}

// An opacity animation that keeps its end value while it stays on the layer.
std::shared_ptr<BasicAnimation> HeldOpacity(double from, double to) {
  auto fade = Basic(platform::quartzcore::kLayerKeyOpacity, LayerValue::number(from),
                    LayerValue::number(to));
  fade->setRemovedOnCompletion(false);
  fade->setFillMode(platform::quartzcore::FillMode::kForwards);
  return fade;
}

// The two parts of a morph report once each; the completion hears the part that ended last.
struct MorphState {
  bool morph_done = false;
  bool fade_done = false;
  std::function<void(bool)> completion;
  void mark(bool* part, bool finished) {
    *part = true;
    if (morph_done && fade_done && completion) {
      auto done = std::move(completion);
      completion = nullptr;
      done(finished);
    }
  }
};

}  // namespace

void ZJCSMorphViewsWithContentFading(const ZJCSViewList& morphing,
                                     const std::function<void()>& layout_changes,
                                     const ZJCSViewList& fading, std::function<void(bool)> midpoint,
                                     std::function<void(bool)> completion, double duration) {
  using namespace platform::quartzcore;
  auto state = std::make_shared<MorphState>();
  state->completion = std::move(completion);
  Transaction::begin();
  // What is shown now: the layers present their model values at once here, so the old state is
  // taken before the changes.
  std::vector<std::shared_ptr<Layer>> shown_before;
  for (const auto& view : morphing) {
    shown_before.push_back(view != nullptr ? view->layer()->presentationLayer() : nullptr);
  }
  if (layout_changes) layout_changes();

  // The morph: each changed property animates from the shown value to the new model value.
  auto morph = ZJCSAnimationCoordinator::create();
  morph->setCompletionBlock([state](bool f) { state->mark(&state->morph_done, f); });
  Transaction::begin();
  Transaction::setAnimationDuration(ZJCSScaleAnimationTime(duration));
  Transaction::setAnimationTimingFunction(
      MediaTimingFunction::functionWithName(kMediaTimingFunctionEaseInEaseOut));
  for (size_t i = 0; i < morphing.size(); ++i) {
    const auto& view = morphing[i];
    if (view == nullptr) continue;
    Layer& model = *view->layer();
    const auto& shown = shown_before[i];
    auto add = [&](const char* key, LayerValue from, LayerValue to) {
      morph->addAnimation(Basic(key, std::move(from), std::move(to)), &model, KeyFor(key));
    };
    if (!SamePoint(shown->position(), model.position())) {
      add(kLayerKeyPosition, LayerValue::point(shown->position()),
          LayerValue::point(model.position()));
    }
    if (!SameRect(shown->bounds(), model.bounds())) {
      add(kLayerKeyBounds, LayerValue::rect(shown->bounds()), LayerValue::rect(model.bounds()));
    }
    if (!SameColor(shown->backgroundColor().get(), model.backgroundColor().get())) {
      add(kLayerKeyBackgroundColor, LayerValue::color(shown->backgroundColor()),
          LayerValue::color(model.backgroundColor()));
    }
    if (!NearlyEqual(shown->borderWidth(), model.borderWidth())) {
      add(kLayerKeyBorderWidth, LayerValue::number(shown->borderWidth()),
          LayerValue::number(model.borderWidth()));
    }
    if (!NearlyEqual(shown->cornerRadius(), model.cornerRadius())) {
      add(kLayerKeyCornerRadius, LayerValue::number(shown->cornerRadius()),
          LayerValue::number(model.cornerRadius()));
    }
  }
  Transaction::commit();
  morph->completeIfEmpty();

  // First half of the content fade: snapshots of what is shown fade out over the real views,
  // which are held invisible.
  auto snapshots = std::make_shared<std::vector<std::shared_ptr<Layer>>>();
  auto first_half = ZJCSAnimationCoordinator::create();
  first_half->setCompletionBlock(
      [state, snapshots, fading, midpoint = std::move(midpoint), duration](bool f) {
        for (const auto& snapshot : *snapshots) snapshot->removeFromSuperlayer();
        for (const auto& view : fading) {
          for (const std::string& key : view->layer()->animationKeys()) {
            if (key.starts_with(kKeyPrefix)) view->layer()->removeAnimationForKey(key);
          }
        }
        if (midpoint) midpoint(f);
        if (!f) {
          state->mark(&state->fade_done, false);
          return;
        }
        auto second_half = ZJCSAnimationCoordinator::create();
        second_half->setCompletionBlock([state](bool f2) { state->mark(&state->fade_done, f2); });
        Transaction::begin();
        Transaction::setAnimationDuration(ZJCSScaleAnimationTime(duration / 2));
        Transaction::setAnimationTimingFunction(
            MediaTimingFunction::functionWithName(kMediaTimingFunctionEaseOut));
        for (const auto& view : fading) {
          auto& layer = *view->layer();
          second_half->addAnimation(Basic(kLayerKeyOpacity,
                                          LayerValue::number(layer.presentationLayer()->opacity()),
                                          LayerValue::number(layer.opacity())),
                                    &layer, kOpacityKey);
        }
        Transaction::commit();
        second_half->completeIfEmpty();
      });
  Transaction::begin();
  Transaction::setAnimationDuration(ZJCSScaleAnimationTime(duration / 2));
  Transaction::setAnimationTimingFunction(
      MediaTimingFunction::functionWithName(kMediaTimingFunctionEaseIn));
  for (const auto& view : fading) {
    if (view == nullptr) continue;
    auto shown = view->layer()->presentationLayer();
    const auto frame = shown->frame();
    auto superview = view->superview();
    if (frame.size.width == 0 || frame.size.height == 0 || superview == nullptr) continue;
    auto context = platform::uikit::GraphicsImageContext::begin(frame.size, view->isOpaque(), 0);
    if (context == nullptr) continue;
    shown->renderInContext(context->context());
    auto image = context->imageFromCurrentImageContext();
    auto snapshot = Layer::create();
    snapshot->setFrame(frame);
    snapshot->setTransform(view->layer()->transform());
    if (image != nullptr) snapshot->setContents(image->CGImage());
    superview->layer()->addSublayer(snapshot);
    snapshots->push_back(snapshot);
  }
  for (const auto& view : fading) {
    if (view != nullptr) {
      first_half->addAnimation(HeldOpacity(0, 0), view->layer().get(), kOpacityKey);
    }
  }
  for (const auto& snapshot : *snapshots) {
    first_half->addAnimation(HeldOpacity(snapshot->opacity(), 0), snapshot.get(), kOpacityKey);
  }
  Transaction::commit();
  first_half->completeIfEmpty();
  Transaction::commit();
}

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
