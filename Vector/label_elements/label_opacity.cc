/*
 * Turns requests to show, hide or ghost a label into an opacity that moves with the renderer's
 * clock. The changes only store a goal and a pending state; the next Update creates the animation,
 * and the Updates after it blend from the opacity at the request to the goal. Land is the common
 * end of a fade and also completes a removal. The removal state gates the changes, so its place
 * among the assignments matters.
 */
#include "Vector/label_elements/label_opacity.h"

#include "renderer/animation3d.h"
#include "renderer/time.h"

namespace kvtcore::vector {

namespace {

constexpr double kFadeInSeconds = 0.5;
// Widened from single precision on purpose: fades out last 0.30000001192092896 s.
constexpr double kFadeOutSeconds = 0.3f;

}  // namespace

// Defined here because the header only declares Animation3D, and the unique_ptr member needs the
// full type to delete it.
LabelOpacity::LabelOpacity() = default;
LabelOpacity::~LabelOpacity() = default;

// Both ends of the copy's fade are the current opacity: copied at 0.5 on the way to 1, it stays at
// 0.5, while target_alpha_ keeps the 1.
LabelOpacity::LabelOpacity(const LabelOpacity& other)
    : alpha_state_(other.alpha_state_), removal_state_(other.removal_state_),
      ghosted_(other.ghosted_), fade_in_on_addition_(other.fade_in_on_addition_),
      fade_out_on_removal_(other.fade_out_on_removal_), alpha_changed_(other.alpha_changed_),
      fade_in_delay_(other.fade_in_delay_), alpha_(other.alpha_),
      target_alpha_(other.target_alpha_), alpha_from_(other.alpha_), alpha_to_(other.alpha_) {}

void LabelOpacity::set_alpha(float a, bool animated) {
  target_alpha_ = a;
  if (removal_state_ != kPresent) return;
  const float shown = ghosted_ ? a * 0.5f : a;
  if (animated) {
    // Starting from the opacity shown now lets a new request take over a half-done fade without a
    // jump.
    alpha_from_ = alpha_;
    alpha_to_ = shown;
    // Compared with the asked-for opacity, not the ghosted one.
    alpha_state_ = alpha_ > a ? kAlphaFadeOutPending : kAlphaFadeInPending;
    return;
  }
  alpha_state_ = kAlphaIdle;
  fade_.reset();
  alpha_ = alpha_to_ = shown;
  alpha_changed_ = true;
}

void LabelOpacity::PrepareForAddition(bool animated) {
  // Must come before set_alpha, which only records the opacity of a label that is not present.
  removal_state_ = kPresent;
  alpha_ = 0;
  set_alpha(target_alpha_, animated);
}

void LabelOpacity::PrepareForRemoval(bool fade_opacity) {
  if (removal_state_ != kPresent) return;
  // set_alpha(0) overwrites both values; the target is put back so that a later addition returns
  // to it.
  const float target = target_alpha_;
  const float shown = alpha_;
  const bool fade = fade_out_on_removal_;
  const bool animated = fade && fade_opacity;
  set_alpha(0, animated);
  target_alpha_ = target;
  // The label's own animations hide it instead: it keeps its opacity while they run.
  if (fade && !animated) alpha_ = shown;
  // Set last, since set_alpha would ignore the request once the label is leaving.
  removal_state_ = fade ? kRemoving : kRemoved;
}

void LabelOpacity::FinishRemoval() {
  if (removal_state_ == kRemoving) removal_state_ = kRemoved;
}

void LabelOpacity::set_ghosted(bool ghosted) {
  if (ghosted_ == ghosted) return;
  ghosted_ = ghosted;
  if (alpha_state_ != kAlphaIdle) {
    // Factors of 0.5 and 2 undo each other, and the goal 0 of a removal stays 0.
    alpha_to_ *= ghosted ? 0.5f : 2.0f;
  } else if (removal_state_ == kPresent) {
    alpha_from_ = alpha_;
    alpha_to_ = ghosted ? target_alpha_ * 0.5f : target_alpha_;
    alpha_state_ = alpha_ > target_alpha_ ? kAlphaFadeOutPending : kAlphaFadeInPending;
  }
}

void LabelOpacity::Land() {
  fade_.reset();
  alpha_state_ = kAlphaIdle;
  alpha_ = alpha_to_;
  // Has no effect after a fade of a present label, as only kRemoving moves on.
  FinishRemoval();
}

bool LabelOpacity::Update(const renderer::Time& time) {
  const float before = alpha_;
  if (alpha_state_ == kAlphaFadeInPending || alpha_state_ == kAlphaFadeOutPending) {
    const bool fade_in = alpha_state_ == kAlphaFadeInPending;
    fade_ = std::make_unique<renderer::Animation3D>();
    fade_->duration =
        renderer::PlatformCalculateAnimationDuration(fade_in ? kFadeInSeconds : kFadeOutSeconds);
    // This frame leaves the opacity alone; the delay shifts fade-ins only.
    fade_->start_time = time.CurrentUpTime() + (fade_in ? fade_in_delay_ : 0);
    alpha_state_ = kAlphaFading;
  } else if (alpha_state_ == kAlphaFading) {
    // A copied label fades without the original's animation: it lands at once.
    if (fade_ == nullptr || fade_->finished) {
      Land();
    } else {
      alpha_ = alpha_from_ + (alpha_to_ - alpha_from_) * fade_->Update(&time);
    }
  }
  alpha_changed_ = alpha_ != before;
  return alpha_changed_;
}

bool LabelOpacity::Finish() {
  const float before = alpha_;
  // An idle label in kRemoving is not touched here; it still waits for FinishRemoval.
  if (alpha_state_ != kAlphaIdle) Land();
  alpha_changed_ = alpha_ != before;
  return alpha_changed_;
}

}  // namespace kvtcore::vector
