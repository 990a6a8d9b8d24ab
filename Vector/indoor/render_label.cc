#include "Vector/indoor/render_label.h"

#include "model/geometry/zoom_range.h"
#include "renderer/animation3d.h"
#include "renderer/time.h"

namespace kvtcore::vector {

namespace {

// A label stays up to two zoom levels below its feature's minimum, so it does not blink out
// while the camera zooms past the boundary; nothing is labelled past zoom 30.
constexpr float kMinZoomSlack = 2;
constexpr float kMaxLabelZoom = 30;
constexpr double kFadeInSeconds = 0.5;
// Widened from single precision on purpose: fades out last 0.30000001192092896 s.
constexpr double kFadeOutSeconds = 0.3f;

}  // namespace

RenderLabel::RenderLabel(float min_zoom, float max_zoom)
    : min_zoom_(min_zoom), max_zoom_(max_zoom) {}

RenderLabel::~RenderLabel() = default;

void RenderLabel::set_alpha(float alpha, bool animated) {
  if (removal_state_ != kPresent) {
    target_alpha_ = alpha;
    return;
  }
  const float shown = ghosted_ ? alpha * 0.5f : alpha;
  target_alpha_ = alpha;
  if (animated) {
    alpha_from_ = alpha_;
    alpha_to_ = shown;
    // Compared with the requested opacity, not the ghosted one.
    alpha_state_ = alpha_ > alpha ? kAlphaFadeOutPending : kAlphaFadeInPending;
    return;
  }
  alpha_state_ = kAlphaIdle;
  alpha_animation_.reset();
  alpha_ = alpha_to_ = shown;
  alpha_changed_ = true;
}

void RenderLabel::set_ghosted(bool ghosted) {
  if (ghosted_ == ghosted) return;
  ghosted_ = ghosted;
  if (alpha_state_ != kAlphaIdle) {
    alpha_to_ *= ghosted ? 0.5f : 2.0f;
    return;
  }
  if (removal_state_ != kPresent) return;
  alpha_from_ = alpha_;
  alpha_to_ = ghosted ? target_alpha_ * 0.5f : target_alpha_;
  alpha_state_ = alpha_ > target_alpha_ ? kAlphaFadeOutPending : kAlphaFadeInPending;
}

void RenderLabel::PrepareForAddition() {
  removal_state_ = kPresent;
  alpha_ = 0;
  set_alpha(target_alpha_, should_fade_in_on_addition_);
}

void RenderLabel::PrepareForRemoval() {
  if (removal_state_ != kPresent) return;
  const float target = target_alpha_;
  const bool fade = should_fade_out_on_removal_;
  set_alpha(0, fade);
  target_alpha_ = target;
  removal_state_ = fade ? kRemoving : kRemoved;
}

bool RenderLabel::UpdateAlphaAnimationState(const renderer::Time* time) {
  const float previous = alpha_;
  if (time == nullptr) {
    // Without a clock a fade cannot run: land on its end at once.
    if (alpha_state_ != kAlphaIdle) {
      alpha_state_ = kAlphaIdle;
      alpha_animation_.reset();
      alpha_ = alpha_to_;
      if (removal_state_ == kRemoving) removal_state_ = kRemoved;
    }
  } else if (alpha_state_ == kAlphaFadeInPending || alpha_state_ == kAlphaFadeOutPending) {
    const bool fade_in = alpha_state_ == kAlphaFadeInPending;
    alpha_animation_ = std::make_unique<renderer::Animation3D>();
    alpha_animation_->duration =
        renderer::PlatformCalculateAnimationDuration(fade_in ? kFadeInSeconds : kFadeOutSeconds);
    alpha_animation_->start_time = time->CurrentUpTime() + (fade_in ? fade_in_delay_ : 0);
    alpha_state_ = kAlphaFading;
  } else if (alpha_state_ == kAlphaFading) {
    if (alpha_animation_ == nullptr || alpha_animation_->finished) {
      alpha_animation_.reset();
      alpha_state_ = kAlphaIdle;
      alpha_ = alpha_to_;
      if (removal_state_ == kRemoving) removal_state_ = kRemoved;
    } else {
      const float t = alpha_animation_->Update(time);
      alpha_ = alpha_from_ + (alpha_to_ - alpha_from_) * t;
    }
  }
  alpha_changed_ = alpha_ != previous;
  return alpha_changed_;
}

bool RenderLabel::UpdateAnimation(const renderer::Time* time) {
  return UpdateAlphaAnimationState(time);
}

void RenderLabel::UpdateVisibility(float camera_zoom) {
  visible_ = removal_state_ != kRemoved && !should_hide() &&
             !KVTShouldZoomRestrictLabel(camera_zoom, min_zoom_ - kMinZoomSlack, kMaxLabelZoom);
}

}  // namespace kvtcore::vector
