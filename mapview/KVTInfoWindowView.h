#pragma once

// KVTInfoWindowView: the speech bubble the map shows above a tapped marker when the host gives
// no view of its own. It shows either a title and a snippet in two labels or a host's content
// view, over a bubble drawn from two stretchable halves ("bubble_left", "bubble_right"), and
// sizes itself to what it shows:
// - text wraps at 276 points; the content is at least 18 points wide, its width rounded up to
//   a multiple of 4 and its height up to an even number;
// - a content view keeps its own size, at least 22 points high;
// - the content sits 12 points in from the left and right, 7 from the top and 15 from the
//   bottom, where the bubble's tail is.
// Missing bubble images leave the halves blank; an absent content view gives the smallest
// bubble (44 x 44).
//
// Threads: main thread only, like every view.

#include "platform/uikit/view.h"

#include <memory>
#include <string>
#include <string_view>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext
namespace platform::uikit {
class ImageView;
class Label;
}  // namespace platform::uikit

class KVTInfoWindowView : public platform::uikit::View {
 public:
  using Rect = platform::uikit::Rect;
  using Size = platform::uikit::Size;

  static std::shared_ptr<KVTInfoWindowView> initWithFrame(const Rect& frame);
  explicit KVTInfoWindowView(const Rect& frame);

  // Shows the texts in the labels (removing a content view) and resizes to fit them.
  void updateTitle(std::string_view title, std::string_view snippet);
  // Shows the host's view instead of the labels and resizes to fit it.
  void updateContentView(std::shared_ptr<platform::uikit::View> content);
  // Bounds (0, 0, size); each bubble half covers its half of them.
  void resizeToFitContentSize(Size size);

  // The size of the text set in the font, wrapped between words at the constraint's width when
  // multi-line, else on one line (line feeds still break). Zero for an empty text.
  virtual Size sizeForText(std::string_view text,
                           const std::shared_ptr<const platform::coretext::Font>& font,
                           Size constrainedToSize, bool multiLine) const;

  std::string titleText() const;
  // The label set on the view, else the title and snippet joined by an empty line (either
  // alone when the other is empty).
  std::string accessibilityLabel() const;
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }

  const std::shared_ptr<platform::uikit::ImageView>& boxLeft() const { return boxLeft_; }
  const std::shared_ptr<platform::uikit::ImageView>& boxRight() const { return boxRight_; }
  const std::shared_ptr<platform::uikit::Label>& title() const { return title_; }
  const std::shared_ptr<platform::uikit::Label>& snippet() const { return snippet_; }
  const std::shared_ptr<platform::uikit::View>& content() const { return content_; }

 private:
  void removeContent();

  std::shared_ptr<platform::uikit::ImageView> boxLeft_;
  std::shared_ptr<platform::uikit::ImageView> boxRight_;
  std::shared_ptr<platform::uikit::Label> title_;
  std::shared_ptr<platform::uikit::Label> snippet_;
  std::shared_ptr<platform::uikit::View> content_;
  std::string accessibilityLabel_;
};
