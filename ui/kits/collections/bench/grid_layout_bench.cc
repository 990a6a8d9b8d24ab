// The first screen of a two-column card grid: the layout pass (the visible rectangle's
// attributes, grid decoration included) and a touch lookup (the attributes under one point), for
// a section of 16,000 items against a section of 1,000. Both screens show the same elements, so
// with lookups that do not walk the section the larger grid should cost about the same.

#include "platform/quartzcore/transaction.h"
#include "testing/bench_report.h"
#include "ui/kits/collections/collection_view.h"
#include "ui/kits/collections/collection_view_model.h"
#include "ui/kits/collections/flow_layout.h"
#include "ui/kits/content/text_content_view.h"
#include "ui/kits/viewkit/style_controller.h"

#include <catch2/catch.hpp>

#include <memory>
#include <string>

namespace kvt_grid_layout_bench {

using platform::coregraphics::Rect;

constexpr double kWidth = 320, kHeight = 640;

// A grid of `items` cards, laid out once.
struct Grid {
  explicit Grid(int items) {
    platform::quartzcore::Transaction::flush();
    model = std::make_shared<KVTx_WDZCollectionViewModel>();
    for (int i = 0; i < items; ++i) {
      model->addItem(KVTx_TQFTextContentViewObject::objectWithTitle(std::to_string(i)), 0, false);
    }
    view = WDZCollectionView::initWithFrame({{0, 0}, {kWidth, kHeight}});
    style = KVTx_WDZCollectionViewStyleController::initWithCollectionView(view);
    style->setCellStyle(WDZCollectionViewCellStyleCard);
    style->setCellLayoutType(WDZCollectionViewCellLayoutTypeGrid);
    style->setGridColumnCount(2);
    view->setStyleController(style);
    layout = std::make_shared<KVTx_WDZCollectionViewFlowLayout>();
    auto* controller = style.get();
    layout->insetForSection = [controller](int64_t section) {
      return controller->insetsAtSectionIndex(section);
    };
    layout->sizeForItem = [controller](platform::uikit::IndexPath p) {
      return platform::coregraphics::Size{controller->cellWidthAtSectionIndex(p.section), 48};
    };
    view->setCollectionViewLayout(layout);
    view->setDataSource(model);
    // The collection view reads the model's counts only when it reloads.
    view->reloadData();
    layout->prepareLayout();
  }

  // One layout pass over the first screen and one touch in its middle; the elements found.
  size_t Pass() {
    size_t found = layout->layoutAttributesForElementsInRect({{0, 0}, {kWidth, kHeight}}).size();
    found += layout->layoutAttributesForElementsInRect({{kWidth / 2, kHeight / 2}, {1, 1}}).size();
    return found;
  }

  std::shared_ptr<KVTx_WDZCollectionViewModel> model;
  std::shared_ptr<WDZCollectionView> view;
  std::shared_ptr<KVTx_WDZCollectionViewStyleController> style;
  std::shared_ptr<KVTx_WDZCollectionViewFlowLayout> layout;
};

TEST_CASE("the first screen of a 16,000-item grid against a 1,000-item grid") {
  Grid large(16000);
  Grid small(1000);
  // Both grids hold their items, and their first screens show the same elements.
  REQUIRE(large.view->numberOfItemsInSection(0) == 16000);
  REQUIRE(small.view->numberOfItemsInSection(0) == 1000);
  REQUIRE(small.Pass() > 0);
  REQUIRE(large.Pass() == small.Pass());
  kvt::bench::Compare(
      "first screen of a 2-column grid of 16,000 items: layout pass and touch lookup",
      "the same for 1,000 items", kvt::bench::Goal::Within(2.0),
      [&] { kvt::bench::DoNotOptimize(large.Pass()); },
      [&] { kvt::bench::DoNotOptimize(small.Pass()); });
}

}  // namespace kvt_grid_layout_bench
