#pragma once

// kvtcore::vector::LabelOpacity: a render label's opacity and its fades. A label added to a
// renderer fades in over 0.5 s (after an optional delay); one removed fades out over 0.3 s and
// is then ready to leave (removal state 2); a ghosted label aims at half its opacity. The
// owner drives it once per frame with the renderer's clock.
//
// States: fade 0 idle, 1 fade-in pending, 2 fade-out pending, 3 fading. Removal 0 shown,
// 1 fading out, 2 removed.
//
// Thread safety: rendering thread only.

#include <cstdint>
#include <memory>

namespace kvtcore::renderer {
class Animation3D;
class Time;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class LabelOpacity {
 public:
  LabelOpacity();
  ~LabelOpacity();
  // A copy keeps the settings and the state, at the current opacity with no fade running.
  LabelOpacity(const LabelOpacity& other);
  LabelOpacity& operator=(const LabelOpacity&) = delete;

  void set_alpha(float a, bool animated);
  void PrepareForAddition();
  void PrepareForRemoval();
  void set_ghosted(bool ghosted);
  // Starts pending fades and advances the running one; true when the opacity changed.
  bool Update(const renderer::Time& time);

  float alpha() const { return alpha_; }
  float target_alpha() const { return target_alpha_; }
  bool alpha_changed() const { return alpha_changed_; }
  uint32_t alpha_state() const { return alpha_state_; }
  int32_t removal_state() const { return removal_state_; }
  bool ghosted() const { return ghosted_; }
  void set_fade_in_delay(double seconds) { fade_in_delay_ = seconds; }
  void set_should_fade_in_on_addition(bool fade) { fade_in_on_addition_ = fade; }
  void set_should_fade_out_on_removal(bool fade) { fade_out_on_removal_ = fade; }

 private:
  uint32_t alpha_state_ = 0;
  int32_t removal_state_ = 0;
  bool ghosted_ = false;
  bool fade_in_on_addition_ = true;
  bool fade_out_on_removal_ = true;
  bool alpha_changed_ = false;
  double fade_in_delay_ = 0;
  float alpha_ = 1;
  float target_alpha_ = 1;
  float alpha_from_ = 1;
  float alpha_to_ = 1;
  std::unique_ptr<renderer::Animation3D> fade_;
};

}  // namespace kvtcore::vector
