#include "platform/coregraphics/color.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "ui/design/button.h"
#include "ui/design/feedback_test_clock.h"
#include "ui/design/shaped_shadow_layer.h"
#include "ui/design/typography.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <memory>

using platform::uikit::AttributedString;
using platform::uikit::Color;
using platform::uikit::kControlStateDisabled;
using platform::uikit::kControlStateHighlighted;
using platform::uikit::kControlStateNormal;
using platform::uikit::kControlStateSelected;

namespace {

std::vector<double> Components(const std::shared_ptr<const Color>& color) {
  REQUIRE(color != nullptr);
  auto cg = color->CGColor();
  return {cg->components().begin(), cg->components().end()};
}

size_t IndexOf(const platform::uikit::View& parent, const platform::uikit::View* child) {
  const auto& subviews = parent.subviews();
  return static_cast<size_t>(std::find_if(subviews.begin(), subviews.end(),
                                          [&](const auto& v) { return v.get() == child; }) -
                             subviews.begin());
}

}  // namespace

TEST_CASE_FIXTURE(FeedbackClock, "a new button's defaults, and its alpha when disabled") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
  const double c = 25 / 255.0;
  CHECK(Components(button->backgroundColor()) == std::vector<double>{c, c, c, 1});
  CHECK(button->layer()->cornerRadius() == 2);
  const auto insets = button->contentEdgeInsets();
  CHECK(std::vector<double>{insets.top, insets.left, insets.bottom, insets.right} ==
        std::vector<double>{8, 16, 8, 16});
  CHECK(button->alpha() == 1);
  CHECK(button->titleLabel()->font() == KVTx_VKCTypography::buttonFont());
  button->setEnabled(false);
  CHECK(button->alpha() == doctest::Approx(0.12));
  button->setEnabled(true);
  CHECK(button->alpha() == 1);
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "a raised button rises from 2 to 8 while pressed; a flat one stays flat") {
  auto raised = KVTx_VKCRaisedButton::initWithFrame({{0, 0}, {88, 36}});
  auto flat = KVTx_VKCFlatButton::initWithFrame({{0, 0}, {88, 36}});
  struct Case {
    KVTx_VKCButton* button;
    double normal, pressed;
  };
  for (const Case& c : {Case{raised.get(), 2, 8}, Case{flat.get(), 0, 0}}) {
    CHECK(c.button->shadowLayer()->elevation() == c.normal);
    c.button->touchesBegan({{10, 10}});
    CHECK(c.button->isHighlighted());
    CHECK(c.button->shadowLayer()->elevation() == c.pressed);
    CHECK(c.button->vkc_currentElevation() == c.pressed);
    c.button->touchesEnded({{10, 10}});
    CHECK(c.button->shadowLayer()->elevation() == c.normal);
  }
  CHECK(Components(flat->backgroundColor()).back() == 0);
  CHECK(Components(flat->titleColorForState(kControlStateNormal)) == std::vector<double>{0, 1});
}

TEST_CASE("per-state tables fall back to normal and key highlighted states without disabled") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
  CHECK(button->elevationForState(kControlStateSelected) == 0);
  button->setElevation(3, kControlStateNormal);
  CHECK(button->elevationForState(kControlStateSelected) == 3);

  const unsigned pressed_disabled = kControlStateHighlighted | kControlStateDisabled;
  auto red = Color::colorWithRed(1, 0, 0, 1);
  auto blue = Color::colorWithRed(0, 0, 1, 1);
  button->setBackgroundColor(red, pressed_disabled);
  CHECK(button->backgroundColorForState(kControlStateHighlighted) ==
        button->backgroundColorForState(kControlStateNormal));
  button->setBackgroundColor(blue, kControlStateHighlighted);
  button->setBackgroundColor(red, pressed_disabled);
  CHECK(button->backgroundColorForState(kControlStateHighlighted) == red);
  CHECK(button->backgroundColorForState(pressed_disabled) == red);

  CHECK(button->borderColorForState(kControlStateNormal) == nullptr);
  button->setBorderWidth(2, kControlStateNormal);
  CHECK(button->borderWidthForState(kControlStateSelected) == 2);
}

TEST_CASE("titles show in capitals while accessibility keeps the text as given") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
  button->setTitle("Directions", kControlStateNormal);
  CHECK(button->titleLabel()->text() == "DIRECTIONS");
  CHECK(button->accessibilityLabel() == "Directions");
  button->setAccessibilityLabel("Route");
  CHECK(button->accessibilityLabel() == "Route");
  button->setUppercaseTitle(false);
  CHECK(button->titleLabel()->text() == "Directions");
  CHECK((button->accessibilityTraits() & kVKCAccessibilityTraitButton) != 0);

  AttributedString styled;
  styled.text = "Go now";
  styled.runs.push_back({0, 2, KVTx_VKCTypography::titleFont(), nullptr});
  button->setUppercaseTitle(true);
  button->setAttributedTitle(styled, kControlStateNormal);
  auto shown = button->attributedTitleForState(kControlStateNormal);
  REQUIRE(shown.has_value());
  CHECK(shown->text == "GO NOW");
  REQUIRE(shown->runs.size() == 1);
  CHECK(shown->runs[0].start == 0);
  CHECK(shown->runs[0].length == 2);
  CHECK(shown->runs[0].font == KVTx_VKCTypography::titleFont());
}

TEST_CASE("the disabled title is white over an opaque hint and black over a clear one") {
  struct Case {
    std::shared_ptr<const Color> hint;
    double white;
  };
  for (const Case& c : {Case{Color::colorWithRed(0.1, 0.2, 0.3, 1), 1},
                        Case{Color::clearColor(), 0}, Case{nullptr, 0}}) {
    auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
    button->setUnderlyingColorHint(c.hint);
    CHECK(Components(button->titleColorForState(kControlStateDisabled)) ==
          std::vector<double>{c.white, 1});
  }
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
  auto custom = Color::colorWithRed(0, 1, 0, 1);
  button->setTitleColor(custom, kControlStateDisabled);
  button->setUnderlyingColorHint(Color::colorWithWhite(0.2, 1));
  CHECK(button->titleColorForState(kControlStateDisabled) == custom);
}

TEST_CASE_FIXTURE(FeedbackClock, "ink by default; the ripple behaviour swaps in the ripple view") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
  REQUIRE(button->inkView()->superview() == button);
  CHECK(IndexOf(*button, button->inkView().get()) < IndexOf(*button, button->imageView().get()));
  button->touchesBegan({{20, 10}});
  CHECK(button->inkView()->activeInkLayer() != nullptr);
  button->touchesEnded({{20, 10}});

  button->setEnableRippleBehavior(true);
  CHECK(button->inkView()->superview() == nullptr);
  REQUIRE(button->rippleView()->superview() == button);
  CHECK(IndexOf(*button, button->rippleView().get()) < IndexOf(*button, button->imageView().get()));
  button->touchesBegan({{20, 10}});
  CHECK(button->rippleView()->activeRippleLayer() != nullptr);
  button->touchesCancelled({{20, 10}});

  button->setRippleColor(nullptr);
  CHECK(Components(button->rippleView()->rippleColorForState(VKCRippleStateHighlighted)) ==
        std::vector<double>{0, 0.12});
}

TEST_CASE("centring the visible area splits the free space, the odd point going top and left") {
  struct Case {
    platform::uikit::EdgeInsets content;
    platform::uikit::EdgeInsets expected;
  };
  // Content insets alone make the fitting size: 80 x 20, then 81 x 21.
  for (const Case& c :
       {Case{{10, 40, 10, 40}, {10, 10, 10, 10}}, Case{{10, 40, 11, 41}, {10, 10, 9, 9}}}) {
    auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {100, 40}});
    button->setContentEdgeInsets(c.content);
    button->setCenterVisibleArea(true);
    CHECK(button->visibleAreaInsets() == c.expected);
    CHECK(button->shapeGenerator() != nullptr);
    // A generator given while a visible area shapes the button is ignored.
    auto other = KVTx_VKCRectangleShapeGenerator::init();
    button->setShapeGenerator(other);
    CHECK(button->shapeGenerator() != other);
  }
}

TEST_CASE("minimum and maximum sizes limit the fitting size before the visible insets return") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {10, 10}});
  button->setContentEdgeInsets({15, 75, 15, 75});  // content of 150 x 30
  button->setMinimumSize({0, 48});
  button->setMaximumSize({100, 0});
  CHECK(button->intrinsicContentSize() == platform::coregraphics::Size{100, 48});
  button->setVisibleAreaInsets({2, 3, 2, 3});
  CHECK(button->sizeThatFits({500, 500}) == platform::coregraphics::Size{106, 52});
}

TEST_CASE("hit-area insets move the edge of the touch area") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {40, 40}});
  CHECK_FALSE(button->pointInside({-3, 20}));
  button->setHitAreaInsets({-4, -4, -4, -4});
  CHECK(button->pointInside({-3, 20}));
  CHECK(button->pointInside({42.5, 43}));
  CHECK_FALSE(button->pointInside({-5, 20}));
}
