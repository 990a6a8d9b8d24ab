/*
 * Exercises the floating button through its public interface: the size it takes in normal and
 * expanded mode, the callbacks of a mode change, the end state of collapse and expand, touches
 * under the screen reader, and its rendered look. The collapse case lets time pass with
 * RunFramesFor; the others expect results as soon as a call returns. Screen-reader state outlives
 * a button, so the case that changes it puts it back.
 */
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/uikit/accessibility.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/string_drawing.h"
#include "ui/design/feedback_test_clock.h"
#include "ui/design/floating_button.h"
#include "ui/design/shaped_shadow_layer.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>

using platform::coregraphics::BitmapContext;
using platform::coregraphics::ColorSpace;
using platform::coregraphics::Size;
using platform::uikit::Color;
using platform::uikit::kControlStateNormal;

namespace {

// Four 8-bit channels make 4 bytes a pixel, hence side * 4 bytes a row: 480 for the 120-pixel
// golden canvas.
std::shared_ptr<BitmapContext> Canvas(int side) {
  return BitmapContext::create(nullptr, side, side, 8, side * 4, ColorSpace::deviceRGB(),
                               platform::coregraphics::BitmapInfoWithAlpha(
                                   platform::coregraphics::ImageAlphaInfo::kPremultipliedLast));
}

std::shared_ptr<platform::uikit::Image> SquareImage(int side) {
  auto canvas = Canvas(side);
  REQUIRE(canvas != nullptr);
  return platform::uikit::Image::imageWithCGImage(canvas->createImage());
}

// Measures with the label's current font, so the expected width follows whichever font the button
// really has.
double TitleWidth(const KVTx_VKCFloatingButton& button, const std::string& title) {
  platform::uikit::TextAttributes attributes;
  attributes.font = button.titleLabel()->font();
  return platform::uikit::BoundingSizeOfText(title, attributes).width;
}

}  // namespace

TEST_CASE("in normal mode the shapes size to 56 and 40 whatever the title") {
  struct Case {
    VKCFloatingButtonShape shape;
    double side, inset, hit;
  };
  for (const Case& c : {Case{VKCFloatingButtonShapeDefault, 56, 0, 0},
                        Case{VKCFloatingButtonShapeMini, 40, 8, -4}}) {
    auto button = KVTx_VKCFloatingButton::floatingButtonWithShape(c.shape);
    button->setTitle("A rather long title", kControlStateNormal);
    button->sizeToFit();
    CHECK(button->bounds().size == Size{c.side, c.side});
    CHECK(button->contentEdgeInsets().top == c.inset);
    CHECK(button->hitAreaInsets().left == c.hit);
    CHECK(button->elevationForState(platform::uikit::kControlStateHighlighted) == 12);
  }
}

TEST_CASE("an expanded button fits image, space, margins and title up to 328 wide") {
  auto button = KVTx_VKCFloatingButton::floatingButtonWithShape(VKCFloatingButtonShapeDefault);
  button->setImage(SquareImage(24), kControlStateNormal);
  bool done = false;
  // No frames run in this case, so the check of done holds only if an unanimated change calls its
  // completion before setMode returns.
  button->setMode(VKCFloatingButtonModeExpanded, false, nullptr, [&](bool) { done = true; });
  CHECK(done);
  struct Case {
    std::string title;
    bool limited;
  };
  for (const Case& c : {Case{"Route", false}, Case{std::string(80, 'W'), true}}) {
    button->setTitle(c.title, kControlStateNormal);
    // The title is set as Route but expected at its width in capitals. To it come 24 for the
    // image, 8 for the default image-title space and 16 + 24 for margins and insets, 72 in all, so
    // the 80 Ws reach the limit once they need more than 328 - 72 = 256 points.
    const double expected = c.limited ? 328 : TitleWidth(*button, "ROUTE") + 24 + 8 + 16 + 24;
    const Size size = button->intrinsicContentSize();
    CHECK(size.width == doctest::Approx(expected));
    CHECK(size.height >= 48);
  }
}

TEST_CASE("setting the current mode completes at once with true") {
  auto button = KVTx_VKCFloatingButton::floatingButtonWithShape(VKCFloatingButtonShapeMini);
  int alongside = 0;
  // Optional, so that a completion that never ran can be told from one that got false.
  std::optional<bool> finished;
  button->setMode(
      VKCFloatingButtonModeNormal, true, [&] { ++alongside; }, [&](bool f) { finished = f; });
  CHECK(alongside == 1);
  CHECK(finished == true);
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "collapse leaves opacity 0 and a scale of 1/4096; expand restores it") {
  for (bool animated : {false, true}) {
    CAPTURE(animated);
    auto button = KVTx_VKCFloatingButton::floatingButtonWithShape(VKCFloatingButtonShapeDefault);
    bool collapsed = false;
    button->collapse(animated, [&] { collapsed = true; });
    // Has to outlast the animated transition, since the completion flag and the final layer values
    // are checked right after.
    RunFramesFor(0.4);
    CHECK(collapsed);
    CHECK(button->layer()->opacity() == 0);
    CHECK(button->layer()->transform().m11 == doctest::Approx(1.0 / 4096));
    // The button's animations stay on the layer when they end, so in the animated pass this holds
    // only if the opacity animation is explicitly taken off again.
    CHECK(button->layer()->animationForKey("kVKCFloatingButtonOpacityKey") == nullptr);
    button->expand(animated, nullptr);
    RunFramesFor(0.4);
    CHECK(button->layer()->opacity() == 1);
    CHECK(button->layer()->transform().m11 == doctest::Approx(1));
  }
}

TEST_CASE("with the screen reader on only the focused floating button takes touches") {
  auto button = KVTx_VKCFloatingButton::floatingButtonWithShape(VKCFloatingButtonShapeDefault);
  button->sizeToFit();
  CHECK(button->hitTest({28, 28}) != nullptr);
  platform::uikit::SetScreenReaderRunning(true);
  CHECK(button->hitTest({28, 28}) == nullptr);
  platform::uikit::SetFocusedAccessibilityElement(button.get());
  CHECK(button->hitTest({28, 28}) != nullptr);
  // Undoes the process-wide settings for later cases. CHECK carries on after a failure, so these
  // lines are reached even when one above fails.
  platform::uikit::SetFocusedAccessibilityElement(nullptr);
  platform::uikit::SetScreenReaderRunning(false);
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "the white my-location button at elevation 2 renders as its golden") {
  auto root = platform::uikit::View::initWithFrame({{0, 0}, {120, 120}});
  root->setBackgroundColor(Color::colorWithWhite(0.9, 1));
  auto button = KVTx_VKCFloatingButton::floatingButtonWithShape(VKCFloatingButtonShapeDefault);
  button->setBackgroundColor(Color::colorWithWhite(1, 1));
  button->setInkColor(Color::colorWithWhite(0, 0.1));
  button->sizeToFit();
  button->setElevation(2, kControlStateNormal);
  // The 56-point circle then spans 32 to 88 across and 28 to 84 down, which leaves room for the
  // shadow on each side of the 120-point canvas.
  button->setCenter({60, 56});
  root->addSubview(button);
  root->layoutIfNeeded();
  button->layoutIfNeeded();
  CHECK(button->bounds().size == Size{56, 56});
  CHECK(button->layer()->cornerRadius() == 28);
  CHECK(button->shadowLayer()->elevation() == 2);
  platform::quartzcore::Transaction::flush();
  auto canvas = Canvas(120);
  REQUIRE(canvas != nullptr);
  root->layer()->renderInContext(*canvas);
  auto image = canvas->createImage();
  REQUIRE(image != nullptr);
  platform::coregraphics::MatchGoldenImage(*image, KVT_DESIGN_GOLDEN_DIR "/my_location_button.png",
                                           2);
}
