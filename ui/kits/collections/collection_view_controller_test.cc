#include "platform/quartzcore/transaction.h"
#include "ui/kits/collections/collection_view_controller.h"
#include "ui/kits/collections/flow_layout.h"
#include "ui/kits/content/text_content_view.h"

#include <doctest/doctest.h>

namespace kvt_ui_collection_controller_test {

TEST_CASE("deleting the selection through the bottom bar gives back the room it took") {
  platform::quartzcore::Transaction::flush();
  auto controller = std::make_shared<KVTx_WDZCollectionViewController>();
  std::vector<WDZSectionedElement> content;
  for (const char* title : {"one", "two", "three"}) {
    content.push_back(KVTx_TQFTextContentViewObject::objectWithTitle(title));
  }
  auto model = std::make_shared<KVTx_WDZCollectionViewModel>(content, controller);
  controller->setModel(model);
  auto view = controller->collectionView();
  view->setFrame({{0, 0}, {320, 480}});
  view->setAllowsEditing(true);
  view->reloadData();
  view->setEditing(true);

  auto bar = std::dynamic_pointer_cast<KVTx_WDZCollectionViewInfoBar>(
      model->viewForSupplementaryElementOfKind(*view, kWDZCollectionInfoBarKindFooter, {0, 0}));
  REQUIRE(bar != nullptr);
  CHECK(controller->footerInfoBar() == bar);
  CHECK(bar->style() == WDZCollectionViewInfoBarStyleButton);
  CHECK_FALSE(bar->isVisible());

  view->selectItemAtIndexPath({0, 1});
  controller->collectionViewDidSelectItemAtIndexPath({0, 1});
  CHECK(bar->isVisible());
  CHECK(view->contentInset().bottom == 48);

  controller->didPerformTapWithInfoBar(*bar);
  CHECK(model->numberOfItems(0) == 2);
  CHECK(view->numberOfItemsInSection(0) == 2);
  CHECK(view->indexPathsForSelectedItems().empty());
  CHECK(view->contentInset().bottom == 0);
}

}  // namespace kvt_ui_collection_controller_test
