#pragma once

// Scroll views: a view whose bounds origin is the content offset, with a content size, content
// insets (the margins around the content the user can scroll into) and scroll indicator insets.
// The adjusted content inset adds the safe-area insets to the content inset. No touch handling,
// deceleration or bouncing: offsets change only when set.
//
// First responder: one process-wide responder, the view that takes key input (a text field
// being edited); views become and resign it explicitly.
//
// Thread safety: main thread only, like every view.

#include "platform/uikit/view.h"

#include <memory>

namespace platform::uikit {

class ScrollView;

// Optional notices of a scroll view's scrolling.
class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewWillBeginDragging(ScrollView& view) { (void)view; }
};

class ScrollView : public View {
 public:
  static std::shared_ptr<ScrollView> initWithFrame(const Rect& frame) {
    return std::make_shared<ScrollView>(frame);
  }
  explicit ScrollView(const Rect& frame, std::shared_ptr<quartzcore::Layer> layer = nullptr);

  Size contentSize() const { return content_size_; }
  void setContentSize(Size size) { content_size_ = size; }
  // The bounds origin. Offsets with NaN or infinite parts are ignored.
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point offset);

  EdgeInsets contentInset() const { return content_inset_; }
  void setContentInset(EdgeInsets insets) { content_inset_ = insets; }
  // The content inset grown by the safe-area insets.
  EdgeInsets adjustedContentInset() const;
  EdgeInsets scrollIndicatorInsets() const { return vertical_indicator_insets_; }
  // Sets both indicators' insets.
  void setScrollIndicatorInsets(EdgeInsets insets) {
    vertical_indicator_insets_ = horizontal_indicator_insets_ = insets;
  }
  EdgeInsets verticalScrollIndicatorInsets() const { return vertical_indicator_insets_; }
  void setVerticalScrollIndicatorInsets(EdgeInsets insets) { vertical_indicator_insets_ = insets; }
  EdgeInsets horizontalScrollIndicatorInsets() const { return horizontal_indicator_insets_; }
  void setHorizontalScrollIndicatorInsets(EdgeInsets insets) {
    horizontal_indicator_insets_ = insets;
  }

  bool isScrollEnabled() const { return scroll_enabled_; }
  void setScrollEnabled(bool enabled) { scroll_enabled_ = enabled; }
  bool showsVerticalScrollIndicator() const { return shows_vertical_; }
  void setShowsVerticalScrollIndicator(bool shows) { shows_vertical_ = shows; }
  bool showsHorizontalScrollIndicator() const { return shows_horizontal_; }
  void setShowsHorizontalScrollIndicator(bool shows) { shows_horizontal_ = shows; }
  bool alwaysBounceVertical() const { return always_bounce_vertical_; }
  void setAlwaysBounceVertical(bool bounces) { always_bounce_vertical_ = bounces; }

  std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return scroll_delegate_.lock(); }
  void setScrollDelegate(std::weak_ptr<ScrollViewDelegate> delegate) {
    scroll_delegate_ = std::move(delegate);
  }
  // The start of a drag of the content. The headless view has no pan of its own: synthetic
  // touches begin drags here. Nothing happens while scrolling is disabled.
  void beginDragging();

 private:
  std::weak_ptr<ScrollViewDelegate> scroll_delegate_;
  Size content_size_;
  EdgeInsets content_inset_;
  EdgeInsets vertical_indicator_insets_;
  EdgeInsets horizontal_indicator_insets_;
  bool scroll_enabled_ = true;
  bool shows_vertical_ = true;
  bool shows_horizontal_ = true;
  bool always_bounce_vertical_ = false;
};

// The process-wide first responder; null when none.
std::shared_ptr<View> CurrentFirstResponder();
// Makes the view the first responder (null: none).
void SetFirstResponder(const std::shared_ptr<View>& view);

}  // namespace platform::uikit
