/*
 * Drives the design kit's buttons through their public calls and reads back what the views and
 * layers then hold: state tables, titles, geometry, touch feedback, shadows and logging. Small
 * helpers turn colours and rectangles into plain number vectors, so that one comparison covers a
 * whole value. Most expectations are worked out from the insets and frames written in the case
 * itself. Some cases change process-wide settings, such as the text-size category, bold text, the
 * screen scale and the shadow switch; these are put back afterwards, because later cases build
 * their buttons under whatever is in force.
 */
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coretext/font.h"
#include "platform/oslog/system_log.h"
#include "platform/quartzcore/animation.h"
#include "platform/uikit/accessibility.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/layout_constraint.h"
#include "ui/design/button.h"
#include "ui/design/feedback_test_clock.h"
#include "ui/design/shadows.h"
#include "ui/design/shaped_shadow_layer.h"
#include "ui/design/typography.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cfloat>
#include <memory>

using platform::uikit::AttributedString;
using platform::uikit::Color;
using platform::uikit::kControlStateDisabled;
using platform::uikit::kControlStateHighlighted;
using platform::uikit::kControlStateNormal;
using platform::uikit::kControlStateSelected;

namespace {

// The length of the result depends on the colour space: a grey gives {white, alpha}, an RGB colour
// gives four numbers. An expected vector must therefore match the space as well as the shade.
// REQUIRE ends the test case on a null colour before it is dereferenced.
std::vector<double> Components(const std::shared_ptr<const Color>& color) {
  REQUIRE(color != nullptr);
  auto cg = color->CGColor();
  return {cg->components().begin(), cg->components().end()};
}

// Flattens to x, y, width, height, in that order; the expected vectors below rely on it.
std::vector<double> RectParts(const platform::coregraphics::Rect& r) {
  return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// Gives the position in drawing order, where a lower index lies further back. A view that is not a
// child gives the number of subviews, which is larger than any real index.
size_t IndexOf(const platform::uikit::View& parent, const platform::uikit::View* child) {
  const auto& subviews = parent.subviews();
  return static_cast<size_t>(std::find_if(subviews.begin(), subviews.end(),
                                          [&](const auto& v) { return v.get() == child; }) -
                             subviews.begin());
}

std::shared_ptr<platform::uikit::Image> BlankImage(int side) {
  // A null buffer leaves the allocation to the context. Four channels of 8 bits make 4 bytes a
  // pixel, so a row takes side * 4 bytes: 96 for a side of 24.
  auto canvas = platform::coregraphics::BitmapContext::create(
      nullptr, side, side, 8, side * 4, platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(
          platform::coregraphics::ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(canvas != nullptr);
  return platform::uikit::Image::imageWithCGImage(canvas->createImage());
}

// Buttons made while one lives take their shadow from the shadows collection.
struct PerformantShadows : FeedbackClock {
  // The switch is static, shared by the whole button class, so the destructor has to turn it off
  // again or later cases would build their buttons with the other kind of shadow. It goes back to
  // false, not to a saved value, so two of these must not be nested.
  PerformantShadows() { KVTx_VKCButton::setEnablePerformantShadow(true); }
  ~PerformantShadows() { KVTx_VKCButton::setEnablePerformantShadow(false); }
};

}  // namespace

TEST_CASE_FIXTURE(FeedbackClock, "a new button's defaults, and its alpha when disabled") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
  // The default background is a dark opaque grey, 25 / 255 or about 0.098 in each colour channel.
  // The vectors are compared exactly, so the expected value has to be computed as a double in this
  // same form.
  const double c = 25 / 255.0;
  CHECK(Components(button->backgroundColor()) == std::vector<double>{c, c, c, 1});
  CHECK(button->layer()->cornerRadius() == 2);
  const auto insets = button->contentEdgeInsets();
  CHECK(std::vector<double>{insets.top, insets.left, insets.bottom, insets.right} ==
        std::vector<double>{8, 16, 8, 16});
  CHECK(button->alpha() == 1);
  CHECK(button->titleLabel()->font() == KVTx_VKCTypography::buttonFont());
  // Disabling dims the whole view, not just the title, and enabling must bring the alpha back to
  // exactly 1.
  button->setEnabled(false);
  CHECK(button->alpha() == doctest::Approx(0.12));
  button->setEnabled(true);
  CHECK(button->alpha() == 1);
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "a raised button rises from 2 to 8 while pressed; a flat one stays flat") {
  auto raised = KVTx_VKCRaisedButton::initWithFrame({{0, 0}, {88, 36}});
  auto flat = KVTx_VKCFlatButton::initWithFrame({{0, 0}, {88, 36}});
  // The raw pointers are borrowed from the two shared pointers above, which outlive the loop.
  struct Case {
    KVTx_VKCButton* button;
    double normal, pressed;
  };
  for (const Case& c : {Case{raised.get(), 2, 8}, Case{flat.get(), 0, 0}}) {
    CHECK(c.button->shadowLayer()->elevation() == c.normal);
    // The point lies inside the 88 x 36 frame. The touch alone has to set the highlighted state,
    // and the elevation has to follow from that; nothing here sets either one directly.
    c.button->touchesBegan({{10, 10}});
    CHECK(c.button->isHighlighted());
    CHECK(c.button->shadowLayer()->elevation() == c.pressed);
    // The button's own answer and the value on its shadow layer must agree, or the drawn shadow
    // would differ from the elevation reported.
    CHECK(c.button->vkc_currentElevation() == c.pressed);
    c.button->touchesEnded({{10, 10}});
    CHECK(c.button->shadowLayer()->elevation() == c.normal);
  }
  // The last component is the alpha in both grey and RGB colours, so this holds whichever space
  // the clear background uses.
  CHECK(Components(flat->backgroundColor()).back() == 0);
  // Black in the grey space: white 0, alpha 1.
  CHECK(Components(flat->titleColorForState(kControlStateNormal)) == std::vector<double>{0, 1});

  // An opaque background goes with a normal elevation, or with a flat button's own flag.
  CHECK(raised->shouldHaveOpaqueBackground());
  CHECK_FALSE(flat->shouldHaveOpaqueBackground());
  flat->setHasOpaqueBackground(true);
  CHECK(flat->shouldHaveOpaqueBackground());
  auto plain = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
  CHECK_FALSE(plain->shouldHaveOpaqueBackground());
  // An elevation of 1 in the normal state is enough to change the answer for a plain button, which
  // starts at 0.
  plain->setElevation(1, kControlStateNormal);
  CHECK(plain->shouldHaveOpaqueBackground());
}

TEST_CASE("per-state tables fall back to normal and key highlighted states without disabled") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
  // With no entry for selected or normal the answer is zero; once normal has an entry, selected
  // borrows it.
  CHECK(button->elevationForState(kControlStateSelected) == 0);
  button->setElevation(3, kControlStateNormal);
  CHECK(button->elevationForState(kControlStateSelected) == 3);

  const unsigned pressed_disabled = kControlStateHighlighted | kControlStateDisabled;
  auto red = Color::colorWithRed(1, 0, 0, 1);
  auto blue = Color::colorWithRed(0, 0, 1, 1);
  // A write for highlighted plus disabled is aimed at the highlighted entry, but takes effect only
  // when that entry already exists. Here there is none, so highlighted still answers with the
  // normal colour.
  button->setBackgroundColor(red, pressed_disabled);
  CHECK(button->backgroundColorForState(kControlStateHighlighted) ==
        button->backgroundColorForState(kControlStateNormal));
  button->setBackgroundColor(blue, kControlStateHighlighted);
  // Now blue is stored for highlighted, so the same call replaces it with red. Both lookups below
  // then find that single entry, since the disabled bit is left out of the key.
  button->setBackgroundColor(red, pressed_disabled);
  CHECK(button->backgroundColorForState(kControlStateHighlighted) == red);
  CHECK(button->backgroundColorForState(pressed_disabled) == red);

  // Border colours have no built-in default: without an entry the lookup gives null, while the
  // width falls back to the normal entry like the elevation.
  CHECK(button->borderColorForState(kControlStateNormal) == nullptr);
  button->setBorderWidth(2, kControlStateNormal);
  CHECK(button->borderWidthForState(kControlStateSelected) == 2);
}

TEST_CASE("titles show in capitals while accessibility keeps the text as given") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
  button->setTitle("Directions", kControlStateNormal);
  // The capitals are for display. The given text has to be kept beside them, both for
  // accessibility and so that turning capitals off can bring back "Directions".
  CHECK(button->titleLabel()->text() == "DIRECTIONS");
  CHECK(button->accessibilityLabel() == "Directions");
  // A label set by hand wins over the one taken from the title.
  button->setAccessibilityLabel("Route");
  CHECK(button->accessibilityLabel() == "Route");
  button->setUppercaseTitle(false);
  CHECK(button->titleLabel()->text() == "Directions");
  // Traits are a bit mask, so the test looks at the button bit alone and leaves the others free.
  CHECK((button->accessibilityTraits() & kVKCAccessibilityTraitButton) != 0);
  button->setAccessibilityTraitsIncludesButton(false);
  CHECK((button->accessibilityTraits() & kVKCAccessibilityTraitButton) == 0);

  AttributedString styled;
  styled.text = "Go now";
  // The run covers characters 0 and 1, "Go", with its own font and no colour.
  styled.runs.push_back({0, 2, KVTx_VKCTypography::titleFont(), nullptr});
  button->setUppercaseTitle(true);
  button->setAttributedTitle(styled, kControlStateNormal);
  auto shown = button->attributedTitleForState(kControlStateNormal);
  REQUIRE(shown.has_value());
  CHECK(shown->text == "GO NOW");
  // Changing the case must keep the runs. "GO NOW" is as long as "Go now", so start 0 and length 2
  // still cover the first word. The size is required first because the next lines index the run.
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
  // Only the opaque hint gives white here. A clear colour counts the same as no hint at all, and
  // both give black.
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
  // This setter feeds the same hint that underlyingColorHint() returns. A white of 0.2 counts as
  // dark, but a custom disabled title colour must survive the change of hint.
  button->setUnderlyingColor(Color::colorWithWhite(0.2, 1));
  CHECK(button->isDarkColor(button->underlyingColorHint()));
  CHECK(button->titleColorForState(kControlStateDisabled) == custom);
  // Dropping the custom colour brings back the default for the hint.
  button->setTitleColor(nullptr, kControlStateDisabled);
  // The hint set earlier is still in place and opaque, so the default is white.
  CHECK(Components(button->titleColorForState(kControlStateDisabled)) == std::vector<double>{1, 1});
}

TEST_CASE("a laid-out button asks for no layout again until its disabled title colour changes") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
  button->layoutIfNeeded();
  CHECK_FALSE(button->layer()->needsLayout());
  // The second pass checks that layout does not mark the button dirty from inside itself; if it
  // did, the button would be laid out again on every pass.
  button->setNeedsLayout();
  button->layoutIfNeeded();
  CHECK_FALSE(button->layer()->needsLayout());
  // An opaque hint turns the default disabled title white, which the next layout shows.
  button->setUnderlyingColorHint(Color::colorWithWhite(0.2, 1));
  // The new title colour has to request a layout by itself, since the test calls no
  // setNeedsLayout() here.
  CHECK(button->layer()->needsLayout());
  CHECK(Components(button->titleColorForState(kControlStateDisabled)) == std::vector<double>{1, 1});
}

TEST_CASE_FIXTURE(FeedbackClock, "ink by default; the ripple behaviour swaps in the ripple view") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
  REQUIRE(button->inkView()->superview() == button);
  // The ink must come before the image view among the subviews, or it would be drawn over the
  // image.
  CHECK(IndexOf(*button, button->inkView().get()) < IndexOf(*button, button->imageView().get()));
  button->touchesBegan({{20, 10}});
  CHECK(button->inkView()->activeInkLayer() != nullptr);
  // The touch is finished before the views are swapped, so the ripple starts from an idle button.
  button->touchesEnded({{20, 10}});

  button->setEnableRippleBehavior(true);
  // The two feedback views replace each other: the ink view leaves the hierarchy and the ripple
  // view takes a place behind the image view as well.
  CHECK(button->inkView()->superview() == nullptr);
  REQUIRE(button->rippleView()->superview() == button);
  CHECK(IndexOf(*button, button->rippleView().get()) < IndexOf(*button, button->imageView().get()));
  button->touchesBegan({{20, 10}});
  CHECK(button->rippleView()->activeRippleLayer() != nullptr);
  button->touchesCancelled({{20, 10}});

  // A null colour asks for the default, black at an alpha of 0.12, which reads as {0, 0.12} in the
  // grey space.
  button->setRippleColor(nullptr);
  CHECK(Components(button->rippleView()->rippleColorForState(VKCRippleStateHighlighted)) ==
        std::vector<double>{0, 0.12});
  button->setRippleMaximumRadius(30);
  CHECK(button->rippleMaximumRadius() == 30);
  // The radius has to reach the ripple view, not just be remembered by the button.
  CHECK(button->rippleView()->maximumRadius == 30);
}

TEST_CASE("a visible-area shape is the size moved in by the insets") {
  // Insets run top, left, bottom, right. For a size of 100 x 40 the shape starts at x 10, y 4 and
  // measures 100 - 10 - 12 = 78 by 40 - 4 - 6 = 30.
  auto generator = KVTx_VKCButton::generateShapeWithCornerRadius(3, {4, 10, 6, 12});
  const auto box = generator->pathForSize({100, 40})->boundingBox();
  // Rounded corners are drawn as curves: their bounds are exact only to rounding.
  CHECK(box.origin.x == doctest::Approx(10));
  CHECK(box.origin.y == doctest::Approx(4));
  CHECK(box.size.width == doctest::Approx(78));
  CHECK(box.size.height == doctest::Approx(30));
}

TEST_CASE("centring the visible area splits the free space, the odd point going top and left") {
  struct Case {
    platform::uikit::EdgeInsets content;
    platform::uikit::EdgeInsets expected;
  };
  // Content insets alone make the fitting size: 80 x 20, then 81 x 21.
  for (const Case& c :
       {Case{{10, 40, 10, 40}, {10, 10, 10, 10}}, Case{{10, 40, 11, 41}, {10, 10, 9, 9}}}) {
    // An 80 x 20 fitting size leaves 20 points free on both axes of the 100 x 40 frame, so 10 go
    // to each side. With 81 x 21 just 19 are left, split into 10 for top and left and 9 for bottom
    // and right.
    auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {100, 40}});
    button->setContentEdgeInsets(c.content);
    button->setCenterVisibleArea(true);
    CHECK(button->visibleAreaInsets() == c.expected);
    // Centring has already given the button a shape generator of its own, which is why the one set
    // below must not take its place.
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
  // A zero in a minimum or maximum leaves that axis without a limit. The width of 150 is cut to
  // 100, and the height of 30 is raised to 48 while the zero maximum height does not pull it down.
  button->setMinimumSize({0, 48});
  button->setMaximumSize({100, 0});
  CHECK(button->intrinsicContentSize() == platform::coregraphics::Size{100, 48});
  // The limits apply to the visible part, and the insets are added after them: 100 + 3 + 3 = 106
  // wide and 48 + 2 + 2 = 52 high. Adding them first would leave the width at 100.
  button->setVisibleAreaInsets({2, 3, 2, 3});
  CHECK(button->sizeThatFits({500, 500}) == platform::coregraphics::Size{106, 52});
}

TEST_CASE("hit-area insets move the edge of the touch area") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {40, 40}});
  CHECK_FALSE(button->pointInside({-3, 20}));
  // Negative insets grow the area outward, so the 40-point square now takes touches from -4 to 44
  // on both axes: -3 and 43 are in, -5 is out.
  button->setHitAreaInsets({-4, -4, -4, -4});
  CHECK(button->pointInside({-3, 20}));
  CHECK(button->pointInside({42.5, 43}));
  CHECK_FALSE(button->pointInside({-5, 20}));
}

TEST_CASE_FIXTURE(PerformantShadows,
                  "with performant shadows the layer wears the collection's shadow for the "
                  "elevation") {
  auto button = KVTx_VKCRaisedButton::initWithFrame({{0, 0}, {88, 36}});
  // In this mode there is no separate shadow layer. The shadow sits on the button's own layer, and
  // shapedLayer() gives the mediator that handles shapes.
  CHECK(button->shadowLayer() == nullptr);
  REQUIRE(button->shapedLayer() != nullptr);
  const double c = 25 / 255.0;
  CHECK(Components(button->backgroundColor()) == std::vector<double>{c, c, c, 1});
  auto layer = button->layer();
  for (double elevation : {2.0, 8.0}) {
    // The raised button goes from 2 to 8 when highlighted. The order of the loop matters: the
    // button stays highlighted afterwards, which is why the shadow colour set below for that state
    // shows at once.
    if (elevation == 8) button->setHighlighted(true);
    const auto expected = VKCShadowsCollectionDefault()->shadowForElevation(elevation);
    CAPTURE(elevation);
    CHECK(layer->shadowOpacity() == doctest::Approx(expected->opacity()));
    CHECK(layer->shadowRadius() == doctest::Approx(expected->radius()));
    CHECK(layer->shadowOffset() == expected->offset());
  }
  // The shadow's colour is the state's, and then the kit's.
  button->setShadowColor(Color::colorWithRed(1, 0, 0, 1), kControlStateHighlighted);
  REQUIRE(layer->shadowColor() != nullptr);
  CHECK(std::vector<double>(layer->shadowColor()->components().begin(),
                            layer->shadowColor()->components().end()) ==
        std::vector<double>{1, 0, 0, 1});

  // The shadow path follows a bounds animation.
  button->layoutIfNeeded();
  platform::uikit::View::animateWithDuration(0.3, [&] { button->setBounds({{0, 0}, {120, 36}}); });
  button->layoutIfNeeded();
  const auto keys = layer->animationKeys();
  CHECK(std::find(keys.begin(), keys.end(), "shadowPath") != keys.end());

  // A shape generator's outline is carried by the mediator's colour layer.
  auto generator = KVTx_VKCRectangleShapeGenerator::init();
  button->setShapeGenerator(generator);
  CHECK(button->shapedLayer()->shapeGenerator() == generator);
  // The colour layer must hang directly under the button's layer, or the shaped outline would not
  // be drawn with the button.
  CHECK(button->shapedLayer()->colorLayer()->superlayer().get() == layer.get());
}

TEST_CASE("per-state image tints follow the state until a plain tint colour is set") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
  const auto red = Color::colorWithRed(1, 0, 0, 1), blue = Color::colorWithRed(0, 0, 1, 1);
  button->setImageTintColor(red, kControlStateNormal);
  button->setImageTintColor(blue, kControlStateHighlighted);
  CHECK(button->imageView()->tintColor() == red);
  button->setHighlighted(true);
  CHECK(button->imageView()->tintColor() == blue);
  button->setHighlighted(false);
  button->setSelected(true);
  // Selected has no tint of its own, so the normal entry is used.
  CHECK(button->imageView()->tintColor() == red);

  const auto green = Color::colorWithRed(0, 1, 0, 1);
  // A plain tint colour clears the whole per-state table. The image view loses its own tint, and
  // highlighting the button later must not bring the old blue back.
  button->setTintColor(green);
  CHECK(button->imageView()->tintColor() == nullptr);
  CHECK(button->imageTintColorForState(kControlStateHighlighted) == nullptr);
  button->setHighlighted(true);
  CHECK(button->imageView()->tintColor() == nullptr);
  CHECK(button->tintColor() == green);
}

TEST_CASE("with content-size adjustment the title font follows the category") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
  button->setTitle("Go", kControlStateNormal);
  // The size before adjustment is kept, because turning adjustment off must return to exactly this
  // value.
  const double standard = button->titleLabel()->font()->size();
  button->vkc_setAdjustsFontForContentSizeCategory(true);
  const double large = button->titleLabel()->font()->size();

  // The change is delivered during this call: the font size is read straight afterwards, with no
  // layout in between.
  platform::uikit::SetPreferredContentSizeCategory(
      platform::uikit::kContentSizeCategoryAccessibilityExtraLarge);
  const double accessible = button->titleLabel()->font()->size();
  CHECK(accessible > large);
  // The notification also sized the button to its new title.
  CHECK(button->bounds().size == button->sizeThatFits({0, 0}));

  button->vkc_setAdjustsFontForContentSizeCategory(false);
  CHECK(button->titleLabel()->font()->size() == standard);
  // With adjustment off, a further change of category must leave the font alone.
  platform::uikit::SetPreferredContentSizeCategory(platform::uikit::kContentSizeCategoryExtraSmall);
  CHECK(button->titleLabel()->font()->size() == standard);
  // The category belongs to the process, so it is put back for the cases that follow.
  platform::uikit::SetPreferredContentSizeCategory(platform::uikit::kContentSizeCategoryLarge);
}

TEST_CASE("multi-line inference fixes the size to the wrapped title and resets to zero") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {120, 36}});
  button->setTitle("a title long enough to wrap twice", kControlStateNormal);
  // Zero lines means no limit, which lets the title wrap.
  button->titleLabel()->setNumberOfLines(0);
  button->setVisibleAreaInsets({1, 2, 3, 4});
  button->setInferMinimumAndMaximumSizeWhenMultiline(true);
  // Content width: 120 less visible (2 + 4) and content (16 + 16) insets.
  const double wrapped = button->titleLabel()->sizeThatFits({82, DBL_MAX}).height;
  const double one_line = button->titleLabel()->sizeThatFits({DBL_MAX, DBL_MAX}).height;
  CHECK(wrapped > one_line);
  // The frame width of 120 is kept. The height is the wrapped title plus 16 of content insets and
  // 4 of visible insets, top and bottom together.
  const platform::coregraphics::Size expected{120, wrapped + 8 + 8 + 1 + 3};
  // Equal minimum and maximum sizes leave one possible size; turning inference off sets both to
  // zero, which lifts the limits.
  CHECK(button->minimumSize() == expected);
  CHECK(button->maximumSize() == expected);

  button->setInferMinimumAndMaximumSizeWhenMultiline(false);
  CHECK(button->minimumSize() == platform::coregraphics::Size{});
  CHECK(button->maximumSize() == platform::coregraphics::Size{});
}

TEST_CASE("an undersized touch target is logged once per process, never on standard error") {
  platform::oslog::ScopedCapture capture;
  // The message appears once per process, and an earlier case may have used it up, since calling
  // pointInside() on a small button is enough. Without the reset, the counts below would depend on
  // which tests ran before.
  kvt_design_internal::ResetTouchTargetLogForTesting();
  struct Case {
    platform::coregraphics::Size size;
    platform::uikit::EdgeInsets hitInsets;
    // The running total captured so far, not the lines added by this case. The 88 x 20 button is
    // too small as well, yet the total stays at 1.
    size_t lines;
  };
  // Large enough, or with hit insets of its own: nothing. Then the first small one logs.
  for (const Case& c : {Case{{44, 44}, {}, 0}, Case{{40, 40}, {-4, -4, -4, -4}, 0},
                        Case{{40, 40}, {}, 1}, Case{{88, 20}, {}, 1}}) {
    auto button = KVTx_VKCButton::initWithFrame({{0, 0}, c.size});
    button->setHitAreaInsets(c.hitInsets);
    // The size check happens during hit testing, so this call is what writes the line; its result
    // does not matter here.
    button->pointInside({1, 1});
    CHECK_MESSAGE(capture.lines().size() == c.lines, capture.messages());
  }
  REQUIRE_MESSAGE(capture.lines().size() == 1, capture.messages());
  CHECK_MESSAGE(capture.lines()[0].level == platform::oslog::Level::kDebug, capture.messages());
  // The text between these two ends describes the button itself and is not fixed, so just the
  // start and the end are compared.
  CHECK_MESSAGE(
      capture.messages()[0].starts_with(
          "Button touch target does not meet minimum size guidelines of (44, 44). Button: "),
      capture.messages());
  // The size is that of the third case, which shows that the first undersized button was the one
  // logged.
  CHECK_MESSAGE(capture.messages()[0].ends_with("Touch Target: {40, 40}"), capture.messages());
}

TEST_CASE("bold text widens a button with both image and title by one point") {
  auto both = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
  both->setTitle("Go", kControlStateNormal);
  both->setImage(BlankImage(24), kControlStateNormal);
  auto title_only = KVTx_VKCButton::initWithFrame({{0, 0}, {88, 36}});
  title_only->setTitle("Go", kControlStateNormal);
  // Both widths are taken before bold text goes on. The title-only button serves as the control:
  // its width must not move, so the extra point comes from having an image and a title together.
  const double both_width = both->intrinsicContentSize().width;
  const double title_width = title_only->intrinsicContentSize().width;
  platform::uikit::SetBoldTextEnabled(true);
  CHECK(both->intrinsicContentSize().width == both_width + 1);
  CHECK(title_only->intrinsicContentSize().width == title_width);
  platform::uikit::SetBoldTextEnabled(false);
}

TEST_CASE("a decoded button takes the decoded title font and background") {
  const auto font = platform::coretext::Font::createWithDescriptor(
      platform::coretext::FontDescriptor::systemFont(), 21);
  const auto red = Color::colorWithRed(1, 0, 0, 1);
  auto button = KVTx_VKCButton::initWithCoder({font, red});
  // These compare pointers, so the decoded font object itself must be stored, not an equal one.
  CHECK(button->titleFontForState(kControlStateNormal) == font);
  CHECK(button->titleLabel()->font() == font);
  CHECK(button->backgroundColor() == red);
  // No decoded background removes the normal entry.
  auto clear = KVTx_VKCButton::initWithCoder({nullptr, nullptr});
  CHECK(clear->backgroundColorForState(kControlStateNormal) == nullptr);
  // A missing font behaves differently from a missing background: the default button font stays.
  CHECK(clear->titleFontForState(kControlStateNormal) == KVTx_VKCTypography::buttonFont());
}

TEST_CASE("title constraints pin the title to the content insets; the guide follows the "
          "visible area") {
  auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {120, 40}});
  button->setTitle("Go", kControlStateNormal);
  button->setLayoutTitleWithConstraints(true);
  button->layoutIfNeeded();
  // The default insets of 8 and 16 leave 120 - 32 = 88 by 40 - 16 = 24. With {4, 6, 2, 8} below,
  // the title gets 120 - 14 = 106 by 40 - 6 = 34, so the existing constraints have to follow new
  // insets.
  CHECK(RectParts(button->titleLabel()->frame()) == std::vector<double>{16, 8, 88, 24});
  button->setContentEdgeInsets({4, 6, 2, 8});
  button->layoutIfNeeded();
  CHECK(RectParts(button->titleLabel()->frame()) == std::vector<double>{6, 4, 106, 34});
  button->setLayoutTitleWithConstraints(false);
  CHECK(button->constraints().empty());

  button->setVisibleAreaInsets({4, 4, 4, 4});
  auto guide = button->visibleAreaLayoutGuide();
  // The guide is made once and handed out again, so constraints tied to it stay valid.
  CHECK(button->visibleAreaLayoutGuide() == guide);
  // The view at the very back must not take touches meant for the button.
  CHECK(button->subviews().front()->isUserInteractionEnabled() == false);
  button->layoutIfNeeded();
  // Insets of 4 on all sides leave 112 x 32 of the 120 x 40 button.
  CHECK(RectParts(guide->layoutFrame()) == std::vector<double>{4, 4, 112, 32});
}

TEST_CASE("layout puts the title on the main screen's pixel grid") {
  auto& screen = platform::uikit::Screen::mainScreen();
  const double scale = screen.scale();
  struct Case {
    double scale;
    // The edges move outward to the grid, not the width and height by themselves. At scale 2 the
    // right edge of 36.7 is 73.4 pixels and goes out to 74, or 37 points, so the width is 37 - 16
    // = 21; rounding 20.4 alone would give 20.5. At scale 3 the bottom edge of 18.3 is 54.9 pixels
    // and becomes 55, which leaves 55 / 3 - 8 = 31 / 3.
    std::vector<double> expected;
  };
  // Content insets leave the title at x 16.3 and y 8.2, 20.4 wide and 10.1 high.
  for (const Case& c :
       {Case{1, {16, 8, 21, 11}}, Case{2, {16, 8, 21, 10.5}}, Case{3, {16, 8, 21, 31 / 3.0}}}) {
    CAPTURE(c.scale);
    // The scale is set before the button is made and laid out, since the grid comes from the main
    // screen.
    screen.setScale(c.scale);
    auto button = KVTx_VKCButton::initWithFrame({{0, 0}, {52.9, 26.4}});
    button->setTitle("Go", kControlStateNormal);
    button->setContentEdgeInsets({8.2, 16.3, 8.1, 16.2});
    button->setLayoutTitleWithConstraints(true);
    button->layoutIfNeeded();
    const auto parts = RectParts(button->titleLabel()->frame());
    for (size_t i = 0; i < 4; ++i) CHECK(parts[i] == doctest::Approx(c.expected[i]));
  }
  // CHECK carries on after a failure, so the saved scale is put back even when a comparison above
  // does not hold.
  screen.setScale(scale);
}
