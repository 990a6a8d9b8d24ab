#pragma once

// A text content view with an animated checkbox at its leading or trailing edge. The object
// holds the checked state and tells the view showing it (its delegate) about every change; the
// view plays the checkbox's sprite sheet and keeps its accessibility traits in step.
//
// An animation that is interrupted (a second change while it plays, or reuse) leaves the sheet
// of the earlier state showing until the next finished animation or unanimated update.
//
// Thread safety: main thread only.

#include "ui/kits/content/text_content_view.h"

class KVTx_VKFSpritedAnimationView;
class KVTx_TQFCheckboxContentViewObject;

class KVTx_TQFCheckboxContentViewDelegate {
 public:
  virtual ~KVTx_TQFCheckboxContentViewDelegate() = default;
  virtual void checkboxObject(KVTx_TQFCheckboxContentViewObject& object, bool checked,
                              bool animated) = 0;
};

class KVTx_TQFCheckboxContentViewObject : public KVTx_TQFTextContentViewObject {
 public:
  // Checkbox trailing unless a position is given (0: leading).
  static std::shared_ptr<KVTx_TQFCheckboxContentViewObject>
  objectWithText(std::optional<std::string> text, std::optional<std::string> detailText,
                 bool checked, int64_t elementID, std::optional<uint64_t> position = std::nullopt);

  const KVTx_TQFContentViewClass& contentViewClass() const override;
  static platform::coregraphics::Size checkboxSize() { return {24, 24}; }

  bool checked() const { return checked_; }
  void setChecked(bool checked) { setChecked(checked, false); }
  void setChecked(bool checked, bool animated);
  bool checkboxIsLeading() const { return leading_; }
  void setCheckboxIsLeading(bool leading) { leading_ = leading; }
  int64_t elementID() const { return elementID_; }
  void setElementID(int64_t id) { elementID_ = id; }
  const std::shared_ptr<const platform::uikit::Color>& checkboxColor() const { return color_; }
  void setCheckboxColor(std::shared_ptr<const platform::uikit::Color> c) { color_ = std::move(c); }
  const std::optional<std::string>& accessibilityHintWhenChecked() const { return hintChecked_; }
  void setAccessibilityHintWhenChecked(std::optional<std::string> hint);
  const std::optional<std::string>& accessibilityHintWhenUnchecked() const {
    return hintUnchecked_;
  }
  void setAccessibilityHintWhenUnchecked(std::optional<std::string> hint);
  // 0: the image is leading; anything else: trailing.
  uint64_t imagePosition() const { return imagePosition_; }
  void setImagePosition(uint64_t position) { imagePosition_ = position; }
  const std::weak_ptr<KVTx_TQFCheckboxContentViewDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<KVTx_TQFCheckboxContentViewDelegate> d) {
    delegate_ = std::move(d);
  }

 protected:
  void initWithTitle(std::optional<std::string> title, std::optional<std::string> subtitle,
                     std::shared_ptr<platform::uikit::Image> image) override;
  const char* className() const override { return "KVTx_TQFCheckboxContentViewObject"; }

 private:
  void updateAccessibilityTraitsWithCheckedState();
  void tellDelegate(bool animated);

  bool checked_ = false;
  bool leading_ = false;
  int64_t elementID_ = 0;
  std::shared_ptr<const platform::uikit::Color> color_;
  std::optional<std::string> hintChecked_;
  std::optional<std::string> hintUnchecked_;
  uint64_t imagePosition_ = 0;
  std::weak_ptr<KVTx_TQFCheckboxContentViewDelegate> delegate_;
};

class KVTx_TQFCheckboxContentViewClass : public KVTx_TQFTextContentViewClass {
 public:
  static const KVTx_TQFCheckboxContentViewClass& instance();
  std::shared_ptr<KVTx_TQFBaseContentView>
  makeView(const platform::coregraphics::Rect& frame) const override;
  platform::uikit::EdgeInsets
  textInsetsFromObject(const KVTx_TQFContentViewObject* object) const override;
  static const char* checkboxSpriteSheetForChecked(bool checked);
};

class KVTx_TQFCheckboxContentView : public KVTx_TQFTextContentView,
                                    public KVTx_TQFCheckboxContentViewDelegate {
 public:
  static std::shared_ptr<KVTx_TQFCheckboxContentView>
  initWithFrame(const platform::coregraphics::Rect& frame) {
    return MakeView<KVTx_TQFCheckboxContentView>(KVTx_TQFCheckboxContentViewClass::instance(),
                                                 frame);
  }
  using KVTx_TQFTextContentView::KVTx_TQFTextContentView;

  void updateViewWithObject(std::shared_ptr<KVTx_TQFContentViewObject> object) override;
  void prepareForReuse() override;
  void checkboxObject(KVTx_TQFCheckboxContentViewObject& object, bool checked,
                      bool animated) override;
  void updateCheckmarkWithChecked(bool checked, bool animated = false);
  platform::coregraphics::Rect frameForCheckboxView() const;
  // The object's image position is not 0.
  static bool imageIsTrailingForObject(const KVTx_TQFContentViewObject* object);
  const std::shared_ptr<KVTx_VKFSpritedAnimationView>& animationView() const {
    return animationView_;
  }
  // The sheet the animation view shows.
  const char* currentSpriteSheet() const { return sheet_; }

 protected:
  void didInit() override;
  // With an image, the labels and the image are placed across again by the checkbox's side and
  // the image's: one of the four operations below, given the checkbox frame. Vertical places
  // and heights stay.
  void layoutContent() override;
  virtual void layoutLeadingLabelForLeadingCheckbox(const platform::coregraphics::Rect& checkbox);
  virtual void layoutLeadingImageForLeadingCheckbox(const platform::coregraphics::Rect& checkbox);
  virtual void layoutLeadingLabelForTrailingCheckbox(const platform::coregraphics::Rect& checkbox);
  virtual void layoutLeadingImageForTrailingCheckbox(const platform::coregraphics::Rect& checkbox);

 private:
  // The title's frame, the detail's width (the detail takes the title's x), the image's frame.
  void placeHorizontally(platform::coregraphics::Rect title, double detailWidth,
                         platform::coregraphics::Rect image);
  void showSheet(const char* sheet);
  const KVTx_TQFCheckboxContentViewObject* checkboxObject() const;

  std::shared_ptr<KVTx_VKFSpritedAnimationView> animationView_;
  const char* sheet_ = nullptr;
};
