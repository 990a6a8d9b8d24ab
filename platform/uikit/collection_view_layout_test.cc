#include "platform/uikit/collection_view.h"
#include "platform/uikit/collection_view_layout.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace kvt_uikit_collection_view_layout_test {

namespace ui = platform::uikit;

// One section of `items` items; the cells are never asked for.
class Items : public ui::CollectionViewDataSource {
 public:
  explicit Items(std::vector<int64_t> items) : items_(std::move(items)) {}
  int64_t numberOfSectionsInCollectionView(ui::CollectionView&) override {
    return static_cast<int64_t>(items_.size());
  }
  int64_t numberOfItemsInSection(ui::CollectionView&, int64_t section) override {
    return items_[static_cast<size_t>(section)];
  }
  std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView&,
                                                                 ui::IndexPath) override {
    return nullptr;
  }

 private:
  std::vector<int64_t> items_;
};

struct Fixture {
  Fixture(double width, std::vector<int64_t> sections)
      : view(std::make_shared<ui::CollectionView>(ui::Rect{{0, 0}, {width, 600}})),
        source(std::make_shared<Items>(std::move(sections))),
        layout(std::make_shared<ui::CollectionViewFlowLayout>()) {
    view->setDataSource(source);
    view->setCollectionViewLayout(layout);
    view->reloadData();
  }
  std::shared_ptr<ui::CollectionView> view;
  std::shared_ptr<Items> source;
  std::shared_ptr<ui::CollectionViewFlowLayout> layout;
};

TEST_CASE("full lines spread their spare width; a partial line keeps the columns above it") {
  struct Case {
    const char* name;
    double width;
    int64_t items;
    double itemWidth;
    double spacing;
    double left, right;
    // The items' x, and their line's index.
    std::vector<double> x;
    std::vector<int> line;
    // Each item's own width, when they differ (itemWidth is then unused).
    std::vector<double> widths = {};
  };
  const Case cases[] = {
      // Two grid columns of (300 - 4) / 2 with no minimum spacing: the padding falls between.
      {"2 columns", 300, 4, 148, 0, 0, 0, {0, 152, 0, 152}, {0, 0, 1, 1}},
      {"2 columns, partial line", 300, 3, 148, 0, 0, 0, {0, 152, 0}, {0, 0, 1}},
      // Three columns of (308 - 2 x 4) / 3 between insets of 6: the 8 points spare make two
      // gaps of 4; the partial line below keeps to those columns.
      {"3 columns in insets", 320, 5, 100, 0, 6, 6, {6, 110, 214, 6, 110}, {0, 0, 0, 1, 1}},
      // Seven columns of 40 in 300: gaps of 3.33; the last line's three items stay in columns.
      {"7 columns, partial line",
       300,
       10,
       40,
       0,
       0,
       0,
       {0, 260.0 / 6, 520.0 / 6, 780.0 / 6, 1040.0 / 6, 1300.0 / 6, 260, 0, 260.0 / 6, 520.0 / 6},
       {0, 0, 0, 0, 0, 0, 0, 1, 1, 1}},
      // The spare width spreads on top of the minimum spacing.
      {"spacing kept", 100, 3, 30, 4, 0, 0, {0, 35, 70}, {0, 0, 0}},
      {"lone item on its line", 100, 2, 60, 0, 0, 0, {0, 0}, {0, 1}},
      // Seven items of 100/7 add up to a little over 100 in doubles: still one line.
      {"rounding",
       100,
       7,
       100.0 / 7,
       0,
       0,
       0,
       {0, 100.0 / 7, 200.0 / 7, 300.0 / 7, 400.0 / 7, 500.0 / 7, 600.0 / 7},
       {0, 0, 0, 0, 0, 0, 0}},
      // Room for one more and no full line above: a partial line, left at the minimum spacing.
      {"partial single line", 300, 2, 90, 5, 0, 0, {0, 95}, {0, 0}},
      // The 200-point item wraps: its line of 50 + 80 + 60 spreads its 90 spare points into two
      // gaps of 10 + 45, though one more 60 would have fitted.
      {"unequal items, wrapped",
       300,
       4,
       0,
       10,
       0,
       0,
       {0, 105, 240, 0},
       {0, 0, 0, 1},
       {50, 80, 60, 200}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Fixture f(c.width, {c.items});
    f.layout->itemSize = {c.itemWidth, 40};
    const auto width = [&c](size_t i) { return c.widths.empty() ? c.itemWidth : c.widths[i]; };
    if (!c.widths.empty()) {
      f.layout->sizeForItem = [&width](ui::IndexPath path) {
        return ui::Size{width(static_cast<size_t>(path.item)), 40};
      };
    }
    f.layout->minimumInteritemSpacing = c.spacing;
    f.layout->minimumLineSpacing = 10;
    f.layout->sectionInset = {0, c.left, 0, c.right};
    f.layout->prepareLayout();
    for (size_t i = 0; i < c.x.size(); ++i) {
      CAPTURE(i);
      const auto a = f.layout->layoutAttributesForItemAtIndexPath({0, static_cast<int64_t>(i)});
      REQUIRE(a != nullptr);
      CHECK(a->frame.origin.x == doctest::Approx(c.x[i]));
      CHECK(a->frame.origin.y == doctest::Approx(50.0 * c.line[i]));
      CHECK(a->frame.size.width == doctest::Approx(width(i)));
    }
    const int lines = c.line.empty() ? 0 : c.line.back() + 1;
    CHECK(f.layout->collectionViewContentSize().height == doctest::Approx(50.0 * lines - 10));
  }
}

TEST_CASE("lookups by index path and by rectangle agree with the whole layout") {
  // Sections with headers and footers of their own and an empty one between.
  Fixture f(200, {7, 0, 30});
  f.layout->itemSize = {60, 30};
  f.layout->minimumLineSpacing = 5;
  f.layout->headerReferenceSize = {0, 20};
  f.layout->footerReferenceSize = {0, 8};
  f.layout->prepareLayout();
  const auto all = f.layout->layoutAttributesForElementsInRect({{0, 0}, {200, 1e6}});
  // 37 items, a header and footer per section.
  REQUIRE(all.size() == 37 + 6);
  for (const auto& a : all) {
    if (a->category == ui::CollectionElementCategory::kCell) {
      const auto same = f.layout->layoutAttributesForItemAtIndexPath(a->indexPath);
      REQUIRE(same != nullptr);
      CHECK(same->isEqual(*a));
    } else {
      const auto same = f.layout->layoutAttributesForSupplementaryViewOfKind(a->kind, a->indexPath);
      REQUIRE(same != nullptr);
      CHECK(same->isEqual(*a));
    }
  }
  // Every band of the view finds exactly the elements that meet it.
  for (double top = -30; top < 600; top += 17) {
    const ui::Rect band{{0, top}, {200, 23}};
    std::vector<ui::IndexPath> expected;
    for (const auto& a : all) {
      const ui::Rect& r = a->frame;
      if (r.origin.y < top + 23 && top < r.origin.y + r.size.height)
        expected.push_back(a->indexPath);
    }
    std::vector<ui::IndexPath> found;
    for (const auto& a : f.layout->layoutAttributesForElementsInRect(band)) {
      found.push_back(a->indexPath);
    }
    CAPTURE(top);
    CHECK(found == expected);
  }
  for (const ui::IndexPath path : {ui::IndexPath{0, 7}, ui::IndexPath{1, 0}, ui::IndexPath{3, 0},
                                   ui::IndexPath{-1, 0}, ui::IndexPath{0, -1}}) {
    CHECK(f.layout->layoutAttributesForItemAtIndexPath(path) == nullptr);
  }
  CHECK(f.layout->layoutAttributesForSupplementaryViewOfKind("other", {0, 0}) == nullptr);
  CHECK(f.layout->layoutAttributesForSupplementaryViewOfKind(
            ui::CollectionViewFlowLayout::kSectionHeader, {5, 0}) == nullptr);
}

TEST_CASE("negative insets and sizes that are not numbers still find every element they meet") {
  Fixture f(200, {6});
  f.layout->itemSize = {60, 30};
  f.layout->sectionInset = {-45, 0, 0, 0};
  f.layout->headerReferenceSize = {0, 20};
  f.layout->sizeForItem = [](ui::IndexPath p) {
    return p.item == 2 ? ui::Size{60, std::nan("")} : ui::Size{60, 30};
  };
  f.layout->prepareLayout();
  // The items' first line starts above the header, which lies over it.
  const auto a = f.layout->layoutAttributesForItemAtIndexPath({0, 0});
  REQUIRE(a != nullptr);
  CHECK(a->frame.origin.y == -25);
  const auto found = f.layout->layoutAttributesForElementsInRect({{0, -30}, {200, 200}});
  // Every element but the one whose height is not a number.
  CHECK(found.size() == 6);
}

}  // namespace kvt_uikit_collection_view_layout_test
