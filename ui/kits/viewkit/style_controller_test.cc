/*
 * Drives a style controller through its setters and drawing functions and checks the images,
 * insets, dividers, accessories and inlays that come out. A fake collection view supplies fixed
 * geometry, records background colours and holds back layout completions until FinishUpdates runs
 * them; a fake delegate supplies optional answers and logs inlay reports. Tests that depend on
 * pixels or line widths first fix the main screen's scale, because the expected numbers hold for
 * that scale alone. Where a table of cases shares one controller, state carries over from case to
 * case, so each pass sets what its check depends on before asking.
 */
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/path.h"
#include "platform/foundation/data.h"
#include "platform/quartzcore/shape_layer.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "ui/kits/viewkit/style_controller.h"

#include <doctest/doctest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvt_ui_style_controller_test {

using platform::uikit::Color;
using platform::uikit::EdgeInsets;
using platform::uikit::Screen;
using Controller = KVTx_WDZCollectionViewStyleController;

// Sets the main screen's scale for one test and puts the old one back.
class ScreenScale {
 public:
  // The old scale is read in the initializer, before the body overwrites it. The destructor puts
  // it back on any exit from the scope, including the exception a failed REQUIRE throws, so one
  // test's scale does not leak into the next.
  explicit ScreenScale(double scale) : old_(Screen::mainScreen().scale()) {
    Screen::mainScreen().setScale(scale);
  }
  ~ScreenScale() { Screen::mainScreen().setScale(old_); }

 private:
  double old_;
};

// Records what the controller tells its collection view and answers fixed geometry.
class RecordingCollectionView : public KVTx_WDZCollectionView {
 public:
  int64_t numberOfSections() const override { return sections; }
  // The same count for any section index: items are 0, 1 and 2, so item 2 is the last one in the
  // divider and inlay tests.
  int64_t numberOfItemsInSection(int64_t) const override { return 3; }
  platform::coregraphics::Rect bounds() const override { return {{0, 0}, {width, 500}}; }
  EdgeInsets contentInset() const override { return {}; }
  EdgeInsets adjustedContentInset() const override { return {}; }
  EdgeInsets safeAreaInsets() const override { return safeArea; }
  WDZContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const override {
    return behavior;
  }
  void setContentInsetAdjustmentBehavior(WDZContentInsetAdjustmentBehavior b) override {
    behavior = b;
  }
  bool isEditing() const override { return false; }
  void setBackgroundColor(std::shared_ptr<Color> color) override {
    backgroundColors.push_back(std::move(color));
  }
  // Layout updates end when the test says so.
  void performEmptyBatchUpdates(std::function<void(bool)> completion) override {
    // The completion is stored instead of called, which lets a test look at the controller between
    // the request and the end of the update. The label tells this route from "copy".
    pending.push_back({"batch", std::move(completion)});
  }
  void replaceLayoutWithCopy(std::function<void(bool)> completion) override {
    pending.push_back({"copy", std::move(completion)});
  }
  void FinishUpdates() {
    // The list is moved out before any completion runs, so a completion that requests another
    // update adds to a fresh list and does not disturb this loop. Such new updates wait for the
    // next FinishUpdates call. Completions run in the order they were requested and are told the
    // update finished.
    auto updates = std::move(pending);
    pending.clear();
    for (auto& update : updates) update.second(true);
  }

  int64_t sections = 1;
  double width = 300;
  EdgeInsets safeArea;
  // Serves as input and output: a test can preset it, and a value the controller writes through
  // the setter lands in the same field.
  WDZContentInsetAdjustmentBehavior behavior = WDZContentInsetAdjustmentBehavior::kAutomatic;
  std::vector<std::shared_ptr<Color>> backgroundColors;
  std::vector<std::pair<std::string, std::function<void(bool)>>> pending;
};

// The card of the map's floor picker, configured as its host does.
std::shared_ptr<Controller> FloorPickerController() {
  // No collection view is attached, since drawing a card does not need one here.
  auto controller = Controller::initWithCollectionView({});
  controller->setShadowWidth(2);
  controller->setBorderRadius(2);
  controller->setShadowOffset({0, 1});
  controller->setShadowColor(Color::colorWithWhite(0, 0.2));
  // Half a point at scale 2 is one pixel. The scale is read at this moment, so a test must create
  // its ScreenScale before it calls this function.
  controller->setBorderWidth(Screen::mainScreen().scale() > 1 ? 0.5 : 1);
  controller->setCellStyle(WDZCollectionViewCellStyleCard);
  return controller;
}

// Takes pixel coordinates, not points, and expects four bytes per pixel with alpha last. Rows are
// found through bytesPerRow because they may be padded; pixel (44, 86) has its alpha at 86 *
// bytesPerRow + 179. The caller must stay inside the image, as nothing is checked here.
uint8_t AlphaAt(const platform::coregraphics::Image& image, int x, int y) {
  return image.data()->bytes()[static_cast<size_t>(y) * image.bytesPerRow() + x * 4 + 3];
}

TEST_CASE("the floor picker's card is a cached 44-point stretchable image with a shadowed, "
          "bordered card") {
  ScreenScale scale(2);
  auto controller = FloorPickerController();
  constexpr uint64_t kTopAndBottom =
      WDZCollectionViewOrdinalPositionTop | WDZCollectionViewOrdinalPositionBottom;
  // This key is the index at which the drawn image is looked up in the cache further down.
  CHECK(Controller::backgroundCacheKeyForCardStyle(true, false, true, true, false) == 7);

  auto image = Controller::cellBackgroundImageWithStyleController(
      *controller, kTopAndBottom, {0, 0}, WDZCollectionViewElementKindCell);
  REQUIRE(image != nullptr);
  // 44 points at scale 2 make 88 pixels, so the pixel coordinates sampled below run from 0 to 87
  // and (44, 44) lies in the middle. The caps of 22 are half the size on each side.
  CHECK(image->size() == platform::coregraphics::Size{44, 44});
  CHECK(image->scale() == 2);
  CHECK(image->capInsets() == EdgeInsets{22, 22, 22, 22});
  REQUIRE(controller->cellBackgroundCaches().size() == 1);
  CHECK((*controller->cellBackgroundCaches()[0].images)[7] == image);

  const auto& pixels = *image->CGImage();
  // The card (2, 2, 40, 40) is opaque inside; the corners of the image stay clear; the shadow
  // falls below the card, not above it.
  CHECK(AlphaAt(pixels, 44, 44) == 255);
  CHECK(AlphaAt(pixels, 0, 0) == 0);
  // Rows 1 and 86 are equally far from the top and bottom edges of the 88-pixel image. Without the
  // shadow offset of {0, 1} they would have the same alpha, so the comparison shows that the
  // shadow moves downwards.
  CHECK(AlphaAt(pixels, 44, 86) > AlphaAt(pixels, 44, 1));
  // The path is built by joining adjacent literals, so KVT_UI_GOLDEN_DIR has to expand to a string
  // literal.
  platform::coregraphics::MatchGoldenImage(pixels, KVT_UI_GOLDEN_DIR "/floor_picker_card.png", 2);

  // doctest runs the test case again from the top for each subcase, so both start with a new
  // controller whose cache holds just the one image drawn above.
  SUBCASE("a second request returns the cached image") {
    CHECK(Controller::cellBackgroundImageWithStyleController(
              *controller, kTopAndBottom, {0, 0}, WDZCollectionViewElementKindCell) == image);
  }
  SUBCASE("a style setter that changes a value draws again") {
    controller->setShadowWidth(2);  // unchanged: the cache stays
    CHECK(Controller::cellBackgroundImageWithStyleController(
              *controller, kTopAndBottom, {0, 0}, WDZCollectionViewElementKindCell) == image);
    // A real change empties the caches at once, before any new image is asked for, and leaves a
    // layout invalidation pending. In that state isEqual is false even for the controller compared
    // with itself, so it cannot serve as an identity test.
    controller->setShadowWidth(3);
    CHECK(controller->cellBackgroundCaches().empty());
    CHECK(controller->shouldInvalidateLayoutForStyleChange());
    CHECK(!controller->isEqual(*controller));
    auto redrawn = Controller::cellBackgroundImageWithStyleController(
        *controller, kTopAndBottom, {0, 0}, WDZCollectionViewElementKindCell);
    REQUIRE(redrawn != nullptr);
    // The first image is still held by this test, so its address cannot be reused; a different
    // pointer therefore means a new image.
    CHECK(redrawn != image);
  }
}

TEST_CASE("plain cells get the fill colour alone, keyed 0 for every position") {
  ScreenScale scale(2);
  auto controller = Controller::initWithCollectionView({});
  controller->setInnerBackgroundColor(Color::colorWithRed(1, 0, 0, 1));
  // In the outsets test below, 1 opens the top edge, 4 the bottom edge, 5 both and 2 neither.
  // Plain cells have to look the same in all four.
  for (uint64_t position : {1, 2, 4, 5}) {
    CAPTURE(position);
    auto image = Controller::cellBackgroundImageWithStyleController(
        *controller, position, {0, 0}, WDZCollectionViewElementKindCell);
    REQUIRE(image != nullptr);
    const auto& pixels = *image->CGImage();
    // In an image of 88 pixels these are the first, a middle and the last row and column. The
    // corners are among the nine samples, so a rounded or clear corner would fail the alpha check.
    for (int y : {0, 43, 87}) {
      for (int x : {0, 43, 87}) {
        const uint8_t* p =
            pixels.data()->bytes() + static_cast<size_t>(y) * pixels.bytesPerRow() + x * 4;
        CHECK(p[0] == 255);
        CHECK(p[1] == 0);
        CHECK(p[3] == 255);
      }
    }
    // The controller and its cache live through all four passes. A position with a key of its own
    // would store its image in another slot, and slot 0 would still hold the earlier one.
    CHECK((*controller->cellBackgroundCaches()[0].images)[0] == image);
  }
}

TEST_CASE("grids, detached elements and framed sections choose their backgrounds") {
  auto view = std::make_shared<RecordingCollectionView>();
  auto controller = Controller::initWithCollectionView(view);
  controller->setCellLayoutType(WDZCollectionViewCellLayoutTypeGrid);
  controller->setCellStyle(WDZCollectionViewCellStyleGrouped);
  // The grid background shows instead of each cell's, but the decoration is a whole card.
  CHECK(Controller::cellBackgroundImageWithStyleController(
            *controller, 1, {0, 0}, WDZCollectionViewElementKindCell) == nullptr);
  // The same controller gives no image for a cell but does give one for the decoration, so the
  // element kind decides. The request names middle position 2, yet the image is filed under 8 + 1
  // + 2 = 11.
  CHECK(Controller::cellBackgroundImageWithStyleController(
            *controller, 2, {0, 0}, WDZCollectionViewElementKindDecoration) != nullptr);
  CHECK((*controller->cellBackgroundCaches()[0].images)[8 + 1 + 2] != nullptr);
  // Counts the colours passed to the view since it was created, so construction, both setters and
  // the image requests all contribute to the total.
  CHECK(view->backgroundColors.size() == 2);

  controller->setCellLayoutType(WDZCollectionViewCellLayoutTypeList);
  // Only the header style is detached. The footer, asked for with the same position and index
  // path, keeps its background, which shows that the two styles are looked up separately.
  controller->setSectionHeaderStyle(WDZCollectionViewSectionElementStyleDetached);
  CHECK(Controller::cellBackgroundImageWithStyleController(
            *controller, 1, {0, 0}, WDZCollectionViewElementKindHeader) == nullptr);
  CHECK(Controller::cellBackgroundImageWithStyleController(
            *controller, 1, {0, 0}, WDZCollectionViewElementKindFooter) != nullptr);
}

TEST_CASE("section insets, grid cell widths and divider insets") {
  auto view = std::make_shared<RecordingCollectionView>();
  auto controller = Controller::initWithCollectionView(view);
  controller->setCellLayoutType(WDZCollectionViewCellLayoutTypeGrid);
  CHECK(controller->cellWidthAtSectionIndex(0) == 148);

  // Three sections are needed so that index 0 is the first and index 2 the last without being the
  // same section.
  view->sections = 3;
  controller->setCellStyle(WDZCollectionViewCellStyleCard);
  // Insets are in the order top, left, bottom, right. The outer end of the list gets 8 and the
  // side facing another section gets 4: section 0 has 8 above and 4 below, section 2 has 4 above
  // and 8 below.
  CHECK(controller->insetsAtSectionIndex(0) == EdgeInsets{8, 8, 4, 8});
  CHECK(controller->insetsAtSectionIndex(2) == EdgeInsets{4, 8, 8, 8});
  controller->setCellStyle(WDZCollectionViewCellStylePlain);
  CHECK(controller->insetsAtSectionIndex(1) == EdgeInsets{});

  // Bit 1 selects the left inset and bit 2 the right one. An explicit side of zero means the
  // default: 72 for left alone, 16 for right alone, 16 on both sides for 3. With bits 3 and an
  // explicit left of 40, the left becomes 40 while the right, still zero, falls back to 16. With
  // bits 0 the explicit 30s are ignored altogether.
  struct Case {
    uint64_t bits;
    EdgeInsets explicit_insets;
    EdgeInsets expected;
  };
  const Case cases[] = {
      {1, {}, {0, 72, 0, 0}},
      {2, {}, {0, 0, 0, 16}},
      {3, {}, {0, 16, 0, 16}},
      {3, {0, 40, 0, 0}, {0, 40, 0, 16}},
      {1, {0, 30, 0, 0}, {0, 30, 0, 0}},
      {0, {0, 30, 0, 30}, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.bits);
    // Set in every pass, empty values included, because the insets of the previous case would
    // otherwise remain in force.
    controller->setCellDividerInsets(c.explicit_insets);
    CHECK(controller->edgeInsetsForCellDividerStyleInsets(c.bits) == c.expected);
  }
}

TEST_CASE("divider permission by divider style, position and element kind") {
  auto view = std::make_shared<RecordingCollectionView>();  // one section of 3 items
  auto controller = Controller::initWithCollectionView(view);
  constexpr uint64_t kCell = WDZCollectionViewElementKindCell;
  constexpr uint64_t kHeader = WDZCollectionViewElementKindHeader;
  constexpr uint64_t kFooter = WDZCollectionViewElementKindFooter;
  // The rows work best in pairs that differ in one field. Style 2 allows a divider under the last
  // plain cell but not under the last card cell. Style 3 is asked twice with position 2, and only
  // item 2 passes, so the item index counts there and not the position. Styles 5 and 6 give
  // opposite answers for the same header. Style 1 refuses the last cell because the only section
  // is also the last.
  struct Case {
    uint64_t divider_style;
    uint64_t cell_style;
    int64_t item;
    uint64_t position;
    uint64_t kind;
    bool allowed;
  };
  const Case cases[] = {
      {2, WDZCollectionViewCellStylePlain, 2, 4, kCell, true},
      {2, WDZCollectionViewCellStyleCard, 2, 4, kCell, false},
      {2, WDZCollectionViewCellStyleCard, 1, 2, kCell, true},
      {2, WDZCollectionViewCellStylePlain, 0, 1, kHeader, false},
      {0, WDZCollectionViewCellStylePlain, 0, 1, kFooter, false},
      {8, WDZCollectionViewCellStylePlain, 1, 2, kCell, false},
      {3, WDZCollectionViewCellStylePlain, 2, 2, kCell, true},
      {3, WDZCollectionViewCellStylePlain, 1, 2, kCell, false},
      {4, WDZCollectionViewCellStylePlain, 2, 2, kCell, false},
      {5, WDZCollectionViewCellStylePlain, 0, 1, kHeader, false},
      {6, WDZCollectionViewCellStylePlain, 0, 1, kHeader, true},
      {7, WDZCollectionViewCellStylePlain, 2, 4, kCell, true},
      {7, WDZCollectionViewCellStylePlain, 1, 2, kCell, false},
      {1, WDZCollectionViewCellStylePlain, 2, 4, kCell, false},  // the last section
      {1, WDZCollectionViewCellStyleGrouped, 0, 1, kHeader, true},
      {9, WDZCollectionViewCellStyleGrouped, 2, 4, kCell, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.divider_style);
    CAPTURE(c.item);
    // Both styles are written for each case, since the controller keeps the ones from the case
    // before.
    controller->setCellDividerStyle(c.divider_style);
    controller->setCellStyle(c.cell_style);
    CHECK(controller->allowDividerAtIndexPath({0, c.item}, c.position, c.kind) == c.allowed);
  }
}

TEST_CASE("divider lines sit half a line above the cell's bottom, inset by the section's insets") {
  ScreenScale scale(2);
  auto view = std::make_shared<RecordingCollectionView>();
  auto controller = Controller::initWithCollectionView(view);
  controller->setCellDividerStyleInsets(WDZCollectionViewCellDividerStyleInsetsLeft);
  auto line = Controller::dividerLineWithStyleController(*controller, {{0, 0}, {320, 44}}, 2,
                                                         {0, 0}, WDZCollectionViewElementKindCell);
  REQUIRE(line != nullptr);
  // One pixel at scale 2 is 0.5 points. Half of that is 0.25, so the centre of the line lies at 44
  // - 0.25 = 43.75 and its lower edge meets the cell's bottom exactly. The left inset of 72 moves
  // the start only; the end stays at the full width of 320.
  CHECK(line->lineWidth() == 0.5);
  auto expected = platform::coregraphics::Path::create();
  expected->moveToPoint(nullptr, {72, 43.75});
  expected->addLineToPoint(nullptr, {320, 43.75});
  // The paths are dereferenced to compare their contents; the pointers themselves are bound to
  // differ.
  CHECK(*line->path() == *expected);
  controller->setCellDividerStyle(WDZCollectionViewCellDividerStyleNone);
  CHECK(Controller::dividerLineWithStyleController(*controller, {{0, 0}, {320, 44}}, 2, {0, 0},
                                                   WDZCollectionViewElementKindCell) == nullptr);
}

TEST_CASE("background outsets leave room for the shadow of cards and grouped cells") {
  ScreenScale scale(2);
  auto controller = Controller::initWithCollectionView({});
  CHECK(controller->backgroundImageViewOutsetsForCell(0, 1, false) == EdgeInsets{});
  controller->setCellStyle(WDZCollectionViewCellStyleCard);
  // Room is added only on edges where the card ends. The top cell has no outset below, where the
  // next cell joins it; a middle cell has just the sides; a cell that is both top and bottom has
  // all four.
  CHECK(controller->backgroundImageViewOutsetsForCell(0, 1, false) == EdgeInsets{1.5, 1.5, 0, 1.5});
  CHECK(controller->backgroundImageViewOutsetsForCell(0, 2, false) == EdgeInsets{0, 1.5, 0, 1.5});
  CHECK(controller->backgroundImageViewOutsetsForCell(0, 5, false) ==
        EdgeInsets{1.5, 1.5, 1.5, 1.5});
  // The last argument set to true removes the outsets, even for a card that had all four.
  CHECK(controller->backgroundImageViewOutsetsForCell(0, 5, true) == EdgeInsets{});
  controller->setCellStyle(WDZCollectionViewCellStyleGrouped);
  // A grouped cell gets no side outsets, unlike a card: for the bottom position only the lower
  // edge grows.
  CHECK(controller->backgroundImageViewOutsetsForCell(0, 4, false) == EdgeInsets{0, 0, 1.5, 0});
}

// Answers only what a test sets, and records what it is told of inlays.
class AccessoryDelegate : public KVTx_WDZCollectionViewStyleDelegate {
 public:
  // An empty optional means no answer, and the controller then uses its own value. Only the header
  // questions are overridden, so items and footers take the controller's settings in the test
  // below.
  std::optional<uint64_t> accessoryTypeForHeaderAtSection(KVTx_WDZCollectionView*,
                                                          int64_t) override {
    return header_type;
  }
  std::optional<EdgeInsets> accessoryInsetsForHeaderAtSection(KVTx_WDZCollectionView*,
                                                              int64_t) override {
    return header_insets;
  }
  void didApplyInlayToItemAtIndexPaths(KVTx_WDZCollectionView*,
                                       const std::vector<WDZIndexPath>& paths) override {
    told.push_back({true, paths});
  }
  void didRemoveInlayFromItemAtIndexPaths(KVTx_WDZCollectionView*,
                                          const std::vector<WDZIndexPath>& paths) override {
    told.push_back({false, paths});
  }

  std::optional<uint64_t> header_type;
  std::optional<EdgeInsets> header_insets;
  // True marks an applied inlay and false a removed one. One list holds both kinds so that a test
  // can check their order against each other.
  std::vector<std::pair<bool, std::vector<WDZIndexPath>>> told;
};

TEST_CASE("accessories come from the delegate per element kind, insets grown by the safe area") {
  auto view = std::make_shared<RecordingCollectionView>();
  // The left and right values differ on purpose, so swapped sides would show up in the sums.
  view->safeArea = {0, 10, 0, 20};
  auto controller = Controller::initWithCollectionView(view);
  auto delegate = std::make_shared<AccessoryDelegate>();
  controller->setDelegate(delegate);
  controller->setAccessoryType(1);
  controller->setHeaderAccessoryType(2);
  controller->setFooterAccessoryType(3);
  delegate->header_type = 9;
  delegate->header_insets = EdgeInsets{1, 2, 3, 4};

  CHECK(controller->accessoryTypeAtIndexPath({0, 0}) == 1);
  // The delegate's 9 wins over the controller's own 2. The item and the footer keep 1 and 3, as
  // the delegate gives no answer for them.
  CHECK(controller->headerAccessoryTypeAtSection(0) == 9);
  CHECK(controller->footerAccessoryTypeAtSection(0) == 3);
  struct Case {
    bool safe_area;
    EdgeInsets item;
    EdgeInsets header;
  };
  // With the safe area on, its sides are added to whichever insets apply: the default 16 and 16
  // become 16 + 10 = 26 and 16 + 20 = 36, and the delegate's 2 and 4 become 12 and 24. Top and
  // bottom stay put because the safe area is zero there.
  const Case cases[] = {
      {false, {0, 16, 0, 16}, {1, 2, 3, 4}},
      {true, {0, 26, 0, 36}, {1, 12, 3, 24}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.safe_area);
    controller->setInsetsContentViewsToSafeArea(c.safe_area);
    CHECK(controller->accessoryInsetsAtIndexPath({0, 0}) == c.item);
    CHECK(controller->headerAccessoryInsetsAtSection(0) == c.header);
    CHECK(controller->footerAccessoryInsetsAtSection(0) == c.item);
  }
  // Insetting content to the safe area stops the view from always adjusting for it too.
  view->behavior = WDZContentInsetAdjustmentBehavior::kAlways;
  // The flag is already true from the last case, so this also shows that setting it again without
  // a change still corrects the view's behavior.
  controller->setInsetsContentViewsToSafeArea(true);
  CHECK(view->behavior == WDZContentInsetAdjustmentBehavior::kAutomatic);
}

TEST_CASE("inlays change after the layout update and are reported to the delegate") {
  auto view = std::make_shared<RecordingCollectionView>();
  auto controller = Controller::initWithCollectionView(view);
  auto delegate = std::make_shared<AccessoryDelegate>();
  controller->setDelegate(delegate);
  using Told = std::vector<std::pair<bool, std::vector<WDZIndexPath>>>;

  controller->applyInlayToItemAtIndexPath({0, 1}, true);
  CHECK(controller->indexPathsForInlaidItems().empty());  // not allowed yet

  controller->setAllowsItemInlay(true);
  controller->applyInlayToItemAtIndexPath({0, 1}, true);
  controller->applyInlayToItemAtIndexPath({0, 2}, true);
  // One inlay at a time is allowed so far, so the second item displaces the first. The set of
  // index paths changes at once, while the delegate hears nothing until the layout updates
  // complete.
  CHECK(controller->indexPathsForInlaidItems() == std::vector<WDZIndexPath>{{0, 2}});
  CHECK(delegate->told.empty());
  view->FinishUpdates();
  // Item 1 is reported as applied and then as removed although both happened before any update
  // finished. Reports are neither merged nor dropped, and the removal comes before the new item's
  // report.
  CHECK(delegate->told == Told{{true, {{0, 1}}}, {false, {{0, 1}}}, {true, {{0, 2}}}});

  delegate->told.clear();
  controller->applyInlayToAllItemsAnimated(true);  // needs multiple inlays
  // A refused request queues no layout update at all, so no completion is left that could report
  // anything.
  CHECK(view->pending.empty());
  controller->setAllowsMultipleItemInlays(true);
  controller->applyInlayToAllItemsAnimated(true);
  CHECK(controller->isItemInlaidAtIndexPath({0, 0}));
  controller->removeInlayFromAllItemsAnimated(true);
  view->FinishUpdates();
  const std::vector<WDZIndexPath> all{{0, 0}, {0, 1}, {0, 2}};
  // Item 2 was still inlaid from the earlier step, yet the applied report names all three items,
  // not just the two new ones.
  CHECK(delegate->told == Told{{true, all}, {false, all}});
  CHECK(controller->indexPathsForInlaidItems().empty());

  // Without animation the layout is replaced by a copy, and a style change is pending until
  // that has happened.
  controller->resetIndexPathsForInlaidItems();
  // REQUIRE stops the test here if nothing was queued, since the next line reads the first entry.
  REQUIRE(view->pending.size() == 1);
  CHECK(view->pending[0].first == "copy");
  CHECK(controller->shouldInvalidateLayoutForStyleChange());
  view->FinishUpdates();
  CHECK_FALSE(controller->shouldInvalidateLayoutForStyleChange());
  // Nothing was inlaid before the reset and all three items are once it completes, so a reset here
  // does not mean an empty set.
  CHECK(controller->indexPathsForInlaidItems() == all);
}

TEST_CASE("a divider drawn into a context runs along the bottom inside its insets") {
  // At scale 1 a point is a pixel, so the insets and line width below can be read directly as
  // columns and rows.
  ScreenScale scale(1);
  struct Case {
    bool card;
    // With 40 columns, a left inset of 10 and a right inset of 5, the line covers x from 10 to 35,
    // which inks columns 10 to 34. A card's line loses one column at each end and inks 11 to 33.
    double first_inked;  // x of the first and last inked columns
    double last_inked;
  };
  // 40 x 10 points, a 2-point line, insets 10 left and 5 right; a card's line stops a pixel
  // short on each side.
  const Case cases[] = {{false, 10, 34}, {true, 11, 33}};
  for (const Case& c : cases) {
    CAPTURE(c.card);
    auto image_context = platform::uikit::GraphicsImageContext::begin({40, 10}, false, 1);
    REQUIRE(image_context != nullptr);
    Controller::applyDividerPathToContext(image_context->context(), {{0, 0}, {40, 10}}, c.card, 2,
                                          {0, 10, 0, 5}, *Color::colorWithWhite(0, 1));
    auto image = image_context->imageFromCurrentImageContext()->CGImage();
    std::vector<int> inked_rows;
    for (int y = 0; y < 10; ++y) {
      // Column 20 lies well inside the line in both cases. Ink counts as more than half alpha,
      // which tolerates soft edges; a 2-point line at the bottom of 10 rows must fill rows 8 and
      // 9.
      if (AlphaAt(*image, 20, y) > 128) inked_rows.push_back(y);
    }
    CHECK(inked_rows == std::vector<int>{8, 9});
    CHECK(AlphaAt(*image, static_cast<int>(c.first_inked), 9) > 128);
    // The columns just outside must stay below half alpha, which pins the ends to the exact pixel:
    // 9 and 35 for the plain line, 10 and 34 for the card.
    CHECK(AlphaAt(*image, static_cast<int>(c.first_inked) - 1, 9) < 128);
    CHECK(AlphaAt(*image, static_cast<int>(c.last_inked), 9) > 128);
    CHECK(AlphaAt(*image, static_cast<int>(c.last_inked) + 1, 9) < 128);
  }
}

}  // namespace kvt_ui_style_controller_test
