#pragma once

// A spinning activity indicator, headless: a style, whether it animates, and whether it hides
// while stopped. Nothing is drawn here beyond the view itself; hosts and tests read the state.
//
// Thread safety: main thread only, like every view.

#include "platform/uikit/view.h"

namespace platform::uikit {

class ActivityIndicatorView final : public View {
 public:
  enum class Style { kWhiteLarge = 0, kWhite = 1, kGray = 2 };

  static std::shared_ptr<ActivityIndicatorView> initWithStyle(Style style);
  explicit ActivityIndicatorView(Style style) : View(Rect{}), style_(style) {}

  Style style() const { return style_; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // Hidden exactly while stopped when set (the default).
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

 private:
  Style style_;
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
};

}  // namespace platform::uikit
