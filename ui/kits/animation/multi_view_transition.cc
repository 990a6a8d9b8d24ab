#include "ui/kits/animation/multi_view_transition.h"

#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/uikit/view.h"
#include "ui/kits/animation/animation_coordinator.h"
#include "ui/kits/viewkit/rect.h"
#include "ui/kits/viewkit/view_utilities.h"

#include <cmath>
#include <cstdio>

using platform::quartzcore::MediaTimingFunction;
using platform::uikit::View;

namespace {

constexpr double kAlphaEpsilon = 2.220446049250313e-16;  // 2^-52

std::string Address(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

bool FramesDiffer(const ZJCSViewProperties& a, const ZJCSViewProperties& b) {
  if (a.frame() == nullptr || b.frame() == nullptr) return a.frame() != b.frame();
  return !a.frame()->isEqual(*b.frame());
}

std::shared_ptr<const ZJCSViewProperties>
Copied(const std::shared_ptr<const ZJCSViewProperties>& p) {
  return p != nullptr ? p->copy() : std::make_shared<const ZJCSViewProperties>();
}

// A copy of the snapshot, invisible: hidden and transparent.
std::shared_ptr<ZJCSMutableViewProperties> Invisible(const ZJCSViewProperties& p) {
  auto copy = p.mutableCopy();
  copy->setAlpha(0);
  copy->setHidden(true);
  return copy;
}

std::shared_ptr<ZJCSMutableViewProperties> Find(const ZJCSViewPropertiesMap& map,
                                                const std::shared_ptr<View>& view) {
  auto it = map.find(view);
  return it != map.end() ? it->second : nullptr;
}

std::shared_ptr<ZJCSRect> WithOrigin(const std::shared_ptr<ZJCSRect>& frame,
                                     const std::shared_ptr<ZJCSRect>& origin_of) {
  if (frame == nullptr) return nullptr;
  auto moved = frame->copy();
  if (origin_of != nullptr) {
    moved->setX(origin_of->x());
    moved->setY(origin_of->y());
  }
  return moved;
}

}  // namespace

ZJCSViewKeyframes::ZJCSViewKeyframes(std::shared_ptr<View> view,
                                     const std::shared_ptr<const ZJCSViewProperties>& from,
                                     const std::shared_ptr<const ZJCSViewProperties>& to)
    : view_(std::move(view)), from_(Copied(from)), to_(Copied(to)) {}

std::string ZJCSViewKeyframes::description() const {
  return "<ZJCSViewKeyframes: " + Address(this) + "> {view: <View: " + Address(view_.get()) +
         "> from: " + from_->description() + ", to: " + to_->description() + "}";
}

std::vector<std::shared_ptr<ZJCSViewKeyframes>>
ZJCSKeyframesForLinkedViews(const std::shared_ptr<View>& a, const std::shared_ptr<View>& b,
                            const ZJCSViewPropertiesMap& from, const ZJCSViewPropertiesMap& to) {
  if (a == nullptr && b == nullptr) return {};
  if (a == nullptr) {
    auto t = Find(to, b);
    if (t == nullptr) return {};
    return {std::make_shared<ZJCSViewKeyframes>(b, Invisible(*t), t)};
  }
  if (b == nullptr) {
    auto f = Find(from, a);
    if (f == nullptr) return {};
    return {std::make_shared<ZJCSViewKeyframes>(a, f, Invisible(*f))};
  }
  auto f = Find(from, a);
  auto t = Find(to, b);
  if (f == nullptr || t == nullptr) return {};
  if (a == b) return {std::make_shared<ZJCSViewKeyframes>(a, f, t)};
  // The old view slides to the new place and is hidden at the end; the new view slides in from
  // the old place and fades in.
  auto old_end = f->mutableCopy();
  old_end->setFrame(WithOrigin(f->frame(), t->frame()));
  old_end->setAlpha(t->alpha());
  old_end->setHidden(true);
  auto new_start = t->mutableCopy();
  new_start->setFrame(WithOrigin(t->frame(), f->frame()));
  new_start->setAlpha(0);
  new_start->setHidden(true);
  return {std::make_shared<ZJCSViewKeyframes>(a, f, old_end),
          std::make_shared<ZJCSViewKeyframes>(b, new_start, t)};
}

void ZJCSMultiViewTransition::addKeyframes(const std::shared_ptr<ZJCSViewKeyframes>& keyframes) {
  if (keyframes != nullptr) keyframes_.push_back(keyframes);
}

void ZJCSMultiViewTransition::addKeyframesFromArray(
    const std::vector<std::shared_ptr<ZJCSViewKeyframes>>& keyframes) {
  for (const auto& k : keyframes) addKeyframes(k);
}

void ZJCSMultiViewTransition::executeWithAnimationParameters(
    const std::shared_ptr<const ZJCSAnimationParameters>& p, std::function<void(bool)> completion) {
  if (in_progress_) cancel();
  using List = std::vector<std::shared_ptr<ZJCSViewKeyframes>>;
  const List all = keyframes_;
  List frames, fade_ins, fade_outs;
  for (const auto& k : all) {
    if (FramesDiffer(*k->from(), *k->to())) frames.push_back(k);
    if (std::fabs(k->to()->alpha() - k->from()->alpha()) >= kAlphaEpsilon) {
      (k->to()->alpha() > k->from()->alpha() ? fade_ins : fade_outs).push_back(k);
    }
  }
  View::performWithoutAnimation([&] {
    for (const auto& k : all) {
      ZJCSApplyAnimatablePropertiesToView(*k->view(), *k->from());
      // A view visible at either end shows throughout.
      k->view()->setHidden(k->from()->hidden() && k->to()->hidden());
    }
  });

  std::weak_ptr<ZJCSMultiViewTransition> weak = weak_from_this();
  auto ran = std::make_shared<bool>(false);
  auto finish = [weak, ran, all, completion = std::move(completion)](bool finished) {
    auto self = weak.lock();
    if (self == nullptr || *ran) return;
    *ran = true;
    for (const auto& k : all) k->view()->setHidden(k->to()->hidden());
    // Cleared first: the completion may start the next execution.
    self->in_progress_ = nullptr;
    if (completion) completion(finished);
  };
  in_progress_ = finish;

  auto apply_frames = [frames] {
    for (const auto& k : frames) {
      if (k->to()->frame() != nullptr) zjcs_setFrame(*k->view(), *k->to()->frame());
    }
  };
  auto apply_alphas = [](const List& list) {
    return [list] {
      for (const auto& k : list) k->view()->setAlpha(k->to()->alpha());
    };
  };
  if (p == nullptr) {
    apply_frames();
    apply_alphas(fade_outs)();
    apply_alphas(fade_ins)();
    finish(true);
    return;
  }

  const double t = p->duration;
  auto coordinator = ZJCSAnimationCoordinator::create();
  coordinator->setCompletionBlock(finish);
  // Every token exists before any animation starts, so that an animation ending at once cannot
  // finish the coordinator while later ones are still to come.
  auto frame_token = frames.empty() ? nullptr : coordinator->trackAnimationWithKey("frameChange");
  auto out_token = fade_outs.empty() ? nullptr : coordinator->trackAnimationWithKey("fadeOut");
  auto in_token = fade_ins.empty() ? nullptr : coordinator->trackAnimationWithKey("fadeIn");
  auto report = [](std::shared_ptr<ZJCSAnimationCoordinatorToken> token) {
    return [token](bool finished) { token->completed(finished); };
  };
  if (frame_token != nullptr) {
    auto q = ZJCSAnimationParameters::initWithParameters(*p);
    q->duration = t;
    zjcs_animateWithParameters(q, apply_frames, report(frame_token));
  }
  if (out_token != nullptr) {
    auto q = ZJCSAnimationParameters::initWithParameters(*p);
    q->duration = !frames.empty() ? 0.25 * t : !fade_ins.empty() ? 0.5 * t : t;
    q->timingFunction =
        MediaTimingFunction::functionWithName(platform::quartzcore::kMediaTimingFunctionEaseIn);
    zjcs_animateWithParameters(q, apply_alphas(fade_outs), report(out_token));
  }
  if (in_token != nullptr) {
    auto q = ZJCSAnimationParameters::initWithParameters(*p);
    const double u = !frames.empty() ? 0.25 * t : !fade_outs.empty() ? 0.5 * t : t;
    q->duration = u;
    q->delay = t - u;
    q->timingFunction = MediaTimingFunction::functionWithName(
        platform::quartzcore::kMediaTimingFunctionEaseInEaseOut);
    zjcs_animateWithParameters(q, apply_alphas(fade_ins), report(in_token));
  }
  coordinator->completeIfEmpty();
}

void ZJCSMultiViewTransition::executeAnimated(bool animated, std::function<void(bool)> completion) {
  if (!animated) {
    executeWithAnimationParameters(nullptr, std::move(completion));
    return;
  }
  std::shared_ptr<const ZJCSAnimationParameters> p =
      ZJCSAnimationParameters::currentAnimationParameters();
  if (p == nullptr) {
    auto defaults = std::make_shared<ZJCSAnimationParameters>();
    defaults->duration = 0.25;
    defaults->timingFunction = MediaTimingFunction::functionWithName(
        platform::quartzcore::kMediaTimingFunctionEaseInEaseOut);
    defaults->options = platform::uikit::kViewAnimationOptionBeginFromCurrentState;
    p = defaults;
  }
  executeWithAnimationParameters(p, std::move(completion));
}

void ZJCSMultiViewTransition::cancel() {
  for (const auto& k : keyframes_) k->view()->layer()->removeAllAnimations();
  if (auto in_progress = in_progress_) in_progress(false);
}

std::string ZJCSMultiViewTransition::description() const {
  std::string text = "<ZJCSMultiViewTransition: " + Address(this) + "> {\n";
  for (const auto& k : keyframes_) text += "  " + k->description() + ",\n";
  return text + "}";
}
