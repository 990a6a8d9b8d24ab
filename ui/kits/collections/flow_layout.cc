/*
 * Extends the platform's flow layout so that attributes also carry the kit's styling: position
 * within the section, accessories, editing state, insets and hiding. Queries by rect, item or
 * section header and footer take the base layout's attributes and pass them through
 * updateAttribute, which reads the view, its controllers and its model afresh. A rect query then
 * adds info bars, appearance delays and grid backgrounds, in that order. prepareLayout caches
 * growing unions of item frames for the backgrounds. During a batch update, updates_ records what
 * changed, and the transition methods read it to slide or fade elements.
 */
#include "ui/kits/collections/flow_layout.h"

#include "platform/dispatch/queue.h"
#include "platform/uikit/color.h"
#include "ui/kits/collections/collection_view.h"
#include "ui/kits/collections/collection_view_model.h"
#include "ui/kits/collections/editing_controller.h"
#include "ui/kits/collections/info_bar.h"
#include "ui/kits/viewkit/style_controller.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <unordered_set>

using platform::coregraphics::Rect;
using platform::uikit::CollectionElementCategory;
using platform::uikit::CollectionViewLayoutAttributes;
using platform::uikit::IndexPath;

namespace {

using Attributes = KVTx_WDZCollectionViewLayoutAttributes;
using List = std::vector<std::shared_ptr<CollectionViewLayoutAttributes>>;

// These are flags to be combined: top and bottom together mark an element that stands alone, while
// middle is used when neither applies.
constexpr uint64_t kTop = WDZCollectionViewOrdinalPositionTop;
constexpr uint64_t kMiddle = WDZCollectionViewOrdinalPositionMiddle;
constexpr uint64_t kBottom = WDZCollectionViewOrdinalPositionBottom;

WDZIndexPath Kit(IndexPath p) {
  return {p.section, p.item};
}

// Compares exactly, without tolerance, so even a tiny shift in a frame makes two attributes
// differ.
bool SameRect(const Rect& a, const Rect& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size == b.size;
}

// Null equals only null; two separate colour objects are the same when their components are.
bool SameColor(const platform::uikit::Color* a, const platform::uikit::Color* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a == b || a->components() == b->components();
}

// Takes the outermost edges of both. Rows at y 0 and y 44, each 320 x 44, give one rect of 320 x
// 88 at 0. An empty rect is not skipped: its origin still stretches the result.
Rect Union(const Rect& a, const Rect& b) {
  const double x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
  const double x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

}  // namespace

bool KVTx_WDZCollectionViewLayoutAttributes::isEqual(
    const CollectionViewLayoutAttributes& other_base) const {
  // The same object is equal without further checks, and attributes of another class never are.
  // Style controllers are compared by their own isEqual when both exist; otherwise both have to be
  // null.
  if (this == &other_base) return true;
  const auto* other = dynamic_cast<const Attributes*>(&other_base);
  if (other == nullptr) return false;
  const bool same_controller = styleController == nullptr || other->styleController == nullptr
                                   ? styleController == other->styleController
                                   : styleController->isEqual(*other->styleController);
  return editing == other->editing && cellStateMask == other->cellStateMask &&
         sectionOrdinalPosition == other->sectionOrdinalPosition && same_controller &&
         SameRect(frame, other->frame) && accessoryType == other->accessoryType &&
         elementKind() == other->elementKind() && accessoryInsets == other->accessoryInsets &&
         (backgroundColor == nullptr ||
          SameColor(backgroundColor.get(), other->backgroundColor.get())) &&
         CollectionViewLayoutAttributes::isEqual(other_base);
}

uint64_t KVTx_WDZCollectionViewLayoutAttributes::hash() const {
  const uint64_t controller = std::hash<const void*>()(styleController.get());
  return (controller + sectionOrdinalPosition) * 13 + elementKind();
}

// Any supplementary view that is not a section header counts as a footer here, and that includes
// both info bars. Callers that mean real section footers therefore compare the kind string as
// well, as isTop and isBottom do.
uint64_t KVTx_WDZCollectionViewLayoutAttributes::elementKind() const {
  switch (category) {
  case CollectionElementCategory::kCell:
    return WDZCollectionViewElementKindCell;
  case CollectionElementCategory::kSupplementaryView:
    return kind == platform::uikit::kCollectionElementKindSectionHeader
               ? WDZCollectionViewElementKindHeader
               : WDZCollectionViewElementKindFooter;
  case CollectionElementCategory::kDecorationView:
    return WDZCollectionViewElementKindDecoration;
  }
  // Reached only for a category value outside the enumeration.
  return WDZCollectionViewElementKindDecoration;
}

KVTx_WDZCollectionViewFlowLayout::KVTx_WDZCollectionViewFlowLayout() {
  minimumLineSpacing = 0;
  minimumInteritemSpacing = 0;
  scrollDirection = 0;
  sectionInset = {};
  // The grid backgrounds that addDecorationViewIfNecessary puts into the list are created through
  // this registration, so the kind has to be the same in both places.
  registerClassForDecorationViewOfKind(
      [](const Rect& frame) {
        return std::make_shared<KVTx_WDZCollectionViewGridBackground>(frame);
      },
      kWDZCollectionDecorationViewKind);
}

// The copy constructor brings every member across, so what belongs to a running update is reset by
// hand: the copy starts with no reload style and no recorded changes.
std::shared_ptr<KVTx_WDZCollectionViewFlowLayout>
KVTx_WDZCollectionViewFlowLayout::copyLayout() const {
  auto copy = std::make_shared<KVTx_WDZCollectionViewFlowLayout>(*this);
  copy->reload_style_ = 0;
  copy->updates_.reset();
  return copy;
}

// The update function works on a copy, and the layout passed in is left as it was. Assigning a new
// object to the view is what makes the change take effect. With a null layout, or one that is not
// of the kit's class, the method returns at once and calls neither update nor completion.
void KVTx_WDZCollectionViewFlowLayout::updateLayout(
    const std::shared_ptr<platform::uikit::CollectionViewLayout>& layout, bool animated,
    const std::function<void(KVTx_WDZCollectionViewFlowLayout&)>& update,
    std::function<void(bool)> completion) {
  (void)animated;  // the stand-in collection view swaps layouts at once
  const auto* kit = dynamic_cast<const KVTx_WDZCollectionViewFlowLayout*>(layout.get());
  if (kit == nullptr) return;
  auto copy = kit->copyLayout();
  if (update) update(*copy);
  if (auto* view = layout->collectionView()) view->setCollectionViewLayout(copy);
  // Whatever the swap reports, the layout now is the copy.
  if (completion) completion(true);
}

// While editing, every bounds change invalidates, even when the base layout sees no need. The info
// bars are placed from the view's bounds, so without this they would keep an old position while
// the content scrolls.
bool KVTx_WDZCollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(const Rect& bounds) {
  auto* view = collectionView();
  if (!CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(bounds) &&
      (view == nullptr || !view->isEditing())) {
    return false;
  }
  invalidateLayout();
  return true;
}

// Ignores the proposed offset and passes on the current one, so that a layout change keeps the
// content where the user has scrolled it. Without a view the base gets the zero point.
platform::coregraphics::Point
KVTx_WDZCollectionViewFlowLayout::targetContentOffsetForProposedContentOffset(
    platform::coregraphics::Point proposed) {
  (void)proposed;
  auto* view = collectionView();
  return CollectionViewFlowLayout::targetContentOffsetForProposedContentOffset(
      view != nullptr ? view->contentOffset() : platform::coregraphics::Point{});
}

// Makes the queried rect a quarter taller while an appearance animation is still to come, so a 480
// high rect is searched as 600. Once the style no longer announces an animation, the rect is used
// unchanged.
Rect KVTx_WDZCollectionViewFlowLayout::boundsForAppearanceAnimationWithInitialBounds(
    const Rect& bounds) const {
  WDZCollectionView* view = kitView();
  const auto* style = view != nullptr ? view->styleController().get() : nullptr;
  Rect widened = bounds;
  if (style != nullptr && style->shouldAnimateCellsOnAppearance() &&
      style->willAnimateCellsOnAppearance()) {
    widened.size.height *= 1.25;
  }
  return widened;
}

// Gives each element a delay by its place in reading order and, if the animation has yet to start,
// moves it down by the style's padding. The sorted lists hold the same objects as the caller's, so
// the changes reach the result while the order of the caller's list stays as it was.
void KVTx_WDZCollectionViewFlowLayout::beginCellAppearanceAnimationIfNecessary(List& list) {
  WDZCollectionView* view = kitView();
  const auto style = view != nullptr ? view->styleController() : nullptr;
  if (style == nullptr || !style->shouldAnimateCellsOnAppearance() || list.empty()) return;
  List sorted = list;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a->indexPath < b->indexPath; });
  // A section's header goes ahead of the row it was sorted behind.
  List order;
  int64_t count = static_cast<int64_t>(list.size());
  for (const auto& a : sorted) {
    const bool info_bar =
        a->kind == kWDZCollectionInfoBarKindHeader || a->kind == kWDZCollectionInfoBarKindFooter;
    if (info_bar) {
      // Info bars take no part in the animation, so they are left out of the order and of the
      // count that divides the duration.
      --count;
      continue;
    }
    const bool header = a->category == CollectionElementCategory::kSupplementaryView &&
                        a->kind == platform::uikit::kCollectionElementKindSectionHeader;
    if (header && !order.empty() && order.back()->category == CollectionElementCategory::kCell) {
      order.insert(order.end() - 1, a);
    } else {
      order.push_back(a);
    }
  }
  // Delays are spread evenly from zero and stay below the duration: four elements over 0.4 seconds
  // wait 0, 0.1, 0.2 and 0.3.
  const double duration = style->animateCellsOnAppearanceDuration();
  const bool will = style->willAnimateCellsOnAppearance();
  for (size_t i = 0; i < order.size(); ++i) {
    if (auto* kit = dynamic_cast<Attributes*>(order[i].get())) {
      kit->animateCellsOnAppearanceDelay =
          count >= 1 ? static_cast<double>(i) / static_cast<double>(count) * duration : 0;
    }
    if (will) order[i]->frame.origin.y += style->animateCellsOnAppearancePadding();
  }
  if (will) {
    // The start is queued rather than called, so that this query can first return the shifted
    // frames the animation sets out from. The weak pointer lets the controller go away in the
    // meantime.
    std::weak_ptr<KVTx_WDZCollectionViewStyleController> weak = style;
    platform::dispatch::Queue::main()->async([weak] {
      if (auto controller = weak.lock()) controller->beginCellAppearanceAnimation();
    });
  }
}

// Null without a view and also for a plain platform collection view, so each use has to check it.
WDZCollectionView* KVTx_WDZCollectionViewFlowLayout::kitView() const {
  return dynamic_cast<WDZCollectionView*>(collectionView());
}

// Null when the data source is of another class; the position and inlay code then treats sections
// as having neither header nor footer.
std::shared_ptr<KVTx_WDZCollectionViewModel> KVTx_WDZCollectionViewFlowLayout::model() const {
  auto* view = collectionView();
  return view != nullptr
             ? std::dynamic_pointer_cast<KVTx_WDZCollectionViewModel>(view->dataSource())
             : nullptr;
}

int64_t KVTx_WDZCollectionViewFlowLayout::numberOfItemsInSection(int64_t section) const {
  auto* view = collectionView();
  return view != nullptr ? view->numberOfItemsInSection(section) : 0;
}

// The order of the steps matters. Info bars join after the styling loop, and backgrounds come last
// so that the appearance step neither counts, delays nor shifts them.
std::vector<std::shared_ptr<CollectionViewLayoutAttributes>>
KVTx_WDZCollectionViewFlowLayout::layoutAttributesForElementsInRect(const Rect& rect) {
  List list = CollectionViewFlowLayout::layoutAttributesForElementsInRect(
      boundsForAppearanceAnimationWithInitialBounds(rect));
  for (const auto& a : list) {
    if (auto* kit = dynamic_cast<Attributes*>(a.get())) updateAttribute(*kit);
  }
  addInfoBarAttributesIfNecessary(list);
  beginCellAppearanceAnimationIfNecessary(list);
  addDecorationViewIfNecessary(list);
  return list;
}

std::shared_ptr<CollectionViewLayoutAttributes>
KVTx_WDZCollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(IndexPath index_path) {
  auto a = CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(index_path);
  if (auto* kit = dynamic_cast<Attributes*>(a.get())) updateAttribute(*kit);
  return a;
}

std::shared_ptr<CollectionViewLayoutAttributes>
KVTx_WDZCollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(
    const std::string& kind, IndexPath index_path) {
  if (kind == kSectionHeader || kind == kSectionFooter) {
    auto a = CollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(kind, index_path);
    // The base layout may have no place for a header or footer. A blank one with the right
    // identity is made instead, so a query for these two kinds does not come back null on that
    // account.
    if (a == nullptr) {
      a = makeAttributes();
      a->category = CollectionElementCategory::kSupplementaryView;
      a->kind = kind;
      a->indexPath = index_path;
    }
    if (auto* kit = dynamic_cast<Attributes*>(a.get())) updateAttribute(*kit);
    return a;
  }
  // Info bars: the width of the visible area, over everything.
  auto* view = collectionView();
  if (view == nullptr) return nullptr;
  // Of the platform's plain class rather than the kit's, so casts to the kit's attributes fail for
  // info bars and the kit's per-element values are not set on them.
  auto a = std::make_shared<CollectionViewLayoutAttributes>();
  a->category = CollectionElementCategory::kSupplementaryView;
  a->kind = kind;
  a->indexPath = index_path;
  a->zIndex = kWDZCollectionInfoBarZIndex;
  const Rect bounds = view->bounds();
  const bool header = kind == kWDZCollectionInfoBarKindHeader;
  const double height =
      header ? kWDZCollectionInfoBarHeaderHeight : kWDZCollectionInfoBarFooterHeight;
  // With no inset, an offset of 100 puts the header's centre at height / 2, so it scrolls away
  // with the content. At an offset of -30 it is -30 + height / 2, which is the top of the visible
  // area.
  const double top_inset = view->contentInset().top;
  // The header bar sits at the top of the content and stays in view while the content is
  // pulled down past its top; the footer bar at the bottom of the visible area.
  const double center_y = header ? (top_inset + bounds.origin.y + height / 2) -
                                       std::max(bounds.origin.y + top_inset, 0.0)
                                 : bounds.origin.y + bounds.size.height - height / 2;
  const double center_x = bounds.origin.x + bounds.size.width / 2;
  a->frame = {{center_x - bounds.size.width / 2, center_y - height / 2},
              {bounds.size.width, height}};
  return a;
}

std::shared_ptr<CollectionViewLayoutAttributes>
KVTx_WDZCollectionViewFlowLayout::layoutAttributesForDecorationViewOfKind(const std::string& kind,
                                                                          IndexPath index_path) {
  auto a = std::make_shared<Attributes>();
  a->category = CollectionElementCategory::kDecorationView;
  a->kind = kind;
  a->indexPath = index_path;
  a->zIndex = -1;
  if (auto* view = kitView()) a->styleController = view->styleController();
  // item_unions_ is filled by prepareLayout, so the layout has to be current before the cache is
  // read.
  prepareIfNeeded();
  const int64_t items = numberOfItemsInSection(index_path.section);
  if (index_path.section >= 0 && index_path.section < static_cast<int64_t>(item_unions_.size()) &&
      items > 0) {
    // Items the data source has beyond the prepared ones have no frame yet.
    const auto& unions = item_unions_[static_cast<size_t>(index_path.section)];
    // If the data source reports 5 items and 3 were prepared, the background covers the first 3. A
    // section with no known item keeps the default frame.
    const size_t known = std::min(static_cast<size_t>(items), unions.size());
    if (known > 0) a->frame = unions[known - 1];
  }
  return a;
}

// For each section, entry i holds the rect around items 0 to i. With rows of 44 the heights grow
// as 44, 88, 132, so the background of any number of items is found with one lookup instead of a
// pass over the section.
void KVTx_WDZCollectionViewFlowLayout::prepareLayout() {
  CollectionViewFlowLayout::prepareLayout();
  // Emptied before the view is checked, so that a layout without a view does not keep unions from
  // an earlier one.
  item_unions_.clear();
  auto* view = collectionView();
  if (view == nullptr) return;
  // A negative section count is raised to 0 before the conversion, which would otherwise turn it
  // into a huge size.
  item_unions_.resize(static_cast<size_t>(std::max<int64_t>(view->numberOfSections(), 0)));
  for (size_t s = 0; s < item_unions_.size(); ++s) {
    auto& unions = item_unions_[s];
    for (int64_t i = 0;; ++i) {
      // Calls the base version on purpose: the cache needs the plain frames, before gaps for
      // inlaid rows are taken off. The loop ends at the first item the base does not know, not at
      // the data source's count.
      auto item = CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(
          {static_cast<int64_t>(s), i});
      if (item == nullptr) break;
      unions.push_back(unions.empty() ? item->frame : Union(unions.back(), item->frame));
    }
  }
}

// Fills in the kit's values in a fixed order. The editing flag and style controller come first
// because the position and state steps read them from the attributes; inlaying follows the
// position because it rewrites it. The frame changes are relative, so a second pass over the same
// object would shift it again.
void KVTx_WDZCollectionViewFlowLayout::updateAttribute(Attributes& a) {
  WDZCollectionView* view = kitView();
  if (view == nullptr) return;
  const uint64_t kind = a.elementKind();
  if (kind == WDZCollectionViewElementKindCell) a.editing = view->isEditing();
  a.styleController = view->styleController();
  const auto& style = a.styleController;
  if (style != nullptr) {
    // Layout types other than list and grid leave the position as it is.
    if (style->cellLayoutType() == WDZCollectionViewCellLayoutTypeList) {
      a.sectionOrdinalPosition = ordinalPositionForListElementWithAttribute(a);
    } else if (style->cellLayoutType() == WDZCollectionViewCellLayoutTypeGrid) {
      a.sectionOrdinalPosition = ordinalPositionForGridElementWithAttribute(a);
    }
  }
  a.scrollDirection = scrollDirection;
  a.cellStateMask = cellStateMaskForElementWithAttribute(a);
  if (style != nullptr) {
    const int64_t section = a.indexPath.section;
    switch (kind) {
    case WDZCollectionViewElementKindFooter:
      a.accessoryType = style->footerAccessoryTypeAtSection(section);
      a.accessoryInsets = style->footerAccessoryInsetsAtSection(section);
      break;
    case WDZCollectionViewElementKindHeader:
      a.accessoryType = style->headerAccessoryTypeAtSection(section);
      a.accessoryInsets = style->headerAccessoryInsetsAtSection(section);
      break;
    case WDZCollectionViewElementKindCell:
      a.accessoryType = style->accessoryTypeAtIndexPath(Kit(a.indexPath));
      a.accessoryInsets = style->accessoryInsetsAtIndexPath(Kit(a.indexPath));
      break;
    default:
      a.accessoryType = 0;
    }
  }
  if (a.category == CollectionElementCategory::kSupplementaryView) {
    updateSupplementaryViewAttribute(a);
  }
  // Shared by every kind of element the kit's attributes describe, not just cells.
  if (style != nullptr) a.backgroundColor = style->innerBackgroundColor();
  inlayAttributeIfNecessary(a);
  hideAttributeIfNecessary(a);
}

void KVTx_WDZCollectionViewFlowLayout::hideAttributeIfNecessary(Attributes& a) {
  WDZCollectionView* view = kitView();
  const auto* editing = view != nullptr ? view->editingController().get() : nullptr;
  if (editing == nullptr) return;
  // The snapshot stands in for what is being swiped or moved.
  if (a.indexPath.section == editing->panningSection()) a.hidden = true;
  if (a.category == CollectionElementCategory::kCell &&
      (a.indexPath == editing->panningCellIndexPath() ||
       a.indexPath == editing->reorderableCellIndexPath())) {
    a.hidden = true;
  }
}

// Tells whether an element forms the upper end of its section's block. The first row does if there
// is no header or the header is drawn detached; a header always does; a footer does only when
// neither header nor rows stand above it.
bool KVTx_WDZCollectionViewFlowLayout::isTop(const Attributes& a) {
  auto m = model();
  auto* view = kitView();
  const auto& style = view != nullptr ? view->styleController() : nullptr;
  const int64_t s = a.indexPath.section;
  const bool has_header = m != nullptr && m->hasHeaderInSection(s);
  switch (a.elementKind()) {
  case WDZCollectionViewElementKindCell:
    return a.indexPath.item == 0 &&
           ((style != nullptr && style->sectionHeaderStyleAtSection(s) ==
                                     WDZCollectionViewSectionElementStyleDetached) ||
            !has_header);
  case WDZCollectionViewElementKindHeader:
    return true;
  default:
    break;
  }
  // Section footers (not info bars): top when nothing stands above them.
  if (a.category == CollectionElementCategory::kSupplementaryView && a.kind == kSectionFooter) {
    return !has_header && !(m != nullptr && m->hasItemInSection(s));
  }
  return false;
}

// The mirror image of isTop: the last row counts when there is no footer or a detached one, a
// footer always does, and a header only when its section has neither rows nor a footer.
bool KVTx_WDZCollectionViewFlowLayout::isBottom(const Attributes& a) {
  auto m = model();
  auto* view = kitView();
  const auto& style = view != nullptr ? view->styleController() : nullptr;
  const int64_t s = a.indexPath.section;
  const bool has_footer = m != nullptr && m->hasFooterInSection(s);
  switch (a.elementKind()) {
  case WDZCollectionViewElementKindCell:
    return a.indexPath.item == numberOfItemsInSection(s) - 1 &&
           ((style != nullptr && style->sectionFooterStyleAtSection(s) ==
                                     WDZCollectionViewSectionElementStyleDetached) ||
            !has_footer);
  case WDZCollectionViewElementKindHeader:
    return !(m != nullptr && m->hasItemInSection(s)) && !has_footer;
  default:
    break;
  }
  return a.category == CollectionElementCategory::kSupplementaryView && a.kind == kSectionFooter;
}

// Three rows without header or footer get top, middle and bottom; a lone row gets top and bottom
// together. An inlaid row stands apart from its neighbours, so it gets both whatever its place.
uint64_t
KVTx_WDZCollectionViewFlowLayout::ordinalPositionForListElementWithAttribute(const Attributes& a) {
  const auto& style = a.styleController;
  if (style != nullptr && ((a.editing && style->inlaysItemWhenEditing()) ||
                           style->isItemInlaidAtIndexPath(Kit(a.indexPath)))) {
    return kTop | kBottom;
  }
  const uint64_t position = (isTop(a) ? kTop : 0) | (isBottom(a) ? kBottom : 0);
  return position != 0 ? position : kMiddle;
}

// Combines a row part and a column part. With 7 items in 3 columns, item 4 is in row 1, column 1,
// and gets middle in both; item 6 is in row 2, column 0, and gets bottom and first column.
uint64_t
KVTx_WDZCollectionViewFlowLayout::ordinalPositionForGridElementWithAttribute(const Attributes& a) {
  const int64_t n = numberOfItemsInSection(a.indexPath.section);
  // At least one column, as the count is used as a divisor below.
  const int64_t c =
      std::max<int64_t>(a.styleController != nullptr ? a.styleController->gridColumnCount() : 1, 1);
  const int64_t row = a.indexPath.item / c;
  const int64_t column = a.indexPath.item % c;
  // The last row is the last one holding an item, also when it is not full.
  const int64_t last_row = (n + c - 1) / c - 1;
  uint64_t vertical;
  if (row > 0 && row < last_row) {
    vertical = kMiddle;
  } else {
    vertical = (row == 0 ? kTop : 0) | (row == last_row ? kBottom : 0);
  }
  // In a single column, item column 0 is also column c - 1, so it is marked as both first and
  // last.
  uint64_t horizontal;
  if (column > 0 && column < c - 1) {
    horizontal = WDZCollectionViewOrdinalPositionMiddleColumn;
  } else {
    horizontal = (column == 0 ? WDZCollectionViewOrdinalPositionFirstColumn : 0) |
                 (column == c - 1 ? WDZCollectionViewOrdinalPositionLastColumn : 0);
  }
  return vertical + horizontal;
}

// Zero outside editing and without the kit's model or view. Otherwise the two flags are asked for
// separately, so a row can be movable without being selectable and the other way round.
uint64_t
KVTx_WDZCollectionViewFlowLayout::cellStateMaskForElementWithAttribute(const Attributes& a) {
  auto m = model();
  auto* view = kitView();
  if (!a.editing || m == nullptr || view == nullptr) return 0;
  uint64_t mask = 0;
  if (m->canSelectItemDuringEditing(*view, a.indexPath))
    mask |= WDZCollectionViewCellStateSelectable;
  if (m->canMoveItem(*view, a.indexPath)) mask |= WDZCollectionViewCellStateMovable;
  return mask;
}

// Fits headers and footers into the section's insets. The side inset is the mean of left and
// right: with 10 and 20 the frame moves right by 15 and gets 30 narrower. Headers also move down
// by the top inset and footers up by the bottom one.
void KVTx_WDZCollectionViewFlowLayout::updateSupplementaryViewAttribute(Attributes& a) {
  if (scrollDirection != 0 || a.styleController == nullptr) return;
  const platform::uikit::EdgeInsets insets =
      a.styleController->insetsAtSectionIndex(a.indexPath.section);
  const double inset = (insets.left + insets.right) / 2;
  a.frame.origin.x += inset;
  a.frame.size.width -= 2 * inset;
  if (a.kind == kSectionHeader) a.frame.origin.y += insets.top;
  if (a.kind == kSectionFooter) a.frame.origin.y -= insets.bottom;
}

// Sets inlaid rows apart by taking the gap out of their own frames, then corrects the position
// flags of what lies next to them. It works on positions already computed, and an element may be
// touched by more than one inlaid row.
void KVTx_WDZCollectionViewFlowLayout::inlayAttributeIfNecessary(Attributes& a) {
  const auto& style = a.styleController;
  if (style == nullptr) return;
  auto m = model();
  const int64_t s = a.indexPath.section;
  const int64_t u = numberOfItemsInSection(s);
  const bool has_header = m != nullptr && m->hasHeaderInSection(s);
  const bool has_footer = m != nullptr && m->hasFooterInSection(s);
  const bool cell = a.category == CollectionElementCategory::kCell;
  for (const WDZIndexPath& q : style->indexPathsForInlaidItems()) {
    if (q.section != s) continue;
    if (cell && a.indexPath.item == q.item) {
      // Two inlaid rows next to each other each give half a gap, so the space between them is one
      // gap, not two. With a gap of 10, a 44 high row between plain rows starts 10 lower and is 24
      // high; between inlaid rows it starts 5 lower and is 34 high.
      const bool above_inlaid = style->isItemInlaidAtIndexPath({s, q.item - 1});
      const bool below_inlaid = style->isItemInlaidAtIndexPath({s, q.item + 1});
      const double gap = kWDZCollectionViewCellStyleCardSectionInset;
      // The first row without a header has nothing above it to stand apart from, so its top edge
      // stays. The last row without a footer keeps its bottom edge in the same way.
      if (q.item != 0 || has_header) {
        const double top = above_inlaid ? gap / 2 : gap;
        a.frame.origin.y += top;
        a.frame.size.height -= top;
      }
      if (q.item != u - 1 || has_footer) a.frame.size.height -= below_inlaid ? gap / 2 : gap;
      a.sectionOrdinalPosition = kTop | kBottom;
    } else if (cell && a.indexPath.item == q.item - 1) {
      // The row above an inlaid one now ends its run. In five rows with the third inlaid, the
      // flags become top, bottom, both, top, bottom.
      if (a.sectionOrdinalPosition == kTop) a.sectionOrdinalPosition = kTop | kBottom;
      if (a.sectionOrdinalPosition == kMiddle) a.sectionOrdinalPosition = kBottom;
    } else if (cell && a.indexPath.item == q.item + 1) {
      // The row below starts a new run. A middle row caught between two inlaid ones ends up with
      // both flags whichever of them is handled first: middle becomes top and then both, or bottom
      // and then both.
      if (a.sectionOrdinalPosition == kMiddle) a.sectionOrdinalPosition = kTop;
      if (a.sectionOrdinalPosition == kBottom) a.sectionOrdinalPosition = kTop | kBottom;
    } else if ((a.kind == kSectionHeader && q.item == 0) ||
               (a.kind == kSectionFooter && q.item == u - 1)) {
      // A header or footer right beside an inlaid row has lost its neighbour and closes on both
      // sides.
      a.sectionOrdinalPosition = kTop | kBottom;
    }
  }
}

// Adds bars only while editing and only to a list that holds something. The header bar then always
// comes along, the footer bar only while something is selected. Both use the path {0, 0} and are
// told apart by kind.
void KVTx_WDZCollectionViewFlowLayout::addInfoBarAttributesIfNecessary(List& list) {
  auto* view = collectionView();
  if (view == nullptr || !view->isEditing() || list.empty()) return;
  list.push_back(
      layoutAttributesForSupplementaryViewOfKind(kWDZCollectionInfoBarKindHeader, {0, 0}));
  if (!view->indexPathsForSelectedItems().empty()) {
    list.push_back(
        layoutAttributesForSupplementaryViewOfKind(kWDZCollectionInfoBarKindFooter, {0, 0}));
  }
}

void KVTx_WDZCollectionViewFlowLayout::addDecorationViewIfNecessary(List& list) {
  auto* view = kitView();
  if (view == nullptr || view->styleController() == nullptr ||
      view->styleController()->cellLayoutType() != WDZCollectionViewCellLayoutTypeGrid) {
    return;
  }
  // In order of first appearance; the set keeps a long list from being scanned per element.
  std::vector<int64_t> sections;
  std::unordered_set<int64_t> seen;
  for (const auto& a : list) {
    if (seen.insert(a->indexPath.section).second) sections.push_back(a->indexPath.section);
  }
  // Appending waits until the scan is done, since growing the list while iterating over it would
  // invalidate the iterators.
  for (int64_t s : sections) {
    list.push_back(
        layoutAttributesForDecorationViewOfKind(kWDZCollectionDecorationViewKind, {s, 0}));
  }
}

// Records the changes of one batch for the transition methods. An item number of kNotFound stands
// for a whole section. Inserts and reloads are filed under the path after the update, deletes
// under the path before it, so that side has to be set for each action.
void KVTx_WDZCollectionViewFlowLayout::prepareForCollectionViewUpdates(
    const std::vector<platform::uikit::CollectionViewUpdateItem>& items) {
  using Action = platform::uikit::CollectionViewUpdateItem::Action;
  CollectionViewFlowLayout::prepareForCollectionViewUpdates(items);
  // Starts from an empty record, so nothing from an earlier batch remains.
  updates_.emplace();
  for (const auto& u : items) {
    switch (u.action) {
    case Action::kInsert:
      if (u.after->item == platform::uikit::kNotFound) {
        updates_->inserted_sections.insert(u.after->section);
      } else {
        updates_->inserted.insert(*u.after);
      }
      break;
    case Action::kDelete:
      if (u.before->item == platform::uikit::kNotFound) {
        updates_->deleted_sections.insert(u.before->section);
      } else {
        updates_->deleted.insert(*u.before);
      }
      break;
    case Action::kReload:
      if (u.after->item == platform::uikit::kNotFound) {
        updates_->reloaded_sections.insert(u.after->section);
      } else {
        updates_->reloaded.insert(*u.after);
      }
      break;
    // Moves are not recorded, so a moved item that is not otherwise listed keeps full alpha and
    // does not slide.
    case Action::kMove:
      break;
    }
  }
}

// From here on updates_ is empty, and the transition methods return the base attributes unchanged.
void KVTx_WDZCollectionViewFlowLayout::finalizeCollectionViewUpdates() {
  CollectionViewFlowLayout::finalizeCollectionViewUpdates();
  updates_.reset();
}

namespace {

// Half a row above its place.
void SlideUp(CollectionViewLayoutAttributes& a) {
  // A 44 high row is drawn 22 points higher; its frame stays the same, as only the transform
  // changes.
  a.transform = {1, 0, 0, 1, 0, -a.frame.size.height / 2};
}

}  // namespace

// Serves both directions, with appearing choosing between the inserted and the deleted sets.
// Outside a batch update the base attributes come back untouched.
std::shared_ptr<CollectionViewLayoutAttributes>
KVTx_WDZCollectionViewFlowLayout::itemTransition(IndexPath p, bool appearing) {
  auto a = CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(p);
  if (a == nullptr || !updates_) return a;
  const auto& sections = appearing ? updates_->inserted_sections : updates_->deleted_sections;
  const auto& paths = appearing ? updates_->inserted : updates_->deleted;
  // Inserted or deleted items slide and keep their alpha, even if they are listed as reloaded too.
  // Of the rest, only reloaded ones under the fade style become transparent.
  if (sections.contains(p.section) || paths.contains(p)) {
    SlideUp(*a);
  } else {
    const bool reloaded =
        updates_->reloaded_sections.contains(p.section) || updates_->reloaded.contains(p);
    a->alpha = reload_style_ == WDZCollectionViewReloadStyleFade && reloaded ? 0 : 1;
  }
  return a;
}

// These attributes are where the animation starts, so an inserted row comes down by half its
// height into its place.
std::shared_ptr<CollectionViewLayoutAttributes>
KVTx_WDZCollectionViewFlowLayout::initialLayoutAttributesForAppearingItemAtIndexPath(IndexPath p) {
  return itemTransition(p, true);
}

// These are where the animation ends, so a deleted row moves up by half its height as it leaves.
std::shared_ptr<CollectionViewLayoutAttributes>
KVTx_WDZCollectionViewFlowLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(IndexPath p) {
  return itemTransition(p, false);
}

std::shared_ptr<CollectionViewLayoutAttributes>
KVTx_WDZCollectionViewFlowLayout::initialLayoutAttributesForAppearingSupplementaryElementOfKind(
    const std::string& kind, IndexPath p) {
  auto a = CollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(kind, p);
  if (a == nullptr || !updates_ || (kind != kSectionHeader && kind != kSectionFooter)) return a;
  // Only changes to whole sections slide a header or footer in; inserting single rows leaves it in
  // place at full alpha.
  if (updates_->inserted_sections.contains(p.section)) {
    SlideUp(*a);
  } else {
    a->alpha = reload_style_ == WDZCollectionViewReloadStyleFade &&
                       updates_->reloaded_sections.contains(p.section)
                   ? 0
                   : 1;
  }
  return a;
}

std::shared_ptr<CollectionViewLayoutAttributes>
KVTx_WDZCollectionViewFlowLayout::finalLayoutAttributesForDisappearingSupplementaryElementOfKind(
    const std::string& kind, IndexPath p) {
  auto a = CollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(kind, p);
  if (a == nullptr || !updates_ || (kind != kSectionHeader && kind != kSectionFooter)) return a;
  // A header or footer leaves in the same way as the rows of its deleted section, moving up by
  // half of its own height.
  if (updates_->deleted_sections.contains(p.section)) {
    SlideUp(*a);
  } else {
    a->alpha =
        reload_style_ == WDZCollectionViewReloadStyleFade && updates_->reloaded.contains(p) ? 0 : 1;
  }
  return a;
}
