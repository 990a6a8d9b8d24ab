#pragma once

// KVTCopyrightOverlay: the line of attribution text over the map (in the on-map controls panel
// on the pad idiom) and over panoramas. It composes the text from the map-data and imagery
// providers in view and a year, draws it outlined so it reads on any background, and can show
// a tappable problem-report label beside it. Only that label takes touches.
//
// KVTOutlinedTextLabel strokes its text in the outline colour before filling it.
//
// Threads: main thread only, like every view.

#include "platform/uikit/label.h"
#include "platform/uikit/view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTOutlinedTextLabel : public platform::uikit::Label {
 public:
  using Label::Label;
  // Null: no outline.
  const std::shared_ptr<const platform::uikit::Color>& outlineColor() const {
    return outlineColor_;
  }
  void setOutlineColor(std::shared_ptr<const platform::uikit::Color> color);
  double outlineWidth() const { return outlineWidth_; }
  void setOutlineWidth(double width);
  void drawRect(const platform::uikit::Rect& rect,
                platform::coregraphics::BitmapContext& context) override;

 private:
  std::shared_ptr<const platform::uikit::Color> outlineColor_;
  double outlineWidth_ = 0;
};

struct KVTCopyrightOverlayPadding {
  double leading;
  double trailing;
  int64_t lineBreakMode;
};
inline constexpr KVTCopyrightOverlayPadding kKVTCopyrightOverlayLeftPadding{0, 0, 2};
inline constexpr KVTCopyrightOverlayPadding kKVTCopyrightOverlayRightPadding{0, 0, 4};

class KVTCopyrightOverlay : public platform::uikit::View {
 public:
  using Rect = platform::uikit::Rect;
  using Size = platform::uikit::Size;
  // Provider names, in the order given; absent or empty: none.
  using Names = std::optional<std::vector<std::string>>;

  static constexpr int64_t kMapCopyrightsFull = 1000014;
  static constexpr int64_t kMapCopyrightsOrbanoOnly = 1000015;
  static constexpr int64_t kMapCopyrightsImageryOnly = 1000016;
  static constexpr int64_t kMapCopyrightsMapDataOnly = 1000017;
  static constexpr int64_t kReportProblem = 1000025;

  // Alignment 2 is right; any other value counts as left.
  static std::shared_ptr<KVTCopyrightOverlay> initWithFrame(const Rect& frame,
                                                            int64_t alignment = 0);
  explicit KVTCopyrightOverlay(const Rect& frame) : View(frame) {}

  void updateVisibleCopyrights(const Names& mapCopyrights, const Names& imageryCopyrights,
                               int32_t copyrightYear);
  // A year of 0 or below is the current one.
  static std::string copyrightStringWithMapCopyrights(const Names& mapCopyrights,
                                                      const Names& imageryCopyrights,
                                                      int32_t copyrightYear);
  void updateVisibleCopyrightWithString(std::string text);
  // Shows the problem-report label while both are given; the target is held weakly.
  void setReportAProblemHandler(std::weak_ptr<void> target, std::function<void()> selector);
  bool lightTextOnDarkBackground() const { return lightTextOnDarkBackground_; }
  void setLightTextOnDarkBackground(bool light);
  const std::shared_ptr<KVTOutlinedTextLabel>& label() const { return label_; }
  const std::shared_ptr<platform::uikit::Label>& reportAProblemLabel() const {
    return reportAProblem_;
  }
  static std::string localizedString(int64_t stringID);

  Size sizeThatFits(Size size) override;
  void layoutSubviews() override;
  std::shared_ptr<platform::uikit::View> hitTest(platform::uikit::Point point) override;

 private:
  void didTapReportAProblem();
  bool reportLabelShown() const;

  const KVTCopyrightOverlayPadding* padding_ = &kKVTCopyrightOverlayLeftPadding;
  std::shared_ptr<KVTOutlinedTextLabel> label_;
  std::shared_ptr<platform::uikit::Label> reportAProblem_;
  std::weak_ptr<void> reportAProblemTarget_;
  std::function<void()> reportAProblemSelector_;
  bool lightTextOnDarkBackground_ = false;
};
