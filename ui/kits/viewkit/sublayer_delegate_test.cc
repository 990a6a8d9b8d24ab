/*
 * Puts a sublayer under a view's layer and checks what its delegate passes on to the view. The
 * first test adds the conditions for animation one at a time; the second counts forwarded calls,
 * then destroys the view and repeats them.
 */
#include "platform/coregraphics/bitmap_context.h"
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
  // Having a value and being null are checked separately, because an empty optional would be a
  // different answer from the null action.
  REQUIRE(answer.has_value());
  CHECK(*answer == nullptr);
  // The sublayer now has a superlayer, but the view is still in no window, so the answer must stay
  // null.
  view->layer()->addSublayer(sublayer);
  answer = delegate.actionForLayer(*sublayer, "opacity");
  REQUIRE(answer.has_value());
  CHECK(*answer == nullptr);

  window->addSubview(view);
  std::optional<std::shared_ptr<platform::quartzcore::Animation>> inside;
  // The action is asked for inside the block, where the animation's duration is in force, and is
  // kept for the checks afterwards. The duration of 0.3 shows that it came from this block.
  View::animateWithDuration(0.3, [&] { inside = delegate.actionForLayer(*sublayer, "opacity"); });
  REQUIRE(inside.has_value());
  CHECK(*inside != nullptr);
  CHECK((*inside)->duration() == doctest::Approx(0.3));
}

// Counts what reaches it of its layers' delegate calls.
class CountingView : public View {
 public:
  using View::View;
  void drawRect(const platform::coregraphics::Rect&,
                platform::coregraphics::BitmapContext&) override {
    ++draws;
  }
  void layoutSubviews() override {
    View::layoutSubviews();
    ++layouts;
  }
  bool displayLayer(Layer&) override {
    // Returning true reports the display as handled. The draw count of 1 below therefore belongs
    // to drawInContext and not to display.
    ++displays;
    return true;
  }
  int displays = 0;
  int draws = 0;
  int layouts = 0;
};

TEST_CASE("display, drawing and sublayer layout of a sublayer reach the view while it lives") {
  auto view = std::make_shared<CountingView>(platform::coregraphics::Rect{{0, 0}, {20, 20}});
  auto delegate = ZJCSUIViewSublayerDelegate::initWithView(view);
  auto sublayer = Layer::create();
  sublayer->setBounds({{0, 0}, {10, 10}});
  sublayer->setDelegate(delegate.get());
  view->layer()->addSublayer(sublayer);
  CHECK(delegate->forwardingTargetForSelector().get() ==
        static_cast<platform::quartzcore::LayerDelegate*>(view.get()));

  // Ten pixels of four bytes each give the 40 bytes per row.
  auto context = platform::coregraphics::BitmapContext::create(
      nullptr, 10, 10, 8, 40, platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(
          platform::coregraphics::ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(context != nullptr);
  // Layout may already have run while the view was set up, so the later check compares with this
  // count instead of zero.
  const int layouts = view->layouts;
  sublayer->display();
  sublayer->drawInContext(*context);
  sublayer->setNeedsLayout();
  sublayer->layoutIfNeeded();
  CHECK(view->displays == 1);
  CHECK(view->draws == 1);
  CHECK(view->layouts == layouts + 1);

  // Once the view is gone the calls go nowhere.
  std::weak_ptr<CountingView> gone = view;
  sublayer->removeFromSuperlayer();
  view.reset();
  // Proves that neither the delegate nor the sublayer keeps the view alive.
  REQUIRE(gone.expired());
  CHECK(delegate->forwardingTargetForSelector() == nullptr);
  // There is no counter left to read; the test is that these calls return normally.
  sublayer->display();
  sublayer->drawInContext(*context);
  sublayer->setNeedsLayout();
  sublayer->layoutIfNeeded();
}

}  // namespace kvt_ui_sublayer_delegate_test
