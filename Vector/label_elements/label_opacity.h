#pragma once

// kvtcore::vector::LabelOpacity: a render label's opacity and its fades, the one state machine
// every kind of render label fades with. A label added to a renderer fades in over 0.5 s
// (after an optional delay); one removed fades out over 0.3 s and is then ready to leave
// (kRemoved); a ghosted label aims at half its opacity. A fade is only requested by the
// changes; the owner's next Update starts it on the renderer's clock and later ones move it.
//
// Labels whose elements animate themselves in or out ask for no fade: they pass
// `animated = false` to the additions and removals below and finish the removal themselves
// (FinishRemoval) when their element animations end.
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
  // Where a label is in leaving its owner.
  enum RemovalState : int32_t {
    kPresent = 0,
    kRemoving = 1,  // fading out
    kRemoved = 2,   // its entities may go
  };
  // Where a label is in its opacity fade.
  enum AlphaState : uint32_t {
    kAlphaIdle = 0,
    kAlphaFadeInPending = 1,
    kAlphaFadeOutPending = 2,
    kAlphaFading = 3,
  };

  LabelOpacity();
  ~LabelOpacity();
  // A copy keeps the settings and the states, at the current opacity with no fade running: a
  // copied fade lands on its end at the copy's next Update.
  LabelOpacity(const LabelOpacity& other);
  LabelOpacity& operator=(const LabelOpacity&) = delete;

  // While the label leaves, only the asked-for opacity is recorded.
  void set_alpha(float a, bool animated);
  // Starts from transparent and shows the asked-for opacity, faded or at once.
  void PrepareForAddition() { PrepareForAddition(fade_in_on_addition_); }
  void PrepareForAddition(bool animated);
  // Heads for transparent: faded when the label fades out on removal, at once (and removed at
  // once) when it does not. With `fade_opacity` false a label that fades out on removal keeps
  // its opacity and stays kRemoving until FinishRemoval.
  void PrepareForRemoval() { PrepareForRemoval(true); }
  void PrepareForRemoval(bool fade_opacity);
  // kRemoving becomes kRemoved.
  void FinishRemoval();
  // An idle label fades to (or from) half its opacity with the addition and removal durations;
  // a pending or running fade has its goal halved (or doubled).
  void set_ghosted(bool ghosted);
  // Starts a pending fade and advances the running one; true when the opacity changed.
  bool Update(const renderer::Time& time);
  // Without a clock: a pending or running fade lands on its end at once.
  bool Finish();

  float alpha() const { return alpha_; }
  float target_alpha() const { return target_alpha_; }
  bool alpha_changed() const { return alpha_changed_; }
  AlphaState alpha_state() const { return alpha_state_; }
  RemovalState removal_state() const { return removal_state_; }
  bool ghosted() const { return ghosted_; }
  double fade_in_delay() const { return fade_in_delay_; }
  void set_fade_in_delay(double seconds) { fade_in_delay_ = seconds; }
  bool should_fade_in_on_addition() const { return fade_in_on_addition_; }
  void set_should_fade_in_on_addition(bool fade) { fade_in_on_addition_ = fade; }
  bool should_fade_out_on_removal() const { return fade_out_on_removal_; }
  void set_should_fade_out_on_removal(bool fade) { fade_out_on_removal_ = fade; }

 private:
  void Land();

  AlphaState alpha_state_ = kAlphaIdle;
  RemovalState removal_state_ = kPresent;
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
