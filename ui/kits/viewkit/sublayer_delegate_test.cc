#include "platform/quartzcore/animation.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"
#include "ui/kits/viewkit/sublayer_delegate.h"

#include <doctest/doctest.h>

namespace kvt_ui_sublayer_delegate_test {

using platform::quartzcore::Layer;
using platform::uikit::View;

TEST_CASE("sublayers animate with their view only in a window and inside a superlayer") {
  auto window = platform::uikit::Window::initWithFrame({{0, 0}, {100, 100}});
  auto view = View::initWithFrame({{0, 0}, {50, 50}});
  ZJCSUIViewSublayerDelegate delegate(view);
  auto sublayer = Layer::create();
  sublayer->setDelegate(&delegate);

  // Off-window and without a superlayer: the null action.
  auto answer = delegate.actionForLayer(*sublayer, "opacity");
  REQUIRE(answer.has_value());
  CHECK(*answer == nullptr);
  view->layer()->addSublayer(sublayer);
  answer = delegate.actionForLayer(*sublayer, "opacity");
  REQUIRE(answer.has_value());
  CHECK(*answer == nullptr);

  window->addSubview(view);
  std::optional<std::shared_ptr<platform::quartzcore::Animation>> inside;
  View::animateWithDuration(0.3, [&] { inside = delegate.actionForLayer(*sublayer, "opacity"); });
  REQUIRE(inside.has_value());
  CHECK(*inside != nullptr);
  CHECK((*inside)->duration() == doctest::Approx(0.3));
}

}  // namespace kvt_ui_sublayer_delegate_test
