/*
 * Runs an editable collection view and the cell that draws its items, headers and footers. Layout
 * attributes drive the cell: applyLayoutAttributes stores their insets, state mask and editing
 * flag, builds the accessory and editing marks, asks the style controller for background, divider
 * and fill, then sets frames, alphas and transforms. The object to show comes separately through
 * updateCellWithObject, which hosts a content view. Both paths meet in the stored fill colour and
 * in contentViewInsets, which layoutSubviews reads again on later passes. Editing marks are
 * created hidden and off position, so a later change of attributes can slide and fade them in.
 */
#include "ui/kits/collections/collection_view.h"

#include "metrics/trace/trace_slices.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/shape_layer.h"
#include "platform/uikit/color.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "ui/design/ink_view.h"
#include "ui/kits/collections/collection_view_model.h"
#include "ui/kits/collections/editing_controller.h"
#include "ui/kits/collections/flow_layout.h"
#include "ui/kits/collections/trace_slice.h"
#include "ui/kits/content/text_content_view.h"
#include "ui/kits/tokens/color_palette.h"
#include "ui/kits/viewkit/resources.h"
#include "ui/kits/viewkit/style_controller.h"

#include <algorithm>
#include <functional>

using platform::coregraphics::Rect;
using platform::uikit::View;

std::shared_ptr<WDZCollectionView> WDZCollectionView::initWithFrame(const Rect& frame) {
  return std::make_shared<WDZCollectionView>(frame);
}

// Selection and multiple selection are both switched on for editing, because the cell's selection
// mark changes its image only when setSelected reaches it during editing.
WDZCollectionView::WDZCollectionView(const Rect& frame) : platform::uikit::CollectionView(frame) {
  setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth |
                      platform::uikit::kAutoresizingFlexibleHeight);
  setAlwaysBounceVertical(true);
  setAllowsMultipleSelectionDuringEditing(true);
  setAllowsSelectionDuringEditing(true);
}

// With editing not allowed the call does nothing, for false as well as true, so leave editing
// before withdrawing the permission. A repeated value is dropped too, and the editing controller
// hears only real changes.
void WDZCollectionView::setEditing(bool editing, bool animated) {
  if (!allows_editing_ || editing == isEditing()) return;
  // The qualified call is needed: this class's one-argument override forwards back here and would
  // recurse. The platform state changes first, so the controller already finds isEditing() at its
  // new value.
  platform::uikit::CollectionView::setEditing(editing);
  if (editing_controller_ != nullptr) editing_controller_->setEditing(editing, animated);
}

void WDZCollectionView::performEmptyBatchUpdates(std::function<void(bool)> completion) {
  performBatchUpdates(nullptr, std::move(completion));
  // layoutIfNeeded does work only for a view marked as needing layout, so the mark comes first;
  // together they lay the view out before this method returns.
  setNeedsLayout();
  layoutIfNeeded();
}

void WDZCollectionView::replaceLayoutWithCopy(std::function<void(bool)> completion) {
  KVTx_WDZCollectionViewFlowLayout::updateLayout(collectionViewLayout(), false, nullptr,
                                                 std::move(completion));
}

void WDZCollectionView::setBackgroundColor(std::shared_ptr<platform::uikit::Color> color) {
  // Naming the base class reaches the platform's setter; an unqualified call would enter this
  // override again.
  View::setBackgroundColor(std::move(color));
}

KVTx_WDZCollectionViewCell::KVTx_WDZCollectionViewCell(const Rect& frame)
    : platform::uikit::CollectionViewCell(frame),
      background_view_(std::make_shared<platform::uikit::ImageView>(bounds())),
      divider_view_(std::make_shared<platform::uikit::ImageView>(bounds())),
      ink_view_(KVTx_VKCInkView::initWithFrame(bounds())) {
  setBackgroundView(background_view_);
  setClipsToBounds(false);
  // Subviews added later draw above earlier ones, so the ink covers the divider. The editing marks
  // and the accessory are added on demand, after both.
  addSubview(divider_view_);
  ink_view_->setMaxRippleRadius(std::max(bounds().size.width, bounds().size.height));
  addSubview(ink_view_);
}

bool KVTx_WDZCollectionViewCell::becomeFirstResponder() {
  return content_view_ != nullptr && content_view_->becomeFirstResponder();
}

// The cell's own result is dropped. Without a content view the answer is false, although the cell
// has still been asked to resign.
bool KVTx_WDZCollectionViewCell::resignFirstResponder() {
  CollectionViewCell::resignFirstResponder();
  return content_view_ != nullptr && content_view_->resignFirstResponder();
}

// A null object leaves the present content untouched. An object of the same view class reuses the
// hosted view and only refreshes it; another class swaps the view first.
void KVTx_WDZCollectionViewCell::updateCellWithObject(
    const std::shared_ptr<KVTx_TQFContentViewObject>& object) {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewCell updateCellWithObject:]");
  if (object == nullptr) return;
  const KVTx_TQFContentViewClass& view_class = object->contentViewClass();
  // View classes are compared by address, so a class must hand out the same object each time or
  // the content view is rebuilt on every update. The stored pointer is never dereferenced.
  if (content_view_ != nullptr && content_view_class_ != &view_class) {
    content_view_->removeFromSuperview();
    content_view_ = nullptr;
  }
  if (content_view_ == nullptr) {
    // The full bounds are only a starting frame for making the view; layoutSubviews and
    // applyLayoutAttributes narrow it by the insets, and the autoresizing mask lets the content
    // view follow.
    contentView()->setFrame(bounds());
    contentView()->setClipsToBounds(true);
    content_view_ = view_class.makeView(contentView()->bounds());
    // Leaving here keeps content_view_ null, so the next update tries again; the old class address
    // does no harm, since it is compared only while a content view exists.
    if (content_view_ == nullptr) return;
    content_view_class_ = &view_class;
    content_view_->setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth |
                                       platform::uikit::kAutoresizingFlexibleHeight);
    // The fill may have been stored by attributes applied before this view existed, so new labels
    // must pick it up now.
    updateLabelBackgroundColor();
    contentView()->addSubview(content_view_);
  }
  // Interaction and selection are set on reused views as well as new ones, because the hosted view
  // may still carry the state of the previous object.
  content_view_->setUserInteractionEnabled(shouldEnableCellInteractions());
  content_view_->setSelected(isSelected());
  content_view_->updateViewWithObject(object);
  content_view_->setNeedsLayout();
}

void KVTx_WDZCollectionViewCell::prepareForReuse() {
  platform::uikit::CollectionViewCell::prepareForReuse();
  if (content_view_ != nullptr) content_view_->prepareForReuse();
  // The editing flag survives reuse, so the content view's interaction is derived from it again
  // and marks missing during editing are created.
  updateInterfaceForEditing();
  ink_view_->cancelAllAnimationsAnimated(false);
  setHidden(false);
}

namespace {

constexpr char kSelectMark[] = "-[WDZCollectionViewCell setSelected:]";

}  // namespace

// The platform cell and the content view learn of the selection in every case; the early return
// skips only the change of mark image.
void KVTx_WDZCollectionViewCell::setSelected(bool selected) {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewCell setSelected:]");
  platform::uikit::CollectionViewCell::setSelected(selected);
  if (content_view_ != nullptr) content_view_->setSelected(selected);
  if (!editing_ || !shouldShowSelectorControl() || selector_view_ == nullptr) return;
  // The trace context is captured outside the block and installed inside it, so the block's work
  // runs under the context of this call.
  auto context = VXNCaptureTraceContext(kSelectMark);
  View::transitionWithView(
      *selector_view_, kWDZCollectionViewAnimationDuration,
      platform::uikit::kViewAnimationOptionTransitionCrossDissolve,
      [&] {
        auto installed =
            VXNInstallTraceContext(std::string(kSelectMark) + "-animations", context, nullptr);
        auto image =
            platform::uikit::Image::imageNamed(selected ? kWDZCollectionsCellSelectedImageName
                                                        : kWDZCollectionsCellUnselectedImageName);
        // Only the selected image is tinted; the unselected one keeps its own colours.
        if (selected && selector_color_ != nullptr) {
          image = KVTx_WDZIcon::tintImage(image, selector_color_);
        }
        selector_view_->setImage(image);
        setNeedsLayout();
      },
      nullptr);
}

// Later sources override earlier ones: the style's fill, then for a detached header or footer the
// collection view's background, then a non-null answer from the delegate. A null answer keeps the
// fill found so far. The method only stores the result; updateLabelBackgroundColor must follow for
// the labels to show it.
void KVTx_WDZCollectionViewCell::setInnerBackgroundColorWithStyleControler(
    const KVTx_WDZCollectionViewStyleController& style, WDZIndexPath indexPath,
    uint64_t elementKind) {
  std::shared_ptr<const platform::uikit::Color> fill = style.innerBackgroundColor();
  auto delegate = style.delegate();
  auto owner = style.collectionView();
  const bool footer = elementKind == WDZCollectionViewElementKindFooter;
  if (footer || elementKind == WDZCollectionViewElementKindHeader) {
    const uint64_t section_style = footer ? style.sectionFooterStyleAtSection(indexPath.section)
                                          : style.sectionHeaderStyleAtSection(indexPath.section);
    if (section_style == WDZCollectionViewSectionElementStyleDetached) {
      // The owner is held through the style's interface, so the cast is what gives access to the
      // view's background colour; if it fails, the style's fill stays.
      if (auto* view = dynamic_cast<View*>(owner.get())) fill = view->backgroundColor();
    }
    if (delegate != nullptr) {
      auto answer =
          footer ? delegate->innerBackgroundColorForFooterAtSection(owner.get(), indexPath.section)
                 : delegate->innerBackgroundColorForHeaderAtSection(owner.get(), indexPath.section);
      if (answer != nullptr) fill = std::move(answer);
    }
  } else if (elementKind == WDZCollectionViewElementKindCell && delegate != nullptr) {
    if (auto answer = delegate->innerBackgroundColorAtIndexPath(owner.get(), indexPath)) {
      fill = std::move(answer);
    }
  }
  inner_background_ = std::move(fill);
}

void KVTx_WDZCollectionViewCell::updateInkLayerWithStyleControler(
    const KVTx_WDZCollectionViewStyleController& style, uint64_t, WDZIndexPath indexPath) {
  std::shared_ptr<const platform::uikit::Color> fill = style.innerBackgroundColor();
  if (auto delegate = style.delegate()) {
    if (auto answer =
            delegate->innerBackgroundColorAtIndexPath(style.collectionView().get(), indexPath)) {
      fill = std::move(answer);
    }
  }
  double r = 0, g = 0, b = 0, a = 0, white = 0;
  // Only fully opaque pure white counts as light, whether the colour answers as grey or as RGB.
  // White at alpha 0.5, a grey of 0.99 and a missing fill all get the dark ink.
  const bool light =
      fill != nullptr && ((fill->getWhite(&white, &a) && white == 1 && a == 1) ||
                          (fill->getRed(&r, &g, &b, &a) && r == 1 && g == 1 && b == 1 && a == 1));
  const auto ink = light ? KVTx_QNDTNonDynamicColorPaletteGrey300V052()
                         : KVTx_QNDTNonDynamicColorPaletteGrey800V052();
  // This reuses the variables of the test above and overwrites them; the palette's alpha is
  // ignored in favour of 0.25 for light ink or 0.12 for dark.
  ink->getRed(&r, &g, &b, &a);
  ink_view_->setInkColor(platform::uikit::Color::colorWithRed(r, g, b, light ? 0.25 : 0.12));
}

// This works in two stages. While the style says the animation is still to come, content and
// divider are left at alpha 0; a later call, with that answer now false, starts the fade to 1. If
// the style wants no animation, the alphas are not touched.
void KVTx_WDZCollectionViewCell::updateAppearanceAnimationWithStyleController(
    const KVTx_WDZCollectionViewStyleController& style, double delay) {
  if (!style.shouldAnimateCellsOnAppearance()) return;
  std::vector<std::shared_ptr<View>> fading{contentView()};
  if (divider_view_ != nullptr) fading.push_back(divider_view_);
  for (const auto& view : fading) view->setAlpha(0);
  if (style.willAnimateCellsOnAppearance()) return;
  View::animateWithDuration(
      style.animateCellsOnAppearanceDuration(), delay,
      platform::uikit::kViewAnimationOptionCurveEaseOut,
      [&] {
        for (const auto& view : fading) view->setAlpha(1);
      },
      nullptr);
}

void KVTx_WDZCollectionViewCell::setEditing(bool editing) {
  // The flag must be stored first, because updateInterfaceForEditing reads it to decide on
  // interaction and marks.
  editing_ = editing;
  updateInterfaceForEditing();
}

namespace {

// One allowance for the editing marks, whether one or both show.
constexpr double kEditingMarksWidth = 40;

}  // namespace

// The object is measured at full width first, and a class that gives no height ends the method
// with 0 before the layout is queried. The final height is measured at the width left beside the
// marks: an item 320 wide is measured at 280 if it is selectable, movable or both, and at 320 if
// neither.
double KVTx_WDZCollectionViewCell::heightForObject(const KVTx_TQFContentViewObject& object,
                                                   double item_width,
                                                   platform::uikit::IndexPath index_path,
                                                   platform::uikit::CollectionView& view) {
  auto slice = WDZTraceSlice(
      "+[KVTx_WDZCollectionViewCell heightForObject:itemWidth:atIndexPath:collectionView:]");
  const KVTx_TQFContentViewClass& view_class = object.contentViewClass();
  if (!view_class.heightForObject(&object, item_width).has_value()) return 0;
  double width = item_width;
  if (const auto& layout = view.collectionViewLayout()) {
    // Attributes of another type, or none at all, fail the cast and leave the full width.
    auto attributes = std::dynamic_pointer_cast<KVTx_WDZCollectionViewLayoutAttributes>(
        layout->layoutAttributesForItemAtIndexPath(index_path));
    if (attributes != nullptr &&
        (attributes->cellStateMask &
         (WDZCollectionViewCellStateSelectable | WDZCollectionViewCellStateMovable)) != 0) {
      width -= kEditingMarksWidth;
    }
  }
  return view_class.heightForObject(&object, width).value_or(0);
}

// The accessory view is created on the first type other than none, and kept afterwards. A new view
// has alpha 0 and stays invisible until applyLayoutAttributes raises it.
void KVTx_WDZCollectionViewCell::setAccessoryType(WDZCollectionViewCellAccessoryType type) {
  accessory_type_ = type;
  if (type != WDZCollectionViewCellAccessoryTypeNone && accessory_view_ == nullptr) {
    accessory_view_ = platform::uikit::ImageView::initWithImage(nullptr);
    accessory_view_->setUserInteractionEnabled(false);
    // Setting the starting alpha outside any running animation lets the later rise to 1 animate
    // from 0.
    View::performWithoutAnimation([&] { accessory_view_->setAlpha(0); });
    addSubview(accessory_view_);
  }
  if (accessory_view_ == nullptr) return;
  switch (type) {
  case WDZCollectionViewCellAccessoryTypeNone:
    accessory_view_->setAlpha(0);
    accessory_view_->setImage(nullptr);
    break;
  case WDZCollectionViewCellAccessoryTypeDisclosure: {
    auto image = KVTx_WDZIcon::imageWithType(WDZIconTypeChevronRight);
    accessory_view_->setImage(
        KVTx_WDZIcon::tintImage(image, KVTx_QNDTNonDynamicColorPaletteGrey600V052()));
    break;
  }
  case WDZCollectionViewCellAccessoryTypeCheck:
    accessory_view_->setImage(KVTx_WDZIcon::templateImageWithType(WDZIconTypeCheck));
    break;
  case WDZCollectionViewCellAccessoryTypeInfo:
    accessory_view_->setImage(KVTx_WDZIcon::templateImageWithType(WDZIconTypeInfo));
    break;
  default:
    break;
  }
  // The view is resized to its image, so this must come after the image is chosen. With type none
  // the image is null and the size becomes zero.
  updateAccessoryView(*accessory_view_, false);
}

// Accessory insets are logical: left belongs to the leading edge and right to the trailing edge,
// in both directions. In a cell 320 wide, a trailing mark 24 wide with an inset of 16 is centred
// left to right at 320 - (12 + 16) = 292 and covers 280 to 304; right to left its centre is at 12
// + 16 = 28.
void KVTx_WDZCollectionViewCell::updateAccessoryView(platform::uikit::ImageView& view,
                                                     bool leading) {
  const auto& image = view.image();
  const platform::coregraphics::Size size =
      image != nullptr ? image->size() : platform::coregraphics::Size{};
  const double inset = leading ? accessory_insets_.left : accessory_insets_.right;
  const Rect b = bounds();
  // A trailing mark sits at the right edge left to right and a leading mark right to left.
  const bool at_right = leading == KVTx_tqf_shouldRelayoutSubviewsForRTL();
  const double x = at_right ? b.origin.x + b.size.width - (size.width / 2 + inset)
                            : b.origin.x + size.width / 2 + inset;
  View::performWithoutAnimation([&] {
    // Centre and bounds are set instead of the frame, because the marks may carry a shifting
    // transform, and a view's frame is not reliable unless its transform is the identity.
    view.setCenter({x, b.origin.y + b.size.height / 2});
    Rect own = view.bounds();
    own.size = size;
    view.setBounds(own);
  });
}

namespace {

// Hidden editing marks wait 16 points beyond their place, towards their own edge; a hidden
// accessory is moved 24 points the other way, towards the leading side.
constexpr double kMarkOffset = 16;
constexpr double kAccessoryEditingOffset = 24;

platform::coregraphics::AffineTransform ShiftX(double x) {
  return {1, 0, 0, 1, x, 0};
}

}  // namespace

// The stored content insets are physical, so they are swapped into leading and trailing for the
// sums and swapped back in the result. Left to right, a stored left of 16 with an accessory inset
// of 8 and a selection mark 24 wide gives a left inset of 48; right to left the same growth lands
// on the right. The reorder handle takes precedence over the accessory, so their widths are never
// added together.
platform::uikit::EdgeInsets KVTx_WDZCollectionViewCell::contentViewInsets() const {
  const bool rtl = KVTx_tqf_shouldRelayoutSubviewsForRTL();
  double leading = rtl ? content_insets_.right : content_insets_.left;
  double trailing = rtl ? content_insets_.left : content_insets_.right;
  if (editing_ && shouldShowSelectorControl() && selector_view_ != nullptr) {
    leading += accessory_insets_.left + selector_view_->bounds().size.width;
  }
  if (editing_ && shouldShowReorderControl() && reorder_view_ != nullptr) {
    trailing += accessory_insets_.right + reorder_view_->bounds().size.width;
  } else if (accessory_type_ != WDZCollectionViewCellAccessoryTypeNone &&
             accessory_view_ != nullptr) {
    trailing += accessory_insets_.right + accessory_view_->bounds().size.width;
  }
  return {content_insets_.top, rtl ? trailing : leading, content_insets_.bottom,
          rtl ? leading : trailing};
}

void KVTx_WDZCollectionViewCell::layoutSubviews() {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewCell layoutSubviews]");
  // The base class lays out first, so the frames set below are the ones that remain.
  CollectionViewCell::layoutSubviews();
  const auto insets = contentViewInsets();
  const Rect b = bounds();
  contentView()->setFrame(
      {{b.origin.x + insets.left, b.origin.y + insets.top},
       {b.size.width - insets.left - insets.right, b.size.height - insets.top - insets.bottom}});
  ink_view_->setMaxRippleRadius(std::max(b.size.width, b.size.height));
  // The background grows outwards by the outsets. With bounds of 320 by 56 at the origin and
  // outsets of 2 top, 4 left, 6 bottom and 4 right, its frame starts at (-4, -2) and measures 328
  // by 64.
  background_view_->setFrame({{b.origin.x - outsets_.left, b.origin.y - outsets_.top},
                              {b.size.width + outsets_.left + outsets_.right,
                               b.size.height + outsets_.top + outsets_.bottom}});
  ink_view_->setFrame(b);
  divider_view_->setFrame(b);
}

// Leaving editing removes no marks here; applyLayoutAttributes fades and slides existing ones out.
// A mark is created only if its bit is set and it does not exist yet, so repeated calls add no
// duplicates.
void KVTx_WDZCollectionViewCell::updateInterfaceForEditing() {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewCell updateInterfaceForEditing]");
  if (content_view_ != nullptr) {
    content_view_->setUserInteractionEnabled(shouldEnableCellInteractions());
  }
  if (!editing_) return;
  const bool rtl = KVTx_tqf_shouldRelayoutSubviewsForRTL();
  const double trailing = rtl ? -kMarkOffset : kMarkOffset;
  // The caller may be inside an animation block. The starting alpha and offset must take effect at
  // once, so that only the later move to the shown state is animated.
  View::performWithoutAnimation([&] {
    if (shouldShowReorderControl() && reorder_view_ == nullptr) {
      reorder_view_ = platform::uikit::ImageView::initWithImage(
          platform::uikit::Image::imageNamed(kWDZCollectionsCellReorderImageName));
      reorder_view_->setAlpha(0);
      // This offset has to match the hidden transform in applyLayoutAttributes: +16 left to right
      // and -16 right to left for the handle, with the opposite sign for the selection mark.
      reorder_view_->setTransform(ShiftX(trailing));
      updateAccessoryView(*reorder_view_, false);
      // The flexible margin is on the inner side, so the mark keeps its distance from its own edge
      // when the cell's width changes, and the vertical margins keep it centred.
      reorder_view_->setAutoresizingMask(platform::uikit::kAutoresizingFlexibleTopMargin |
                                         platform::uikit::kAutoresizingFlexibleBottomMargin |
                                         (rtl ? platform::uikit::kAutoresizingFlexibleRightMargin
                                              : platform::uikit::kAutoresizingFlexibleLeftMargin));
      addSubview(reorder_view_);
    }
    if (shouldShowSelectorControl() && selector_view_ == nullptr) {
      selector_view_ = platform::uikit::ImageView::initWithImage(
          platform::uikit::Image::imageNamed(kWDZCollectionsCellUnselectedImageName));
      selector_view_->setAlpha(0);
      selector_view_->setTransform(ShiftX(-trailing));
      updateAccessoryView(*selector_view_, true);
      selector_view_->setAutoresizingMask(
          platform::uikit::kAutoresizingFlexibleTopMargin |
          platform::uikit::kAutoresizingFlexibleBottomMargin |
          (rtl ? platform::uikit::kAutoresizingFlexibleLeftMargin
               : platform::uikit::kAutoresizingFlexibleRightMargin));
      addSubview(selector_view_);
    }
  });
}

// The order of steps matters: insets before the accessory is placed, the state mask before editing
// creates marks, stored content insets before contentViewInsets is read, and the fill before the
// labels take it. Attributes of a type other than the kit's get only the platform's handling.
void KVTx_WDZCollectionViewCell::applyLayoutAttributes(
    const platform::uikit::CollectionViewLayoutAttributes& base) {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewCell applyLayoutAttributes:]");
  CollectionViewCell::applyLayoutAttributes(base);
  const auto* a = dynamic_cast<const KVTx_WDZCollectionViewLayoutAttributes*>(&base);
  if (a == nullptr) return;
  // The stored index path starts empty, so the first attributes always count as another element.
  // The type is reset with the views, and setAccessoryType then builds a new accessory if one is
  // asked for.
  if (a->elementKind() != element_kind_ || index_path_ != a->indexPath) {
    // Another element: its marks and accessory are built anew.
    accessory_type_ = WDZCollectionViewCellAccessoryTypeNone;
    for (auto* mark : {&accessory_view_, &reorder_view_, &selector_view_}) {
      if (*mark != nullptr) (*mark)->removeFromSuperview();
      *mark = nullptr;
    }
    element_kind_ = a->elementKind();
    index_path_ = a->indexPath;
  }
  const auto& style = a->styleController;
  auto* view =
      style != nullptr ? dynamic_cast<WDZCollectionView*>(style->collectionView().get()) : nullptr;
  auto source = view != nullptr ? view->dataSource() : nullptr;
  // A non-null source also proves that the style is non-null, because it was reached through it;
  // the code below dereferences the style without another test.
  if (source == nullptr) return;
  // Only the kit's own model is asked whether the path exists; other data sources pass unchecked.
  // On an early return, marks cleared above stay cleared.
  if (auto model = std::dynamic_pointer_cast<KVTx_WDZCollectionViewModel>(source)) {
    if (!model->isValidIndexPath(a->indexPath)) return;
  }
  accessory_insets_ = a->accessoryInsets;
  setAccessoryType(a->accessoryType);
  const WDZIndexPath kit_path{a->indexPath.section, a->indexPath.item};
  // Headers and footers leave the state mask and editing flag as they were.
  if (a->elementKind() == WDZCollectionViewElementKindCell) {
    cell_state_mask_ = a->cellStateMask;
    setEditing(a->editing);
  }
  background_view_->setImage(
      KVTx_WDZCollectionViewStyleController::cellBackgroundImageWithStyleController(
          *style, a->sectionOrdinalPosition, kit_path, a->elementKind()));
  // The old line must leave its parent layer before the pointer is replaced, or divider lines
  // would pile up on the divider view.
  if (divider_layer_ != nullptr) divider_layer_->removeFromSuperlayer();
  divider_layer_ = nullptr;
  // No divider is requested for a cell without area, and dividerLayer() is then null.
  if (bounds().size.width > 0 && bounds().size.height > 0) {
    divider_layer_ = KVTx_WDZCollectionViewStyleController::dividerLineWithStyleController(
        *style, bounds(), a->sectionOrdinalPosition, kit_path, a->elementKind());
    if (divider_layer_ != nullptr) divider_view_->layer()->addSublayer(divider_layer_);
  }
  content_insets_ = style->contentViewInsetsForCellWithAttribute(*a);
  outsets_ = style->backgroundImageViewOutsetsForCellWithAttribute(*a, a->sectionOrdinalPosition);
  // The rows' labels take the fill of the card they sit on.
  setInnerBackgroundColorWithStyleControler(*style, kit_path, a->elementKind());
  updateLabelBackgroundColor();
  updateInkLayerWithStyleControler(*style, a->sectionOrdinalPosition, kit_path);
  ink_view_->cancelAllAnimationsAnimated(false);
  updateAppearanceAnimationWithStyleController(*style, a->animateCellsOnAppearanceDelay);
  const auto insets = contentViewInsets();
  const Rect b = bounds();
  // setNeedsLayout only schedules a pass, so the frame is also set here, where it takes part in
  // the caller's animation together with the marks. The calculation must stay the same as in
  // layoutSubviews, or the content would jump on the next pass.
  contentView()->setFrame(
      {{b.origin.x + insets.left, b.origin.y + insets.top},
       {b.size.width - insets.left - insets.right, b.size.height - insets.top - insets.bottom}});
  const double s = KVTx_tqf_shouldRelayoutSubviewsForRTL() ? -1 : 1;
  if (reorder_view_ != nullptr) {
    const bool shown = editing_ && shouldShowReorderControl();
    // Marks created moments ago by setEditing start from alpha 0 and their offset, so these two
    // lines carry them into place; marks no longer wanted go back the same way.
    reorder_view_->setAlpha(shown ? 1 : 0);
    reorder_view_->setTransform(shown ? platform::coregraphics::AffineTransform::identity()
                                      : ShiftX(kMarkOffset * s));
  }
  if (selector_view_ != nullptr) {
    const bool shown = editing_ && shouldShowSelectorControl();
    selector_view_->setAlpha(shown ? 1 : 0);
    selector_view_->setTransform(shown ? platform::coregraphics::AffineTransform::identity()
                                       : ShiftX(-kMarkOffset * s));
  }
  if (accessory_view_ != nullptr) {
    // The selection bit alone decides, editing or not.
    const bool hidden = shouldShowSelectorControl();
    accessory_view_->setAlpha(hidden ? 0 : 1);
    accessory_view_->setTransform(hidden ? ShiftX(-kAccessoryEditingOffset * s)
                                         : platform::coregraphics::AffineTransform::identity());
  }
  setNeedsLayout();
}

// Only text content views have labels to colour; other classes, an absent content view and a null
// fill change nothing. Either label may be null and is then skipped.
void KVTx_WDZCollectionViewCell::updateLabelBackgroundColor() {
  auto* text = dynamic_cast<KVTx_TQFTextContentView*>(content_view_.get());
  if (text == nullptr || inner_background_ == nullptr) return;
  if (text->textLabel() != nullptr) text->textLabel()->setBackgroundColor(inner_background_);
  if (text->detailTextLabel() != nullptr) {
    text->detailTextLabel()->setBackgroundColor(inner_background_);
  }
}
