#include "ui/kits/collections/collection_view_controller.h"

#include "metrics/trace/trace_slices.h"
#include "ui/kits/collections/editing_controller.h"
#include "ui/kits/collections/flow_layout.h"
#include "ui/kits/collections/style_controller.h"
#include "ui/kits/collections/trace_slice.h"

using platform::uikit::IndexPath;

namespace {

constexpr char kDeleteMark[] = "-[WDZCollectionViewController deleteSelectedItems]";

}  // namespace

KVTx_WDZCollectionViewController::~KVTx_WDZCollectionViewController() {
  if (collection_view_ != nullptr) {
    collection_view_->setDataSource({});
    collection_view_->setDelegate({});
  }
}

void KVTx_WDZCollectionViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  collectionView()->setContentInsetAdjustmentBehavior(WDZContentInsetAdjustmentBehavior::kAlways);
  clears_selection_ = true;
  collection_view_->setFrame(view()->bounds());
  view()->addSubview(collection_view_);
}

void KVTx_WDZCollectionViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  if (responds_to_keyboard_) {
    KVTx_tqf_startHandlingKeyboardEventsWithDelegate(
        collectionView(),
        std::dynamic_pointer_cast<KVTx_WDZCollectionViewController>(shared_from_this()));
  }
  if (clears_selection_) {
    for (IndexPath p : collectionView()->indexPathsForSelectedItems()) {
      collection_view_->deselectItemAtIndexPath(p);
    }
  }
}

void KVTx_WDZCollectionViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  if (responds_to_keyboard_) KVTx_tqf_stopHandlingKeyboardEvents(*collectionView());
}

const std::shared_ptr<WDZCollectionView>& KVTx_WDZCollectionViewController::collectionView() {
  if (collection_view_ == nullptr) {
    auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewController loadCollectionView]");
    loadCollectionView();
    collectionViewDidLoad();
  }
  return collection_view_;
}

void KVTx_WDZCollectionViewController::loadCollectionView() {
  auto view = WDZCollectionView::initWithFrame({});
  view->setCollectionViewLayout(layout());
  view->setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth |
                            platform::uikit::kAutoresizingFlexibleHeight);
  setCollectionView(std::move(view));
}

void KVTx_WDZCollectionViewController::setCollectionView(std::shared_ptr<WDZCollectionView> view) {
  if (view == collection_view_) return;
  if (collection_view_ != nullptr) collection_view_->removeFromSuperview();
  collection_view_ = std::move(view);
  receivedCollectionView();
  if (isViewLoaded() && collection_view_ != nullptr) this->view()->addSubview(collection_view_);
}

void KVTx_WDZCollectionViewController::receivedCollectionView() {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewController receivedCollectionView]");
  if (collection_view_ == nullptr) return;
  auto self = std::dynamic_pointer_cast<KVTx_WDZCollectionViewController>(shared_from_this());
  collection_view_->setDelegate(self);
  collection_view_->setDataSource(model_);
  collection_view_->setEditingController(
      KVTx_WDZCollectionViewEditingController::initWithCollectionView(collection_view_, model_));
  collection_view_->setStyleController(
      KVTx_WDZCollectionViewStyleController::initWithCollectionView(collection_view_));
  // The info bars are the kit's own supplementary views, dequeued by their kinds.
  for (const char* kind : {kWDZCollectionInfoBarKindHeader, kWDZCollectionInfoBarKindFooter}) {
    collection_view_->registerClassForSupplementaryViewOfKind(
        [](const platform::coregraphics::Rect& frame) {
          return std::static_pointer_cast<platform::uikit::CollectionReusableView>(
              KVTx_WDZCollectionViewInfoBar::initWithFrame(frame));
        },
        kind, kind);
  }
}

std::shared_ptr<platform::uikit::CollectionViewLayout> KVTx_WDZCollectionViewController::layout() {
  if (collection_view_ != nullptr) return collection_view_->collectionViewLayout();
  if (layout_ == nullptr) layout_ = std::make_shared<KVTx_WDZCollectionViewFlowLayout>();
  return layout_;
}

void KVTx_WDZCollectionViewController::setModel(
    std::shared_ptr<KVTx_WDZCollectionViewModel> model) {
  model_ = std::move(model);
  if (collection_view_ == nullptr) return;
  collection_view_->setDataSource(model_);
  collection_view_->setEditingController(
      KVTx_WDZCollectionViewEditingController::initWithCollectionView(collection_view_, model_));
}

void KVTx_WDZCollectionViewController::setRespondsToKeyboardEvents(bool responds) {
  if (responds == responds_to_keyboard_) return;
  responds_to_keyboard_ = responds;
  if (!isViewLoaded() || view()->window() == nullptr) return;
  if (responds) {
    KVTx_tqf_startHandlingKeyboardEventsWithDelegate(
        collectionView(),
        std::dynamic_pointer_cast<KVTx_WDZCollectionViewController>(shared_from_this()));
  } else {
    KVTx_tqf_stopHandlingKeyboardEvents(*collectionView());
  }
}

void KVTx_WDZCollectionViewController::collectionViewDidSelectItemAtIndexPath(IndexPath) {
  updateFooterInfoBarIfNecessary();
}

void KVTx_WDZCollectionViewController::collectionViewDidDeselectItemAtIndexPath(IndexPath) {
  updateFooterInfoBarIfNecessary();
}

void KVTx_WDZCollectionViewController::updateControllerWithInfoBar(
    KVTx_WDZCollectionViewInfoBar& bar) {
  auto shared = std::static_pointer_cast<KVTx_WDZCollectionViewInfoBar>(bar.shared_from_this());
  if (bar.kind() == kWDZCollectionInfoBarKindHeader) {
    header_bar_ = shared;
    bar.setMessage(KVTx_tqf_vorantCollectionViewsStringForId(0).value_or(""));
    bar.setStyle(WDZCollectionViewInfoBarStyleNotice);
    updateHeaderInfoBarIfNecessary();
  } else if (bar.kind() == kWDZCollectionInfoBarKindFooter) {
    footer_bar_ = shared;
    bar.setMessage(KVTx_tqf_vorantCollectionViewsStringForId(1).value_or(""));
    bar.setStyle(WDZCollectionViewInfoBarStyleButton);
    updateFooterInfoBarIfNecessary();
  }
}

void KVTx_WDZCollectionViewController::didPerformTapWithInfoBar(
    KVTx_WDZCollectionViewInfoBar& bar) {
  if (&bar == footer_bar_.get()) deleteSelectedItems();
}

void KVTx_WDZCollectionViewController::willShow(KVTx_WDZCollectionViewInfoBar& bar, bool, bool) {
  if (bar.kind() == kWDZCollectionInfoBarKindFooter) {
    updateContentWithBottomInset(kWDZCollectionInfoBarFooterHeight);
  }
}

void KVTx_WDZCollectionViewController::willDismiss(KVTx_WDZCollectionViewInfoBar& bar, bool,
                                                   bool auto_dismiss) {
  if (bar.kind() == kWDZCollectionInfoBarKindHeader) {
    header_bar_dismissed_ = auto_dismiss;
  } else {
    updateContentWithBottomInset(-kWDZCollectionInfoBarFooterHeight);
  }
}

void KVTx_WDZCollectionViewController::updateHeaderInfoBarIfNecessary() {
  auto view = collectionView();
  if (!view->isEditing() || header_bar_ == nullptr) return;
  if (header_bar_->isVisible() || header_bar_dismissed_ || !view->allowsSwipeToDismissItem()) {
    header_bar_->dismissAnimated(true);
  } else {
    header_bar_->showAnimated(true);
  }
}

void KVTx_WDZCollectionViewController::updateFooterInfoBarIfNecessary() {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewController updateFooterInfoBarIfNecessary]");
  auto view = collectionView();
  const size_t selected = view->indexPathsForSelectedItems().size();
  if (view->isEditing()) {
    if (const auto& layout = view->collectionViewLayout()) layout->invalidateLayout();
    if (footer_bar_ == nullptr) return;
    if (selected >= 1 && !footer_bar_->isVisible()) footer_bar_->showAnimated(true);
    if (selected == 0 && footer_bar_->isVisible()) footer_bar_->dismissAnimated(true);
  } else if (selected == 0 && footer_bar_ != nullptr && footer_bar_->isVisible()) {
    footer_bar_->dismissAnimated(true);
  }
}

void KVTx_WDZCollectionViewController::updateContentWithBottomInset(double delta) {
  auto view = collectionView();
  platform::uikit::EdgeInsets inset = view->contentInset();
  inset.bottom += delta;
  platform::uikit::View::animateWithDuration(kWDZCollectionViewAnimationDuration,
                                             [&] { view->setContentInset(inset); });
}

void KVTx_WDZCollectionViewController::deleteSelectedItems() {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewController deleteSelectedItems]");
  auto context = VXNCaptureTraceContext(kDeleteMark);
  auto view = collectionView();
  if (model_ == nullptr) return;
  std::weak_ptr<KVTx_WDZCollectionViewController> weak =
      std::dynamic_pointer_cast<KVTx_WDZCollectionViewController>(shared_from_this());
  const std::vector<platform::uikit::IndexPath> selected = view->indexPathsForSelectedItems();
  model_->willDeleteItems(*view, selected);
  std::weak_ptr<WDZCollectionView> weak_view = view;
  model_->performBatchUpdates(
      [&] { model_->removeItemsAtIndexPaths(view->indexPathsForSelectedItems()); }, *view,
      [weak, weak_view, context, selected](bool) {
        auto completion_slice =
            VXNInstallTraceContext(std::string(kDeleteMark) + "-completion", context, nullptr);
        auto self = weak.lock();
        if (self == nullptr) return;
        self->updateFooterInfoBarIfNecessary();
        auto shown = weak_view.lock();
        if (shown != nullptr && self->model_ != nullptr) {
          self->model_->didDeleteItems(*shown, selected);
        }
      });
}
