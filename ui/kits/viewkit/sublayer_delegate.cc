/*
 * Each delegate call locks the weak view pointer for its own duration, then hands the call to the
 * view or falls back to a harmless result. Animation lookups have to pass further conditions
 * before the view is asked.
 */
#include "ui/kits/viewkit/sublayer_delegate.h"

#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

std::shared_ptr<ZJCSUIViewSublayerDelegate>
ZJCSUIViewSublayerDelegate::initWithView(std::weak_ptr<platform::uikit::View> view) {
  return std::make_shared<ZJCSUIViewSublayerDelegate>(std::move(view));
}

std::optional<std::shared_ptr<platform::quartzcore::Animation>>
ZJCSUIViewSublayerDelegate::actionForLayer(platform::quartzcore::Layer& layer,
                                           std::string_view key) {
  // The lock keeps the view alive through the tests and the call below.
  std::shared_ptr<platform::uikit::View> view = view_.lock();
  if (platform::uikit::View::areAnimationsEnabled() && view != nullptr &&
      view->window() != nullptr && layer.superlayer() != nullptr) {
    return view->actionForLayer(layer, key);
  }
  // This optional has a value, and that value is a null pointer. Returning std::nullopt instead
  // would mean no answer rather than the answer "no animation".
  return std::shared_ptr<platform::quartzcore::Animation>();
}

std::shared_ptr<platform::quartzcore::LayerDelegate>
ZJCSUIViewSublayerDelegate::forwardingTargetForSelector() const {
  return view_.lock();
}

bool ZJCSUIViewSublayerDelegate::displayLayer(platform::quartzcore::Layer& layer) {
  auto target = forwardingTargetForSelector();
  // False covers both a view that is gone and a view that declines.
  return target != nullptr && target->displayLayer(layer);
}

void ZJCSUIViewSublayerDelegate::drawLayer(platform::quartzcore::Layer& layer,
                                           platform::coregraphics::BitmapContext& context) {
  if (auto target = forwardingTargetForSelector()) target->drawLayer(layer, context);
}

void ZJCSUIViewSublayerDelegate::layoutSublayersOfLayer(platform::quartzcore::Layer& layer) {
  if (auto target = forwardingTargetForSelector()) target->layoutSublayersOfLayer(layer);
}
