#pragma once

// Content views: the rows a collection-view cell shows. An object says what to show and names
// the class of view that shows it; the view lays itself out from the object, and the class
// answers, without a view, how tall a row must be for an object at a width.
//
// A view class is a process-wide class object (KVTx_TQFContentViewClass and subclasses): its
// virtual operations are the class-level defaults that subclasses change (padding, fonts, line
// counts, heights). Each view keeps a reference to the class object it was made by.
//
// The text content view shows a title label, a detail label and an image laid out left to
// right with padding, an image column, vertical alignment and font shrinking; it mirrors for
// right to left when both the kit and the object allow it, dims itself while disabled, clears
// opaque label backgrounds while highlighted inside a collection-view cell (restoring them when
// un-highlighted), and speaks the object's accessibility attributes.
//
// Bad input lays out to zero: absent or empty texts measure 0, an absent image leaves no image
// column, widths that are not positive and finite leave no room for text.
//
// Thread safety: main thread only, like every view.

#include "platform/uikit/edge_insets.h"
#include "platform/uikit/label.h"
#include "platform/uikit/view.h"
#include "ui/design/scalable_font.h"
#include "ui/kits/viewkit/collection_view_style.h"
#include "ui/kits/viewkit/resources.h"
#include "ui/kits/viewkit/table_model.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform::uikit {
class Color;
class Image;
class ImageView;
}  // namespace platform::uikit

// Accessibility traits as bits of accessibilityTraits: the platform's.
inline constexpr uint64_t kTQFAccessibilityTraitNone = platform::uikit::kAccessibilityTraitNone;
inline constexpr uint64_t kTQFAccessibilityTraitButton = platform::uikit::kAccessibilityTraitButton;
inline constexpr uint64_t kTQFAccessibilityTraitSelected =
    platform::uikit::kAccessibilityTraitSelected;
inline constexpr uint64_t kTQFAccessibilityTraitNotEnabled =
    platform::uikit::kAccessibilityTraitNotEnabled;
inline constexpr uint64_t kTQFAccessibilityTraitHeader = platform::uikit::kAccessibilityTraitHeader;

// Line-break modes and view content modes the content views use.
inline constexpr int64_t kTQFLineBreakByTruncatingTail = 4;
inline constexpr int64_t kTQFContentModeCenter = 4;
inline constexpr int64_t kTQFContentModeLeft = 7;
inline constexpr int64_t kTQFContentModeRight = 8;

class KVTx_TQFBaseContentView;
class KVTx_TQFContentViewObject;

// Marks the collection-view cell the highlight treatment looks for among a view's ancestors.
class KVTx_TQFCollectionViewCellMarker {
 public:
  virtual ~KVTx_TQFCollectionViewCellMarker() = default;
};

class KVTx_TQFContentViewClass {
 public:
  virtual ~KVTx_TQFContentViewClass() = default;
  virtual std::shared_ptr<KVTx_TQFBaseContentView>
  makeView(const platform::coregraphics::Rect& frame) const = 0;
  // Optional class operations: none when the class does not answer them.
  virtual std::optional<platform::uikit::EdgeInsets> padding() const { return std::nullopt; }
  virtual std::optional<double> heightForObject(const KVTx_TQFContentViewObject* object,
                                                double width) const {
    return std::nullopt;
  }
};

// What a content view shows.
class KVTx_TQFContentViewObject {
 public:
  virtual ~KVTx_TQFContentViewObject() = default;
  virtual const KVTx_TQFContentViewClass& contentViewClass() const = 0;
  virtual uint64_t elementKind() const { return WDZCollectionViewElementKindCell; }
};

// The protocol of the views.
class KVTx_TQFContentView {
 public:
  virtual ~KVTx_TQFContentView() = default;
  virtual void updateViewWithObject(std::shared_ptr<KVTx_TQFContentViewObject> object) = 0;
  virtual void prepareForReuse() = 0;
  virtual bool isSelected() const = 0;
  virtual void setSelected(bool selected) = 0;
  virtual bool isHighlighted() const = 0;
  virtual void setHighlighted(bool highlighted) = 0;
};

class KVTx_TQFBaseContentViewObject : public KVTx_TQFContentViewObject {
 public:
  const KVTx_TQFContentViewClass& contentViewClass() const override;
  uint64_t elementKind() const override { return elementKind_; }
  void setElementKind(uint64_t kind) { elementKind_ = kind; }

 private:
  uint64_t elementKind_ = WDZCollectionViewElementKindCell;
};

class KVTx_TQFBaseContentView : public platform::uikit::View, public KVTx_TQFContentView {
 public:
  explicit KVTx_TQFBaseContentView(const platform::coregraphics::Rect& frame) : View(frame) {}

  void updateViewWithObject(std::shared_ptr<KVTx_TQFContentViewObject> object) override {
    object_ = std::move(object);
  }
  // Drops the object; the view's own accessibility traits become none.
  void prepareForReuse() override;
  bool isSelected() const override { return selected_; }
  void setSelected(bool selected) override { selected_ = selected; }
  bool isHighlighted() const override { return highlighted_; }
  void setHighlighted(bool highlighted) override { highlighted_ = highlighted; }
  const std::shared_ptr<KVTx_TQFContentViewObject>& object() const { return object_; }

  // The view's own accessibility state (what the platform stores for every view).
  uint64_t storedAccessibilityTraits() const {
    return platform::uikit::View::accessibilityTraits();
  }
  const std::optional<std::string>& accessibilityIdentifier() const { return identifier_; }
  void setAccessibilityIdentifier(std::optional<std::string> id) { identifier_ = std::move(id); }
  bool storedIsAccessibilityElement() const { return isElement_; }
  void setIsAccessibilityElement(bool element) { isElement_ = element; }

 private:
  std::shared_ptr<KVTx_TQFContentViewObject> object_;
  bool selected_ = false;
  bool highlighted_ = false;
  std::optional<std::string> identifier_;
  bool isElement_ = false;
};

// Accessibility attributes every object carries.
struct TQFAccessibilityAttributes {
  std::optional<std::string> label;
  std::optional<std::string> hint;
  std::optional<std::string> value;
  std::optional<std::string> language;
  uint64_t traits = kTQFAccessibilityTraitNone;
  bool isElement = false;
};

class KVTx_TQFTextContentViewObject : public KVTSubtitleCellObject,
                                      public KVTx_TQFContentViewObject {
 public:
  static std::shared_ptr<KVTx_TQFTextContentViewObject>
  objectWithTitle(std::optional<std::string> title, std::optional<std::string> subtitle = {},
                  std::shared_ptr<platform::uikit::Image> image = nullptr,
                  uint64_t accessibilityTraits = kTQFAccessibilityTraitNone);

  const KVTx_TQFContentViewClass& contentViewClass() const override;
  uint64_t elementKind() const override { return elementKind_; }
  void setElementKind(uint64_t kind) { elementKind_ = kind; }
  // "<Class: 0x…> {", the title and subtitle lines, "}".
  std::string description() const;

  bool shouldLayoutForRTL() const { return shouldLayoutForRTL_; }
  virtual void setShouldLayoutForRTL(bool layout) { shouldLayoutForRTL_ = layout; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool adjustsColorsOnHighlight() const { return adjustsColors_; }
  void setAdjustsColorsOnHighlight(bool adjusts) { adjustsColors_ = adjusts; }
  const std::optional<std::string>& accessibilityIdentifier() const { return identifier_; }
  void setAccessibilityIdentifier(std::optional<std::string> id) { identifier_ = std::move(id); }
  const VKCFont& textFont() const { return textFont_; }
  void setTextFont(VKCFont font) { textFont_ = std::move(font); }
  const std::shared_ptr<const platform::uikit::Color>& textColor() const { return textColor_; }
  void setTextColor(std::shared_ptr<const platform::uikit::Color> c) { textColor_ = std::move(c); }
  int64_t numberOfTextLines() const { return textLines_; }
  void setNumberOfTextLines(int64_t lines) { textLines_ = lines; }
  double textMinimumScaleFactor() const { return textMinimumScaleFactor_; }
  void setTextMinimumScaleFactor(double factor) { textMinimumScaleFactor_ = factor; }
  const VKCFont& detailTextFont() const { return detailFont_; }
  void setDetailTextFont(VKCFont font) { detailFont_ = std::move(font); }
  const std::shared_ptr<const platform::uikit::Color>& detailTextColor() const {
    return detailColor_;
  }
  void setDetailTextColor(std::shared_ptr<const platform::uikit::Color> c) {
    detailColor_ = std::move(c);
  }
  int64_t numberOfDetailTextLines() const { return detailLines_; }
  void setNumberOfDetailTextLines(int64_t lines) { detailLines_ = lines; }
  double verticalDistanceBetweenLabels() const { return verticalDistance_; }
  void setVerticalDistanceBetweenLabels(double distance) { verticalDistance_ = distance; }
  const std::shared_ptr<const platform::uikit::Color>& imageTintColor() const { return tint_; }
  void setImageTintColor(std::shared_ptr<const platform::uikit::Color> c) { tint_ = std::move(c); }
  double imageMargin() const { return imageMargin_; }
  void setImageMargin(double margin) { imageMargin_ = margin; }
  // 1 top, 2 bottom; every other value lays out as centre.
  int64_t contentVerticalAlignment() const { return alignment_; }
  void setContentVerticalAlignment(int64_t alignment) { alignment_ = alignment; }
  const std::shared_ptr<const platform::uikit::Color>& backgroundColor() const {
    return background_;
  }
  void setBackgroundColor(std::shared_ptr<const platform::uikit::Color> c) {
    background_ = std::move(c);
  }
  const platform::uikit::EdgeInsets& padding() const { return padding_; }
  void setPadding(const platform::uikit::EdgeInsets& padding) { padding_ = padding; }
  TQFAccessibilityAttributes& accessibility() { return accessibility_; }
  const TQFAccessibilityAttributes& accessibility() const { return accessibility_; }

 protected:
  void initWithTitle(std::optional<std::string> title, std::optional<std::string> subtitle,
                     std::shared_ptr<platform::uikit::Image> image) override;
  virtual const char* className() const { return "KVTx_TQFTextContentViewObject"; }

 private:
  bool shouldLayoutForRTL_ = true;
  bool enabled_ = true;
  bool adjustsColors_ = true;
  uint64_t elementKind_ = WDZCollectionViewElementKindCell;
  std::optional<std::string> identifier_;
  VKCFont textFont_;
  std::shared_ptr<const platform::uikit::Color> textColor_;
  int64_t textLines_ = -1;
  double textMinimumScaleFactor_ = 0;
  VKCFont detailFont_;
  std::shared_ptr<const platform::uikit::Color> detailColor_;
  int64_t detailLines_ = -1;
  double verticalDistance_ = 0;
  std::shared_ptr<const platform::uikit::Color> tint_;
  double imageMargin_ = 10;
  int64_t alignment_ = 0;
  std::shared_ptr<const platform::uikit::Color> background_;
  platform::uikit::EdgeInsets padding_;
  TQFAccessibilityAttributes accessibility_;
};

// A label that asks its superview to lay out again when its text really changes.
class KVTx_TQFTextContentViewLabel : public platform::uikit::Label {
 public:
  explicit KVTx_TQFTextContentViewLabel(const platform::coregraphics::Rect& frame) : Label(frame) {}
  void setLabelText(std::string text);
  // An attributed text always asks for layout: its runs may measure differently.
  void setLabelAttributedText(platform::uikit::AttributedText text);
  // Stored: the content views apply them themselves.
  double minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(double factor) { minimumScaleFactor_ = factor; }
  int64_t lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(int64_t mode) { lineBreakMode_ = mode; }
  int64_t contentMode() const { return contentMode_; }
  void setContentMode(int64_t mode) { contentMode_ = mode; }

 private:
  double minimumScaleFactor_ = 0;
  int64_t lineBreakMode_ = kTQFLineBreakByTruncatingTail;
  int64_t contentMode_ = kTQFContentModeLeft;
};

class KVTx_TQFTextContentViewClass : public KVTx_TQFContentViewClass {
 public:
  static const KVTx_TQFTextContentViewClass& instance();
  std::shared_ptr<KVTx_TQFBaseContentView>
  makeView(const platform::coregraphics::Rect& frame) const override;

  // Class-level defaults.
  std::optional<platform::uikit::EdgeInsets> padding() const override;
  virtual double verticalDistanceBetweenLabels() const { return 0; }
  virtual VKCFont textFont() const;
  virtual double textMinimumScaleFactor() const { return 0; }
  virtual int64_t numberOfTextLines() const { return 1; }
  virtual int64_t textLineBreakMode() const { return kTQFLineBreakByTruncatingTail; }
  virtual double minimumTextFontSize() const { return 0; }
  virtual VKCFont detailTextFont() const;
  virtual int64_t numberOfDetailTextLines() const { return 1; }
  virtual int64_t detailTextLineBreakMode() const { return kTQFLineBreakByTruncatingTail; }
  virtual double minimumDetailTextFontSize() const { return 0; }

  // Values from an object, with the class's when the object does not give them.
  platform::uikit::EdgeInsets paddingFromObject(const KVTx_TQFContentViewObject* object) const;
  virtual platform::uikit::EdgeInsets
  textInsetsFromObject(const KVTx_TQFContentViewObject* object) const;
  double verticalDistanceBetweenLabelsFromObject(const KVTx_TQFContentViewObject* object) const;
  std::shared_ptr<platform::uikit::Image>
  imageFromObject(const KVTx_TQFContentViewObject* object) const;
  virtual std::optional<std::string> textFromObject(const KVTx_TQFContentViewObject* o) const;
  virtual std::optional<std::string> detailTextFromObject(const KVTx_TQFContentViewObject* o) const;
  // The title (detail) with its attributes, when the object gives it so; textFromObject then
  // gives its characters.
  virtual std::optional<platform::uikit::AttributedText>
  attributedTextFromObject(const KVTx_TQFContentViewObject* o) const;
  virtual std::optional<platform::uikit::AttributedText>
  attributedDetailTextFromObject(const KVTx_TQFContentViewObject* o) const {
    (void)o;
    return std::nullopt;
  }
  VKCFont textFontFromObject(const KVTx_TQFContentViewObject* object) const;
  VKCFont detailTextFontFromObject(const KVTx_TQFContentViewObject* object) const;
  int64_t numberOfTextLinesFromObject(const KVTx_TQFContentViewObject* object) const;
  int64_t numberOfDetailTextLinesFromObject(const KVTx_TQFContentViewObject* object) const;
  int64_t contentVerticalAlignmentFromObject(const KVTx_TQFContentViewObject* object) const;
  bool shouldLayoutForRTLSettingFromObject(const KVTx_TQFContentViewObject* object) const;
  bool enabledFromObject(const KVTx_TQFContentViewObject* object) const;
  std::shared_ptr<const platform::uikit::Color>
  backgroundColorFromObject(const KVTx_TQFContentViewObject* object) const;

  std::optional<double> heightForObject(const KVTx_TQFContentViewObject* object,
                                        double width) const override;
  double textHeightForObject(const KVTx_TQFContentViewObject* object, double width) const;
  // Opaque within a thousandth, as a grey colour with alpha.
  static bool shouldTweakBackgroundColor(const std::shared_ptr<const platform::uikit::Color>& c);
  // Height of a string as the content views measure it: 0 when empty; wrapped at the width and
  // held between one line and `lines` lines (unlimited for 0 or less); a one-line plain text in a
  // font above `minimumFontSize` (when that is above 0) shrinks until it fits instead, reporting
  // the size used. Rounded up to whole points; `finalSize` gets the unrounded, unclamped size.
  static double heightOfString(const std::optional<std::string>& text, const VKCFont& font,
                               int64_t lines, int64_t lineBreakMode, double minimumFontSize,
                               double* actualFontSize, double width,
                               platform::coregraphics::Size* finalSize = nullptr);
  // An attributed text measures in its own fonts, wrapped at the width, and is held between one
  // line and `lines` lines of `font`; it never shrinks.
  static double heightOfString(const platform::uikit::AttributedText& text, const VKCFont& font,
                               int64_t lines, double width,
                               platform::coregraphics::Size* finalSize = nullptr);

  // The labels of a new view, with a zero frame.
  virtual std::shared_ptr<KVTx_TQFTextContentViewLabel> createTextLabel() const;
  virtual std::shared_ptr<KVTx_TQFTextContentViewLabel> createDetailTextLabel() const;
};

class KVTx_TQFTextContentView : public KVTx_TQFBaseContentView,
                                public KVTx_TQFRightToLeftLayoutView {
 public:
  static std::shared_ptr<KVTx_TQFTextContentView>
  initWithFrame(const platform::coregraphics::Rect& frame) {
    return MakeView<KVTx_TQFTextContentView>(KVTx_TQFTextContentViewClass::instance(), frame);
  }
  // A plain text content view that takes its class-level values from `viewClass` (a class
  // that changes only values, such as the wrapped text row's).
  static std::shared_ptr<KVTx_TQFTextContentView>
  MakeWithClass(const KVTx_TQFTextContentViewClass& viewClass,
                const platform::coregraphics::Rect& frame) {
    return MakeView<KVTx_TQFTextContentView>(viewClass, frame);
  }
  KVTx_TQFTextContentView(const KVTx_TQFTextContentViewClass& viewClass,
                          const platform::coregraphics::Rect& frame);

  void updateViewWithObject(std::shared_ptr<KVTx_TQFContentViewObject> object) override;
  void prepareForReuse() override;
  // Mirroring runs once, after the most derived class has placed its subviews.
  void layoutSubviews() final;
  void setHighlighted(bool highlighted) override;
  void updateStyleWithEnabled(bool enabled);
  platform::coregraphics::Rect boundsForText() const;
  // The kit's decision and the view's own right-to-left setting.
  bool KVTx_tqf_shouldRelayoutSubviewsForRTL() const override;
  // Whether the current object's title (detail) is attributed; the labels then show, and the
  // layout measures, their attributed text.
  bool textLabelIsAttributed() const;
  bool detailTextLabelIsAttributed() const;
  // What a label shows: its attributed text when attributed, else its plain text.
  std::variant<std::string, platform::uikit::AttributedText> stringForTextLabel() const;
  std::variant<std::string, platform::uikit::AttributedText> stringForDetailTextLabel() const;
  bool shouldLayoutForRTL() const { return shouldLayoutForRTL_; }

  const std::shared_ptr<KVTx_TQFTextContentViewLabel>& textLabel() const { return textLabel_; }
  const std::shared_ptr<KVTx_TQFTextContentViewLabel>& detailTextLabel() const {
    return detailLabel_;
  }
  const std::shared_ptr<platform::uikit::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<platform::uikit::View>& transparentOverlay() const { return overlay_; }
  const KVTx_TQFTextContentViewClass& viewClass() const { return class_; }

  // Accessibility as spoken: the object's attributes over the view's own.
  virtual std::optional<std::string> accessibilityLabelText() const;
  uint64_t accessibilityTraits() const override;
  virtual std::optional<std::string> accessibilityValue() const;
  std::optional<std::string> accessibilityHint() const;
  bool isAccessibilityElement() const;

  // The object's own colours for the title, the detail and the image tint; null when it gives
  // none (or is not a text content view object).
  virtual std::shared_ptr<const platform::uikit::Color>
  textColorFromObject(const KVTx_TQFContentViewObject* object) const;
  virtual std::shared_ptr<const platform::uikit::Color>
  detailTextColorFromObject(const KVTx_TQFContentViewObject* object) const;
  virtual std::shared_ptr<const platform::uikit::Color>
  imageTintColorFromObject(const KVTx_TQFContentViewObject* object) const;

 protected:
  template <class T>
  static std::shared_ptr<T> MakeView(const KVTx_TQFTextContentViewClass& viewClass,
                                     const platform::coregraphics::Rect& frame) {
    auto view = std::make_shared<T>(viewClass, frame);
    static_cast<KVTx_TQFTextContentView&>(*view).didInit();
    return view;
  }
  // Adds the subviews; subclasses add theirs after calling this.
  virtual void didInit();
  // Places the labels and image; subclasses place more after calling this.
  virtual void layoutContent();
  // Whether the finished layout is mirrored for right to left (when the view allows it).
  virtual bool mirrorsAfterLayout() const { return true; }
  const KVTx_TQFTextContentViewObject* textObject() const;

 private:
  void placeFrames(double textTop, double titleHeight, double gap, double detailHeight,
                   double imageTop);

  const KVTx_TQFTextContentViewClass& class_;
  VKCFont textFont_;
  VKCFont detailTextFont_;
  double textMinimumScaleFactor_ = 0;
  bool adjustsColorsOnHighlight_ = true;
  bool shouldLayoutForRTL_ = true;
  std::shared_ptr<platform::uikit::View> overlay_;
  std::shared_ptr<KVTx_TQFTextContentViewLabel> textLabel_;
  std::shared_ptr<KVTx_TQFTextContentViewLabel> detailLabel_;
  std::shared_ptr<platform::uikit::ImageView> imageView_;
  // Backgrounds the highlight made transparent, restored when it ends (title, detail, view).
  std::shared_ptr<const platform::uikit::Color> tweaked_[3];
};
