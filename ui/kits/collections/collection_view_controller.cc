/*
 * Runs a screen around one collection view: creates the view on first use, wires it to the model
 * and to the style, editing and ink controllers, answers its layout's size questions, and shows or
 * hides two info bars. collectionView() loads on demand; code that must not trigger a load reads
 * collection_view_ directly. Sizes flow from the model's object through the style's width and
 * insets to the cell's measured height. Selection events meet in the footer bar update, and
 * tapping that bar deletes the selection. Instances must be owned by a shared_ptr, since the
 * wiring uses shared_from_this().
 */
#include "ui/kits/collections/collection_view_controller.h"

#include "metrics/trace/trace_slices.h"
#include "platform/uikit/collection_view_layout.h"
#include "platform/uikit/image_view.h"
#include "ui/design/ink_view.h"
#include "ui/kits/collections/editing_controller.h"
#include "ui/kits/collections/flow_layout.h"
#include "ui/kits/collections/trace_slice.h"
#include "ui/kits/content/text_content_view.h"
#include "ui/kits/viewkit/resources.h"
#include "ui/kits/viewkit/style_controller.h"

using platform::coregraphics::Size;
using platform::uikit::IndexPath;

namespace {

constexpr char kDeleteMark[] = "-[WDZCollectionViewController deleteSelectedItems]";

}  // namespace

KVTx_WDZCollectionViewController::~KVTx_WDZCollectionViewController() {
  // Tests the member and does not call collectionView(), which would build a view during
  // destruction. The view may be held elsewhere and live on, so it is cut off from the model and
  // from this object first.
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
  // Needed for a collection view set before the screen's view was loaded: setCollectionView adds
  // it itself only when isViewLoaded() is true.
  view()->addSubview(collection_view_);
}

void KVTx_WDZCollectionViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // Pairs with viewWillDisappear, which tests the same flag; a change while the screen is in a
  // window is handled by setRespondsToKeyboardEvents.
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

void KVTx_WDZCollectionViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  if (collection_view_ == nullptr) return;
  if (const auto& style = collection_view_->styleController())
    style->setShouldInvalidateLayout(false);
  const auto& subviews = collection_view_->subviews();
  // The test for an empty list guards back(). An image view is raised only if it is last in the
  // list; its z position of 2 draws it over siblings with a lower one, whatever their order.
  if (!subviews.empty() &&
      std::dynamic_pointer_cast<platform::uikit::ImageView>(subviews.back()) != nullptr) {
    subviews.back()->layer()->setZPosition(2);
  }
}

void KVTx_WDZCollectionViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  if (responds_to_keyboard_) KVTx_tqf_stopHandlingKeyboardEvents(*collectionView());
}

const std::shared_ptr<WDZCollectionView>& KVTx_WDZCollectionViewController::collectionView() {
  if (collection_view_ == nullptr) {
    // The load step has to end in a call of setCollectionView, as loadCollectionView does;
    // otherwise the member stays null, the getter returns null and the next call loads again.
    // collectionViewDidLoad is called here and not by setCollectionView, so a view handed in from
    // outside does not trigger it.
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
  // Stored before the wiring starts, so that a getter call made during the wiring finds the new
  // view and does not load a second one. A null view takes the old one off the screen and stops
  // there.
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
  auto style = KVTx_WDZCollectionViewStyleController::initWithCollectionView(collection_view_);
  style->setDelegate(self);
  collection_view_->setStyleController(std::move(style));
  touch_controller_ = KVTx_VKCInkTouchController::initWithView(collection_view_);
  touch_controller_->delegate = self;
  // The cast is to the platform's flow layout, not the kit's, so a plain one gets the callbacks
  // too; another kind of layout is left without them. The layout wired is the one the view holds
  // at this moment.
  if (auto* flow = dynamic_cast<platform::uikit::CollectionViewFlowLayout*>(
          collection_view_->collectionViewLayout().get())) {
    // The layout keeps no strong reference back to its screen.
    std::weak_ptr<KVTx_WDZCollectionViewController> weak = self;
    // A strong pointer here would close a ring: controller, layout, callback, controller. If the
    // controller is gone when the layout asks, the answer is a zero size, and the callbacks below
    // fall back to zero in the same way.
    flow->sizeForItem = [weak](IndexPath p) {
      auto controller = weak.lock();
      return controller != nullptr ? controller->sizeForItemAtIndexPath(p) : Size{};
    };
    flow->insetForSection = [weak](int64_t section) {
      auto controller = weak.lock();
      return controller != nullptr ? controller->insetForSectionAtIndex(section)
                                   : platform::uikit::EdgeInsets{};
    };
    flow->lineSpacingForSection = [weak](int64_t section) {
      auto controller = weak.lock();
      return controller != nullptr ? controller->minimumLineSpacingForSectionAtIndex(section) : 0;
    };
    flow->headerSizeForSection = [weak](int64_t section) {
      auto controller = weak.lock();
      return controller != nullptr ? controller->referenceSizeForHeaderInSection(section) : Size{};
    };
    flow->footerSizeForSection = [weak](int64_t section) {
      auto controller = weak.lock();
      return controller != nullptr ? controller->referenceSizeForFooterInSection(section) : Size{};
    };
  }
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
  // Kept even without a view, since receivedCollectionView passes it on later. With a view, the
  // editing controller is rebuilt, because the one in place was made for the previous model.
  model_ = std::move(model);
  if (collection_view_ == nullptr) return;
  collection_view_->setDataSource(model_);
  collection_view_->setEditingController(
      KVTx_WDZCollectionViewEditingController::initWithCollectionView(collection_view_, model_));
}

void KVTx_WDZCollectionViewController::setRespondsToKeyboardEvents(bool responds) {
  if (responds == responds_to_keyboard_) return;
  responds_to_keyboard_ = responds;
  // Off screen the flag is enough: viewWillAppear reads it and starts the handling. In a window
  // that moment has passed, so the switch is made at once.
  if (!isViewLoaded() || view()->window() == nullptr) return;
  if (responds) {
    KVTx_tqf_startHandlingKeyboardEventsWithDelegate(
        collectionView(),
        std::dynamic_pointer_cast<KVTx_WDZCollectionViewController>(shared_from_this()));
  } else {
    KVTx_tqf_stopHandlingKeyboardEvents(*collectionView());
  }
}

bool KVTx_WDZCollectionViewController::shouldSelectItemAtIndexPath(IndexPath p) {
  // Outside editing the answer is yes for whatever path is asked. While editing the model must
  // agree twice, to the edit and to the selection; without a model both answers are false and
  // nothing can be selected.
  if (!collectionView()->isEditing()) return true;
  return canEditItemAtIndexPath(p) && canSelectItemDuringEditingAtIndexPath(p);
}

bool KVTx_WDZCollectionViewController::canEditItemAtIndexPath(IndexPath p) {
  return model_ != nullptr && model_->canEditItem(*collectionView(), p);
}

bool KVTx_WDZCollectionViewController::canSelectItemDuringEditingAtIndexPath(IndexPath p) {
  return model_ != nullptr && model_->canSelectItemDuringEditing(*collectionView(), p);
}

bool KVTx_WDZCollectionViewController::shouldDeselectItemAtIndexPath(IndexPath) {
  return collectionView()->allowsMultipleSelectionDuringEditing();
}

void KVTx_WDZCollectionViewController::collectionViewWillBeginEditing(WDZCollectionView&) {
  updateHeaderInfoBarIfNecessary();
}

void KVTx_WDZCollectionViewController::collectionViewWillEndEditing(WDZCollectionView&) {
  updateFooterInfoBarIfNecessary();
}

void KVTx_WDZCollectionViewController::didEndSwipeToDismissItem(WDZCollectionView&, IndexPath) {
  updateFooterInfoBarIfNecessary();
}

Size KVTx_WDZCollectionViewController::sizeForItemAtIndexPath(IndexPath p) {
  auto slice = WDZTraceSlice(
      "-[KVTx_WDZCollectionViewController collectionView:layout:sizeForItemAtIndexPath:]");
  if (model_ == nullptr) {
    // Without a model there is nothing to measure, so the layout's fixed item size is used, or
    // zero for a layout that is not the kit's.
    const auto* kit = dynamic_cast<KVTx_WDZCollectionViewFlowLayout*>(layout().get());
    return kit != nullptr ? kit->itemSize : Size{};
  }
  const WDZContentObject object = model_->itemAtIndexPath(p);
  if (object == nullptr) return {};
  return inlaidSizeForObject(*object, sizeForObject(*object, p), p);
}

Size KVTx_WDZCollectionViewController::referenceSizeForHeaderInSection(int64_t section) {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewController "
                             "collectionView:layout:referenceSizeForHeaderInSection:]");
  return referenceSizeInSection(section, true);
}

Size KVTx_WDZCollectionViewController::referenceSizeForFooterInSection(int64_t section) {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewController "
                             "collectionView:layout:referenceSizeForFooterInSection:]");
  return referenceSizeInSection(section, false);
}

Size KVTx_WDZCollectionViewController::referenceSizeInSection(int64_t section, bool header) {
  if (model_ == nullptr) {
    const auto* kit = dynamic_cast<KVTx_WDZCollectionViewFlowLayout*>(layout().get());
    if (kit == nullptr) return {};
    return header ? kit->headerReferenceSize : kit->footerReferenceSize;
  }
  // The flag and the object are both required: a section that reports no header, or reports one
  // but has no object for it, gets a zero size. Footers follow the same rule.
  const bool has =
      header ? model_->hasHeaderInSection(section) : model_->hasFooterInSection(section);
  const WDZContentObject object =
      header ? model_->headerInSection(section) : model_->footerInSection(section);
  if (!has || object == nullptr) return {};
  return sizeForObject(*object, {section, 0});
}

platform::uikit::EdgeInsets
KVTx_WDZCollectionViewController::insetForSectionAtIndex(int64_t section) {
  const auto& style = collectionView()->styleController();
  return style != nullptr ? style->insetsAtSectionIndex(section) : platform::uikit::EdgeInsets{};
}

double KVTx_WDZCollectionViewController::minimumLineSpacingForSectionAtIndex(int64_t) {
  const auto* kit = dynamic_cast<KVTx_WDZCollectionViewFlowLayout*>(layout().get());
  if (kit == nullptr) return 0;
  const auto& style = collectionView()->styleController();
  if (style != nullptr && style->cellLayoutType() == WDZCollectionViewCellLayoutTypeGrid) {
    return style->gridPadding();
  }
  return kit->minimumLineSpacing;
}

Size KVTx_WDZCollectionViewController::sizeForObject(const KVTx_TQFContentViewObject& object,
                                                     IndexPath p) {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewController sizeForObject:atIndexPath:]");
  auto view = collectionView();
  const auto& style = view->styleController();
  if (style == nullptr) return {};
  const double width = style->cellWidthAtSectionIndex(p.section);
  platform::uikit::EdgeInsets insets;
  if (object.elementKind() == WDZCollectionViewElementKindCell) {
    if (const auto& layout = view->collectionViewLayout()) {
      auto a = std::dynamic_pointer_cast<KVTx_WDZCollectionViewLayoutAttributes>(
          layout->layoutAttributesForItemAtIndexPath(p));
      if (a != nullptr) insets = style->contentViewInsetsForCellWithAttribute(*a);
    }
  }
  // The content is measured in what the insets leave, but the item keeps the full width. With a
  // width of 320 and insets of 10 on all four sides, it is measured at 300, and a height of 44
  // gives an item of 320 by 64.
  double height = KVTx_WDZCollectionViewCell::heightForObject(
      object, width - (insets.left + insets.right), p, *view);
  // Items waiting for the appearance animation are made taller; when
  // willAnimateCellsOnAppearance() turns false the padding is no longer added, so a size taken
  // earlier does not hold.
  if (style->willAnimateCellsOnAppearance()) height += style->animateCellsOnAppearancePadding();
  return {width, insets.top + insets.bottom + height};
}

Size KVTx_WDZCollectionViewController::inlaidSizeForObject(const KVTx_TQFContentViewObject&,
                                                           Size size, IndexPath p) {
  auto slice = WDZTraceSlice(
      "-[KVTx_WDZCollectionViewController inlaidSizeForObject:withSize:atIndexPath:]");
  auto view = collectionView();
  const auto& style = view->styleController();
  if (style == nullptr || !style->isItemInlaidAtIndexPath({p.section, p.item})) return size;
  const double c = kWDZCollectionViewCellStyleCardSectionInset;
  const int64_t n = view->numberOfItemsInSection(p.section);
  const bool header = model_ != nullptr && model_->hasHeaderInSection(p.section);
  const bool footer = model_ != nullptr && model_->hasFooterInSection(p.section);
  // A gap shared by two inlaid neighbours is split, c / 2 to each, so that it adds up to c; at the
  // outer edge of a section without header or footer there is none. Three inlaid items that fill
  // such a section grow by c / 2, c and c / 2, and a single one does not grow. A first item below
  // a header keeps the full c on top.
  double top = c, bottom = c;
  if (p.item == 0 && !header) {
    top = 0;
  } else if (p.item > 0 && style->isItemInlaidAtIndexPath({p.section, p.item - 1})) {
    top = c / 2;
  }
  if (p.item == n - 1 && !footer) {
    bottom = 0;
  } else if (style->isItemInlaidAtIndexPath({p.section, p.item + 1})) {
    bottom = c / 2;
  }
  size.height += top + bottom;
  return size;
}

std::optional<IndexPath> KVTx_WDZCollectionViewController::updateInkTouchControllerInkView(
    platform::coregraphics::Point location) {
  auto view = collectionView();
  const std::optional<IndexPath> p = view->indexPathForItemAtPoint(location);
  if (p) {
    auto cell =
        std::dynamic_pointer_cast<KVTx_WDZCollectionViewCell>(view->cellForItemAtIndexPath(*p));
    // A point on an item whose cell is not available still returns the path; the ink view is then
    // left as it was.
    if (cell != nullptr && touch_controller_ != nullptr) {
      touch_controller_->setInkView(cell->inkView());
    }
  }
  return p;
}

std::optional<bool>
KVTx_WDZCollectionViewController::inkTouchControllerShouldProcessInkTouchesAtTouchLocation(
    KVTx_VKCInkTouchController&, platform::coregraphics::Point location) {
  const std::optional<IndexPath> p = updateInkTouchControllerInkView(location);
  if (!p) return false;
  // Copied, not bound by reference: the delegate calls below lead into other code, and the copy
  // keeps the view alive even if the member is replaced meanwhile.
  auto view = collectionView();
  const auto& style = view->styleController();
  auto delegate = style != nullptr ? style->delegate() : nullptr;
  const WDZIndexPath path{p->section, p->item};
  // The delegate's style goes before the controller's; a delegate answer of 0 is an answer and
  // stops the search. A value other than 0, from either source, means that the ink controller does
  // not take the touch.
  std::optional<uint64_t> ink_style;
  if (delegate != nullptr) ink_style = delegate->inkTouchStyleAtIndexPath(view.get(), path);
  if (!ink_style && style != nullptr) ink_style = style->inkTouchStyle();
  if (ink_style.value_or(0) != 0) return false;
  if (delegate == nullptr) return true;
  const auto cell = view->cellForItemAtIndexPath(*p);
  // The delegate gets the point in the cell's own coordinates. For a cell with its origin at (0,
  // 120), a touch at (30, 150) becomes (30, 30). Without a cell the point stays in the collection
  // view's coordinates.
  const platform::coregraphics::Point in_cell =
      cell != nullptr ? cell->convertPointFromView(location, view.get()) : location;
  return delegate->shouldProcessInkTouchAtIndexPath(view.get(), path, in_cell).value_or(true);
}

std::shared_ptr<KVTx_VKCInkView>
KVTx_WDZCollectionViewController::inkTouchControllerInkViewAtTouchLocation(
    KVTx_VKCInkTouchController& controller, platform::coregraphics::Point location) {
  const std::optional<IndexPath> p = updateInkTouchControllerInkView(location);
  auto view = collectionView();
  const auto& style = view->styleController();
  if (p && style != nullptr) {
    if (auto delegate = style->delegate()) {
      // Tells no answer from an empty one: what the delegate answers is returned as it stands,
      // even a null ink view. With no answer the controller's default view is used.
      if (auto answer = delegate->inkViewAtIndexPath(view.get(), controller,
                                                     WDZIndexPath{p->section, p->item})) {
        return *answer;
      }
    }
  }
  return controller.defaultInkView;
}

void KVTx_WDZCollectionViewController::inkTouchControllerDidProcessInkView(
    KVTx_VKCInkTouchController&, KVTx_VKCInkView& ink, platform::coregraphics::Point location) {
  const std::optional<IndexPath> p = updateInkTouchControllerInkView(location);
  auto view = collectionView();
  const auto& style = view->styleController();
  if (!p || style == nullptr) return;
  if (auto delegate = style->delegate()) {
    delegate->didProcessInkViewAtIndexPath(view.get(), ink, WDZIndexPath{p->section, p->item});
  }
}

void KVTx_WDZCollectionViewController::scrollViewWillBeginDragging(platform::uikit::ScrollView&) {
  if (touch_controller_ != nullptr && touch_controller_->defaultInkView != nullptr) {
    touch_controller_->defaultInkView->cancelAllAnimationsAnimated(false);
  }
}

std::optional<uint64_t>
KVTx_WDZCollectionViewController::cellStyleForSection(KVTx_WDZCollectionView*, int64_t) {
  const auto& style = collectionView()->styleController();
  if (style == nullptr) return std::nullopt;
  return style->cellStyle();
}

void KVTx_WDZCollectionViewController::collectionViewDidSelectItemAtIndexPath(IndexPath) {
  updateFooterInfoBarIfNecessary();
}

void KVTx_WDZCollectionViewController::collectionViewDidDeselectItemAtIndexPath(IndexPath) {
  updateFooterInfoBarIfNecessary();
}

void KVTx_WDZCollectionViewController::updateControllerWithInfoBar(
    KVTx_WDZCollectionViewInfoBar& bar) {
  // Kept so that later selection and editing events can reach the bar, and stored before the
  // update call, which cannot show a bar while the member is null.
  auto shared = std::static_pointer_cast<KVTx_WDZCollectionViewInfoBar>(bar.shared_from_this());
  if (bar.kind() == kWDZCollectionInfoBarKindHeader) {
    header_bar_ = shared;
    bar.setMessage(vorantCollectionsInfoBarGestureHintString(*KVTx_TQFResources::sharedInstance())
                       .value_or(""));
    bar.setStyle(WDZCollectionViewInfoBarStyleNotice);
    updateHeaderInfoBarIfNecessary();
  } else if (bar.kind() == kWDZCollectionInfoBarKindFooter) {
    footer_bar_ = shared;
    bar.setMessage(
        vorantCollectionsDeleteButtonString(*KVTx_TQFResources::sharedInstance()).value_or(""));
    bar.setStyle(WDZCollectionViewInfoBarStyleButton);
    updateFooterInfoBarIfNecessary();
  }
}

void KVTx_WDZCollectionViewController::didPerformTapWithInfoBar(
    KVTx_WDZCollectionViewInfoBar& bar) {
  if (&bar == footer_bar_.get()) deleteSelectedItems();
}

void KVTx_WDZCollectionViewController::infoBarWillShowAnimatedWillAutoDismiss(
    KVTx_WDZCollectionViewInfoBar& bar, bool, bool) {
  if (bar.kind() == kWDZCollectionInfoBarKindFooter) {
    // Makes room for the bar at the bottom, taken back by the same amount on dismissal. The inset
    // changes by a difference, so showings and dismissals have to alternate, or the error adds up.
    updateContentWithBottomInset(kWDZCollectionInfoBarFooterHeight);
  }
}

void KVTx_WDZCollectionViewController::infoBarWillDismissAnimatedWillAutoDismiss(
    KVTx_WDZCollectionViewInfoBar& bar, bool, bool auto_dismiss) {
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
    // Done before the test for a bar, since a selection change while editing must refresh the
    // layout even when no footer bar exists.
    if (const auto& layout = view->collectionViewLayout()) layout->invalidateLayout();
    if (footer_bar_ == nullptr) return;
    // The visibility tests keep show and dismiss from being repeated, on which the inset sum in
    // the callbacks depends. Selecting three items one by one shows the bar once.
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
  // The block captures the local inset by reference, so it has to run before this method returns.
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
  // Taken before the removal, because the paths lose their meaning once the items are gone;
  // willDeleteItems and didDeleteItems get the same list.
  const std::vector<platform::uikit::IndexPath> selected = view->indexPathsForSelectedItems();
  model_->willDeleteItems(*view, selected);
  std::weak_ptr<WDZCollectionView> weak_view = view;
  model_->performBatchUpdates(
      [&] { model_->removeItemsAtIndexPaths(view->indexPathsForSelectedItems()); }, *view,
      [weak, weak_view, context, selected](bool) {
        auto completion_slice =
            VXNInstallTraceContext(std::string(kDeleteMark) + "-completion", context, nullptr);
        // The update may finish after the screen is gone, so controller and view are held weakly
        // and tested again here; the model too may have been cleared by then.
        auto self = weak.lock();
        if (self == nullptr) return;
        self->updateFooterInfoBarIfNecessary();
        auto shown = weak_view.lock();
        if (shown != nullptr && self->model_ != nullptr) {
          self->model_->didDeleteItems(*shown, selected);
        }
      });
}
