#pragma once

// Three text content view variants:
// - the section header: a section's title (and optional detail) in header style, spoken as a
//   header; its title shrinks to no less than the card-header minimum to fit one line;
// - the weighted value row: a title on the left and a value on the right, sharing the width by
//   weights; one side may take what the other does not need. The height is at least the
//   minimum tap size (44) whenever there is text;
// - the wrapped text row: title and detail without line limits.
//
// Weights that sum to 0 or less give both columns width 0.
//
// Thread safety: main thread only.

#include "ui/kits/content/text_content_view.h"

class KVTx_TQFSectionHeaderContentViewObject : public KVTx_TQFTextContentViewObject {
 public:
  const KVTx_TQFContentViewClass& contentViewClass() const override;

 protected:
  void initWithTitle(std::optional<std::string> title, std::optional<std::string> subtitle,
                     std::shared_ptr<platform::uikit::Image> image) override;
  const char* className() const override { return "KVTx_TQFSectionHeaderContentViewObject"; }
};

class KVTx_TQFSectionHeaderContentViewClass : public KVTx_TQFTextContentViewClass {
 public:
  static const KVTx_TQFSectionHeaderContentViewClass& instance();
  std::shared_ptr<KVTx_TQFBaseContentView>
  makeView(const platform::coregraphics::Rect& frame) const override;
  double minimumTextFontSize() const override;
};

class KVTx_TQFSectionHeaderContentView : public KVTx_TQFTextContentView {
 public:
  static std::shared_ptr<KVTx_TQFSectionHeaderContentView>
  initWithFrame(const platform::coregraphics::Rect& frame) {
    return MakeView<KVTx_TQFSectionHeaderContentView>(
        KVTx_TQFSectionHeaderContentViewClass::instance(), frame);
  }
  using KVTx_TQFTextContentView::KVTx_TQFTextContentView;
  std::optional<std::string> accessibilityLabelText() const override;
  uint64_t accessibilityTraits() const override { return kTQFAccessibilityTraitHeader; }

 protected:
  void didInit() override;
};

class KVTx_TQFWrappedTextContentViewObject : public KVTx_TQFTextContentViewObject {
 public:
  const KVTx_TQFContentViewClass& contentViewClass() const override;

 protected:
  const char* className() const override { return "KVTx_TQFWrappedTextContentViewObject"; }
};

class KVTx_TQFWrappedTextContentViewClass : public KVTx_TQFTextContentViewClass {
 public:
  static const KVTx_TQFWrappedTextContentViewClass& instance();
  std::shared_ptr<KVTx_TQFBaseContentView>
  makeView(const platform::coregraphics::Rect& frame) const override;
  int64_t numberOfTextLines() const override { return 0; }
  int64_t numberOfDetailTextLines() const override { return 0; }
};

// A text content view whose title and detail wrap onto as many lines as they need.
class KVTx_TQFWrappedTextContentView : public KVTx_TQFTextContentView {
 public:
  static std::shared_ptr<KVTx_TQFWrappedTextContentView>
  initWithFrame(const platform::coregraphics::Rect& frame) {
    return MakeView<KVTx_TQFWrappedTextContentView>(KVTx_TQFWrappedTextContentViewClass::instance(),
                                                    frame);
  }
  using KVTx_TQFTextContentView::KVTx_TQFTextContentView;
};

class KVTx_TQFWeightedValueContentViewObject : public KVTx_TQFTextContentViewObject {
 public:
  const KVTx_TQFContentViewClass& contentViewClass() const override;
  bool accessibilityLabelIsAllLabels() const { return allLabels_; }
  void setAccessibilityLabelIsAllLabels(bool all) { allLabels_ = all; }
  // Negative: the view class's weight.
  double leftTextWeight() const { return left_; }
  void setLeftTextWeight(double weight) { left_ = weight; }
  double rightTextWeight() const { return right_; }
  void setRightTextWeight(double weight) { right_ = weight; }

 protected:
  const char* className() const override { return "KVTx_TQFWeightedValueContentViewObject"; }

 private:
  bool allLabels_ = true;
  double left_ = -1;
  double right_ = -1;
};

// Which column takes what the other does not need.
enum TQFViewToExpand : int64_t {
  TQFViewToExpandNeither = 0,
  TQFViewToExpandTitle = 1,
  TQFViewToExpandDetail = 2,
};

class KVTx_TQFWeightedValueContentViewClass : public KVTx_TQFTextContentViewClass {
 public:
  static const KVTx_TQFWeightedValueContentViewClass& instance();
  std::shared_ptr<KVTx_TQFBaseContentView>
  makeView(const platform::coregraphics::Rect& frame) const override;
  virtual double leftTextWeight() const { return 1; }
  virtual double rightTextWeight() const { return 1; }
  virtual int64_t viewToExpandIfNecessary() const { return TQFViewToExpandNeither; }
  double leftTextWeightFromObject(const KVTx_TQFContentViewObject* object) const;
  double rightTextWeightFromObject(const KVTx_TQFContentViewObject* object) const;

  // Each does nothing when a result place is missing.
  void calculateLeftTextMaxWidth(double* left, double* right,
                                 const KVTx_TQFContentViewObject* object, double width) const;
  void calculateTextWidth(double* text, double* detail, const KVTx_TQFContentViewObject* object,
                          double width) const;
  void calculateTextSize(platform::coregraphics::Size* text, platform::coregraphics::Size* detail,
                         double* actualTextFontSize, double* actualDetailTextFontSize,
                         const KVTx_TQFContentViewObject* object, double width) const;
  std::optional<double> heightForObject(const KVTx_TQFContentViewObject* object,
                                        double width) const override;
};

class KVTx_TQFWeightedValueContentView : public KVTx_TQFTextContentView {
 public:
  static std::shared_ptr<KVTx_TQFWeightedValueContentView>
  initWithFrame(const platform::coregraphics::Rect& frame) {
    return MakeView<KVTx_TQFWeightedValueContentView>(
        KVTx_TQFWeightedValueContentViewClass::instance(), frame);
  }
  using KVTx_TQFTextContentView::KVTx_TQFTextContentView;
  std::optional<std::string> accessibilityLabelText() const override;
  std::optional<std::string> accessibilityValue() const override;

 protected:
  void didInit() override;
  void layoutContent() override;

 private:
  const KVTx_TQFWeightedValueContentViewObject* weightedObject() const;
};
