#include "ui/kits/viewkit/sublayer_delegate.h"

#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

std::optional<std::shared_ptr<platform::quartzcore::Animation>>
ZJCSUIViewSublayerDelegate::actionForLayer(platform::quartzcore::Layer& layer,
                                           std::string_view key) {
  std::shared_ptr<platform::uikit::View> view = view_.lock();
  if (platform::uikit::View::areAnimationsEnabled() && view != nullptr &&
      view->window() != nullptr && layer.superlayer() != nullptr) {
    return view->actionForLayer(layer, key);
  }
  return std::shared_ptr<platform::quartzcore::Animation>();
}
