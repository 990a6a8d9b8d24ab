#pragma once

// A layer delegate that lets a view's extra sublayers animate exactly as the view's own layer
// does inside an animation block: while view animations are enabled, the view is in a window
// and the layer has a superlayer, it answers with the view's own action; otherwise with the
// null action, so nothing animates and no further action is looked for. Every other delegate
// call (display, drawing, sublayer layout) goes on to the view, as if the view were the
// layer's delegate; once the view is gone they do nothing.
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
  static std::shared_ptr<ZJCSUIViewSublayerDelegate>
  initWithView(std::weak_ptr<platform::uikit::View> view);

  std::optional<std::shared_ptr<platform::quartzcore::Animation>>
  actionForLayer(platform::quartzcore::Layer& layer, std::string_view key) override;

  // The delegate calls this object does not answer itself: the view's, while it lives.
  std::shared_ptr<platform::quartzcore::LayerDelegate> forwardingTargetForSelector() const;
  bool displayLayer(platform::quartzcore::Layer& layer) override;
  void drawLayer(platform::quartzcore::Layer& layer,
                 platform::coregraphics::BitmapContext& context) override;
  void layoutSublayersOfLayer(platform::quartzcore::Layer& layer) override;

 private:
  std::weak_ptr<platform::uikit::View> view_;
};
