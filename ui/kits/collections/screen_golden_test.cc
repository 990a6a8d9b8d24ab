/*
 * Renders whole collection screens of text cards into an offscreen bitmap and compares them with
 * stored images: a two-section list after a batch delete, and grids at three column counts. The
 * model feeds the view as its data source, while the flow layout asks the style controller for
 * insets and cell widths through closures. Layout and the transaction flush come before drawing,
 * because the image is taken from the root layer's tree. Checks on cell counts or frames run ahead
 * of the image comparison, so a layout error also shows up as numbers.
 */
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/color.h"
#include "ui/kits/collections/collection_view.h"
#include "ui/kits/collections/collection_view_model.h"
#include "ui/kits/collections/flow_layout.h"
#include "ui/kits/content/text_content_view.h"
#include "ui/kits/viewkit/style_controller.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_ui_collections_screen_test {

using platform::coregraphics::BitmapContext;
using platform::coregraphics::ColorSpace;

TEST_CASE("two card sections of text rows render as their golden after a batch delete") {
  platform::quartzcore::Transaction::flush();
  auto model = std::make_shared<KVTx_WDZCollectionViewModel>();
  for (int section = 0; section < 2; ++section) {
    for (const char* title : {"First row", "Second row", "Third row"}) {
      model->addItem(KVTx_TQFTextContentViewObject::objectWithTitle(title), section, false);
    }
  }
  auto root = platform::uikit::View::initWithFrame({{0, 0}, {320, 360}});
  root->setBackgroundColor(platform::uikit::Color::colorWithWhite(0.94, 1));
  auto view = WDZCollectionView::initWithFrame({{0, 0}, {320, 360}});
  auto style = KVTx_WDZCollectionViewStyleController::initWithCollectionView(view);
  style->setCellStyle(WDZCollectionViewCellStyleCard);
  view->setStyleController(style);
  auto layout = std::make_shared<KVTx_WDZCollectionViewFlowLayout>();
  // The closures hold the style by shared pointer, so it lives as long as the layout does, and
  // insets are looked up when the layout asks instead of being fixed here.
  layout->insetForSection = [style](int64_t section) {
    return style->insetsAtSectionIndex(section);
  };
  layout->sizeForItem = [style](platform::uikit::IndexPath p) {
    const auto insets = style->insetsAtSectionIndex(p.section);
    // The width is all that the card's insets leave of the 320 points, so each row holds one cell.
    return platform::coregraphics::Size{320 - insets.left - insets.right, 56};
  };
  view->setCollectionViewLayout(layout);
  view->setDataSource(model);
  root->addSubview(view);
  view->reloadData();

  bool finished = false;
  // The model is changed inside the batch closure, so the removal of the first section's "Second
  // row" reaches the view as part of the batch.
  model->performBatchUpdates([&] { model->removeItemAtIndexPath({0, 1}); }, *view,
                             [&](bool f) { finished = f; });
  // The completion must have run by the time the call returns; otherwise the case stops here
  // instead of drawing an unfinished update.
  REQUIRE(finished);
  view->setNeedsLayout();
  root->layoutIfNeeded();
  platform::quartzcore::Transaction::flush();
  // Six rows less the deleted one. At 56 points each the five take 280 of the 360 points, so none
  // is expected to be off screen.
  CHECK(view->visibleViews().size() == 5);

  // With a null buffer the context allocates its own memory. A row is 320 pixels of four 8-bit
  // components, hence 320 * 4 = 1280 bytes.
  auto canvas =
      BitmapContext::create(nullptr, 320, 360, 8, 320 * 4, ColorSpace::deviceRGB(),
                            platform::coregraphics::BitmapInfoWithAlpha(
                                platform::coregraphics::ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(canvas != nullptr);
  root->layer()->renderInContext(*canvas);
  auto image = canvas->createImage();
  REQUIRE(image != nullptr);
  platform::coregraphics::MatchGoldenImage(*image,
                                           KVT_UI_COLLECTIONS_GOLDEN_DIR "/card_sections.png", 2);
}

}  // namespace kvt_ui_collections_screen_test

namespace kvt_ui_collections_grid_screen_test {

using platform::coregraphics::BitmapContext;
using platform::coregraphics::ColorSpace;

// The item counts leave rows of 2, 2, 1 for two columns, 3, 3, 1 for three, and 7, 3 for seven.
// Model, view, style and layout are built anew for each count, so no setting carries over from the
// one before.
TEST_CASE("card grids of 2, 3 and 7 columns keep their padding between columns") {
  struct Case {
    int64_t columns;
    int items;
    const char* golden;
  };
  // Each grid ends on a partial row, whose cells keep to their columns.
  const Case cases[] = {{2, 5, KVT_UI_COLLECTIONS_GOLDEN_DIR "/grid_2_columns.png"},
                        {3, 7, KVT_UI_COLLECTIONS_GOLDEN_DIR "/grid_3_columns.png"},
                        {7, 10, KVT_UI_COLLECTIONS_GOLDEN_DIR "/grid_7_columns.png"}};
  constexpr double kWidth = 320, kHeight = 200, kPadding = 6;
  for (const Case& c : cases) {
    CAPTURE(c.columns);
    platform::quartzcore::Transaction::flush();
    auto model = std::make_shared<KVTx_WDZCollectionViewModel>();
    for (int i = 0; i < c.items; ++i) {
      model->addItem(KVTx_TQFTextContentViewObject::objectWithTitle(std::to_string(i + 1)), 0,
                     false);
    }
    auto root = platform::uikit::View::initWithFrame({{0, 0}, {kWidth, kHeight}});
    root->setBackgroundColor(platform::uikit::Color::colorWithWhite(0.94, 1));
    auto view = WDZCollectionView::initWithFrame({{0, 0}, {kWidth, kHeight}});
    auto style = KVTx_WDZCollectionViewStyleController::initWithCollectionView(view);
    style->setCellStyle(WDZCollectionViewCellStyleCard);
    style->setCellLayoutType(WDZCollectionViewCellLayoutTypeGrid);
    style->setGridColumnCount(c.columns);
    style->setGridPadding(kPadding);
    view->setStyleController(style);
    auto layout = std::make_shared<KVTx_WDZCollectionViewFlowLayout>();
    layout->insetForSection = [style](int64_t section) {
      return style->insetsAtSectionIndex(section);
    };
    layout->sizeForItem = [style](platform::uikit::IndexPath p) {
      // The style works out the width from the column count and padding set above; the layout only
      // receives the result, so both must agree for the columns to line up.
      return platform::coregraphics::Size{style->cellWidthAtSectionIndex(p.section), 40};
    };
    view->setCollectionViewLayout(layout);
    view->setDataSource(model);
    root->addSubview(view);
    view->reloadData();
    // The frames read below come from the layout, so this pass has to finish first.
    root->layoutIfNeeded();
    platform::quartzcore::Transaction::flush();

    // Every row, the last, partial one too, puts its columns every cell width plus padding from
    // the card's left inset.
    const double cell = style->cellWidthAtSectionIndex(0);
    const double left = style->insetsAtSectionIndex(0).left;
    // With 7 columns, item 9 falls in column 9 % 7 = 2 and must start at the left inset plus two
    // cells and two paddings, or 12 points of padding. A partial row that was centred or spread
    // out would fail here. The comparison is approximate because dividing the width can give
    // fractional cells.
    for (int i = 0; i < c.items; ++i) {
      CAPTURE(i);
      const auto a = layout->layoutAttributesForItemAtIndexPath({0, i});
      REQUIRE(a != nullptr);
      CHECK(a->frame.origin.x == doctest::Approx(left + (i % c.columns) * (cell + kPadding)));
    }
    const auto first = layout->layoutAttributesForItemAtIndexPath({0, 0});
    const auto last = layout->layoutAttributesForItemAtIndexPath({0, c.items - 1});
    // The integer division gives the last item's row: 9 / 7 = 1 puts it 40 points below the first,
    // and 4 / 2 = 2 puts it 80 below. Rows therefore touch; the grid padding applies between
    // columns only.
    CHECK(last->frame.origin.y ==
          doctest::Approx(first->frame.origin.y + ((c.items - 1) / c.columns) * 40));

    auto canvas =
        BitmapContext::create(nullptr, static_cast<size_t>(kWidth), static_cast<size_t>(kHeight), 8,
                              static_cast<size_t>(kWidth) * 4, ColorSpace::deviceRGB(),
                              platform::coregraphics::BitmapInfoWithAlpha(
                                  platform::coregraphics::ImageAlphaInfo::kPremultipliedLast));
    REQUIRE(canvas != nullptr);
    root->layer()->renderInContext(*canvas);
    auto image = canvas->createImage();
    REQUIRE(image != nullptr);
    platform::coregraphics::MatchGoldenImage(*image, c.golden, 2);
  }
}

}  // namespace kvt_ui_collections_grid_screen_test
