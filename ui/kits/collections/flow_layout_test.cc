/*
 * Checks the kit's flow layout by the attributes and views it yields in a 320 x 480 collection
 * view. Except for the comparison of attributes, each test case builds its own Screen, which wires
 * model, view, style controller and layout together. A test then changes the style, the layout's
 * sizes, the model or the editing state, and reads the result back from the layout or from the
 * view. Many of the expected numbers follow from the Screen's sizes (44-point rows, 30-point
 * headers and footers), so a change there shifts them throughout.
 */
#include "platform/foundation/run_loop.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/image_view.h"
#include "ui/kits/collections/collection_view.h"
#include "ui/kits/collections/collection_view_model.h"
#include "ui/kits/collections/flow_layout.h"
#include "ui/kits/collections/info_bar.h"
#include "ui/kits/content/text_content_view.h"
#include "ui/kits/viewkit/style_controller.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace kvt_ui_flow_layout_test {

using platform::uikit::CollectionElementCategory;
using platform::uikit::CollectionViewLayoutAttributes;
using platform::uikit::IndexPath;

WDZContentObject Object(const char* title, uint64_t kind = WDZCollectionViewElementKindCell) {
  auto object = KVTx_TQFTextContentViewObject::objectWithTitle(title);
  object->setElementKind(kind);
  return object;
}

// A 320 x 480 kit collection view with the kit's layout: 44-point rows, 30-point headers and
// footers.
struct Screen {
  // The style controller is set before the layout and the data, since attributes keep their
  // defaults without one. The empty weak pointer leaves the model without a delegate. The layout
  // is shared with the view, so changes made through `layout` reach the view until a copy takes
  // its place.
  explicit Screen(std::vector<WDZSectionedElement> content) {
    model = std::make_shared<KVTx_WDZCollectionViewModel>(
        content, std::weak_ptr<KVTx_WDZCollectionViewModelDelegate>());
    view = WDZCollectionView::initWithFrame({{0, 0}, {320, 480}});
    style = KVTx_WDZCollectionViewStyleController::initWithCollectionView(view);
    view->setStyleController(style);
    layout = std::make_shared<KVTx_WDZCollectionViewFlowLayout>();
    layout->itemSize = {320, 44};
    layout->headerReferenceSize = {320, 30};
    layout->footerReferenceSize = {320, 30};
    view->setCollectionViewLayout(layout);
    view->setDataSource(model);
    view->reloadData();
  }
  std::vector<std::shared_ptr<KVTx_WDZCollectionViewLayoutAttributes>> elements() {
    std::vector<std::shared_ptr<KVTx_WDZCollectionViewLayoutAttributes>> kit;
    // A layout update without animation installs a copy of the layout: ask the view's.
    const auto& current = view->collectionViewLayout();
    for (const auto& a : current->layoutAttributesForElementsInRect({{0, 0}, {320, 480}})) {
      // Attributes of other classes are dropped here, info bars among them: the appearance test
      // counts exactly five elements while the top bar is shown.
      if (auto k = std::dynamic_pointer_cast<KVTx_WDZCollectionViewLayoutAttributes>(a)) {
        kit.push_back(k);
      }
    }
    // Sorting by y lets tests list expectations from top to bottom. Items in one grid row tie and
    // keep the order the layout returned them in, so grid tests must go by index path instead.
    std::stable_sort(kit.begin(), kit.end(), [](const auto& a, const auto& b) {
      return a->frame.origin.y < b->frame.origin.y;
    });
    return kit;
  }
  std::vector<uint64_t> positions() {
    std::vector<uint64_t> result;
    for (const auto& a : elements()) result.push_back(a->sectionOrdinalPosition);
    return result;
  }

  // Members are destroyed in reverse order, so the handle to the model goes last, after that of
  // the view which uses it as its data source.
  std::shared_ptr<KVTx_WDZCollectionViewModel> model;
  std::shared_ptr<WDZCollectionView> view;
  std::shared_ptr<KVTx_WDZCollectionViewStyleController> style;
  std::shared_ptr<KVTx_WDZCollectionViewFlowLayout> layout;
};

// One section: the string is its header, and the last object is its footer by its element kind.
// With the Screen's sizes it is 30 + 3 * 44 + 30 = 192 points tall, so all five elements fit in
// the rectangle that elements() asks for.
std::vector<WDZSectionedElement> HeaderThreeItemsFooter() {
  return {"Header", Object("one"), Object("two"), Object("three"),
          Object("footer", WDZCollectionViewElementKindFooter)};
}

TEST_CASE("list positions place the card's top and bottom by header and footer styles") {
  struct Case {
    const char* what;
    uint64_t header_style, footer_style;
    std::vector<uint64_t> positions;  // header, three items, footer
  };
  // The values are bits: 1 top, 2 middle, 4 bottom. An attached header is itself the card's top,
  // so the first row is a middle one. Once the header is detached it keeps its 1 and the first row
  // becomes a top as well; a detached footer does the same to the last row with 4.
  const Case cases[] = {
      {"attached", 0, 0, {1, 2, 2, 2, 4}},
      {"detached header", 1, 0, {1, 1, 2, 2, 4}},
      {"detached footer", 0, 1, {1, 2, 2, 4, 4}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    Screen s(HeaderThreeItemsFooter());
    s.style->setSectionHeaderStyle(c.header_style);
    s.style->setSectionFooterStyle(c.footer_style);
    CHECK(s.positions() == c.positions);
  }
}

TEST_CASE("grid positions combine rows and columns, a partial last row counting as last") {
  struct Case {
    int items;
    std::vector<uint64_t> positions;
  };
  // Rows use the bits 1 (top) and 4 (bottom), columns 1024 (first) and 4096 (last). With two
  // columns item 1 is 4096 + 1 = 4097 and item 2 is 1024 + 4 = 1028. With three items, item 1
  // stays 4097 without a bottom bit although nothing lies below it. A lone item is top and bottom
  // but only in the first column: 1029.
  const Case cases[] = {
      {4, {1025, 4097, 1028, 4100}},
      {3, {1025, 4097, 1028}},
      {1, {1 + 4 + 1024}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.items);
    std::vector<WDZSectionedElement> content;
    for (int i = 0; i < c.items; ++i) content.push_back(Object("cell"));
    Screen s(content);
    s.style->setCellLayoutType(WDZCollectionViewCellLayoutTypeGrid);
    s.style->setGridColumnCount(2);
    s.layout->itemSize = {160, 100};
    // Without header and footer sizes only cells and the decoration view are left, which the else
    // branch below relies on. The sizes are assigned directly, so the layout is then invalidated
    // by hand.
    s.layout->headerReferenceSize = s.layout->footerReferenceSize = {};
    s.layout->invalidateLayout();
    // Indexed by item because a row's items share their y. An item the layout left out would keep
    // 0 here and fail the comparison.
    std::vector<uint64_t> by_item(static_cast<size_t>(c.items));
    for (const auto& a : s.elements()) {
      if (a->category == CollectionElementCategory::kCell) {
        by_item[static_cast<size_t>(a->indexPath.item)] = a->sectionOrdinalPosition;
      } else {
        // The grid background lies behind the section's items.
        CHECK(a->category == CollectionElementCategory::kDecorationView);
        CHECK(a->zIndex == -1);
      }
    }
    CHECK(by_item == c.positions);
  }
}

TEST_CASE("while editing, info bars lie over the top and, with a selection, the bottom") {
  Screen s(HeaderThreeItemsFooter());
  s.view->setAllowsEditing(true);
  s.view->setEditing(true);
  auto bars = [&] {
    std::vector<std::shared_ptr<CollectionViewLayoutAttributes>> found;
    // Asks the layout directly and picks by kind, since elements() would drop the bars.
    for (const auto& a : s.layout->layoutAttributesForElementsInRect({{0, 0}, {320, 480}})) {
      if (a->kind == kWDZCollectionInfoBarKindHeader ||
          a->kind == kWDZCollectionInfoBarKindFooter) {
        found.push_back(a);
      }
    }
    return found;
  };
  REQUIRE(bars().size() == 1);
  s.view->selectItemAtIndexPath({0, 1});
  const auto both = bars();
  REQUIRE(both.size() == 2);
  for (const auto& bar : both) {
    CHECK(bar->frame.size.height == 48);
    CHECK(bar->frame.size.width == 320);
    CHECK(bar->zIndex == 99);
  }
  // Nothing sorts the bars here, so this depends on the layout adding the top bar before the
  // bottom one.
  CHECK(both[0]->frame.origin.y == 0);
  CHECK(both[1]->frame.origin.y == 480 - 48);

  // Editing items carry what the model allows them.
  for (const auto& a : s.elements()) {
    if (a->category == CollectionElementCategory::kCell) {
      CHECK(a->editing);
      // An exact match: the movable bit, 2, must not be set.
      CHECK(a->cellStateMask == WDZCollectionViewCellStateSelectable);
    }
  }
  s.view->setEditing(false);
  // The selection made above was not undone, yet the bottom bar goes too: ending editing is enough
  // to remove both.
  CHECK(bars().empty());
}

TEST_CASE("an inlaid item is cut out of its card") {
  Screen s({Object("one"), Object("two"), Object("three")});
  s.layout->headerReferenceSize = s.layout->footerReferenceSize = {};
  s.layout->invalidateLayout();
  s.style->setAllowsItemInlay(true);
  s.style->applyInlayToItemAtIndexPath({0, 1}, false);
  const auto elements = s.elements();
  REQUIRE(elements.size() == 3);
  // 5 is top plus bottom (1 + 4). Inlaying the middle item splits the card in three, so its
  // neighbours become complete cards of their own as well.
  CHECK(s.positions() == std::vector<uint64_t>{5, 5, 5});
  // The second row starts at 44 and is inset by 8 points at the top and at the bottom: y 52,
  // height 28.
  CHECK(elements[1]->frame.origin.y == 44 + 8);
  CHECK(elements[1]->frame.size.height == 44 - 16);
}

TEST_CASE("inserted items slide in from half a row above; reloaded ones fade when asked") {
  Screen s({Object("one"), Object("two")});
  s.layout->headerReferenceSize = s.layout->footerReferenceSize = {};
  s.layout->setReloadStyle(WDZCollectionViewReloadStyleFade);
  s.layout->invalidateLayout();
  // Both changes are made inside the block so that they reach the view as one batch. The added
  // item goes to the end of section 0, which makes it {0, 2}.
  s.model->performBatchUpdates(
      [&] {
        s.model->addItem(Object("three"), 0);
        s.model->replaceItemAtIndexPath({0, 0}, Object("new one"));
      },
      *s.view, nullptr);
  struct Seen {
    bool appearing;
    IndexPath path;
    double ty, alpha;
    bool operator==(const Seen&) const = default;
  };
  // A reload gives two transitions for its item, one appearing and one disappearing, both with
  // alpha 0 and no shift. The insert moves by -44 / 2 = -22 and stays opaque, as the fade applies
  // to reloads only. The untouched second item has no entry.
  std::vector<Seen> seen;
  for (const auto& t : s.view->lastTransitions()) {
    REQUIRE(t.attributes != nullptr);
    seen.push_back({t.appearing, t.index_path, t.attributes->transform.ty, t.attributes->alpha});
  }
  // Reloads first, then inserts, as the model hands them over.
  CHECK(seen ==
        std::vector<Seen>{{true, {0, 0}, 0, 0}, {false, {0, 0}, 0, 0}, {true, {0, 2}, -22, 1}});
}

TEST_CASE("attributes compare by the kit's fields and copy them") {
  // The copy comes back as the base type, so equality has to find the kit's fields behind a base
  // reference. A plain base object has none of them and is never equal to these attributes.
  KVTx_WDZCollectionViewLayoutAttributes a;
  a.sectionOrdinalPosition = 5;
  a.accessoryType = 2;
  auto copy = a.copy();
  CHECK(a.isEqual(*copy));
  a.cellStateMask = 1;
  CHECK_FALSE(a.isEqual(*copy));
  CollectionViewLayoutAttributes plain;
  CHECK_FALSE(a.isEqual(plain));
}

TEST_CASE("bounds changes invalidate on a new size, or on any change while editing") {
  struct Case {
    const char* what;
    bool editing;
    platform::coregraphics::Rect bounds;
    bool invalidates;
  };
  const Case cases[] = {
      {"scrolled", false, {{0, 100}, {320, 480}}, false},
      {"scrolled while editing", true, {{0, 100}, {320, 480}}, true},
      {"wider", false, {{0, 0}, {400, 480}}, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    Screen s(HeaderThreeItemsFooter());
    s.view->setAllowsEditing(true);
    s.view->setEditing(c.editing);
    // Without this layout pass the layout might not be valid to begin with, and the check of
    // isValid() below would say nothing about the bounds change.
    s.elements();  // prepared
    CHECK(s.layout->shouldInvalidateLayoutForBoundsChange(c.bounds) == c.invalidates);
    // Read straight after the question: a yes has already invalidated the layout by the time the
    // call returns.
    CHECK(s.layout->isValid() != c.invalidates);
  }
  // Scrolling stays where it is, whatever is proposed.
  Screen s(HeaderThreeItemsFooter());
  s.view->setContentOffset({0, 30});
  const auto target = s.layout->targetContentOffsetForProposedContentOffset({0, 300});
  CHECK(target.y == 30);
}

TEST_CASE("a layout update installs a copy of the kit's layout only") {
  Screen s(HeaderThreeItemsFooter());
  s.layout->setReloadStyle(WDZCollectionViewReloadStyleFade);
  std::vector<std::string> heard;
  KVTx_WDZCollectionViewFlowLayout::updateLayout(
      s.layout, true,
      [&](KVTx_WDZCollectionViewFlowLayout& copy) {
        heard.push_back("copy, reload style " + std::to_string(copy.reloadStyle()) + ", rows " +
                        std::to_string(static_cast<int>(copy.itemSize.height)));
      },
      [&](bool finished) { heard.push_back(finished ? "finished" : "not finished"); });
  // Both entries are there as soon as updateLayout returns, without a turn of the run loop, even
  // though an animated update was asked for. The copy keeps the row height but not the fade style.
  CHECK(heard == std::vector<std::string>{"copy, reload style 0, rows 44", "finished"});
  const auto& installed = s.view->collectionViewLayout();
  CHECK(installed != s.layout);
  CHECK(dynamic_cast<KVTx_WDZCollectionViewFlowLayout*>(installed.get()) != nullptr);
  // The replaced layout no longer belongs to a view, so code that holds on to it must fetch the
  // current one from the view.
  CHECK(s.layout->collectionView() == nullptr);

  heard.clear();
  auto plain = std::make_shared<platform::uikit::CollectionViewFlowLayout>();
  s.view->setCollectionViewLayout(plain);
  KVTx_WDZCollectionViewFlowLayout::updateLayout(
      plain, false, [&](KVTx_WDZCollectionViewFlowLayout&) { heard.push_back("copy"); },
      [&](bool) { heard.push_back("finished"); });
  // Neither callback ran, so a caller must not wait for the completion unless the layout is of the
  // kit's class.
  CHECK(heard.empty());
  CHECK(s.view->collectionViewLayout() == plain);
}

TEST_CASE("the appearance animation staggers the elements, headers first, and slides them up") {
  platform::quartzcore::Transaction::flush();
  platform::quartzcore::ScopedVirtualMediaClock clock;
  Screen s(HeaderThreeItemsFooter());
  s.view->setAllowsEditing(true);
  s.view->setEditing(true);  // the top info bar is left out of the order
  s.style->setShouldAnimateCellsOnAppearance(true);
  struct Seen {
    double y;
    double delay;
    bool operator==(const Seen&) const = default;
  };
  auto seen = [&] {
    std::vector<Seen> list;
    for (const auto& a : s.elements())
      list.push_back({a->frame.origin.y, a->animateCellsOnAppearanceDelay});
    return list;
  };
  // Header, three rows, footer, each 20 points down. The order sorts by index path, so the
  // footer (at item 0) follows the first row: delays of 0, 1, 3, 4 and 2 fifths of 0.3 s.
  const double d = 0.3;
  // Unpushed, the elements start at 0, 30, 74, 118 and 162; the push adds 20 to each.
  CHECK(seen() ==
        std::vector<Seen>{
            {20, 0}, {50, d * 1 / 5}, {94, d * 3 / 5}, {138, d * 4 / 5}, {182, d * 2 / 5}});
  // The animation starts on the next turn of the main queue and ends the push.
  REQUIRE(platform::foundation::RunLoop::main()->runUntil(
      [&] { return !s.style->willAnimateCellsOnAppearance(); },
      platform::foundation::DeadlineAfter(std::chrono::seconds(5))));
  CHECK(seen().front().y == 0);
  platform::quartzcore::Vsync::step(60);  // past the last row's fade
  CHECK_FALSE(s.style->shouldAnimateCellsOnAppearance());
  // The last element is the footer, which had a delay of 0.12 s; 0 shows that delays are cleared
  // once the animation is over.
  CHECK(seen().back().delay == 0);
}

TEST_CASE("grid sections show the style's background behind their items where it has one") {
  struct Case {
    uint64_t cell_style;
    double padding;
    bool background;
  };
  // The background view is there in all three cases; only its image depends on the style. Padding
  // takes the image away even from the card style.
  const Case cases[] = {{WDZCollectionViewCellStyleCard, 0, true},
                        {WDZCollectionViewCellStyleCard, 4, false},
                        {WDZCollectionViewCellStylePlain, 0, false}};
  for (const Case& c : cases) {
    CAPTURE(c.cell_style);
    CAPTURE(c.padding);
    Screen s({Object("a"), Object("b"), Object("c")});
    s.style->setCellLayoutType(WDZCollectionViewCellLayoutTypeGrid);
    s.style->setCellStyle(c.cell_style);
    s.style->setGridPadding(c.padding);
    s.layout->itemSize = {160, 100};
    s.layout->headerReferenceSize = s.layout->footerReferenceSize = {};
    s.layout->invalidateLayout();
    // The background is looked up among the view's real subviews, so the layout's attributes have
    // to be turned into views first.
    s.view->layoutIfNeeded();
    std::shared_ptr<KVTx_WDZCollectionViewGridBackground> grid;
    for (const auto& v : s.view->visibleViews()) {
      if (auto g = std::dynamic_pointer_cast<KVTx_WDZCollectionViewGridBackground>(v)) grid = g;
    }
    REQUIRE(grid != nullptr);
    // Three items in two columns make two rows of 100 points, and the grid padding does not change
    // that height.
    CHECK(grid->frame().size.height == 200);  // both rows
    CHECK(grid->backgroundImageView()->frame().size.height == 200);
    CHECK((grid->backgroundImageView()->image() != nullptr) == c.background);
    CHECK(s.view->subviews().front() == grid);  // behind the items
  }
}

}  // namespace kvt_ui_flow_layout_test
