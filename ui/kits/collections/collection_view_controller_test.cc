/*
 * Drives a collection screen through its controller, model, view and style controller, then checks
 * the resulting sizes, selection, info bars, ink and stacking. Content objects go into a model
 * that names the controller as delegate, the controller takes the model, and the view gets its
 * frame before it loads data. The rows made here are 50 points high, so expected sizes are plain
 * sums. Controller subclasses override delegate hooks to record notices or to steer answers. Info
 * bar tests ask the model for the bar, which also makes it known to the controller; ink tests need
 * a visible window and a running main loop.
 */
#include "platform/foundation/run_loop.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/gesture_arena.h"
#include "platform/uikit/window.h"
#include "ui/design/ink_view.h"
#include "ui/design/legacy_ink_layer.h"
#include "ui/kits/collections/collection_view_controller.h"
#include "ui/kits/collections/flow_layout.h"
#include "ui/kits/content/text_content_view.h"
#include "ui/kits/viewkit/style_controller.h"

#include <doctest/doctest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kvt_ui_collection_controller_test {

// Hears the model's delete notices.
class DeletingScreen final : public KVTx_WDZCollectionViewController {
 public:
  void willDeleteItems(WDZCollectionView&,
                       const std::vector<platform::uikit::IndexPath>& paths) override {
    // Keeps the item number and drops the section, which is enough for the single-section list
    // used below.
    for (const auto& p : paths) heard.push_back("will " + std::to_string(p.item));
  }
  void didDeleteItems(WDZCollectionView&,
                      const std::vector<platform::uikit::IndexPath>& paths) override {
    for (const auto& p : paths) heard.push_back("did " + std::to_string(p.item));
  }
  std::vector<std::string> heard;
};

TEST_CASE("deleting the selection through the bottom bar gives back the room it took") {
  // Commits layer changes still pending from earlier work, so this test starts with an empty
  // transaction.
  platform::quartzcore::Transaction::flush();
  auto controller = std::make_shared<DeletingScreen>();
  std::vector<WDZSectionedElement> content;
  for (const char* title : {"one", "two", "three"}) {
    content.push_back(KVTx_TQFTextContentViewObject::objectWithTitle(title));
  }
  // The model is built with the controller as its delegate before the controller receives it, so
  // both directions are wired by the time the collection view is first made.
  auto model = std::make_shared<KVTx_WDZCollectionViewModel>(content, controller);
  controller->setModel(model);
  auto view = controller->collectionView();
  view->setFrame({{0, 0}, {320, 480}});
  view->setAllowsEditing(true);
  view->reloadData();
  view->setEditing(true);

  // Asking the model for the footer element by hand stands in for the layout asking for it. The
  // controller must hold this same bar afterwards, since later steps show it and tap it through
  // the controller.
  auto bar = std::dynamic_pointer_cast<KVTx_WDZCollectionViewInfoBar>(
      model->viewForSupplementaryElementOfKind(*view, kWDZCollectionInfoBarKindFooter, {0, 0}));
  REQUIRE(bar != nullptr);
  CHECK(controller->footerInfoBar() == bar);
  CHECK(bar->style() == WDZCollectionViewInfoBarStyleButton);
  CHECK_FALSE(bar->isVisible());

  // Selection and notice are separate steps: the first marks item 1 in the view, which is what the
  // deletion reads, and the second tells the controller, which then shows the bar and adds 48
  // points under the content.
  view->selectItemAtIndexPath({0, 1});
  controller->collectionViewDidSelectItemAtIndexPath({0, 1});
  CHECK(bar->isVisible());
  CHECK(view->contentInset().bottom == 48);

  // One call does the whole round: item 1 leaves both the model and the view (3 items become 2),
  // the selection empties, the bar goes away and the bottom inset drops from 48 back to 0.
  controller->didPerformTapWithInfoBar(*bar);
  CHECK(model->numberOfItemsInSection(0) == 2);
  CHECK(view->numberOfItemsInSection(0) == 2);
  CHECK(view->indexPathsForSelectedItems().empty());
  CHECK(view->contentInset().bottom == 0);
  // The model hears the removed items as they were before the update.
  CHECK(controller->heard == std::vector<std::string>{"will 1", "did 1"});
}

// Rows 50 points high at any width; headers and footers by their element kind.
class FixedClass final : public KVTx_TQFContentViewClass {
 public:
  std::shared_ptr<KVTx_TQFBaseContentView>
  makeView(const platform::coregraphics::Rect& frame) const override {
    return std::make_shared<KVTx_TQFBaseContentView>(frame);
  }
  // Ignores both the object and the width, so a change of insets or column width cannot alter a
  // height; what a test sees beyond 50 is padding.
  std::optional<double> heightForObject(const KVTx_TQFContentViewObject*, double) const override {
    return 50;
  }
};

class Fixed final : public KVTx_TQFContentViewObject {
 public:
  // The kind decides where the model puts the object: a header or footer belongs to its section
  // and uses up no item index, so the first cell after a header is still item 0.
  explicit Fixed(uint64_t kind = WDZCollectionViewElementKindCell) : kind_(kind) {}
  const KVTx_TQFContentViewClass& contentViewClass() const override {
    // One shared instance that lives until the program ends, so the returned reference stays valid
    // after the object that gave it is gone.
    static const FixedClass the_class;
    return the_class;
  }
  uint64_t elementKind() const override { return kind_; }

 private:
  uint64_t kind_;
};

// A controller of a 320 x 480 screen whose model names it as delegate.
struct Screen {
  // The default controller is created even when the constructor is given another one, which then
  // replaces it. The struct keeps a strong reference, so the controller lives as long as the
  // test's screen.
  std::shared_ptr<KVTx_WDZCollectionViewController> controller =
      std::make_shared<KVTx_WDZCollectionViewController>();
  std::shared_ptr<KVTx_WDZCollectionViewModel> model;
  std::shared_ptr<WDZCollectionView> view;

  explicit Screen(const std::vector<WDZSectionedElement>& content,
                  std::shared_ptr<KVTx_WDZCollectionViewController> screen = nullptr) {
    platform::quartzcore::Transaction::flush();
    if (screen != nullptr) controller = std::move(screen);
    model = std::make_shared<KVTx_WDZCollectionViewModel>(content, controller);
    controller->setModel(model);
    // First access creates the view, so the model has to be set by now. The frame comes before the
    // reload so that rows are measured at a width of 320 and not at zero.
    view = controller->collectionView();
    view->setFrame({{0, 0}, {320, 480}});
    view->reloadData();
  }
};

// Checks one item's size as the controller reports it, then the height of the whole list as the
// layout adds it up, so that padding missing from either side shows.
TEST_CASE("items are sized from their objects, inlaid ones padded by their neighbours") {
  struct Case {
    const char* what;
    bool header;
    std::vector<platform::uikit::IndexPath> inlaid;
    platform::uikit::IndexPath item;
    double height;
    double content;  // the whole list's height
  };
  // The last number is the sum of three rows and, where present, the header. With rows 0 and 1
  // inlaid: 0 + 50 + 4 = 54, then 4 + 50 + 8 = 62, then a plain 50, which makes 166. Under a
  // header, row 0 has 8 on both sides: 50 + 66 + 50 + 50 = 216.
  const Case cases[] = {
      {"plain", false, {}, {0, 1}, 50, 150},
      {"inlaid alone", false, {{0, 1}}, {0, 1}, 50 + 8 + 8, 166},
      // The one above gets 0 on its open top and 4 under it.
      {"inlaid under an inlaid one", false, {{0, 0}, {0, 1}}, {0, 1}, 50 + 4 + 8, 166},
      {"first under a header", true, {{0, 0}}, {0, 0}, 50 + 8 + 8, 216},
      {"first, open top", false, {{0, 0}}, {0, 0}, 50 + 0 + 8, 158},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    std::vector<WDZSectionedElement> content;
    if (c.header) content.push_back(std::make_shared<Fixed>(WDZCollectionViewElementKindHeader));
    for (int i = 0; i < 3; ++i) content.push_back(std::make_shared<Fixed>());
    Screen s(content);
    const auto& style = s.view->styleController();
    style->setAllowsItemInlay(true);
    // Needed by the case with two inlaid rows, where the second inlay must not take the place of
    // the first.
    style->setAllowsMultipleItemInlays(true);
    for (const auto& p : c.inlaid) style->applyInlayToItemAtIndexPath({p.section, p.item}, false);
    const auto size = s.controller->sizeForItemAtIndexPath(c.item);
    CHECK(size.width == 320);
    CHECK(size.height == c.height);
    // The layout makes room for the padding (and cuts the card around it, not the row).
    const auto& layout = s.view->collectionViewLayout();
    // The inlays were applied after the screen loaded its data, so earlier measurements are
    // dropped and the attributes requested again before the content size is read.
    layout->invalidateLayout();
    layout->layoutAttributesForElementsInRect({{0, 0}, {320, 480}});
    CHECK(layout->collectionViewContentSize().height == c.content);
  }
}

TEST_CASE("headers are sized with no content insets; sizes fall back to the layout's") {
  // All three objects land in section 0, as its header, item 0 and footer. Section 1 has no header
  // object, so its size is zero.
  Screen s({std::make_shared<Fixed>(WDZCollectionViewElementKindHeader), std::make_shared<Fixed>(),
            std::make_shared<Fixed>(WDZCollectionViewElementKindFooter)});
  s.view->styleController()->setInsetsContentViewsToSafeArea(true);
  CHECK(s.controller->referenceSizeForHeaderInSection(0).height == 50);
  CHECK(s.controller->referenceSizeForFooterInSection(0).height == 50);
  CHECK(s.controller->referenceSizeForHeaderInSection(1).height == 0);

  // The appearance animation's padding is added while it is about to start.
  s.view->styleController()->setShouldAnimateCellsOnAppearance(true);
  // The pending appearance adds 20 points to the row's own 50.
  CHECK(s.controller->sizeForItemAtIndexPath({0, 0}).height == 70);

  // With no model there is no object to measure, so the answer is the item size of the layout set
  // by hand.
  auto bare = std::make_shared<KVTx_WDZCollectionViewController>();
  auto layout = std::make_shared<KVTx_WDZCollectionViewFlowLayout>();
  layout->itemSize = {100, 30};
  bare->setLayout(layout);
  CHECK(bare->sizeForItemAtIndexPath({0, 0}).height == 30);
}

// Lets only its first item be selected while editing.
class FirstSelectable final : public KVTx_WDZCollectionViewController {
 public:
  // Answers for selection alone. Whether an item can be edited is left to the base class, so item
  // 1 can be edited and still not be selected.
  std::optional<bool> canSelectItemDuringEditing(WDZCollectionView&,
                                                 platform::uikit::IndexPath p) override {
    return p.item == 0;
  }
};

TEST_CASE("while editing, an item is selected when it can be edited and then selected") {
  Screen s({std::make_shared<Fixed>(), std::make_shared<Fixed>()},
           std::make_shared<FirstSelectable>());
  CHECK(s.controller->navigationPrimaryScrollView() == s.view);
  // The collection view does not allow editing: nothing can be edited.
  CHECK_FALSE(s.controller->canEditItemAtIndexPath({0, 0}));
  s.view->setAllowsEditing(true);
  s.view->setEditing(true);
  // Stops the test if editing did not begin; outside editing the selection question is answered
  // yes, and the checks below would test the wrong branch.
  REQUIRE(s.view->isEditing());
  CHECK(s.controller->canEditItemAtIndexPath({0, 1}));
  CHECK(s.controller->shouldSelectItemAtIndexPath({0, 0}));
  CHECK_FALSE(s.controller->canSelectItemDuringEditingAtIndexPath({0, 1}));
  CHECK_FALSE(s.controller->shouldSelectItemAtIndexPath({0, 1}));
  s.view->setEditing(false);
  // The same item that was refused a moment ago is accepted now, because the editing rules no
  // longer apply.
  CHECK(s.controller->shouldSelectItemAtIndexPath({0, 1}));
}

TEST_CASE("the top notice shows when editing begins, only for lists that swipe items away") {
  for (const bool swipes : {true, false}) {
    CAPTURE(swipes);
    Screen s({std::make_shared<Fixed>(), std::make_shared<Fixed>()});
    s.view->setAllowsEditing(true);
    s.view->setAllowsSwipeToDismissItem(swipes);
    // The bar is fetched before editing begins, so its visibility further down results from the
    // notice that editing starts.
    auto bar = std::dynamic_pointer_cast<KVTx_WDZCollectionViewInfoBar>(
        s.model->viewForSupplementaryElementOfKind(*s.view, kWDZCollectionInfoBarKindHeader,
                                                   {0, 0}));
    REQUIRE(bar != nullptr);
    CHECK(s.controller->headerInfoBar() == bar);
    s.view->setEditing(true);
    CHECK(bar->isVisible() == swipes);
    // The style is the same in both passes: a bar that stays hidden is set up as a notice too.
    CHECK(bar->style() == WDZCollectionViewInfoBarStyleNotice);
    bar->dismissAnimated(false);
  }
}

TEST_CASE("touch ink shows in the touched cell unless the style shows none") {
  struct Case {
    const char* what;
    uint64_t ink_style;
    platform::coregraphics::Point touch;
    bool ink;
  };
  // Two 50-point rows fill y from 0 to 100. A touch at y = 60 is 10 points into the second row,
  // while one at y = 400 has no cell under it.
  const Case cases[] = {
      {"on a row", 0, {100, 60}, true},
      {"below the rows", 0, {100, 400}, false},
      {"style without ink", 1, {100, 60}, false},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    // Declared first in the pass, so it is destroyed after the screen, window and arena that
    // follow it.
    platform::quartzcore::ScopedVirtualMediaClock clock;
    Screen s({std::make_shared<Fixed>(), std::make_shared<Fixed>()});
    auto window = platform::uikit::Window::initWithFrame({{0, 0}, {320, 480}});
    window->addSubview(s.view);
    window->makeKeyAndVisible();
    s.view->styleController()->setInkTouchStyle(c.ink_style);
    window->layoutIfNeeded();
    auto arena = platform::uikit::GestureArena::arenaForWindow(window);
    arena->fingerDown(1, c.touch, 1);
    // Turns the main loop until the touch controller stops accepting touches, for five seconds at
    // most. The ink is examined while the finger is still down.
    platform::foundation::RunLoop::main()->runUntil(
        [&] { return !s.controller->touchController()->shouldRespondToTouch(); },
        platform::foundation::DeadlineAfter(std::chrono::seconds(5)));
    bool inked = false;
    // Looks through the visible cells instead of just the touched one, so a case without ink also
    // fails if some other cell is inked. Views that are not kit cells give a null cast and are
    // skipped.
    for (const auto& v : s.view->visibleViews()) {
      if (auto cell = std::dynamic_pointer_cast<KVTx_WDZCollectionViewCell>(v)) {
        inked = inked || cell->inkView()->inkLayer()->isAnimating();
      }
    }
    CHECK(inked == c.ink);
    arena->fingerUp(1, c.touch, 1.1);
    platform::quartzcore::Transaction::flush();
  }
}

// A screen whose items answer their own ink: item 1 shows none, touches left of x = 50 in a
// cell are refused, and item 2 inks a view of its own.
class InkScreen final : public KVTx_WDZCollectionViewController {
 public:
  // Gives a value for each item, so the style controller's own ink style is not consulted on this
  // screen.
  std::optional<uint64_t> inkTouchStyleAtIndexPath(KVTx_WDZCollectionView*,
                                                   WDZIndexPath p) override {
    return p.item == 1 ? 1 : 0;
  }
  std::optional<bool>
  shouldProcessInkTouchAtIndexPath(KVTx_WDZCollectionView*, WDZIndexPath,
                                   platform::coregraphics::Point in_cell) override {
    // Noted before answering, so a refused touch leaves its point too. The point is relative to
    // the cell; (-1, -1) means the question was not asked.
    asked_at = in_cell;
    return in_cell.x >= 50;
  }
  std::optional<std::shared_ptr<KVTx_VKCInkView>> inkViewAtIndexPath(KVTx_WDZCollectionView*,
                                                                     KVTx_VKCInkTouchController&,
                                                                     WDZIndexPath p) override {
    // An empty optional means no answer, and the ink falls back to the cell's own ink view. That
    // differs from an answer that holds a null pointer.
    if (p.item != 2) return std::nullopt;
    return own_ink;
  }
  void didProcessInkViewAtIndexPath(KVTx_WDZCollectionView*, KVTx_VKCInkView&,
                                    WDZIndexPath p) override {
    processed.push_back(p.item);
  }
  std::shared_ptr<KVTx_VKCInkView> own_ink;
  platform::coregraphics::Point asked_at{-1, -1};
  std::vector<int64_t> processed;
};

TEST_CASE("the style delegate decides each item's ink: its style, the touch and the ink view") {
  struct Case {
    const char* what;
    int64_t item;
    double x_in_cell;
    bool cell_ink, own_ink;
  };
  const Case cases[] = {
      {"a plain item", 0, 100, true, false},
      {"an item styled without ink", 1, 100, false, false},
      {"a touch the delegate refuses", 0, 20, false, false},
      {"an item with its own ink view", 2, 100, false, true},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    platform::quartzcore::ScopedVirtualMediaClock clock;
    auto controller = std::make_shared<InkScreen>();
    Screen s({std::make_shared<Fixed>(), std::make_shared<Fixed>(), std::make_shared<Fixed>()},
             controller);
    auto window = platform::uikit::Window::initWithFrame({{0, 0}, {320, 480}});
    window->addSubview(s.view);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<KVTx_WDZCollectionViewCell>(
        s.view->cellForItemAtIndexPath({0, c.item}));
    REQUIRE(cell != nullptr);
    // Made and attached in each case, though handed out just for item 2, so that the other cases
    // can check that it stays still.
    controller->own_ink = KVTx_VKCInkView::initWithFrame(cell->bounds());
    cell->addSubview(controller->own_ink);
    const auto origin = cell->frame().origin;
    // Placed from the cell's origin, halfway down the 50-point row. The view sits unscrolled at
    // the window's corner, so these are window coordinates as well.
    const platform::coregraphics::Point touch{origin.x + c.x_in_cell, origin.y + 25};
    auto arena = platform::uikit::GestureArena::arenaForWindow(window);
    arena->fingerDown(1, touch, 1);
    platform::foundation::RunLoop::main()->runUntil(
        [&] { return !s.controller->touchController()->shouldRespondToTouch(); },
        platform::foundation::DeadlineAfter(std::chrono::seconds(5)));
    CHECK(cell->inkView()->inkLayer()->isAnimating() == c.cell_ink);
    CHECK(controller->own_ink->inkLayer()->isAnimating() == c.own_ink);
    const bool inked = c.cell_ink || c.own_ink;
    // An inked touch is reported exactly once and for the touched item; a refused one is not
    // reported.
    CHECK(controller->processed == (inked ? std::vector<int64_t>{c.item} : std::vector<int64_t>{}));
    // Confirms the conversion from view to cell coordinates. Item 1 is left out because its style
    // rules out ink before the touch itself matters.
    if (c.item != 1) CHECK(controller->asked_at.x == doctest::Approx(c.x_in_cell));
    if (inked) {
      // A drag stops the ink of the touched cell at once.
      s.view->beginDragging();
      // For item 2 the cell's default ink was not running, so this wait ends at once; the item's
      // own ink view is not looked at after the drag.
      platform::foundation::RunLoop::main()->runUntil(
          [&] { return !cell->inkView()->inkLayer()->isAnimating(); },
          platform::foundation::DeadlineAfter(std::chrono::seconds(1)));
      CHECK_FALSE(cell->inkView()->inkLayer()->isAnimating());
    }
    arena->fingerUp(1, touch, 1.1);
    platform::quartzcore::Transaction::flush();
  }
}

TEST_CASE("after layout the scroll indicator stays above the cells and a style change is done") {
  Screen s({std::make_shared<Fixed>()});
  auto root = s.controller->view();
  root->setFrame({{0, 0}, {320, 480}});
  auto indicator = platform::uikit::ImageView::initWithImage(nullptr);
  // Added last on purpose: the controller recognises the indicator by its being the last subview
  // and an image view.
  s.view->addSubview(indicator);
  s.view->styleController()->invalidateLayoutForStyleChange();
  // Marks the root as needing layout so that the next call really runs a pass, which raises the
  // indicator and clears the pending style change.
  root->setNeedsLayout();
  root->layoutIfNeeded();
  // The indicator is lifted by its layer's z position, not by reordering subviews.
  CHECK(indicator->layer()->zPosition() == 2);
  CHECK_FALSE(s.view->styleController()->shouldInvalidateLayoutForStyleChange());

  // Any other last subview is left where it is.
  auto other = platform::uikit::View::initWithFrame({});
  s.view->addSubview(other);
  root->setNeedsLayout();
  root->layoutIfNeeded();
  CHECK(other->layer()->zPosition() == 0);
  // The controller is the style controller's delegate and gives every section its cell style.
  s.view->styleController()->setCellStyle(WDZCollectionViewCellStyleCard);
  // Section 3 does not exist in this one-item list; the answer comes from the style controller's
  // cell style whatever the section.
  CHECK(s.controller->cellStyleForSection(s.view.get(), 3) == WDZCollectionViewCellStyleCard);
  CHECK(s.view->styleController()->delegate() == s.controller);
}

}  // namespace kvt_ui_collection_controller_test
