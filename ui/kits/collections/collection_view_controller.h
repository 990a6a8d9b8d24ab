#pragma once

// The view controller of a screen built on the collection-view kit: it creates and wires the
// kit's collection view with the kit's flow layout, the model as data source, an editing
// controller and a style controller; runs the two editing info bars; deletes the selected items
// when the bottom bar is tapped; adds room under the content while the bottom bar shows; and
// turns keyboard avoidance on and off with the screen.
//
// The collection view is made on first access. The controller is the delegate of the
// collection view, of both info bars (handed over by the model) and of the keyboard manager
// (whose defaults apply). Create it with std::make_shared: it hands out weak references to
// itself.
//
// Thread safety: main thread only.

#include "platform/uikit/collection_view.h"
#include "platform/uikit/view_controller.h"
#include "ui/design/ink_touch_controller.h"
#include "ui/kits/collections/collection_view.h"
#include "ui/kits/collections/collection_view_model.h"
#include "ui/kits/collections/info_bar.h"
#include "ui/kits/collections/keyboard_manager.h"

#include <memory>
#include <optional>

namespace platform::uikit {
class CollectionViewLayout;
}  // namespace platform::uikit

class KVTx_WDZCollectionViewController : public platform::uikit::ViewController,
                                         public WDZCollectionViewDelegate,
                                         public KVTx_WDZCollectionViewModelDelegate,
                                         public KVTx_WDZCollectionViewInfoBarDelegate,
                                         public KVTx_VKCInkTouchControllerDelegate,
                                         public KVTx_WDZCollectionViewStyleDelegate,
                                         public KVTx_TQFScrollViewKeyboardManagerDelegate {
 public:
  ~KVTx_WDZCollectionViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  // Keeps the scroll indicator (the collection view's last subview when it is an image view)
  // above the cells.
  void viewDidLayoutSubviews() override;

  const std::shared_ptr<WDZCollectionView>& collectionView();
  // The scroll view a navigation bar follows: the collection view.
  const std::shared_ptr<WDZCollectionView>& navigationPrimaryScrollView() {
    return collectionView();
  }
  bool isCollectionViewLoaded() const { return collection_view_ != nullptr; }
  virtual void loadCollectionView();
  virtual void collectionViewDidLoad() {}
  void setCollectionView(std::shared_ptr<WDZCollectionView> view);
  std::shared_ptr<platform::uikit::CollectionViewLayout> layout();
  void setLayout(std::shared_ptr<platform::uikit::CollectionViewLayout> layout) {
    layout_ = std::move(layout);
  }
  const std::shared_ptr<KVTx_WDZCollectionViewModel>& model() const { return model_; }
  void setModel(std::shared_ptr<KVTx_WDZCollectionViewModel> model);
  bool respondsToKeyboardEvents() const { return responds_to_keyboard_; }
  void setRespondsToKeyboardEvents(bool responds);
  bool clearsSelectionOnViewWillAppear() const { return clears_selection_; }
  void setClearsSelectionOnViewWillAppear(bool clears) { clears_selection_ = clears; }

  // The collection view's selection questions and notices.
  // Outside editing yes; while editing, whether the item can be edited and then selected.
  bool shouldSelectItemAtIndexPath(platform::uikit::IndexPath index_path);
  // The model's answers; no without a model.
  virtual bool canEditItemAtIndexPath(platform::uikit::IndexPath index_path);
  virtual bool canSelectItemDuringEditingAtIndexPath(platform::uikit::IndexPath index_path);
  bool shouldDeselectItemAtIndexPath(platform::uikit::IndexPath index_path);
  void collectionViewDidSelectItemAtIndexPath(platform::uikit::IndexPath index_path);
  void collectionViewDidDeselectItemAtIndexPath(platform::uikit::IndexPath index_path);
  // The model's notices: the top bar when editing begins, the bottom bar when it ends or an
  // item was swiped away.
  void collectionViewWillBeginEditing(WDZCollectionView& view) override;
  void collectionViewWillEndEditing(WDZCollectionView& view) override;
  void didEndSwipeToDismissItem(WDZCollectionView& view,
                                platform::uikit::IndexPath index_path) override;

  // Sizes from the content objects, given to the kit's flow layout. Without a model the
  // layout's fixed sizes (zero for another layout).
  platform::coregraphics::Size sizeForItemAtIndexPath(platform::uikit::IndexPath index_path);
  platform::coregraphics::Size referenceSizeForHeaderInSection(int64_t section);
  platform::coregraphics::Size referenceSizeForFooterInSection(int64_t section);
  platform::uikit::EdgeInsets insetForSectionAtIndex(int64_t section);
  // The grid padding in grids, else the layout's own spacing.
  double minimumLineSpacingForSectionAtIndex(int64_t section);
  // The style's width for the section; the object's cell height at that width less the content
  // insets (zero for headers and footers), plus the appearance padding while it is pending.
  platform::coregraphics::Size sizeForObject(const KVTx_TQFContentViewObject& object,
                                             platform::uikit::IndexPath index_path);
  // An inlaid item grows by 8 above and below, 4 next to another inlaid item, 0 at an open
  // edge of its card.
  platform::coregraphics::Size inlaidSizeForObject(const KVTx_TQFContentViewObject& object,
                                                   platform::coregraphics::Size size,
                                                   platform::uikit::IndexPath index_path);

  // Touch ink goes to the touched cell's ink view, unless the style shows none.
  const std::shared_ptr<KVTx_VKCInkTouchController>& touchController() const {
    return touch_controller_;
  }
  std::optional<platform::uikit::IndexPath>
  updateInkTouchControllerInkView(platform::coregraphics::Point location);
  // Ink runs on items whose ink style (the style delegate's, else the style controller's) is 0
  // and whose delegate does not refuse the touch; the delegate may give the ink view.
  std::optional<bool>
  inkTouchControllerShouldProcessInkTouchesAtTouchLocation(KVTx_VKCInkTouchController& controller,
                                                           platform::coregraphics::Point) override;
  bool suppliesInkViews() const override { return true; }
  std::shared_ptr<KVTx_VKCInkView>
  inkTouchControllerInkViewAtTouchLocation(KVTx_VKCInkTouchController& controller,
                                           platform::coregraphics::Point location) override;
  void inkTouchControllerDidProcessInkView(KVTx_VKCInkTouchController& controller,
                                           KVTx_VKCInkView& ink,
                                           platform::coregraphics::Point location) override;
  // A drag stops the ink of the default ink view at once.
  void scrollViewWillBeginDragging(platform::uikit::ScrollView& view) override;

  // As the style controller's delegate: every section takes its cell style.
  std::optional<uint64_t> cellStyleForSection(KVTx_WDZCollectionView* view,
                                              int64_t section) override;

  // Info bars.
  void updateControllerWithInfoBar(KVTx_WDZCollectionViewInfoBar& bar) override;
  void didPerformTapWithInfoBar(KVTx_WDZCollectionViewInfoBar& bar) override;
  void infoBarWillShowAnimatedWillAutoDismiss(KVTx_WDZCollectionViewInfoBar& bar, bool animated,
                                              bool auto_dismiss) override;
  void infoBarWillDismissAnimatedWillAutoDismiss(KVTx_WDZCollectionViewInfoBar& bar, bool animated,
                                                 bool auto_dismiss) override;
  void updateHeaderInfoBarIfNecessary();
  void updateFooterInfoBarIfNecessary();
  // Animates the bottom content inset by `delta` over the kit's animation duration.
  void updateContentWithBottomInset(double delta);
  // Removes every selected item in one batch update.
  void deleteSelectedItems();

  const std::shared_ptr<KVTx_WDZCollectionViewInfoBar>& headerInfoBar() const {
    return header_bar_;
  }
  const std::shared_ptr<KVTx_WDZCollectionViewInfoBar>& footerInfoBar() const {
    return footer_bar_;
  }

 private:
  void receivedCollectionView();
  // A section header's (or footer's) size from its object.
  platform::coregraphics::Size referenceSizeInSection(int64_t section, bool header);

  std::shared_ptr<WDZCollectionView> collection_view_;
  std::shared_ptr<KVTx_WDZCollectionViewInfoBar> header_bar_;
  std::shared_ptr<KVTx_WDZCollectionViewInfoBar> footer_bar_;
  std::shared_ptr<platform::uikit::CollectionViewLayout> layout_;
  std::shared_ptr<KVTx_WDZCollectionViewModel> model_;
  std::shared_ptr<KVTx_VKCInkTouchController> touch_controller_;
  bool header_bar_dismissed_ = false;
  bool responds_to_keyboard_ = false;
  bool clears_selection_ = false;
};
