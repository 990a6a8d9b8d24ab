/*
 * Shows content rows of several kinds and checks their frames, heights, colours, spoken text and
 * drawn pixels against numbers worked out by hand. A typical test fills an object, passes it to a
 * view with updateViewWithObject, calls layoutIfNeeded and reads the frames; heights are asked of
 * the row's class object instead, without a view. Changing an object after it was shown generally
 * needs another update before the view follows. Layout direction and the back-icon choice are
 * shared by the whole process, so the tests that change them set them again before they end.
 * Drawing tests lay out, flush the transaction and then render the root layer into a bitmap.
 */
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/coretext/font.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/application.h"
#include "platform/uikit/button.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "ui/design/feedback_test_clock.h"
#include "ui/design/sprited_animation_view.h"
#include "ui/design/typography.h"
#include "ui/kits/content/activity_indicator.h"
#include "ui/kits/content/card_fonts.h"
#include "ui/kits/content/checkbox_content_view.h"
#include "ui/kits/content/row_content_views.h"
#include "ui/kits/content/status_content_views.h"
#include "ui/kits/viewkit/resources.h"
#include "ui/kits/viewkit/strings.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <variant>

namespace kvt_ui_content_views_test {

using platform::coregraphics::BitmapContext;
using platform::coregraphics::ColorSpace;
using platform::coregraphics::Rect;
using platform::coregraphics::Size;
using platform::uikit::Color;
using platform::uikit::EdgeInsets;
using platform::uikit::Image;
using platform::uikit::View;

// Four bytes a pixel, red first and alpha last, with rows of exactly width * 4 bytes. The loop
// that counts red pixels in the attributed-title test relies on this byte order.
std::shared_ptr<BitmapContext> Canvas(int width, int height) {
  return BitmapContext::create(nullptr, width, height, 8, width * 4, ColorSpace::deviceRGB(),
                               platform::coregraphics::BitmapInfoWithAlpha(
                                   platform::coregraphics::ImageAlphaInfo::kPremultipliedLast));
}

// "x y width height", so a failing check shows the frame.
std::string Str(const Rect& r) {
  // %g keeps six significant digits, so frames compared as text match when they agree that far;
  // tiny floating-point differences do not fail a check. Four numbers in this form fit well within
  // 96 characters.
  char text[96];
  std::snprintf(text, sizeof text, "%g %g %g %g", r.origin.x, r.origin.y, r.size.width,
                r.size.height);
  return text;
}

// Nothing is drawn into the canvas, since the layout tests that use this image need its size
// alone.
std::shared_ptr<Image> SquareImage(int side) {
  auto canvas = Canvas(side, side);
  REQUIRE(canvas != nullptr);
  return Image::imageWithCGImage(canvas->createImage());
}

// A font whose lines measure 17 points once rounded up.
VKCFont SeventeenPointLines() {
  VKCFont font = VKCSystemFontOfSize(12, 0);
  // The heights and positions in the tests below are written out with 17 in them. Should the
  // font's metrics change, the test stops here with a clear cause and not at some sum further
  // down.
  REQUIRE(std::ceil(ZJCSFontLineHeight(*font)) == 17);
  return font;
}

// Scope guard for right-to-left layout: construction turns it on and destruction turns it off,
// even when a failing REQUIRE leaves the test by an exception. Views laid out before it exists
// keep their left-to-right frames, so create it before the view under test.
class RightToLeft {
 public:
  RightToLeft() { Set(true); }
  ~RightToLeft() { Set(false); }

 private:
  static void Set(bool rtl) {
    platform::uikit::Application::sharedApplication()->setLayoutDirectionRightToLeft(rtl);
    TQFSetRTLLayoutPolicy(1);
    // The kit remembers the direction it has worked out. Forgetting it comes last, so that the
    // next layout reads the new setting, both on entry and on exit.
    KVTx_TQFResetRememberedLayoutDirectionForTesting();
  }
};

// A plain view carrying the cell marker, which gives the highlighting test an ancestor that counts
// as a cell without a collection view around it.
class CellView : public View, public KVTx_TQFCollectionViewCellMarker {
 public:
  CellView() : View(Rect{{0, 0}, {320, 64}}) {}
};

// Updates first and lays out second, so the frames are final when the view is returned. At the
// default height of 64, padding of 16 above and below leaves 32 points for the text.
std::shared_ptr<KVTx_TQFTextContentView> ShowText(std::shared_ptr<KVTx_TQFContentViewObject> o,
                                                  Size size = {320, 64}) {
  auto view = KVTx_TQFTextContentView::initWithFrame({{0, 0}, size});
  view->updateViewWithObject(std::move(o));
  view->layoutIfNeeded();
  return view;
}

TEST_CASE("the image column puts the text 72 points in and right to left mirrors it") {
  auto object = KVTx_TQFTextContentViewObject::objectWithTitle("Title", "Detail", SquareImage(24));
  CHECK(object->padding() == EdgeInsets{16, 16, 16, 16});
  auto view = ShowText(object);
  const Rect text = view->boundsForText();
  // The image covers 16 to 40 and the text begins at 72. With the right padding of 16, that leaves
  // 320 - 72 - 16 = 232 points of width. The image is centred vertically: (64 - 24) / 2 = 20.
  CHECK(text.origin.x == 72);
  CHECK(text.size.width == 232);
  CHECK(view->textLabel()->frame().origin.x == 72);
  CHECK(view->detailTextLabel()->frame().origin.x == 72);
  CHECK(Str(view->imageView()->frame()) == Str(Rect{{16, 20}, {24, 24}}));
  CHECK(view->textLabel()->textAlignment() == platform::uikit::TextAlignment::kLeft);

  SUBCASE("mirrored when the kit and the object allow it") {
    // Must be alive before ShowText lays the new view out. doctest runs the test body again from
    // the top for a subcase, so the left-to-right checks above are done before the direction
    // changes.
    RightToLeft rtl;
    auto mirrored = ShowText(object);
    CHECK(mirrored->imageView()->frame().origin.x == 320 - 16 - 24);
    CHECK(mirrored->textLabel()->frame().origin.x == 16);
    CHECK(mirrored->textLabel()->contentMode() == kTQFContentModeRight);
    CHECK(mirrored->textLabel()->textAlignment() == platform::uikit::TextAlignment::kRight);
    // The object can opt out by itself: with the kit still right to left, a new view for the same
    // object goes back to 72 and to left content mode.
    object->setShouldLayoutForRTL(false);
    auto kept = ShowText(object);
    CHECK(kept->textLabel()->frame().origin.x == 72);
    CHECK(kept->textLabel()->contentMode() == kTQFContentModeLeft);
  }
}

TEST_CASE("vertical placement, gaps and line counts of the text content view") {
  const VKCFont font = SeventeenPointLines();
  auto object = KVTx_TQFTextContentViewObject::objectWithTitle("Title", "");
  object->setTextFont(font);
  object->setDetailTextFont(font);
  object->setVerticalDistanceBetweenLabels(6);
  struct Case {
    int64_t alignment;
    double titleY;
  };
  // Text bounds: y 16, height 100 - 32 = 68; one 17-point line.
  const Case cases[] = {{1, 16}, {2, 16 + 68 - 17}, {0, 16 + 26}, {3, 16 + 26}};
  // Alignment 1 puts the line at the top and 2 at the bottom. Both 0 and 3 centre it: (68 - 17) /
  // 2 = 25.5, which lands on the whole point 26, so the title starts at 42.
  for (const Case& c : cases) {
    CAPTURE(c.alignment);
    object->setContentVerticalAlignment(c.alignment);
    auto view = ShowText(object, {320, 100});
    CHECK(view->textLabel()->frame().origin.y == c.titleY);
    // No detail: no gap, a zero-height detail label right below the title.
    CHECK(Str(view->detailTextLabel()->frame()) == Str(Rect{{16, c.titleY + 17}, {288, 0}}));
  }
  auto& textClass = KVTx_TQFTextContentViewClass::instance();
  // One line plus 16 of padding above and below, 49 in all. The gap of 6 set earlier is missing
  // because the detail is empty; it joins the sum below as soon as there is a subtitle.
  CHECK(textClass.heightForObject(object.get(), 320) == 17 + 32);
  object->setSubtitle("Detail");
  CHECK(textClass.heightForObject(object.get(), 320) == 17 + 6 + 17 + 32);
  object->setSubtitle("A detail long enough to need a few lines at this width");
  object->setNumberOfDetailTextLines(0);
  // Zero means no limit on lines. At width 140 the text has 140 - 32 = 108 points, and the bound
  // is the title, two detail lines, the gap and the padding, so the detail must take more than two
  // lines.
  CHECK(*textClass.heightForObject(object.get(), 140) > 17 * 3 + 6 + 32);
  // A negative count is treated as one line: the same long detail now gives 17 + 6 + 17 + 32 = 72.
  object->setNumberOfDetailTextLines(-1);
  CHECK(textClass.heightForObject(object.get(), 140) == 17 + 6 + 17 + 32);
}

// A row class whose title label draws on a background of its own.
class ShadedTitleClass final : public KVTx_TQFTextContentViewClass {
 public:
  // Builds on the label of the base class and marks it with a tag that the test can recognise. The
  // detail label's factory is not overridden, so that label keeps tag 0.
  std::shared_ptr<KVTx_TQFTextContentViewLabel> createTextLabel() const override {
    auto label = KVTx_TQFTextContentViewClass::createTextLabel();
    label->setTag(9);
    return label;
  }
};

TEST_CASE("a view's labels come from its class, its colours from the object") {
  // The view is made from a reference to this class object; static storage keeps the object alive
  // longer than the view.
  static const ShadedTitleClass shaded;
  auto view = KVTx_TQFTextContentView::MakeWithClass(shaded, {{0, 0}, {320, 60}});
  CHECK(view->textLabel()->tag() == 9);
  CHECK(view->detailTextLabel()->tag() == 0);
  auto object = KVTx_TQFTextContentViewObject::objectWithTitle("Title", "Detail");
  auto red = platform::uikit::Color::colorWithRed(1, 0, 0, 1);
  auto blue = platform::uikit::Color::colorWithRed(0, 0, 1, 1);
  object->setTextColor(red);
  object->setDetailTextColor(blue);
  object->setImageTintColor(blue);
  // The colours can be asked for before the object has been shown. These checks compare pointers,
  // so the view must pass on the object's own colour and not an equal one.
  CHECK(view->textColorFromObject(object.get()) == red);
  CHECK(view->detailTextColorFromObject(object.get()) == blue);
  CHECK(view->imageTintColorFromObject(object.get()) == blue);
  view->updateViewWithObject(object);
  CHECK(view->textLabel()->textColor() == red);
  CHECK(view->detailTextLabel()->textColor() == blue);
  CHECK(view->imageView()->tintColor() == blue);
}

TEST_CASE_FIXTURE(FeedbackClock, "frames follow a running resize with its duration and curve") {
  auto object = KVTx_TQFTextContentViewObject::objectWithTitle("Title", "Detail");
  auto view = ShowText(object);
  auto resize = platform::quartzcore::BasicAnimation::animationWithKeyPath("bounds.size");
  resize->setDuration(0.4);
  resize->setTimingFunction(
      platform::quartzcore::MediaTimingFunction::functionWithControlPoints(0.4, 0, 0.2, 1));
  // The animation has to be on the view's layer before the layout pass, because that pass is where
  // the labels pick up its duration and curve for their own moves.
  view->layer()->addAnimation(resize, "bounds.size");
  view->setFrame({{0, 0}, {320, 120}});
  view->layoutIfNeeded();
  auto moved = view->textLabel()->layer()->animationForKey("position");
  REQUIRE(moved != nullptr);
  CHECK(moved->duration() == doctest::Approx(0.4));
  CHECK(moved->timingFunction() == resize->timingFunction());
  // The frame holds the final position at once while the animation still plays on the layer, so
  // the title can be checked in the taller row without running the clock.
  CHECK(view->textLabel()->frame().origin.y > 30);
}

TEST_CASE("hostile sizes and absent parts lay out to zero") {
  auto& textClass = KVTx_TQFTextContentViewClass::instance();
  auto empty = KVTx_TQFTextContentViewObject::objectWithTitle(std::nullopt);
  // With neither title nor detail, the vertical padding of 16 + 16 is all that remains.
  CHECK(textClass.heightForObject(empty.get(), 320) == 32);
  auto titled = KVTx_TQFTextContentViewObject::objectWithTitle("Title");
  // Zero and negative widths leave no room for text, NaN fails ordinary comparisons and 1e308 is
  // close to the largest double. For each, the height must stay finite and cover at least the
  // padding.
  for (double width : {0.0, -50.0, std::nan(""), 1e308}) {
    CAPTURE(width);
    const double height = *textClass.heightForObject(titled.get(), width);
    CHECK(std::isfinite(height));
    CHECK(height >= 32);
  }
  // The base object carries no text or image of its own, yet the text row must accept it: as
  // padding alone when measured, and as empty labels when shown in a view of size zero.
  auto plain = std::make_shared<KVTx_TQFBaseContentViewObject>();
  CHECK(textClass.heightForObject(plain.get(), 320) == 32);
  auto view = ShowText(plain, {0, 0});
  CHECK(view->textLabel()->text().empty());
  CHECK(view->imageView()->image() == nullptr);
}

TEST_CASE("a one-line title shrinks to the size that fits, no smaller than the minimum") {
  auto object = std::make_shared<KVTx_TQFSectionHeaderContentViewObject>();
  object = KVTTitleCellObject::make<KVTx_TQFSectionHeaderContentViewObject>(
      "A section title far too long for the room it is given");
  // The title asks for 20 points but cannot fit a 200-point view at that size, so it shrinks until
  // it meets the lower limit of 14 and stops there, even though the text is still too long.
  object->setTextFont(VKCSystemFontOfSize(20, 0));
  auto view = KVTx_TQFSectionHeaderContentView::initWithFrame({{0, 0}, {200, 60}});
  view->updateViewWithObject(object);
  view->layoutIfNeeded();
  CHECK(view->textLabel()->font()->size() == 14);
  object->setTitle("Short");
  view->updateViewWithObject(object);
  view->layoutIfNeeded();
  // Back at the full 20 points, so each fitting starts from the object's font and not from the
  // size the label was last shrunk to.
  CHECK(view->textLabel()->font()->size() == 20);
}

TEST_CASE("highlighting inside a cell clears opaque label backgrounds and gives them back") {
  auto object = KVTx_TQFTextContentViewObject::objectWithTitle("Title", "Detail");
  auto view = ShowText(object);
  auto white = Color::colorWithWhite(1, 1);
  auto translucent = Color::colorWithWhite(1, 0.5);
  view->textLabel()->setBackgroundColor(white);
  view->detailTextLabel()->setBackgroundColor(translucent);

  SUBCASE("inside a cell") {
    auto cell = std::make_shared<CellView>();
    auto contentView = View::initWithFrame({{0, 0}, {320, 64}});
    cell->addSubview(contentView);
    // The row sits two levels below the cell, so the view must look further up than its direct
    // parent to find the marker.
    contentView->addSubview(view);
    view->setHighlighted(true);
    CHECK(view->textLabel()->backgroundColor()->alpha() == 0);
    // The detail's background has alpha 0.5, so it counts as translucent and stays as it is;
    // clearing applies to the opaque one.
    CHECK(view->detailTextLabel()->backgroundColor() == translucent);
    view->setHighlighted(false);
    CHECK(view->textLabel()->backgroundColor() == white);
    CHECK(view->detailTextLabel()->backgroundColor() == translucent);
    object->setAdjustsColorsOnHighlight(false);
    // Changing the object is not enough: the view takes over the new highlight setting during this
    // update, so it has to come before setHighlighted.
    view->updateViewWithObject(object);
    view->setHighlighted(true);
    CHECK(view->textLabel()->backgroundColor() == white);
  }
  SUBCASE("outside a cell") {
    auto parent = View::initWithFrame({{0, 0}, {320, 64}});
    parent->addSubview(view);
    view->setHighlighted(true);
    CHECK(view->textLabel()->backgroundColor() == white);
    // Without a cell around it the view leaves the backgrounds alone, but it still records that it
    // is highlighted.
    CHECK(view->isHighlighted());
  }
}

TEST_CASE("disabling adds one overlay and the not-enabled trait; enabling removes both") {
  auto object = KVTx_TQFTextContentViewObject::objectWithTitle("Title");
  object->setEnabled(false);
  auto view = ShowText(object);
  REQUIRE(view->transparentOverlay() != nullptr);
  // The overlay must be the last subview, since later subviews are drawn over earlier ones and it
  // has to cover both labels and the image.
  CHECK(view->subviews().back() == view->transparentOverlay());
  CHECK((view->accessibilityTraits() & kTQFAccessibilityTraitNotEnabled) != 0);
  CHECK_FALSE(view->isUserInteractionEnabled());
  auto overlay = view->transparentOverlay();
  view->updateViewWithObject(object);
  // Updating again while still disabled must keep the same overlay object. A new one on each
  // update would stack up and dim the row further; the count of 4 is the three usual subviews plus
  // this one.
  CHECK(view->transparentOverlay() == overlay);
  CHECK(view->subviews().size() == 4);
  object->setEnabled(true);
  view->updateViewWithObject(object);
  CHECK(view->transparentOverlay() == nullptr);
  CHECK(view->subviews().size() == 3);
  CHECK((view->accessibilityTraits() & kTQFAccessibilityTraitNotEnabled) == 0);
}

TEST_CASE("the spoken label joins title and detail unless the object has its own") {
  struct Case {
    const char* title;
    const char* detail;
    // No value means that the view reports no label at all, which differs from an empty string;
    // this is expected when title and detail are both empty.
    std::optional<std::string> spoken;
  };
  const Case cases[] = {{"Title", "Detail", "Title, Detail"},
                        {"Title", "", "Title"},
                        {"", "Detail", "Detail"},
                        {"", "", std::nullopt}};
  for (const Case& c : cases) {
    auto object = KVTx_TQFTextContentViewObject::objectWithTitle(c.title, c.detail);
    CHECK(ShowText(object)->accessibilityLabelText() == c.spoken);
  }
  auto labelled = KVTx_TQFTextContentViewObject::objectWithTitle("Title", "Detail", nullptr,
                                                                 kTQFAccessibilityTraitButton);
  labelled->accessibility().label = "Spoken";
  auto view = ShowText(labelled);
  CHECK(view->accessibilityLabelText() == "Spoken");
  CHECK(view->accessibilityTraits() == kTQFAccessibilityTraitButton);
  CHECK(view->isAccessibilityElement());
  // Reuse must clear both text and traits, or the next row shown in this view could be announced
  // as a button.
  view->prepareForReuse();
  CHECK(view->textLabel()->text().empty());
  CHECK(view->accessibilityTraits() == kTQFAccessibilityTraitNone);
}

TEST_CASE("an attributed title shows its runs and measures in their fonts") {
  // "Open now" in a large red run, " until 6 pm" in the object's font.
  const VKCFont body = SeventeenPointLines();
  const VKCFont large = VKCSystemFontOfSize(24, 0);
  platform::uikit::TextRunAttributes plain;
  plain.font = body;
  platform::uikit::AttributedText title("Open now until 6 pm", plain);
  const auto red = Color::colorWithRed(1, 0, 0, 1);
  // Covers the first 8 characters, "Open now". The rest keeps the plain attributes the text was
  // built with.
  title.editAttributes(0, 8, [&](platform::uikit::TextRunAttributes& a) {
    a.font = large;
    a.foregroundColor = red;
  });
  auto object = KVTx_TQFTextContentViewObject::objectWithTitle("Old", "Detail");
  object->setTextFont(body);
  // Unlimited lines: a one-line title would be held to one line of the object's font.
  object->setNumberOfTextLines(0);
  object->setAttributedTitle(title);
  // Setting the attributed title also replaces the plain one: "Old" is gone and title() gives the
  // characters without their attributes.
  CHECK(object->title() == "Open now until 6 pm");

  auto& textClass = KVTx_TQFTextContentViewClass::instance();
  const double attributedHeight = textClass.textHeightForObject(object.get(), 288);
  auto plainObject =
      KVTx_TQFTextContentViewObject::objectWithTitle("Open now until 6 pm", "Detail");
  plainObject->setTextFont(body);
  // Same words, font and line limit as the attributed object, so a difference in height can come
  // only from the larger run.
  plainObject->setNumberOfTextLines(0);
  // The 24-point run makes the line taller than the object's 17-point font alone.
  CHECK(attributedHeight > textClass.textHeightForObject(plainObject.get(), 288));
  // The plain height is one 17-point title line plus everything else. Taking those 17 off and
  // adding the large font's rounded-up line height must give the attributed height exactly.
  CHECK(attributedHeight == std::ceil(large->ascent() + large->descent()) +
                                textClass.textHeightForObject(plainObject.get(), 288) - 17);

  auto root = View::initWithFrame({{0, 0}, {320, 72}});
  root->setBackgroundColor(Color::colorWithWhite(1, 1));
  auto view = ShowText(object, {320, 72});
  root->addSubview(view);
  CHECK(view->textLabelIsAttributed());
  CHECK_FALSE(view->detailTextLabelIsAttributed());
  const auto shown = view->stringForTextLabel();
  // The string accessor returns either attributed or plain text, depending on how the title was
  // set. Requiring the alternative here keeps the std::get below from throwing.
  REQUIRE(std::holds_alternative<platform::uikit::AttributedText>(shown));
  const auto& runs = std::get<platform::uikit::AttributedText>(shown).runs();
  REQUIRE(runs.size() == 2);
  CHECK(runs[0].attributes.foregroundColor == red);
  CHECK(std::get<std::string>(view->stringForDetailTextLabel()) == "Detail");
  CHECK(view->accessibilityLabelText() == "Open now until 6 pm, Detail");
  CHECK(view->textLabel()->frame().size.height == std::ceil(large->ascent() + large->descent()));

  // Drawn: red glyphs on the left of the title, none on its right.
  root->layoutIfNeeded();
  // Commits pending layer changes, so that the render below draws the laid-out state.
  platform::quartzcore::Transaction::flush();
  auto canvas = Canvas(320, 72);
  REQUIRE(canvas != nullptr);
  root->layer()->renderInContext(*canvas);
  auto image = canvas->createImage();
  REQUIRE(image != nullptr);
  const Rect label = view->textLabel()->frame();
  int redLeft = 0, redRight = 0;
  // Scans the rows of the title label alone, across the full width, so the detail line below
  // cannot add to the counts.
  for (int y = static_cast<int>(label.origin.y); y < label.origin.y + label.size.height; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t* p = image->data()->bytes() + y * image->bytesPerRow() + x * 4;
      // Counts strongly red pixels only. Glyph edges blend with the white background, which raises
      // green and blue, so they are skipped; black text fails the test on red. Column 160 splits
      // the view in half.
      if (p[0] > 180 && p[1] < 90 && p[2] < 90) ++(x < 160 ? redLeft : redRight);
    }
  }
  CHECK(redLeft > 20);
  CHECK(redRight == 0);

  // A plain title set afterwards replaces the attributed one.
  object->setTitle("Closed");
  view->updateViewWithObject(object);
  CHECK_FALSE(view->textLabelIsAttributed());
  CHECK(std::get<std::string>(view->stringForTextLabel()) == "Closed");
}

TEST_CASE("description shows the title and subtitle, indenting their line breaks") {
  auto object = KVTx_TQFTextContentViewObject::objectWithTitle("Two\nlines", "Sub");
  const std::string text = object->description();
  // The object's address follows 0x and changes from run to run, so the text is checked at its
  // start and its end, not as a whole.
  CHECK(text.starts_with("<KVTx_TQFTextContentViewObject: 0x"));
  CHECK(text.ends_with("> {\n  title: \"Two\n  lines\",\n  subtitle: \"Sub\",\n}"));
}

TEST_CASE("a two-line row renders as its golden") {
  auto root = View::initWithFrame({{0, 0}, {320, 72}});
  root->setBackgroundColor(Color::colorWithWhite(1, 1));
  auto view = ShowText(
      KVTx_TQFTextContentViewObject::objectWithTitle("Coffee shop", "Open until 6 pm"), {320, 72});
  // The white root gives the text an opaque background to blend with, so the picture does not
  // depend on transparent pixels.
  root->addSubview(view);
  root->layoutIfNeeded();
  platform::quartzcore::Transaction::flush();
  auto canvas = Canvas(320, 72);
  REQUIRE(canvas != nullptr);
  root->layer()->renderInContext(*canvas);
  auto image = canvas->createImage();
  REQUIRE(image != nullptr);
  platform::coregraphics::MatchGoldenImage(*image,
                                           KVT_UI_CONTENT_GOLDEN_DIR "/text_content_view.png", 2);
}

// --- Spinner ---

TEST_CASE("the spinner cycles the kits' four colours unless one stroke colour is set") {
  auto spinner = KVTx_WDZActivityIndicator::initWithFrame({});
  const char* expected[] = {"4285F4", "EA4335", "FBBC04", "34A853"};
  REQUIRE(spinner->cycleColors().size() == 4);
  // Comparing index by index pins the order of the colours as well as their values.
  for (int i = 0; i < 4; ++i) {
    double r = 0, g = 0, b = 0, a = 0;
    REQUIRE(spinner->cycleColors()[i]->getRed(&r, &g, &b, &a));
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", static_cast<int>(std::lround(r * 255)),
                  static_cast<int>(std::lround(g * 255)), static_cast<int>(std::lround(b * 255)));
    CHECK(std::string(hex) == expected[i]);
  }
  auto red = Color::colorWithRed(1, 0, 0, 1);
  spinner->setWdzStrokeColor(red);
  REQUIRE(spinner->cycleColors().size() == 1);
  CHECK(spinner->cycleColors()[0] == red);
  // Null is not taken as a colour: it ends the single-colour mode and brings the default cycle
  // back.
  spinner->setWdzStrokeColor(nullptr);
  CHECK(spinner->cycleColors() == KVTx_WDZActivityIndicator::defaultColors());
  spinner->setCycleStart(3);
  CHECK(spinner->cycleStartIndex == 3);
  spinner->setPolychromeColorCount(2);
  CHECK(spinner->polychromeColorCount() == 2);
}

// --- Checkbox ---

class Listener : public KVTx_TQFCheckboxContentViewDelegate {
 public:
  // Records each call and judges nothing, so a test can check how often the delegate was told as
  // well as what it was told.
  void checkboxObject(KVTx_TQFCheckboxContentViewObject&, bool checked, bool animated) override {
    heard.push_back({checked, animated});
  }
  std::vector<std::pair<bool, bool>> heard;
};

TEST_CASE("a checkbox object keeps its state, hint and traits and tells its delegate") {
  auto object = KVTx_TQFCheckboxContentViewObject::objectWithText("Wi-Fi", std::nullopt, false, 7);
  CHECK_FALSE(object->checkboxIsLeading());
  CHECK(object->elementID() == 7);
  CHECK_FALSE(object->shouldLayoutForRTL());
  CHECK(object->accessibility().hint == "Double-tap to select");
  // The test keeps its own reference to the listener, because the object hands its delegate out as
  // a weak pointer.
  auto listener = std::make_shared<Listener>();
  object->setDelegate(listener);
  // The object is already unchecked, so setting the same state again must not reach the delegate.
  // The next call is a real change and must be heard exactly once, as not animated.
  object->setChecked(false);
  CHECK(listener->heard.empty());
  object->setChecked(true);
  REQUIRE(listener->heard.size() == 1);
  CHECK(listener->heard[0] == std::pair{true, false});
  CHECK(object->accessibility().hint == "Double-tap to deselect");
  // Hint and traits follow the state: a checked box is announced as a selected button and offers
  // to deselect.
  CHECK(object->accessibility().traits ==
        (kTQFAccessibilityTraitButton | kTQFAccessibilityTraitSelected));
  CHECK(
      KVTx_TQFCheckboxContentViewObject::objectWithText("x", "y", true, 1, 0)->checkboxIsLeading());
}

TEST_CASE("checkbox rows in a 320-point view") {
  struct Case {
    bool leading;
    bool image;
    uint64_t imagePosition;
    double checkboxX, imageX, labelsX, titleWidth, detailWidth;
  };
  // In the first row the checkbox covers 16 to 40 and the labels start 10 further on at 50,
  // leaving 320 - 50 - 16 = 254. On the trailing side the checkbox starts at 320 - 16 - 24 = 280.
  // In the fourth row the image covers 16 to 40, the labels start at 56, and the title ends 16
  // short of the checkbox: 280 - 16 - 56 = 208.
  const Case cases[] = {
      {true, false, 0, 16, 0, 50, 254, 254},    {false, false, 0, 280, 0, 16, 254, 254},
      {true, true, 0, 16, 56, 96, 208, 254},    {false, true, 0, 280, 16, 56, 208, 208},
      {false, true, 1, 280, 240, 16, 288, 288}, {true, true, 1, 16, 264, 56, 248, 254},
  };
  for (const Case& c : cases) {
    CAPTURE(c.leading);
    CAPTURE(c.imagePosition);
    auto object = KVTx_TQFCheckboxContentViewObject::objectWithText("Title", "Detail", false, 1,
                                                                    c.leading ? 0 : 1);
    if (c.image) object->setImage(SquareImage(24));
    object->setImagePosition(c.imagePosition);
    auto view = KVTx_TQFCheckboxContentView::initWithFrame({{0, 0}, {320, 64}});
    view->updateViewWithObject(object);
    view->layoutIfNeeded();
    CHECK(Str(view->animationView()->frame()) == Str(Rect{{c.checkboxX, 20}, {24, 24}}));
    // Rows without an image hold 0 in imageX as a filler, so the position is compared only when
    // there is an image.
    if (c.image) CHECK(view->imageView()->frame().origin.x == c.imageX);
    CHECK(view->textLabel()->frame().origin.x == c.labelsX);
    CHECK(view->detailTextLabel()->frame().origin.x == c.labelsX);
    CHECK(view->textLabel()->frame().size.width == c.titleWidth);
    CHECK(view->detailTextLabel()->frame().size.width == c.detailWidth);
  }
}

TEST_CASE_FIXTURE(FeedbackClock, "the checkbox sheet follows finished animations only") {
  auto object = KVTx_TQFCheckboxContentViewObject::objectWithText("Title", std::nullopt, false, 1);
  auto view = KVTx_TQFCheckboxContentView::initWithFrame({{0, 0}, {320, 64}});
  view->updateViewWithObject(object);
  // The sheet at rest is the one that will play next: an unchecked box holds the sheet that shows
  // the mark, and a checked box the one that hides it.
  CHECK(std::string(view->currentSpriteSheet()) == "tqf_sprite_check__show");
  REQUIRE(view->animationView()->spriteSheetImage() != nullptr);
  object->setChecked(true, true);
  // The sheet shown so far plays first; the checked sheet follows once it has finished.
  CHECK(std::string(view->currentSpriteSheet()) == "tqf_sprite_check__show");
  CHECK(view->animationView()->isAnimating());
  // Moves the fixture's clock on far enough for the animation to finish; the switch to the other
  // sheet depends on that end, not on the change of state.
  RunFramesFor(0.5);
  CHECK(std::string(view->currentSpriteSheet()) == "tqf_sprite_check__hide");
  CHECK((view->storedAccessibilityTraits() & kTQFAccessibilityTraitSelected) != 0);
  object->setChecked(false, true);
  CHECK(std::string(view->currentSpriteSheet()) == "tqf_sprite_check__hide");
  view->prepareForReuse();  // interrupts the animation: the earlier sheet stays
  CHECK(std::string(view->currentSpriteSheet()) == "tqf_sprite_check__hide");
  // The view is still alive at this point, so an expired delegate means that prepareForReuse
  // detached the view from its object. Later changes to the object then no longer reach a view
  // that may be showing another row.
  CHECK(object->delegate().expired());
}

// --- Error and loading ---

TEST_CASE("error titles by error code and domain") {
  using platform::foundation::Error;
  using platform::foundation::kURLErrorDomain;
  struct Case {
    const char* domain;
    int64_t code;
    const char* title;
  };
  // The code is looked at within the URL domain only: -1009 there means no connection, but the
  // same number in another domain gets the general title. A URL code without a title of its own,
  // such as 0, falls back to the server message.
  const Case cases[] = {
      {kURLErrorDomain, -1005, "No connection"},
      {kURLErrorDomain, -1009, "No connection"},
      {kURLErrorDomain, -1001, "Can't reach the server"},
      {kURLErrorDomain, 0, "Can't reach the server"},
      {"SomeOtherDomain", -1009, "Something went wrong"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.code);
    auto object = KVTx_TQFErrorContentViewObject::objectWithError(Error(c.domain, c.code), [] {});
    CHECK(object->title() == c.title);
    CHECK(object->buttonTitle() == "Try again");
    CHECK(object->errorImage() != nullptr);
  }
  // Made without an action, the object must still choose its title by the same rule.
  CHECK(KVTx_TQFErrorContentViewObject::objectWithNetworkError(Error(kURLErrorDomain, -1009))
            ->title() == "No connection");
}

TEST_CASE("error heights and layout") {
  auto& errorClass = KVTx_TQFErrorContentViewClass::instance();
  const VKCFont font = SeventeenPointLines();
  int taps = 0;
  // The action refers to the local counter, which is declared before the object and therefore
  // outlives it.
  auto object = KVTx_TQFErrorContentViewObject::objectWithTitle("Oops", [&taps] { ++taps; });
  object->setTextFont(font);
  REQUIRE(object->errorImage()->size().height == 48);
  // Image 48, gap 15, title 17, padding 25 above and 25 below, divider 1 and button 60 add up to
  // 191, the height given to the view below.
  CHECK(errorClass.heightForObject(object.get(), 320) == 48 + 15 + 17 + 25 + 25 + 1 + 60);

  auto view = KVTx_TQFErrorContentView::initWithFrame({{0, 0}, {320, 191}});
  view->updateViewWithObject(object);
  view->layoutIfNeeded();
  CHECK(Str(view->imageView()->frame()) == Str(Rect{{136, 25}, {48, 48}}));
  // The divider follows the padded text: 25 + 48 + 15 + 17 + 25 = 130. It is inset by 10 on each
  // side, which leaves 300 of 320, and the button starts one point lower at 131.
  CHECK(Str(view->divider()->frame()) == Str(Rect{{10, 130}, {300, 1}}));
  CHECK(Str(view->actionButton()->frame()) == Str(Rect{{0, 131}, {320, 60}}));
  CHECK_FALSE(view->actionButton()->isHidden());
  view->didTapButton();
  CHECK(taps == 1);

  auto plain = KVTx_TQFErrorContentViewObject::objectWithTitle("Oops");
  plain->setErrorImage(nullptr);
  plain->setTextFont(font);
  // Without an image the gap of 15 goes too, and without an action there is neither divider nor
  // button, which leaves 67.
  CHECK(errorClass.heightForObject(plain.get(), 320) == 25 + 17 + 25);
  plain->setButtonTitle("Try again");  // nobody to tell: no button
  CHECK(errorClass.heightForObject(plain.get(), 320) == 25 + 17 + 25);

  auto bare = KVTx_TQFErrorContentViewObject::objectWithTitle(std::nullopt, [] {});
  bare->setErrorImage(nullptr);
  // With nothing above the button, the padding and the divider drop out as well, and the row is
  // just the button's 60 points.
  CHECK(errorClass.heightForObject(bare.get(), 320) == 60);
  // Reuses the view that has just shown a full error, so the divider and the button's offset left
  // from that layout must be undone.
  view->updateViewWithObject(bare);
  view->layoutIfNeeded();
  CHECK(view->actionButton()->frame().origin.y == 0);
  CHECK(view->divider()->isHidden());
}

TEST_CASE("a pressed try-again button shows its highlighted background, as its golden") {
  auto object = KVTx_TQFErrorContentViewObject::objectWithTitle("Oops", [] {});
  object->setTextFont(SeventeenPointLines());
  auto root = View::initWithFrame({{0, 0}, {320, 191}});
  root->setBackgroundColor(Color::colorWithWhite(1, 1));
  auto view = KVTx_TQFErrorContentView::initWithFrame({{0, 0}, {320, 191}});
  view->updateViewWithObject(object);
  root->addSubview(view);
  // Refers to the button owned by the view, so it is valid only as long as the view is.
  const auto& button = *view->actionButton();
  // Only the highlighted state has a background image of its own; the normal state has none, so a
  // released button shows no image.
  CHECK(button.backgroundImageForState(platform::uikit::kControlStateHighlighted) != nullptr);
  CHECK(button.backgroundImageForState(platform::uikit::kControlStateNormal) == nullptr);
  // Highlighting comes before the layout pass and the flush, so that the picture rendered below
  // shows the pressed state.
  view->actionButton()->setHighlighted(true);
  root->layoutIfNeeded();
  platform::quartzcore::Transaction::flush();
  CHECK(button.backgroundImageView()->image() != nullptr);
  auto canvas = Canvas(320, 191);
  REQUIRE(canvas != nullptr);
  root->layer()->renderInContext(*canvas);
  auto image = canvas->createImage();
  REQUIRE(image != nullptr);
  platform::coregraphics::MatchGoldenImage(*image,
                                           KVT_UI_CONTENT_GOLDEN_DIR "/error_view_pressed.png", 2);
  // Let go: the plain white button again.
  view->actionButton()->setHighlighted(false);
  CHECK(button.backgroundImageView()->image() == nullptr);
}

TEST_CASE("a loading row is 88 high, names itself and runs while shown") {
  auto object = KVTx_TQFLoadingContentViewObject::loadingContentViewObject();
  // The height is fixed and does not depend on the width, so even 0 and 1e9 give the same 88.
  CHECK(KVTx_TQFLoadingContentViewClass::instance().heightForObject(object.get(), 0) == 88);
  CHECK(KVTx_TQFLoadingContentViewClass::instance().heightForObject(object.get(), 1e9) == 88);
  auto view = KVTx_TQFLoadingContentView::initWithFrame({{0, 0}, {320, 88}});
  CHECK(view->accessibilityIdentifier() == "TQFLoadingContentViewAutomationIdentifier");
  view->layoutIfNeeded();
  const auto spinner = view->activityIndicatorView()->frame();
  // The spinner is centred and its left edge rounded down to a whole point, which keeps it off
  // half-pixel positions.
  CHECK(spinner.origin.x == std::floor((320 - spinner.size.width) / 2));
  view->updateViewWithObject(object);
  // The view starts with an identifier of its own, but showing an object replaces it with the
  // object's, and this object has none.
  CHECK(view->accessibilityIdentifier() == std::nullopt);
  CHECK(view->activityIndicatorView()->isAnimating());
  // The spinner follows visibility after the first update: hiding the view stops it, and showing
  // the view starts it again without another update.
  view->setHidden(true);
  CHECK_FALSE(view->activityIndicatorView()->isAnimating());
  view->setHidden(false);
  CHECK(view->activityIndicatorView()->isAnimating());
  auto second = KVTx_TQFLoadingContentView::initWithFrame({{0, 0}, {320, 88}});
  second->updateViewWithObject(object);
  // One loading object drives one view at a time. Showing it in a second view takes it away from
  // the first, whose spinner must stop although that view is still there.
  CHECK_FALSE(view->activityIndicatorView()->isAnimating());
  CHECK(object->loadingContentView() == second);
}

// --- Header, weighted and wrapped rows ---

TEST_CASE("a section header object and view speak as a header") {
  auto object = KVTTitleCellObject::make<KVTx_TQFSectionHeaderContentViewObject>("Nearby");
  CHECK(object->elementKind() == WDZCollectionViewElementKindHeader);
  double r = 0, g = 0, b = 0, a = 0;
  REQUIRE(object->textColor()->getRed(&r, &g, &b, &a));
  CHECK(std::lround(r * 255) == 85);
  CHECK(std::lround(b * 255) == 85);
  CHECK(object->textFont()->size() == 14);
  CHECK(object->detailTextFont()->size() == 12);
  auto view = KVTx_TQFSectionHeaderContentView::initWithFrame({{0, 0}, {320, 48}});
  view->updateViewWithObject(object);
  CHECK(view->accessibilityTraits() == kTQFAccessibilityTraitHeader);
  CHECK(view->accessibilityLabelText() == "Nearby");
  object->setSubtitle("3 places");
  // The view builds its spoken label while updating, so the new subtitle is heard only after this
  // call.
  view->updateViewWithObject(object);
  CHECK(view->accessibilityLabelText() == "Nearby, 3 places");
}

TEST_CASE("weighted columns split the width by weight") {
  auto& weighted = KVTx_TQFWeightedValueContentViewClass::instance();
  struct Case {
    double leftWeight, rightWeight, width, left, right;
  };
  // A negative weight counts as 1, so -1 and -1 split evenly and -1 against 0 takes everything.
  // For an odd width the left side is rounded down and the right takes the rest: 301 / 2 = 150.5
  // gives 150 and 151. Two zero weights give both sides 0, with no division by their sum.
  const Case cases[] = {
      {-1, -1, 301, 150, 151}, {1, 1, 301, 150, 151}, {2, 1, 300, 200, 100},
      {0, 0, 300, 0, 0},       {0, 1, 300, 0, 300},   {-1, 0, 300, 300, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.leftWeight);
    CAPTURE(c.rightWeight);
    auto object = KVTTitleCellObject::make<KVTx_TQFWeightedValueContentViewObject>("a", "b");
    object->setLeftTextWeight(c.leftWeight);
    object->setRightTextWeight(c.rightWeight);
    // Starting from -1, which no row expects, shows an output that was never written.
    double left = -1, right = -1;
    weighted.calculateLeftTextMaxWidth(&left, &right, object.get(), c.width);
    CHECK(left == c.left);
    CHECK(right == c.right);
  }
  double left = -1;
  // Without an object nothing is calculated: the left output keeps its -1, and a null pointer for
  // the right one is accepted.
  weighted.calculateLeftTextMaxWidth(&left, nullptr, nullptr, 300);
  CHECK(left == -1);
}

TEST_CASE("weighted row heights keep the minimum tap size") {
  auto& weighted = KVTx_TQFWeightedValueContentViewClass::instance();
  const VKCFont font = SeventeenPointLines();
  struct Case {
    double padding;
    const char* title;
    const char* detail;
    double height;
  };
  // With padding 16 the row is 17 + 32 = 49. With padding 8 it would be 33 and is raised to the
  // minimum of 44. A row with no text at all gives 0, so the minimum does not apply to it.
  const Case cases[] = {{16, "Speed", "50 km/h", 49}, {8, "Speed", "50 km/h", 44}, {16, "", "", 0}};
  for (const Case& c : cases) {
    CAPTURE(c.padding);
    auto object =
        KVTTitleCellObject::make<KVTx_TQFWeightedValueContentViewObject>(c.title, c.detail);
    object->setTextFont(font);
    object->setDetailTextFont(font);
    object->setPadding({c.padding, c.padding, c.padding, c.padding});
    CHECK(weighted.heightForObject(object.get(), 320) == c.height);
  }
  auto object = KVTTitleCellObject::make<KVTx_TQFWeightedValueContentViewObject>("Speed", "50");
  // With this off, the title alone becomes the label and the detail is reported as the
  // accessibility value; the two are not joined into one label.
  object->setAccessibilityLabelIsAllLabels(false);
  auto view = KVTx_TQFWeightedValueContentView::initWithFrame({{0, 0}, {320, 49}});
  view->updateViewWithObject(object);
  view->layoutIfNeeded();
  // The padded width is 320 - 32 = 288, so equal weights give each column 144, and the detail
  // starts right where the title's column ends.
  CHECK(view->textLabel()->frame().size.width == 144);
  CHECK(view->detailTextLabel()->frame().origin.x == 16 + 144);
  CHECK(view->detailTextLabel()->textAlignment() == platform::uikit::TextAlignment::kRight);
  CHECK(view->accessibilityLabelText() == "Speed");
  CHECK(view->accessibilityValue() == "50");
}

TEST_CASE("a wrapped row grows with its text") {
  auto object = KVTTitleCellObject::make<KVTx_TQFWrappedTextContentViewObject>(
      "A title that wraps onto more than one line", "And a detail that wraps as well, too");
  // The object names its own row class, and that class both measures the row and makes the view,
  // so the two always belong together.
  auto& wrapped = object->contentViewClass();
  const double narrow = *wrapped.heightForObject(object.get(), 120);
  const double wide = *wrapped.heightForObject(object.get(), 2000);
  CHECK(narrow > wide);
  auto view = wrapped.makeView({{0, 0}, {120, narrow}});
  view->updateViewWithObject(object);
  // makeView returns a more general view type, so the cast is needed to reach the label. The raw
  // pointer is borrowed from the view above, which must stay alive.
  auto* text = dynamic_cast<KVTx_TQFWrappedTextContentView*>(view.get());
  REQUIRE(text != nullptr);
  CHECK(text->textLabel()->numberOfLines() == 0);
}

TEST_CASE("every icon type and the core bundle's button images are drawn and found") {
  // Each file its own picture: no two icon images share their pixels.
  std::set<std::string> pictures;
  auto picture = [](const platform::uikit::Image& image) {
    const auto& pixels = *image.CGImage();
    const auto* bytes = reinterpret_cast<const char*>(pixels.data()->bytes());
    // The length is passed explicitly because pixel data contains zero bytes, which would
    // otherwise end the string early.
    return std::string(bytes, pixels.bytesPerRow() * pixels.height());
  };
  for (const bool new_back_icon : {true, false}) {
    // Switches the back icon for the whole process, so the setting is turned on again after the
    // loop for the tests that follow.
    WDZIconUseNewNavigationBackIcon(new_back_icon);
    for (WDZIconType type = 0; type < kWDZIconTypeCount; ++type) {
      CAPTURE(type);
      const auto image = KVTx_WDZIcon::imageWithType(type);
      REQUIRE(image != nullptr);
      CHECK(image->size() == platform::coregraphics::Size{24, 24});
      pictures.insert(picture(*image));
    }
  }
  WDZIconUseNewNavigationBackIcon(true);
  // 30 types and the two arrows' other variants.
  CHECK(pictures.size() == 32);

  const auto resources = KVTx_TQFResources::sharedInstance();
  struct Case {
    const char* what;
    std::shared_ptr<platform::uikit::Image> image;
    // The same inset is expected on all four sides, so one number per row is enough; a negative
    // one marks a state for which no image may exist.
    double caps;  // -1: no image
  };
  // States are bit flags: 1 is highlighted, 2 disabled and 4 selected, so 5 is selected and
  // highlighted together. The checkbox has an image for 5 but none for 1 alone.
  const Case cases[] = {
      {"checkbox, normal", resources->checkboxImageForState(0), 0},
      {"checkbox, selected and highlighted", resources->checkboxImageForState(5), 0},
      {"checkbox, highlighted", resources->checkboxImageForState(1), -1},
      {"blue button, normal", resources->blueButtonBackgroundImageForState(0), 5},
      {"blue button, highlighted", resources->blueButtonBackgroundImageForState(1), 5},
      {"blue button, disabled", resources->blueButtonBackgroundImageForState(2), -1},
      {"dark selected cell", resources->cellBackgroundSelectedDarkImage(), 4},
      {"disclosure", resources->cellDisclosureAccessoryImage(), 0},
      {"checkmark", resources->checkmarkImage(), 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    if (c.caps < 0) {
      CHECK(c.image == nullptr);
      continue;
    }
    REQUIRE(c.image != nullptr);
    CHECK(c.image->capInsets() == platform::uikit::EdgeInsets{c.caps, c.caps, c.caps, c.caps});
  }
  CHECK(picture(*resources->checkboxImageForState(0)) !=
        picture(*resources->checkboxImageForState(4)));

  // Applied to a button, state by state; a state given nothing shows the normal state's image.
  const auto button = platform::uikit::Button::buttonWithType(platform::uikit::ButtonType::kCustom);
  // The getter is passed as a member pointer, so one routine can ask either image family for its
  // states and set what it gets on the button.
  resources->applyImageSelector(&KVTx_TQFResources::checkboxImageForState, *button);
  resources->applyBackgroundImageSelector(&KVTx_TQFResources::blueButtonBackgroundImageForState,
                                          *button);
  const auto normal_box = picture(*resources->checkboxImageForState(0));
  const auto checked_box = picture(*resources->checkboxImageForState(4));
  const auto blue = picture(*resources->blueButtonBackgroundImageForState(0));
  const auto blue_highlighted = picture(*resources->blueButtonBackgroundImageForState(1));
  struct StateCase {
    unsigned state;
    const std::string* image;
    const std::string* background;
  };
  // State 1 has a highlighted background but no box of its own, so it shows the normal box. State
  // 2 has neither and falls back to the normal state for both. State 5 has both the checked box
  // and the highlighted background.
  const StateCase states[] = {
      {0, &normal_box, &blue},  {1, &normal_box, &blue_highlighted},  {2, &normal_box, &blue},
      {4, &checked_box, &blue}, {5, &checked_box, &blue_highlighted},
  };
  for (const StateCase& c : states) {
    CAPTURE(c.state);
    CHECK(picture(*button->imageForState(c.state)) == *c.image);
    CHECK(picture(*button->backgroundImageForState(c.state)) == *c.background);
  }
  // The background fills the button behind its content and follows the state.
  button->setFrame({{10, 10}, {120, 40}});
  button->setHighlighted(true);
  button->layoutIfNeeded();
  const auto& background = button->backgroundImageView();
  REQUIRE(!button->subviews().empty());
  // The first subview is drawn first, so the background lies behind the rest of the button's
  // content.
  CHECK(button->subviews().front() == background);
  // The frame is in the button's own coordinates, hence 0 although the button itself sits at 10.
  CHECK(background->frame().origin.x == 0);
  CHECK(background->frame().origin.y == 0);
  CHECK(background->frame().size == platform::coregraphics::Size{120, 40});
  CHECK(picture(*background->image()) == blue_highlighted);
}

}  // namespace kvt_ui_content_views_test

namespace kvt_ui_card_fonts_test {

TEST_CASE("card fonts are the design system loader's light 16 and regular 13") {
  const auto& resources = *KVTx_TQFResources::sharedInstance();
  auto loader = KVTx_VKCTypography::fontLoader();
  auto text = cardTextFont(resources);
  auto detail = cardDetailTextFont(resources);
  REQUIRE(text != nullptr);
  REQUIRE(detail != nullptr);
  CHECK(text->size() == 16);
  // Names are compared with what the loader returns now, so the test does not tie the card fonts
  // to one typeface.
  CHECK(text->postScriptName() == loader->lightFontOfSize(16)->postScriptName());
  CHECK(detail->size() == 13);
  CHECK(detail->postScriptName() == loader->regularFontOfSize(13)->postScriptName());
  // Were the loader to return one face for both weights, the two name checks above could not
  // notice a mix-up; this one makes sure that the faces really differ.
  CHECK(text->postScriptName() != detail->postScriptName());
}

}  // namespace kvt_ui_card_fonts_test
