#pragma once

// A layer delegate that lets a view's extra sublayers animate exactly as the view's own layer
// does inside an animation block: while view animations are enabled, the view is in a window
// and the layer has a superlayer, it answers with the view's own action; otherwise with the
// null action, so nothing animates and no further action is looked for.
//
// Thread safety: main thread, with the view and its layers. The view is not owned.

#include "platform/quartzcore/layer.h"

#include <memory>
#include <optional>
#include <string_view>

namespace platform::uikit {
class View;
}  // namespace platform::uikit

class ZJCSUIViewSublayerDelegate : public platform::quartzcore::LayerDelegate {
 public:
  explicit ZJCSUIViewSublayerDelegate(std::weak_ptr<platform::uikit::View> view)
      : view_(std::move(view)) {}

  std::optional<std::shared_ptr<platform::quartzcore::Animation>>
  actionForLayer(platform::quartzcore::Layer& layer, std::string_view key) override;

 private:
  std::weak_ptr<platform::uikit::View> view_;
};
