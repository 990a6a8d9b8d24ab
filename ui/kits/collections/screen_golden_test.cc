#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/color.h"
#include "ui/kits/collections/collection_view.h"
#include "ui/kits/collections/collection_view_model.h"
#include "ui/kits/collections/flow_layout.h"
#include "ui/kits/collections/style_controller.h"
#include "ui/kits/content/text_content_view.h"

#include <doctest/doctest.h>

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
  layout->insetForSection = [style](int64_t section) {
    return style->insetsAtSectionIndex(section);
  };
  layout->sizeForItem = [style](platform::uikit::IndexPath p) {
    const auto insets = style->insetsAtSectionIndex(p.section);
    return platform::coregraphics::Size{320 - insets.left - insets.right, 56};
  };
  view->setCollectionViewLayout(layout);
  view->setDataSource(model);
  root->addSubview(view);
  view->reloadData();

  bool finished = false;
  model->performBatchUpdates([&] { model->removeItemAtIndexPath({0, 1}); }, *view,
                             [&](bool f) { finished = f; });
  REQUIRE(finished);
  view->setNeedsLayout();
  root->layoutIfNeeded();
  platform::quartzcore::Transaction::flush();
  CHECK(view->visibleViews().size() == 5);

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
