/*
 * Holds the feedback views' two helpers that do not depend on the concrete view: one prepares the
 * mask's path animation, the other picks the fill colour.
 */
#include "ui/design/feedback_view.h"

#include "platform/uikit/color.h"

#include <string>

std::optional<KVTx_VKCPendingAnimation> MaskPathPendingAnimation(platform::uikit::View& view,
                                                                 platform::quartzcore::Layer& layer,
                                                                 std::string_view key) {
  if (key != "path" && key != "shadowPath") return std::nullopt;
  KVTx_VKCPendingAnimation pending;
  if (auto superview = view.superview()) pending.animationSourceLayer = superview->layer();
  pending.keyPath = std::string(key);
  // Read from the presentation layer, so a path caught in mid-animation continues from where it is
  // shown.
  pending.fromValue = layer.presentationLayer()->valueForKey(key);
  return pending;
}

std::shared_ptr<const platform::coregraphics::Color>
FeedbackFillColor(const std::shared_ptr<const platform::uikit::Color>& color) {
  return color != nullptr ? color->CGColor() : nullptr;
}
