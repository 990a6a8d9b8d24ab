/*
 * Checks the collection view model, first by itself and then as the data source of a real
 * collection view. The model-only tests compile or edit sections and read them back through the
 * queries. The others build a Screen, which joins a fresh model to a view, and must call
 * reloadData before a batch so that the view knows the counts from which the batch starts. What a
 * batch handed over is read from the view's lastUpdateItems through Changes and compared in order,
 * and the view's inconsistencyCount shows whether its counts and the model's agreed.
 */
#include "platform/uikit/collection_view.h"
#include "ui/kits/collections/collection_view.h"
#include "ui/kits/collections/collection_view_model.h"
#include "ui/kits/content/row_content_views.h"
#include "ui/kits/content/text_content_view.h"

#include <doctest/doctest.h>

#include <vector>

namespace kvt_ui_collection_model_test {

using platform::uikit::CollectionViewUpdateItem;
using platform::uikit::IndexPath;
using platform::uikit::kNotFound;

// A content-view class named C and objects it shows, of a given element kind.
class C final : public KVTx_TQFContentViewClass {
 public:
  std::shared_ptr<KVTx_TQFBaseContentView>
  makeView(const platform::coregraphics::Rect& frame) const override {
    return std::make_shared<KVTx_TQFBaseContentView>(frame);
  }
};

class Row final : public KVTx_TQFContentViewObject {
 public:
  // The kind decides where a compiled sectioned array puts the row: the default makes it an item,
  // and the footer tests pass the footer kind instead.
  explicit Row(uint64_t kind = WDZCollectionViewElementKindCell) : kind_(kind) {}
  const KVTx_TQFContentViewClass& contentViewClass() const override {
    // Static because a reference is returned, so the object must outlive the call; all rows share
    // it and therefore the same reuse identifier.
    static const C view_class;
    return view_class;
  }
  uint64_t elementKind() const override { return kind_; }

 private:
  uint64_t kind_;
};

WDZContentObject Item() {
  return std::make_shared<Row>();
}

// Tells a header made from a string from other objects. A missing header also gives "(not a
// title)", since casting a null pointer yields null, while a text object without a title gives the
// empty string.
std::string Title(const WDZContentObject& object) {
  auto* text = dynamic_cast<KVTx_TQFTextContentViewObject*>(object.get());
  return text != nullptr ? text->title().value_or("") : "(not a title)";
}

TEST_CASE("a sectioned array compiles into sections with headers, items and footers") {
  auto i1 = Item(), i2 = Item(), i3 = Item();
  WDZContentObject footer = std::make_shared<Row>(WDZCollectionViewElementKindFooter);
  // "A" opens section 0 and "B" opens section 1. The footer is recognised by its element kind and
  // takes no item position, so i1 and i2 are {0, 0} and {0, 1}, and i3 starts again at {1, 0}.
  KVTx_WDZCollectionViewModel model({"A", i1, i2, footer, "B", i3}, {});
  REQUIRE(model.numberOfSections() == 2);
  CHECK(Title(model.headerInSection(0)) == "A");
  CHECK(model.itemAtIndexPath({0, 0}) == i1);
  CHECK(model.itemAtIndexPath({0, 1}) == i2);
  CHECK(model.footerInSection(0) == footer);
  CHECK(Title(model.headerInSection(1)) == "B");
  CHECK(model.numberOfItemsInSection(1) == 1);
  CHECK(model.indexPathForItem(i3) == IndexPath{1, 0});

  // An empty string breaks sections without making a header, and a break at the very start leaves
  // no empty section in front: the count is 1, not 2.
  KVTx_WDZCollectionViewModel breaks({"", Item()}, {});
  CHECK(breaks.numberOfSections() == 1);
  CHECK_FALSE(breaks.hasHeaderInSection(0));

  // Questions past the end answer nothing.
  CHECK(model.itemAtIndexPath({0, 2}) == nullptr);
  CHECK(model.numberOfItemsInSection(7) == 0);
  CHECK_FALSE(model.isValidIndexPath({5, 0}));
  CHECK(model.isValidIndexPath({1, 3}));  // its section has a header
}

TEST_CASE("headers move and swap between sections, and items are found by section") {
  auto i1 = Item(), i2 = Item(), i3 = Item();
  WDZContentObject header = Item();
  WDZContentObject footer = std::make_shared<Row>(WDZCollectionViewElementKindFooter);
  KVTx_WDZCollectionViewModel model;
  // Adding to a section that does not exist yet creates it, so the empty model has two sections
  // after these calls.
  model.addItems({i1, i2}, 0);
  model.addItem(i3, 1);
  model.setHeader(header, 0);
  model.setFooter(footer, 1);
  CHECK(model.sectionModels().size() == 2);
  CHECK(model.itemsInSection(0) == std::vector<WDZContentObject>{i1, i2});
  CHECK(model.itemsInSection(2).empty());
  // The result follows the order of the paths asked for, not their sorted order: {1, 0} comes
  // first, so i3 comes before i2.
  CHECK(model.itemsAtIndexPaths({{1, 0}, {0, 1}}) == std::vector<WDZContentObject>{i3, i2});
  CHECK(model.firstItemInSection(0) == i1);
  CHECK(model.lastItemInSection(0) == i2);
  CHECK(model.firstItemInSection(1) == model.lastItemInSection(1));
  CHECK(model.lastItemInSection(2) == nullptr);
  CHECK(model.sectionForHeader(header) == 0);
  CHECK(model.sectionForFooter(footer) == 1);
  // Header and footer lookups are separate: an object that is a footer is not found as a header.
  CHECK(model.sectionForHeader(footer) == kNotFound);

  // A swap takes a missing header across too.
  model.exchangeHeaderInSection(0, 1);
  CHECK(model.headerInSection(0) == nullptr);
  CHECK(model.headerInSection(1) == header);
  model.exchangeFooterInSection(0, 1);
  CHECK(model.footerInSection(0) == footer);
  CHECK(model.sectionForFooter(footer) == 0);

  model.moveHeaderInSection(1, 0);
  CHECK(model.headerInSection(0) == header);
  CHECK(model.sectionForHeader(header) == 0);
  // Moving the footer away from a section that keeps items leaves the section.
  model.moveFooterInSection(0, 1);
  CHECK(model.footerInSection(1) == footer);
  CHECK(model.numberOfSections() == 2);

  // A section left with nothing goes.
  model.removeItemAtIndexPath({1, 0});
  // Section 1 has lost its last item but still holds the footer, which is enough to keep it.
  // Moving that footer away below leaves it with nothing.
  REQUIRE(model.numberOfSections() == 2);
  model.moveFooterInSection(1, 0);
  CHECK(model.numberOfSections() == 1);
  CHECK(model.footerInSection(0) == footer);
}

// A model and a view joined as in use. The model has a default initialiser, so it already exists
// when the constructor body passes it to the view.
struct Screen {
  Screen() {
    view = WDZCollectionView::initWithFrame({{0, 0}, {320, 480}});
    view->setDataSource(model);
  }
  std::shared_ptr<KVTx_WDZCollectionViewModel> model =
      std::make_shared<KVTx_WDZCollectionViewModel>();
  std::shared_ptr<WDZCollectionView> view;
};

using Action = CollectionViewUpdateItem::Action;
struct Change {
  Action action;
  IndexPath path;
  bool operator==(const Change&) const = default;
};
// Flattens the view's last batch into comparable values. Deletes and reloads are shown by their
// path before the batch, inserts by the one after it, so an update item must carry at least one of
// the two. A whole section appears as a path whose item is kNotFound.
std::vector<Change> Changes(const platform::uikit::CollectionView& view) {
  std::vector<Change> changes;
  for (const auto& u : view.lastUpdateItems()) {
    changes.push_back({u.action, u.before ? *u.before : *u.after});
  }
  return changes;
}

TEST_CASE("batch updates hand the recorded changes to the collection view") {
  struct Case {
    const char* what;
    std::function<void(KVTx_WDZCollectionViewModel&)> change;
    std::vector<Change> expected;
  };
  // Expected changes are in path order, not call order, because the model records them in ordered
  // sets: the pairs inserted at {1, 0} and {0, 2} come out as {0, 2}, {1, 0}. The paths assume two
  // sections of two items, hence {1, 2} for an item added to section 1.
  const Case cases[] = {
      {"both items of a section: one section delete",
       [](auto& m) { m.removeItemsAtIndexPaths({{0, 1}, {0, 0}}); },
       {{Action::kDelete, {0, kNotFound}}}},
      {"one item", [](auto& m) { m.removeItemAtIndexPath({1, 0}); }, {{Action::kDelete, {1, 0}}}},
      {"an added item", [](auto& m) { m.addItem(Item(), 1); }, {{Action::kInsert, {1, 2}}}},
      {"a replaced item",
       [](auto& m) { m.replaceItemAtIndexPath({0, 0}, Item()); },
       {{Action::kReload, {0, 0}}}},
      {"a removed missing item changes nothing",
       [](auto& m) { m.removeItemAtIndexPath({4, 0}); },
       {}},
      {"exchanged headers: both sections reload",
       [](auto& m) { m.exchangeHeaderInSection(0, 1); },
       {{Action::kReload, {0, kNotFound}}, {Action::kReload, {1, kNotFound}}}},
      {"exchanged footers: both sections reload",
       [](auto& m) { m.exchangeFooterInSection(1, 0); },
       {{Action::kReload, {0, kNotFound}}, {Action::kReload, {1, kNotFound}}}},
      {"an exchange with a missing section changes nothing",
       [](auto& m) { m.exchangeHeaderInSection(0, 2); },
       {}},
      {"items inserted in pairs",
       [](auto& m) { m.insertItems({Item(), Item()}, {{1, 0}, {0, 2}}); },
       {{Action::kInsert, {0, 2}}, {Action::kInsert, {1, 0}}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    Screen s;
    s.model->addItems({Item(), Item()}, 0);
    s.model->addItems({Item(), Item()}, 1);
    // Gives the view the counts before the change; the batch is checked against them.
    s.view->reloadData();
    bool finished = false;
    s.model->performBatchUpdates([&] { c.change(*s.model); }, *s.view,
                                 [&](bool f) { finished = f; });
    CHECK(finished);
    CHECK(Changes(*s.view) == c.expected);
    CHECK(s.view->inconsistencyCount() == 0);
    CHECK_FALSE(s.model->shouldObserveUpdates());
  }

  // Into an empty model: the new section's insert covers its item.
  Screen s;
  s.view->reloadData();
  s.model->performBatchUpdates([&] { s.model->insertItem(Item(), {0, 0}); }, *s.view, nullptr);
  CHECK(Changes(*s.view) == std::vector<Change>{{Action::kInsert, {0, kNotFound}}});
  CHECK(s.view->numberOfItemsInSection(0) == 1);
}

TEST_CASE("changes outside a batch that the collection view is not told of are reported") {
  Screen s;
  s.model->addItems({Item(), Item()}, 0);
  s.view->reloadData();
  s.model->addItem(Item(), 0);  // not observed: no batch
  // Starts as true, so the check below passes only if the completion ran and reported failure.
  bool finished = true;
  // The view still counts two items from its reload while the model now has three. An empty batch
  // explains no difference, so the view reports an inconsistency.
  s.view->performBatchUpdates(nullptr, [&](bool f) { finished = f; });
  CHECK_FALSE(finished);
  CHECK(s.view->inconsistencyCount() == 1);
  CHECK(s.view->numberOfItemsInSection(0) == 3);  // reloaded instead
  // The section has three items, so deleting item 9 is counted as a second inconsistency.
  s.view->deleteItemsAtIndexPaths({{0, 9}});
  CHECK(s.view->inconsistencyCount() == 2);
}

TEST_CASE("cells are reused by cell class and content-view class and show their object") {
  Screen s;
  auto item = Item();
  s.model->addItem(item, 0, false);
  s.view->reloadData();
  // Asks the model directly, as the view would, so the cell is checked without a layout pass.
  auto cell = std::dynamic_pointer_cast<KVTx_WDZCollectionViewCell>(
      s.model->cellForItemAtIndexPath(*s.view, {0, 0}));
  REQUIRE(cell != nullptr);
  CHECK(cell->reuseIdentifier() == "KVTx_WDZCollectionViewCell.C");
  REQUIRE(cell->objectContentView() != nullptr);
  CHECK(cell->objectContentView()->object() == item);
  CHECK(cell->objectContentView()->superview() == cell->contentView());

  // Only the name differs from the default class, which shows that the identifier is built from
  // the name and not from what make returns.
  const WDZCellClass k{"K", WDZDefaultCellClass().make};
  CHECK(KVTx_WDZCollectionViewModel::reuseIdentifier(k, *item) == "K.C");
  CHECK(s.model->cellForItemAtIndexPath(*s.view, {0, 5}) == nullptr);
}

TEST_CASE("editing questions answer no unless the collection view allows editing") {
  Screen s;
  s.model->addItems({Item(), Item()}, 0);
  CHECK_FALSE(s.model->canEditItem(*s.view, {0, 0}));
  CHECK_FALSE(s.model->canSwipeToDismissSection(*s.view, 0));
  s.view->setAllowsEditing(true);
  // With no delegate to answer, selecting during editing defaults to yes. Moving stays no until
  // reordering is allowed as well.
  CHECK(s.model->canSelectItemDuringEditing(*s.view, {0, 0}));
  CHECK_FALSE(s.model->canMoveItem(*s.view, {0, 0}));
  s.view->setAllowsReordering(true);
  CHECK(s.model->canMoveItemTo(*s.view, {0, 0}, {0, 1}));
  CHECK_FALSE(s.model->shouldExchangeItemDuringMove(*s.view, {0, 0}, {0, 1}));

  auto first = s.model->itemAtIndexPath({0, 0});
  // Despite its name, this call carries out the move in the model; the check below finds the item
  // at its new path.
  s.model->willMoveItem(*s.view, {0, 0}, {0, 1});
  CHECK(s.model->itemAtIndexPath({0, 1}) == first);
}

}  // namespace kvt_ui_collection_model_test
