#include "Vector/label_elements/label_opacity.h"

#include "renderer/animation3d.h"
#include "renderer/time.h"

namespace kvtcore::vector {

LabelOpacity::LabelOpacity() = default;
LabelOpacity::~LabelOpacity() = default;

LabelOpacity::LabelOpacity(const LabelOpacity& other)
    : alpha_state_(other.alpha_state_), removal_state_(other.removal_state_),
      ghosted_(other.ghosted_), fade_in_on_addition_(other.fade_in_on_addition_),
      fade_out_on_removal_(other.fade_out_on_removal_), alpha_changed_(other.alpha_changed_),
      fade_in_delay_(other.fade_in_delay_), alpha_(other.alpha_),
      target_alpha_(other.target_alpha_), alpha_from_(other.alpha_), alpha_to_(other.alpha_) {}

void LabelOpacity::set_alpha(float a, bool animated) {
  if (removal_state_ != 0) {
    target_alpha_ = a;
    return;
  }
  target_alpha_ = a;
  if (animated) {
    alpha_from_ = alpha_;
    alpha_to_ = ghosted_ ? a * 0.5f : a;
    alpha_state_ = alpha_ > a ? 2 : 1;
    return;
  }
  alpha_state_ = 0;
  fade_.reset();
  alpha_ = alpha_to_ = ghosted_ ? a * 0.5f : a;
  alpha_changed_ = true;
}

void LabelOpacity::PrepareForAddition() {
  removal_state_ = 0;
  alpha_ = 0;
  set_alpha(target_alpha_, fade_in_on_addition_);
}

void LabelOpacity::PrepareForRemoval() {
  if (removal_state_ != 0) return;
  const float target = target_alpha_;
  set_alpha(0, fade_out_on_removal_);
  target_alpha_ = target;
  removal_state_ = fade_out_on_removal_ ? 1 : 2;
}

void LabelOpacity::set_ghosted(bool ghosted) {
  if (ghosted_ == ghosted) return;
  ghosted_ = ghosted;
  if (alpha_state_ != 0) {
    alpha_to_ *= ghosted ? 0.5f : 2.0f;
  } else if (removal_state_ == 0) {
    alpha_from_ = alpha_;
    alpha_to_ = ghosted ? target_alpha_ * 0.5f : target_alpha_;
    alpha_state_ = alpha_ > target_alpha_ ? 2 : 1;
  }
}

bool LabelOpacity::Update(const renderer::Time& time) {
  const float before = alpha_;
  if (alpha_state_ == 1 || alpha_state_ == 2) {
    fade_ = std::make_unique<renderer::Animation3D>();
    // Single-precision durations, as the other label animations use.
    fade_->duration = renderer::PlatformCalculateAnimationDuration(alpha_state_ == 1 ? 0.5f : 0.3f);
    fade_->start_time = time.CurrentUpTime() + (alpha_state_ == 1 ? fade_in_delay_ : 0);
    alpha_state_ = 3;
  } else if (alpha_state_ == 3) {
    if (fade_->finished) {
      fade_.reset();
      alpha_state_ = 0;
      alpha_ = alpha_to_;
      if (removal_state_ == 1) removal_state_ = 2;
    } else {
      alpha_ = alpha_from_ + (alpha_to_ - alpha_from_) * fade_->Update(&time);
    }
  }
  alpha_changed_ = alpha_ != before;
  return alpha_changed_;
}

}  // namespace kvtcore::vector
