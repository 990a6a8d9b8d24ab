// The on-map controls as a host sees them: the attribution text, the compass, the floor picker
// and the panel that lays them out, fades them and hands their taps on. Images and texts come
// from the kit's built core resources; animations run on a virtual media clock, a frame at a
// time; taps are fingers injected into the window's gesture arena.

#include "mapview/KVTCompassButton.h"
#include "mapview/KVTCopyrightOverlay.h"
#include "mapview/KVTFloorPicker.h"
#include "mapview/KVTUISettingsView.h"
#include "mapview/indoor/KVTIndoorState.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/bundle.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/color.h"
#include "platform/uikit/gesture_arena.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "platform/uikit/window.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/values/KVTIndoorBuilding.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "ui/design/floating_button.h"

#include <doctest/doctest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvt_on_map_controls_test {

namespace ui = platform::uikit;
using platform::quartzcore::Vsync;
using Names = KVTCopyrightOverlay::Names;

// Side of the square test panel in points. Expected positions are worked out from it, such as 512
// - 64 = 448 for the left edge of the floor picker.
constexpr double kSide = 512;

// The core resources read from the built bundle, and a virtual media clock.
struct Kit {
  // The registry and the clock are members, so both are in place before this body runs: the flush
  // happens on the virtual clock, and the bundle is set in the test's own registry.
  Kit() {
    platform::quartzcore::Transaction::flush();
    InjectKVTCoreResourcesConfiguration()->setBundle(
        platform::foundation::Bundle::bundleWithPath(KVT_RESOURCE_BUNDLE_DIR));
  }
  SRLScopedTestRegistry registry;
  platform::quartzcore::ScopedVirtualMediaClock clock;
};

// Frames for `seconds` of media time.
void Run(double seconds) {
  // Sixty frames make a second, and a part of a frame counts as a whole one: 0.2 s is 12 frames.
  Vsync::step(static_cast<int>(std::ceil(seconds * 60)));
}

double ShownAlpha(ui::View& view) {
  // Reads the presentation layer, which holds the value on screen during an animation. The model
  // layer already has the final value when a fade starts.
  return view.layer()->presentationLayer()->opacity();
}

// Converted to window coordinates, which is what the gesture arena takes for a finger position.
ui::Point Centre(const ui::View& view) {
  const ui::Rect frame = view.convertRectToView(view.bounds(), nullptr);
  return {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
}

double MaxX(const ui::Rect& rect) {
  return rect.origin.x + rect.size.width;
}
double MaxY(const ui::Rect& rect) {
  return rect.origin.y + rect.size.height;
}

// A building of `count` levels named "L0", "L1", ...; `name` replaces every name when given.
std::shared_ptr<KVTIndoorBuilding> Building(uint64_t id, size_t count, bool underground,
                                            const std::string* name = nullptr) {
  std::vector<std::shared_ptr<KVTIndoorLevel>> levels;
  for (size_t i = 0; i < count; ++i) {
    KVTFprintSet enclosing;
    KVTFprintSetAdd(enclosing, KVTFeatureIDMake(1, id));
    const std::string text = name != nullptr ? *name : "L" + std::to_string(i);
    // Level 3 of building 2 is 0x2003. There is room for 0x1000 levels before ids run into the
    // next building, enough for the 500-level case below.
    levels.push_back(KVTIndoorLevel::initWithIndoorID(KVTFeatureIDMake(1, 0x1000 * id + i),
                                                      enclosing, text, text, 0,
                                                      static_cast<int32_t>(i), 14));
  }
  return KVTIndoorBuilding::initWithIndoorID(KVTFeatureIDMake(1, id), levels, KVTPoint2DMake(0, 0),
                                             14, underground, 0);
}

std::shared_ptr<KVTFloorPickerViewController>
Picker(const std::shared_ptr<KVTIndoorBuilding>& building,
       const std::shared_ptr<KVTIndoorState>& state = nullptr) {
  auto font = platform::coretext::Font::createWithDescriptor(
      platform::coretext::FontDescriptor::systemFont(), 18);
  // The sixth argument, the placemark icon, is null, so these pickers show no icons. The last one
  // is the length in seconds of the resize animation, which the resize case expects back as 0.15.
  return KVTFloorPickerViewController::initWithBuilding(
      building, nullptr, state, nullptr, KVTUISettingsView::floorPickerBackground(), nullptr, font,
      ui::Color::colorWithWhite(0.13, 1), ui::Color::colorWithRed(0, 0, 1, 1),
      ui::Color::colorWithWhite(0.9, 1), 0.15);
}

// ---------------------------------------------------------------- attribution text

TEST_CASE("the attribution names the providers in view with a four-character year") {
  Kit kit;
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  // Worked out at run time because a year of 0 or less makes the overlay use the current year, as
  // the first two cases expect.
  const std::string thisYear =
      std::to_string(static_cast<int>(std::chrono::year_month_day(today).year()));
  struct Case {
    Names map;
    Names imagery;
    int32_t year;
    std::string text;
  };
  // Empty provider lists read like absent ones. A short year is padded to four characters, so 987
  // follows the sign after a space, and imagery is named before map data.
  const Case cases[] = {
      {std::nullopt, std::nullopt, -1, "©" + thisYear + " Orbano"},
      {std::vector<std::string>{}, std::vector<std::string>{}, 0, "©" + thisYear + " Orbano"},
      {std::nullopt, std::nullopt, 987, "© 987 Orbano"},
      {std::vector<std::string>{"Atlas A", "Survey B"}, std::nullopt, 2026,
       "©2026 Orbano - Map data ©2026 Atlas A, Survey B"},
      {std::nullopt, std::vector<std::string>{"Sky C"}, 2026, "©2026 Orbano - Imagery ©2026 Sky C"},
      {std::vector<std::string>{"Atlas A"}, std::vector<std::string>{"Sky C"}, 2025,
       "©2025 Orbano - Imagery ©2025 Sky C - Map data ©2025 Atlas A"},
  };
  auto overlay = KVTCopyrightOverlay::initWithFrame({}, 0);
  CHECK(overlay->label()->text() == "©" + thisYear + " Orbano");
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(KVTCopyrightOverlay::copyrightStringWithMapCopyrights(c.map, c.imagery, c.year) ==
          c.text);
    overlay->updateVisibleCopyrights(c.map, c.imagery, c.year);
    CHECK(overlay->label()->text() == c.text);
  }
}

TEST_CASE("the attribution hugs its edge, and only a shown report label takes touches") {
  Kit kit;
  struct Case {
    int64_t alignment;
    double width;
    bool rightEdge;
  };
  // Right aligned the text ends at the right edge (grown by its 1-point outline); any other
  // alignment counts as left. A text wider than the overlay is cut to its width.
  const Case cases[] = {{2, 400, true}, {0, 400, false}, {7, 400, false}, {2, 30, true}};
  for (const Case& c : cases) {
    CAPTURE(c.alignment);
    CAPTURE(c.width);
    auto overlay = KVTCopyrightOverlay::initWithFrame({{0, 0}, {c.width, 20}}, c.alignment);
    overlay->updateVisibleCopyrightWithString("©2026 Orbano - Map data ©2026 Atlas A");
    overlay->layoutIfNeeded();
    const ui::Rect label = overlay->label()->frame();
    // The outline adds 1 point on both sides, so a label cut to a 30-point overlay may be 32 wide.
    CHECK(label.size.width <= c.width + 2);
    if (c.rightEdge) {
      CHECK(MaxX(label) == doctest::Approx(c.width + 1));
    } else {
      // The outline hangs over the left edge by its 1 point, so the glyphs themselves begin at 0.
      CHECK(label.origin.x == doctest::Approx(-1));
    }
    CHECK(MaxY(label) == doctest::Approx(21));
    // The attribution text lets touches through, so the map below it can still be dragged there.
    CHECK(overlay->hitTest(Centre(*overlay->label())) == nullptr);
  }

  auto overlay = KVTCopyrightOverlay::initWithFrame({{0, 0}, {400, 20}}, 2);
  const double plainWidth = overlay->sizeThatFits({}).width;
  // Stands for the object that asked for reports. The test holds it so that it can end its life
  // later and see the handler fall silent.
  auto target = std::make_shared<int>(0);
  int reports = 0;
  // A target without a handler is not enough to show the report label.
  overlay->setReportAProblemHandler(target, nullptr);
  CHECK(overlay->reportAProblemLabel()->isHidden());
  overlay->setReportAProblemHandler(target, [&] { ++reports; });
  CHECK_FALSE(overlay->reportAProblemLabel()->isHidden());
  overlay->layoutIfNeeded();
  const double reportWidth = overlay->reportAProblemLabel()->frame().size.width;
  CHECK(MaxX(overlay->reportAProblemLabel()->frame()) == doctest::Approx(400));
  // The label adds its own width and a gap of 5 points: a 100-point label would make the overlay
  // 105 points wider.
  CHECK(overlay->sizeThatFits({}).width == doctest::Approx(plainWidth + reportWidth + 5));
  // The text moves left of the label.
  CHECK(MaxX(overlay->label()->frame()) == doctest::Approx(400 - reportWidth - 5 + 1));
  CHECK(overlay->hitTest(Centre(*overlay->reportAProblemLabel())) ==
        overlay->reportAProblemLabel());
  CHECK(overlay->hitTest(Centre(*overlay->label())) == nullptr);

  // A tap on the label reports; once the target is gone nothing does.
  auto window = ui::Window::initWithFrame({{0, 0}, {400, 20}});
  window->addSubview(overlay);
  window->makeKeyAndVisible();
  auto arena = ui::GestureArena::arenaForWindow(window);
  // Taken after the overlay has joined the window, so the point is in the window's coordinates.
  const ui::Point at = Centre(*overlay->reportAProblemLabel());
  arena->fingerDown(1, at, 1);
  arena->fingerUp(1, at, 1.05);
  CHECK(reports == 1);
  // The handler captures just the counter, so this was the last reference and the target is gone
  // before the second tap.
  target.reset();
  arena->fingerDown(1, at, 2);
  arena->fingerUp(1, at, 2.05);
  CHECK(reports == 1);
}

// Pixels of the label drawn alone on a clear 120 x 20 image at 1x.
std::vector<uint8_t> Draw(KVTOutlinedTextLabel& label) {
  auto renderer = ui::GraphicsImageContext::begin({120, 20}, false, 1);
  REQUIRE(renderer != nullptr);
  label.drawRect(label.bounds(), renderer->context());
  auto image = renderer->imageFromCurrentImageContext();
  const auto& cg = *image->CGImage();
  const uint8_t* bytes = cg.data()->bytes();
  // Copies the bytes out, since they belong to an image that is released on return. Rows are taken
  // at their full stride, so two drawings of the same size can be compared byte for byte.
  return {bytes, bytes + cg.bytesPerRow() * cg.height()};
}

TEST_CASE("an outlined label strokes its text in the outline colour; width 0 draws it plain") {
  Kit kit;
  auto label = std::make_shared<KVTOutlinedTextLabel>(ui::Rect{{0, 0}, {120, 20}});
  label->setFont(platform::coretext::Font::createWithDescriptor(
      platform::coretext::FontDescriptor::systemFont(), 14));
  label->setText("Orbano");
  label->setTextColor(ui::Color::colorWithRed(1, 1, 1, 1));
  // The baseline is drawn before any outline is set, so the width-0 drawing can be held to exactly
  // these bytes.
  const auto plain = Draw(*label);
  label->setOutlineColor(ui::Color::colorWithRed(0, 0, 1, 1));
  label->setOutlineWidth(0);
  CHECK(Draw(*label) == plain);

  label->setOutlineWidth(1);
  const auto outlined = Draw(*label);
  int blue = 0, covered = 0, coveredPlain = 0;
  // Four bytes a pixel, in the order red, green, blue, alpha. Both drawings have the same size, so
  // one index serves both.
  for (size_t i = 0; i + 3 < outlined.size(); i += 4) {
    if (outlined[i + 3] > 0) ++covered;
    if (plain[i + 3] > 0) ++coveredPlain;
    // White text also has a high blue value, so low red is required to count outline pixels alone.
    // High alpha leaves out the soft edges.
    if (outlined[i + 2] > 200 && outlined[i] < 60 && outlined[i + 3] > 200) ++blue;
  }
  CHECK(blue > 20);
  CHECK(covered > coveredPlain);
}

// ---------------------------------------------------------------- compass

TEST_CASE("the compass needle turns against the bearing and darkens while pressed") {
  Kit kit;
  auto compass = KVTSimpleCompassButton();
  REQUIRE(compass->imageForState(ui::kControlStateNormal) != nullptr);
  const auto& needle = *compass->needle();
  REQUIRE(needle.activeImage() != nullptr);
  // The button starts selected, which is why the needle shows its active image and not the
  // inactive one.
  CHECK(compass->isSelected());
  CHECK(needle.image() == needle.activeImage());

  // Assistive technology and interaction logging see a button of type 9768, pressed or not,
  // through the interfaces they know it by.
  const ui::View& view = *compass;
  const ZJCSClientVisualElement& element = *compass;
  CHECK(element.veType() == 9768);
  for (const bool pressed : {false, true}) {
    compass->setHighlighted(pressed);
    // Highlighting must not add a trait, so the check is for equality and not for the presence of
    // the button trait.
    CHECK(view.accessibilityTraits() == ui::kAccessibilityTraitButton);
  }
  compass->setHighlighted(false);
  // A plain view is nothing in particular until told.
  auto plain = ui::View::initWithFrame({});
  CHECK(plain->accessibilityTraits() == ui::kAccessibilityTraitNone);
  plain->setAccessibilityTraits(ui::kAccessibilityTraitHeader);
  CHECK(plain->accessibilityTraits() == ui::kAccessibilityTraitHeader);

  // The class makes bare buttons of the compass's own kind.
  const KVTCompassButtonClass& compassClass = KVTSimpleCompassButtonClass();
  CHECK(std::string(compassClass.name) == "KVTSimpleCompassButtonImpl");
  auto made = compassClass.initWithFrame({{0, 0}, {40, 40}});
  REQUIRE(std::dynamic_pointer_cast<KVTSimpleCompassButtonImpl>(made) != nullptr);
  CHECK(made->frame().size == ui::Size{40, 40});
  CHECK(made->accessibilityTraits() == ui::kAccessibilityTraitButton);

  struct Case {
    double bearing;
    double sine;  // of the needle's rotation
    double stored;
  };
  // East (pi/2) turns the needle a quarter anticlockwise so it still points north; what is no
  // number leaves the needle as it was.
  const Case cases[] = {{M_PI / 2, -1, M_PI / 2},    {M_PI, 0, M_PI},
                        {-M_PI / 6, 0.5, -M_PI / 6}, {NAN, 0.5, -M_PI / 6},
                        {INFINITY, 0.5, -M_PI / 6},  {0, 0, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.bearing);
    // One compass goes through the rows in order. The NAN and INFINITY rows expect what the -pi/6
    // row left behind, so moving them changes their expected values.
    compass->setBearingInRadians(c.bearing, false);
    CHECK(compass->bearingInRadians() == doctest::Approx(c.stored));
    // The b entry of a rotation is the sine of its angle. The needle turns by minus the bearing,
    // so pi/2 gives -1. The tolerance is needed because the computed sine of pi is about 1e-16 and
    // not 0.
    CHECK(needle.transform().b == doctest::Approx(c.sine).epsilon(1e-9));
  }

  // A finger down shows the dark image; lifting or cancelling brings back the active one.
  compass->setFrame({{0, 0}, {60, 60}});
  // Both ways a touch can end go through the same checks, since a cancelled touch that left the
  // needle dark would look stuck.
  for (const bool cancel : {false, true}) {
    CAPTURE(cancel);
    compass->touchesBegan({{30, 30}});
    CHECK(needle.image() != needle.activeImage());
    REQUIRE(needle.image() != nullptr);
    if (cancel) {
      compass->touchesCancelled({{30, 30}});
    } else {
      compass->touchesEnded({{30, 30}});
    }
    CHECK(needle.image() == needle.activeImage());
  }

  // A new inactive image does not show while selected; deselecting shows it.
  auto other = KVTSimpleCompassButtonImpl::imageTintedUsingColor(needle.activeImage(),
                                                                 ui::Color::colorWithWhite(1, 1));
  // Replacing the image of the state that is not on show must leave the visible one alone.
  compass->needle()->setInactiveImage(other);
  CHECK(needle.image() == needle.activeImage());
  compass->setSelected(false);
  CHECK(needle.image() == other);
  // Without an image there is nothing to tint, and null comes back in place of an empty image.
  CHECK(KVTSimpleCompassButtonImpl::imageTintedUsingColor(nullptr, nullptr) == nullptr);
}

TEST_CASE("tinting keeps an image's coverage and colours only its drawn pixels") {
  Kit kit;
  // Left pixel opaque red, right pixel clear.
  auto renderer = ui::GraphicsImageContext::begin({2, 1}, false, 1);
  // Paints the left point and leaves the right one untouched, so a tint that spills outside the
  // drawn shape shows up in the right pixel's alpha.
  renderer->context().fillRect({{0, 0}, {1, 1}}, *ui::Color::colorWithRed(1, 0, 0, 1)->CGColor());
  auto image = renderer->imageFromCurrentImageContext();
  struct Case {
    std::shared_ptr<ui::Image> tinted;
    uint8_t red, green;
  };
  // Black at 0.3 leaves 0.7 of the red: 255 x 0.7 = 178.5, expected as 178 with 1 allowed for
  // rounding. The second tint replaces the colour altogether.
  const Case cases[] = {
      // Source-atop: black at 0.3 over red.
      {KVTSimpleCompassButtonImpl::imageTintedUsingColor(image, ui::Color::colorWithWhite(0, 0.3)),
       178, 0},
      // Destination-in: the colour alone.
      {KVTUISettingsView::tintImage(image, ui::Color::colorWithRed(0, 1, 0, 1)), 0, 255},
  };
  for (const Case& c : cases) {
    REQUIRE(c.tinted != nullptr);
    const auto& cg = *c.tinted->CGImage();
    // The image is 2 points wide, so half its pixel width is its scale. At 2x it is 4 pixels wide,
    // and the right point begins at pixel 2, byte 8.
    const int scale = static_cast<int>(cg.width() / 2);
    const uint8_t* left = cg.data()->bytes();
    const uint8_t* right = left + 4 * scale;
    CHECK(std::abs(left[0] - c.red) <= 1);
    CHECK(std::abs(left[1] - c.green) <= 1);
    CHECK(left[3] == 255);
    // Clear pixels stay clear under both tints: alpha is kept and not filled in.
    CHECK(right[3] == 0);
  }
}

// ---------------------------------------------------------------- the panel

class Taps : public KVTUISettingsViewDelegate {
 public:
  void didTapLogoButton() override { heard.push_back("logo"); }
  void didTapCompassButton() override { heard.push_back("compass"); }
  void didTapMyLocationButton() override { heard.push_back("my location"); }
  // Counted rather than put in the list of taps, so layout changes do not disturb the comparisons
  // of what was tapped.
  void controlFramesDidChange() override { ++frameChanges; }
  std::vector<std::string> heard;
  int frameChanges = 0;
};

// A 512-point panel in a window.
struct Panel : Kit {
  explicit Panel(bool fullCopyrights = false)
      : view(KVTUISettingsView::initWithFullCopyrights(fullCopyrights)) {
    window->addSubview(view);
    window->makeKeyAndVisible();
    view->setFrame({{0, 0}, {kSide, kSide}});
    view->setDelegate(taps);
    view->layoutIfNeeded();
  }
  void tap(ui::Point at) {
    // Moves on by a second for a tap, so successive taps are not taken for a double tap and touch
    // times keep rising.
    time += 1;
    arena->fingerDown(1, at, time);
    arena->fingerUp(1, at, time + 0.05);
  }
  // Declared before the arena, whose initialiser uses it. Members are initialised in the order
  // they are declared.
  std::shared_ptr<ui::Window> window = ui::Window::initWithFrame({{0, 0}, {kSide, kSide}});
  std::shared_ptr<KVTUISettingsView> view;
  std::shared_ptr<Taps> taps = std::make_shared<Taps>();
  std::shared_ptr<ui::GestureArena> arena = ui::GestureArena::arenaForWindow(window);
  double time = 0;
};

// A control on its way out loses interaction first and is hidden when the fade ends, so this is
// already false while the control can still be seen.
bool Shown(const ui::View& view) {
  return view.isUserInteractionEnabled() && !view.isHidden();
}

TEST_CASE("the compass fades in off north and out 2 s after coming back to north") {
  Panel p;
  auto& compass = *p.view->compass();
  CHECK(compass.accessibilityIdentifier() == "compass");
  CHECK(compass.accessibilityLabel() == "Compass");
  // On at north with the default switches: nothing shows.
  p.view->setCompassButton(true);
  CHECK_FALSE(Shown(compass));

  p.view->updateBearing(0.5);
  CHECK(Shown(compass));
  CHECK(compass.bearingInRadians() == 0.5);
  Run(0.2);
  CHECK(ShownAlpha(compass) == doctest::Approx(1));

  // Back to north: still shown 1 s later (touches off), gone after the delay and the fade.
  p.view->updateBearing(0);
  // Touches go off at once, although the compass stays on screen through the 2 s delay.
  CHECK_FALSE(compass.isUserInteractionEnabled());
  Run(1);
  CHECK(ShownAlpha(compass) == doctest::Approx(1));
  CHECK_FALSE(compass.isHidden());
  // 2.3 s after the return to north: the 2 s delay is over and the rest is more than the fade
  // needs.
  Run(1.3);
  CHECK(compass.isHidden());
  CHECK(ShownAlpha(compass) == doctest::Approx(0));

  // Rotating away within the 2 s keeps it.
  p.view->updateBearing(0.5);
  Run(0.3);
  p.view->updateBearing(0);
  // Stops halfway through the delay. The new bearing has to cancel the pending hide, and the 3 s
  // that follow run well past the moment it was due.
  Run(1);
  p.view->updateBearing(0.25);
  Run(3);
  CHECK(Shown(compass));
  CHECK(ShownAlpha(compass) == doctest::Approx(1));

  // Shown at north once the switch says so; off hides it without delay.
  p.view->updateBearing(0);
  Run(3);
  CHECK(compass.isHidden());
  p.view->setCompassButtonHiddenWhenNorth(false);
  CHECK(Shown(compass));
  p.view->setCompassButton(false);
  // Much shorter than the 2 s delay, so a compass that is hidden by now did not wait for it.
  Run(0.2);
  CHECK(compass.isHidden());

  // Bearings that are no numbers: the compass shows and the needle keeps its last rotation.
  p.view->setCompassButton(true);
  p.view->setCompassButtonHiddenWhenNorth(true);
  // The layout inside the loop matters: a rotation made from such a number would spoil the
  // transform, and the layout with it.
  for (const double bad : {NAN, INFINITY, -INFINITY}) {
    p.view->updateBearing(bad);
    p.view->layoutIfNeeded();
    CHECK(std::isfinite(compass.needle()->transform().a));
  }
}

TEST_CASE("the controls sit in their corners, mirrored right to left, 21 points up on a pad") {
  struct Case {
    bool pad;
    bool rtl;
  };
  for (const Case c :
       {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    CAPTURE(c.pad);
    CAPTURE(c.rtl);
    // The flag that asks for the full attribution text also gives the pad layout, with its wider
    // bottom margin and the text under the controls.
    Panel p(c.pad);
    if (c.rtl) p.view->setSemanticContentAttribute(ui::SemanticContentAttribute::kForceRightToLeft);
    p.view->updateFocusedBuilding(Building(1, 3, false), nullptr, nullptr);
    p.view->layoutIfNeeded();
    const ui::Rect compass = p.view->compass()->frame();
    const ui::Rect location = p.view->location()->frame();
    const ui::Rect logo = p.view->logo()->frame();
    const ui::Rect holder = p.view->floorPickerHolder()->frame();
    const double bottom = c.pad ? 21 : 10;

    CHECK(compass.origin.y == 0);
    CHECK((c.rtl ? compass.origin.x : MaxX(compass)) == doctest::Approx(c.rtl ? 0 : kSide));
    // The viewport is what remains below the compass's height. It is left free even though the
    // compass is not on show here.
    const ui::Rect safe = p.view->safeViewport();
    CHECK(safe.origin.x == 0);
    CHECK(safe.origin.y == compass.size.height);
    CHECK(safe.size == ui::Size{kSide, kSide - compass.size.height});
    CHECK(location.size.width == 56);
    CHECK((c.rtl ? location.origin.x : kSide - MaxX(location)) == doctest::Approx(10));
    CHECK(MaxY(location) == doctest::Approx(kSide - bottom));
    CHECK((c.rtl ? kSide - MaxX(logo) : logo.origin.x) == doctest::Approx(5));
    CHECK(MaxY(logo) == doctest::Approx(kSide - 5));
    CHECK(holder.size.width == 52);
    // The picker is 52 wide and stands 12 from the edge: 512 - 52 - 12 = 448, or 12 when mirrored.
    CHECK(holder.origin.x == doctest::Approx(c.rtl ? 12 : kSide - 64));
    // Three rows of 40 and 5 points of padding: 125.
    CHECK(holder.size.height == doctest::Approx(3 * 40 + 5));
    CHECK(MaxY(holder) == doctest::Approx(kSide - bottom));

    // The picker moves up by the my-location button and 8 points when that shows.
    p.view->setMyLocationButton(true);
    p.view->layoutIfNeeded();
    CHECK(MaxY(p.view->floorPickerHolder()->frame()) ==
          doctest::Approx(kSide - bottom - 8 - location.size.height));
    CHECK(p.view->location()->elevationForState(ui::kControlStateNormal) == 2);

    // The attribution view exists just for the pad layout, so on a phone there is nothing to
    // measure.
    REQUIRE((p.view->copyright() != nullptr) == c.pad);
    if (c.pad) {
      const ui::Rect text = p.view->copyright()->frame();
      CHECK(MaxY(text) == doctest::Approx(kSide));
      CHECK((c.rtl ? text.origin.x : kSide - MaxX(text)) == doctest::Approx(5));
      p.view->updateVisibleCopyrights(std::vector<std::string>{"Atlas A"}, std::nullopt, 2026);
      CHECK(p.view->copyright()->label()->text() == "©2026 Orbano - Map data ©2026 Atlas A");
    }
  }
}

TEST_CASE("the controls on show give their frames, and tell when those may have changed") {
  Panel p(true);
  p.view->updateVisibleCopyrights(std::vector<std::string>{"Atlas A"}, std::nullopt, 2026);
  p.view->layoutIfNeeded();
  // The frames, each as its four numbers.
  using Frames = std::vector<std::array<double, 4>>;
  // Rectangles are turned into plain numbers so that whole lists can be compared in one check,
  // order included.
  const auto numbers = [](const std::vector<ui::Rect>& rects) {
    Frames out;
    for (const ui::Rect& r : rects) {
      out.push_back({r.origin.x, r.origin.y, r.size.width, r.size.height});
    }
    return out;
  };
  const auto frames = [&] { return numbers(p.view->controlFrames()); };
  // At first the logo and the attribution: the compass and the location button stay hidden.
  CHECK(frames() == numbers({p.view->logo()->frame(), p.view->copyright()->frame()}));
  // Starts the count again, since building and laying out the panel may already have reported
  // changes.
  p.taps->frameChanges = 0;
  p.view->setCompassButton(true);
  p.view->updateBearing(1);
  p.view->setMyLocationButton(true);
  p.view->updateFocusedBuilding(Building(1, 3, false), nullptr, nullptr);
  p.view->layoutIfNeeded();
  // A lower bound, because one update may report more than once. What matters is that a host hears
  // of the changes at all.
  CHECK(p.taps->frameChanges >= 3);
  CHECK(frames() == numbers({p.view->compass()->frame(), p.view->location()->frame(),
                             p.view->floorPickerHolder()->frame(), p.view->logo()->frame(),
                             p.view->copyright()->frame()}));
  // A control that fades out leaves at once; hidden ones are gone.
  const int before = p.taps->frameChanges;
  p.view->updateBearing(0);
  p.view->setMyLocationButton(false);
  p.view->setOrbanoLogoButton(false);
  p.view->setCopyrightTextHidden(true);
  p.view->clearIndoorPicker();
  // Shorter than the compass's 2 s delay, so the compass is still on screen. Its frame must be
  // missing from the list all the same.
  Run(0.3);
  p.view->layoutIfNeeded();
  CHECK(p.taps->frameChanges >= before + 4);
  CHECK(frames().empty());
}

TEST_CASE("taps on the controls reach the delegate; taps elsewhere reach the map") {
  Panel p;
  p.view->setCompassButton(true);
  p.view->updateBearing(1);
  p.view->setMyLocationButton(true);
  // Lets the fade-ins finish and the layout settle before positions are taken for the taps.
  Run(0.3);
  p.view->layoutIfNeeded();
  CHECK(p.view->location()->accessibilityIdentifier() == "my_location");

  p.tap(Centre(*p.view->compass()));
  p.tap(Centre(*p.view->location()));
  p.tap(Centre(*p.view->logo()));
  p.tap({kSide / 2, kSide / 2});
  // The fourth tap, in the middle of the panel, leaves no entry: no control is there.
  CHECK(p.taps->heard == std::vector<std::string>{"compass", "my location", "logo"});
  // A null hit test is what passes the touch on to the map behind the panel.
  CHECK(p.view->hitTest({kSide / 2, kSide / 2}) == nullptr);
  CHECK(p.view->hitTest(Centre(*p.view->logo())) != nullptr);

  // A control fading out takes no taps; a hidden logo takes none either.
  p.taps->heard.clear();
  p.view->setMyLocationButton(false);
  p.view->updateBearing(0);
  // No frame has run since the button was switched off, so it is still fully visible at this
  // point. The tap is refused because interaction is already off.
  p.tap(Centre(*p.view->location()));
  p.tap(Centre(*p.view->compass()));
  p.view->setOrbanoLogoButton(false);
  p.tap(Centre(*p.view->logo()));
  CHECK(p.taps->heard.empty());

  // Without a delegate a tap is dropped.
  p.view->setOrbanoLogoButton(true);
  p.taps.reset();
  // There is nothing to compare afterwards: the case passes when the tap runs through without a
  // crash.
  p.tap(Centre(*p.view->logo()));
}

TEST_CASE("the logo and the attribution take the light variants on dark maps") {
  Panel p(true);
  const auto dark = p.view->logo()->imageForState(ui::kControlStateNormal);
  REQUIRE(dark != nullptr);
  p.view->setLightTextOnDarkBackground(true);
  const auto light = p.view->logo()->imageForState(ui::kControlStateNormal);
  REQUIRE(light != nullptr);
  CHECK(light != dark);
  CHECK(p.view->copyright()->lightTextOnDarkBackground());
  p.view->setCopyrightTextHidden(true);
  CHECK(p.view->copyright()->isHidden());
  p.view->setLightTextOnDarkBackground(false);
  // Compared by pointer, so going back must bring the same image object and not a newly loaded
  // one.
  CHECK(p.view->logo()->imageForState(ui::kControlStateNormal) == dark);
}

TEST_CASE("a floor picker fades in for a focused building and out when cleared") {
  Panel p;
  const auto tower = Building(1, 3, false);
  p.view->setIndoorPicker(false);
  p.view->updateFocusedBuilding(tower, nullptr, nullptr);
  CHECK(p.view->floorPicker() == nullptr);

  p.view->setIndoorPicker(true);
  p.view->updateFocusedBuilding(tower, tower->levels()[1], nullptr);
  // Held here so that the old picker can still be examined after the panel has replaced it.
  const auto first = p.view->floorPicker();
  REQUIRE(first != nullptr);
  CHECK(p.view->floorPickerBuilding() == tower);
  CHECK(p.view->floorPickerHolder()->layer()->hasAnimations());
  // Ends the first fade, so an animation found on the holder after the swap could only belong to
  // the second picker.
  Run(0.3);
  // A second building replaces the picker without a fade-in.
  p.view->updateFocusedBuilding(Building(2, 4, false), nullptr, nullptr);
  CHECK(p.view->floorPicker() != first);
  CHECK(first->view()->superview() == nullptr);
  CHECK_FALSE(p.view->floorPickerHolder()->layer()->hasAnimations());

  p.view->clearIndoorPicker();
  // The building is forgotten at once, while the picker stays until its fade is over so that it
  // does not vanish in one frame.
  CHECK(p.view->floorPickerBuilding() == nullptr);
  REQUIRE(p.view->floorPicker() != nullptr);
  Run(0.3);
  CHECK(p.view->floorPicker() == nullptr);
  CHECK(p.view->floorPickerHolder()->subviews().empty());
}

// ---------------------------------------------------------------- the floor picker

TEST_CASE("the floor picker lists the levels, an em dash first for an underground building") {
  Kit kit;
  struct Case {
    size_t levels;
    bool underground;
    std::vector<std::string> rows;
  };
  // The dash row does not depend on the levels: an underground building without any still has that
  // one row, and an above-ground one has none.
  const Case cases[] = {{3, false, {"L0", "L1", "L2"}},
                        {3, true, {"\xE2\x80\x94", "L0", "L1", "L2"}},
                        {0, false, {}},
                        {0, true, {"\xE2\x80\x94"}}};
  for (const Case& c : cases) {
    CAPTURE(c.levels);
    CAPTURE(c.underground);
    auto picker = Picker(Building(1, c.levels, c.underground));
    CHECK(picker->rowHeight() == 40);
    // The table needs a size before its cells are asked for, because rows outside its view have no
    // cell.
    picker->setViewFrame({{0, 0}, {52, picker->heightThatFits(400)}});
    auto& table = *picker->tableView();
    REQUIRE(table.numberOfRows() == static_cast<int64_t>(c.rows.size()));
    for (size_t row = 0; row < c.rows.size(); ++row) {
      auto cell = std::static_pointer_cast<KVTFloorPickerCell>(table.cellForRow(row));
      REQUIRE(cell != nullptr);
      CHECK(cell->floorLabel()->text() == c.rows[row]);
      const ui::Rect label = cell->floorLabel()->frame();
      // The label is centred in the row: (52 - 43) / 2 = 4.5 across and (40 - 18) / 2 = 11 down.
      CHECK(label.origin.x == 4.5);
      CHECK(label.origin.y == 11);
      CHECK(label.size == ui::Size{43, 18});
    }
    // No level is active: underground that is the dash row, above ground no row.
    CHECK(table.selectedRow() ==
          (c.underground ? std::optional<int64_t>(0) : std::optional<int64_t>()));
  }
}

// The layer tree of `view` drawn at 2x on a clear bitmap of its size.
std::shared_ptr<const platform::coregraphics::Image> Snapshot(ui::View& view) {
  namespace cg = platform::coregraphics;
  const ui::Size size = view.bounds().size;
  // Two pixels to a point, rounded up so that a fractional size does not lose its last row or
  // column.
  const auto width = static_cast<size_t>(std::ceil(size.width * 2));
  const auto height = static_cast<size_t>(std::ceil(size.height * 2));
  auto canvas =
      cg::BitmapContext::create(nullptr, width, height, 8, width * 4, cg::ColorSpace::deviceRGB(),
                                cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(canvas != nullptr);
  canvas->scaleCTM(2, 2);
  view.layer()->renderInContext(*canvas);
  return canvas->createImage();
}

TEST_CASE("the floor picker draws its level names whole, in a panel with the location button") {
  // A narrow window, as on a phone held upright: the picker of an underground station (the dash
  // row selected) above the my-location button.
  Panel p;
  p.window->setFrame({{0, 0}, {200, 520}});
  p.view->setFrame({{0, 0}, {200, 520}});
  p.view->setMyLocationButton(true);
  p.view->setIndoorPicker(true);
  p.view->updateFocusedBuilding(Building(1, 3, true), nullptr, nullptr);
  // Waits until the fades are over, so the images show settled controls at full opacity.
  Run(0.5);
  p.view->layoutIfNeeded();
  // Commits the pending layer changes before the layer tree is drawn.
  platform::quartzcore::Transaction::flush();
  REQUIRE(p.view->floorPicker() != nullptr);
  auto& picker = *p.view->floorPicker()->view();
  picker.layoutIfNeeded();
  // The dash and three levels make four rows, 4 x 40 + 5 = 165, so no row is cut off by the narrow
  // window.
  CHECK(picker.bounds().size.height > 4 * 40);

  // The 18-point line is taller than the label: centred on it, the glyphs reach past its top
  // and bottom and still show.
  auto cell = std::static_pointer_cast<KVTFloorPickerCell>(
      p.view->floorPicker()->tableView()->cellForRow(1));
  REQUIRE(cell != nullptr);
  const auto& font = *cell->floorLabel()->font();
  CHECK(font.ascent() + font.descent() > cell->floorLabel()->bounds().size.height);

  auto alone = Snapshot(picker);
  REQUIRE(alone != nullptr);
  platform::coregraphics::MatchGoldenImage(*alone, KVT_MAPVIEW_GOLDEN_DIR "/floor_picker.png", 2);
  auto panel = Snapshot(*p.window);
  REQUIRE(panel != nullptr);
  platform::coregraphics::MatchGoldenImage(*panel, KVT_MAPVIEW_GOLDEN_DIR "/controls_panel.png", 2);
}

TEST_CASE("the floor picker is at most 8 rows high and shows whole rows") {
  Kit kit;
  struct Case {
    size_t levels;
    double available;
    double height;
  };
  // The height is the number of whole rows that fit, at most 8, times 40, plus 5. For 200 that is
  // 5 rows and 205, so the result can exceed the room by the padding. For 39 no row fits and 5
  // remains. NaN, negative and infinite room count as none, while a huge finite value gives the
  // full 8 rows.
  const Case cases[] = {{12, 400, 325}, {12, 200, 205},   {12, 90, 85},    {5, 400, 205},
                        {12, 39, 5},    {0, 400, 5},      {500, 1e9, 325}, {12, NAN, 5},
                        {12, -50, 5},   {12, INFINITY, 5}};
  for (const Case& c : cases) {
    CAPTURE(c.levels);
    CAPTURE(c.available);
    CHECK(Picker(Building(1, c.levels, false))->heightThatFits(c.available) == c.height);
  }
  auto picker = Picker(Building(1, 12, false));
  picker->setQuantizedSizing(false);
  // Without rounding to whole rows, the 100 points are used as they are and the padding is added.
  CHECK(picker->heightThatFits(100) == doctest::Approx(105));
}

TEST_CASE("a tapped row activates its level; a level change elsewhere moves the selection") {
  Kit kit;
  auto state = KVTIndoorState::init();
  const auto station = Building(1, 3, true);
  // The state holds the core type and the picker the public one. Both are built with the same ids,
  // which is what ties a tapped row to a level in the state.
  state->addBuilding(std::make_shared<KVTCoreIndoorBuilding>(
      station->indoorID(),
      std::vector<std::shared_ptr<KVTCoreIndoorLevel>>{
          KVTCoreIndoorLevel::initWithIndoorID(station->levels()[0]->indoorID(),
                                               station->levels()[0]->enclosingBuildingIDs(), "L0",
                                               "L0", 0, 0, 14),
          KVTCoreIndoorLevel::initWithIndoorID(station->levels()[1]->indoorID(),
                                               station->levels()[1]->enclosingBuildingIDs(), "L1",
                                               "L1", 0, 1, 14),
          KVTCoreIndoorLevel::initWithIndoorID(station->levels()[2]->indoorID(),
                                               station->levels()[2]->enclosingBuildingIDs(), "L2",
                                               "L2", 0, 2, 14)},
      KVTPoint2DMake(0, 0), 14, true, 0));
  auto picker = Picker(station, state);
  auto window = ui::Window::initWithFrame({{0, 0}, {100, 300}});
  window->addSubview(picker->view());
  window->makeKeyAndVisible();
  // The table is laid out before any cell is asked for its centre.
  picker->setViewFrame({{0, 0}, {52, picker->heightThatFits(300)}});
  auto arena = ui::GestureArena::arenaForWindow(window);

  // Row 2 (the dash, then L0, then L1) is level 1.
  const ui::Point row2 = Centre(*picker->tableView()->cellForRow(2));
  arena->fingerDown(1, row2, 1);
  arena->fingerUp(1, row2, 1.05);
  CHECK(KVTFeatureIDsAreEqual(state->activeLevelIDForBuildingID(station->indoorID()),
                              station->levels()[1]->indoorID()));
  CHECK(picker->tableView()->selectedRow() == 2);
  // Delivers the announcement of the tap itself, so the selection checked next can come only from
  // the change made directly on the state.
  KVTPumpMainRunLoop();

  state->setActiveLevelID(station->levels()[2]->indoorID(), station->indoorID());
  KVTPumpMainRunLoop();
  // The dash takes row 0, so level 2 is on row 3.
  CHECK(picker->tableView()->selectedRow() == 3);
  // The dash row leaves the station without a level.
  const ui::Point row0 = Centre(*picker->tableView()->cellForRow(0));
  arena->fingerDown(1, row0, 2);
  arena->fingerUp(1, row0, 2.05);
  CHECK_FALSE(KVTFeatureIDIsValid(state->activeLevelIDForBuildingID(station->indoorID())));
}

TEST_CASE("a long list scrolls under edge gradients that show only with rows beyond them") {
  Kit kit;
  {
    auto picker = Picker(Building(1, 5, false));
    picker->setViewFrame({{0, 0}, {52, picker->heightThatFits(400)}});
    CHECK(picker->topShadowLayer()->isHidden());
    CHECK(picker->bottomShadowLayer()->isHidden());
    // Five rows fit whole, so there is nowhere to scroll and both gradients stay hidden.
    CHECK_FALSE(picker->tableView()->isScrollEnabled());
  }
  auto picker = Picker(Building(1, 12, false));
  picker->setViewFrame({{0, 0}, {52, picker->heightThatFits(400)}});
  auto& table = *picker->tableView();
  const auto& top = *picker->topShadowLayer();
  const auto& bottom = *picker->bottomShadowLayer();
  CHECK(table.isScrollEnabled());
  // The two gradients mirror each other: the top one is opaque at its upper end and clears
  // downwards, the bottom one the other way round. That is why its inner stop is at 0.3 and not
  // 0.7.
  CHECK(top.locations == std::vector<double>{0, 0.7, 1});
  CHECK(bottom.locations == std::vector<double>{0, 0.3, 1});
  REQUIRE(top.colors.size() == 3);
  CHECK(top.colors[0]->alpha() == 1);
  CHECK(top.colors[1]->alpha() == doctest::Approx(0.7));
  CHECK(top.colors[2]->alpha() == 0);
  CHECK(bottom.colors[0]->alpha() == 0);
  // With a scrolling list the layers are unhidden, and their opacity alone says whether rows lie
  // beyond an edge.
  CHECK_FALSE(top.isHidden());
  CHECK_FALSE(bottom.isHidden());
  CHECK(top.frame().size.height == 32);  // ceil(40 x 0.8)
  // Only the rows in view have cells.
  CHECK(table.visibleRows().size() == 8);

  struct Case {
    double offset;
    double topOpacity, bottomOpacity;
  };
  // 12 rows of 40 in a table 320 high: 160 points to scroll.
  const Case cases[] = {{0, 0, 1}, {9, 0, 1}, {10, 1, 1}, {150, 1, 1}, {151, 1, 0}, {400, 1, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.offset);
    // A gradient shows once at least 10 points are hidden at its edge. At 150 there are still 160
    // - 150 = 10 below, at 151 just 9. An offset past the end, such as 400, counts as the end.
    table.setContentOffset({0, c.offset});
    CHECK(top.opacity() == c.topOpacity);
    CHECK(bottom.opacity() == c.bottomOpacity);
  }
}

TEST_CASE("placemark icons mark at most three quarters of the rows; the card casts a shadow") {
  Kit kit;
  const auto tower = Building(1, 4, false);
  auto picker = Picker(tower);
  picker->setViewFrame({{0, 0}, {52, picker->heightThatFits(400)}});
  // Captures the picker variable by reference, so after the variable is reassigned below the same
  // lambda reads the new picker.
  const auto icons = [&] {
    std::vector<bool> shown;
    for (int64_t row = 0; row < 4; ++row) {
      auto cell =
          std::static_pointer_cast<KVTFloorPickerCell>(picker->tableView()->cellForRow(row));
      shown.push_back(cell->placemarkImage() != nullptr);
    }
    return shown;
  };
  // Without an icon image nothing shows.
  KVTFprintSet two;
  KVTFprintSetAdd(two, tower->levels()[1]->indoorID());
  KVTFprintSetAdd(two, tower->levels()[3]->indoorID());
  picker->setPlacemarkIconLevelIDs(two);
  CHECK(icons() == std::vector<bool>{false, false, false, false});

  auto font = platform::coretext::Font::createWithDescriptor(
      platform::coretext::FontDescriptor::systemFont(), 18);
  // The same tower with an icon image as the sixth argument, which the picker above did not have.
  auto marked = KVTFloorPickerViewController::initWithBuilding(
      tower, nullptr, nullptr, nullptr, nullptr, KVTUISettingsView::locationImage(), font, nullptr,
      nullptr, nullptr, 0.15);
  picker = marked;
  picker->setViewFrame({{0, 0}, {52, picker->heightThatFits(400)}});
  picker->setPlacemarkIconLevelIDs(two);
  // Two rows of four are half, below the limit, so the set is taken.
  CHECK(icons() == std::vector<bool>{false, true, false, true});
  // Four of four rows is more than three quarters: the set is refused.
  KVTFprintSet all = two;
  KVTFprintSetAdd(all, tower->levels()[0]->indoorID());
  KVTFprintSetAdd(all, tower->levels()[2]->indoorID());
  picker->setPlacemarkIconLevelIDs(all);
  // A refused set leaves the previous icons in place instead of clearing them.
  CHECK(icons() == std::vector<bool>{false, true, false, true});
  picker->setPlacemarkIconLevelIDs({});
  CHECK(icons() == std::vector<bool>{false, false, false, false});

  CHECK(picker->view()->layer()->shadowOpacity() == 0);
  picker->setElevation(2);
  CHECK(picker->elevation() == 2);
  CHECK(picker->view()->layer()->shadowOpacity() > 0);
  // The shadow has a path of its own, which has to be kept in step with the card's size. A later
  // case checks that.
  CHECK(picker->view()->layer()->shadowPath() != nullptr);
}

TEST_CASE("levels without names or with very long ones keep the picker's size") {
  Kit kit;
  // The two extremes: an empty name must not collapse the label, and 10000 letters must not widen
  // it.
  for (const std::string& name : {std::string(), std::string(10000, 'W')}) {
    CAPTURE(name.size());
    auto picker = Picker(Building(1, 3, false, &name));
    picker->setViewFrame({{0, 0}, {52, picker->heightThatFits(400)}});
    auto cell = std::static_pointer_cast<KVTFloorPickerCell>(picker->tableView()->cellForRow(1));
    REQUIRE(cell != nullptr);
    CHECK(cell->floorLabel()->text() == name);
    CHECK(cell->floorLabel()->frame().size.width == 43);
    // 52 wide, and 3 x 40 + 5 = 125 high, as with ordinary names.
    CHECK(picker->view()->frame().size == ui::Size{52, 125});
  }
}

// A size transition of a given duration whose completion runs at once.
struct Transition : ui::ViewControllerTransitionCoordinator {
  explicit Transition(double seconds) : seconds(seconds) {}
  double transitionDuration() const override { return seconds; }
  void animateAlongsideTransition(std::function<void()> alongside,
                                  std::function<void()> completion) override {
    if (alongside) alongside();
    if (completion) completion();
  }
  double seconds;
};

ui::Rect Frame(double height) {
  return {{0, 0}, {52, height}};
}

TEST_CASE("a resized picker animates its card's clip and settles at the new size") {
  Kit kit;
  auto picker = Picker(Building(1, 12, false));
  auto& view = *picker->view();
  // The view around the table carries the mask that clips the card, and its path is what the
  // resize animates.
  const auto& maskView = *picker->tableView()->superview();
  // Fetches the mask on every call, because a settled layout puts a new one in place and a stored
  // mask would go stale.
  const auto clipAnimation = [&] { return maskView.layer()->mask()->animationForKey("path"); };

  // The first layout places everything at once.
  picker->setViewFrame(Frame(picker->heightThatFits(200)));
  CHECK(clipAnimation() == nullptr);
  // The same size again animates nothing either.
  picker->setViewFrame(Frame(picker->heightThatFits(200)));
  CHECK(clipAnimation() == nullptr);

  // Kept so that the check after the animation can tell whether the mask was replaced.
  const auto before = maskView.layer()->mask();
  picker->setViewFrame(Frame(picker->heightThatFits(400)));
  auto clip = std::dynamic_pointer_cast<platform::quartzcore::BasicAnimation>(clipAnimation());
  REQUIRE(clip != nullptr);
  CHECK(clip->duration() == doctest::Approx(0.15));
  // The clip animation must stay on the mask when it ends. Otherwise the old shape could flash
  // before the new mask is set.
  CHECK_FALSE(clip->isRemovedOnCompletion());
  CHECK_FALSE(picker->bottomShadowLayer()->animationKeys().empty());
  // Rows still fill the shorter table: it keeps its size until the clip has grown.
  CHECK(picker->tableView()->frame().size.height == 200);

  // Twice the 0.15 s of the animation, so its completion has run and the final layout is in place.
  Run(0.3);
  const auto after = maskView.layer()->mask();
  CHECK(after != before);
  CHECK(after->animationKeys().empty());
  // Eight rows of 40 without the card's 5 points of padding.
  CHECK(picker->tableView()->frame().size == ui::Size{52, 320});
  CHECK(maskView.frame().size == view.bounds().size);

  // A size transition's duration serves the next animated layout only.
  Transition rotation(0.5);
  // Stores 0.5 s for the layout that follows. The layout after that one has to be back at the
  // picker's own 0.15 s.
  picker->viewWillTransitionToSize({52, 205}, rotation);
  picker->setViewFrame(Frame(picker->heightThatFits(200)));
  REQUIRE(clipAnimation() != nullptr);
  CHECK(clipAnimation()->duration() == doctest::Approx(0.5));
  Run(0.6);
  picker->setViewFrame(Frame(picker->heightThatFits(400)));
  REQUIRE(clipAnimation() != nullptr);
  CHECK(clipAnimation()->duration() == doctest::Approx(0.15));
}

TEST_CASE("a picker scrolled to its end grows its table with the card") {
  Kit kit;
  auto picker = Picker(Building(1, 6, false));
  picker->setViewFrame(Frame(picker->heightThatFits(130)));  // 3 of 6 rows
  auto& table = *picker->tableView();
  // Six rows make 240 and the table shows 120, so 120 is the furthest offset: the last row sits at
  // the bottom edge.
  table.setContentOffset({0, 120});
  picker->setViewFrame(Frame(picker->heightThatFits(400)));  // all 6
  // Only the rows beyond the end would show below the last row: the table follows the card.
  CHECK_FALSE(table.layer()->animationKeys().empty());
  Run(0.3);
  CHECK(table.frame().size == ui::Size{52, 240});
}

TEST_CASE("the edge gradients take the card colour of the picker's interface style") {
  Kit kit;
  auto picker = Picker(Building(1, 12, false));
  auto holder = std::make_shared<ui::View>(ui::Rect{{0, 0}, {100, 400}});
  holder->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle::kDark);
  holder->addSubview(picker->view());
  // Reads the gradient's opaque stop and scales red to 0 to 255. The conversion is required to
  // succeed, or the zeros set above would pass for a real colour.
  const auto red = [&] {
    double r = 0, g = 0, b = 0, a = 0;
    REQUIRE(picker->topShadowLayer()->colors.at(0)->getRed(&r, &g, &b, &a));
    return std::round(r * 255);
  };
  CHECK(red() == 42);
  // The style is changed on the parent and nothing is laid out by hand, so the gradients have to
  // follow the inherited style by themselves.
  holder->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle::kLight);
  CHECK(red() == 255);
  CHECK(picker->bottomShadowLayer()->colors.at(2)->alpha() == 1);

  // After a size transition the gradients match the list's position again.
  picker->setViewFrame(Frame(picker->heightThatFits(400)));
  // Sets a wrong value on purpose. The list is at its top, where this gradient belongs at 0, so
  // the transition has something to put right.
  picker->topShadowLayer()->setOpacity(1);
  Transition rotation(0.2);
  picker->viewWillTransitionToSize({52, 325}, rotation);
  CHECK(picker->topShadowLayer()->opacity() == 0);
}

TEST_CASE("a raised card's shadow follows its size changes") {
  Kit kit;
  auto picker = Picker(Building(1, 12, false));
  picker->setViewFrame(Frame(picker->heightThatFits(200)));
  const auto& layer = *picker->view()->layer();
  ui::View::animateWithDuration(0.3, [&] { picker->setViewFrame(Frame(325)); });
  CHECK(layer.animationForKey("shadowPath") == nullptr);  // flat: no shadow to move
  // Lets the flat card's animation end, so what is found after the next resize comes from that
  // resize.
  Run(0.5);

  picker->setElevation(2);
  // The same kind of resize with the card raised. The shadow path has to be animated along with
  // the frame, or the shadow would jump to the new size ahead of the card.
  ui::View::animateWithDuration(0.3, [&] { picker->setViewFrame(Frame(205)); });
  CHECK(layer.animationForKey("shadowPath") != nullptr);
}

}  // namespace kvt_on_map_controls_test
