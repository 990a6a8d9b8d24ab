/*
 * Keeps the view's hidden state in step with whether it animates, as long as hiding while stopped
 * is enabled.
 */
#include "platform/uikit/activity_indicator_view.h"

namespace platform::uikit {

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::initWithStyle(Style style) {
  auto view = std::make_shared<ActivityIndicatorView>(style);
  view->setHidden(true);  // stopped
  return view;
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  if (hidesWhenStopped_) setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // Takes effect at once: a stopped view is hidden, an animating one shown.
  if (hides) setHidden(!animating_);
}

}  // namespace platform::uikit
