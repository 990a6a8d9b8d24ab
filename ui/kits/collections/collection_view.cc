#include "ui/kits/collections/collection_view.h"

#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "ui/kits/collections/flow_layout.h"
#include "ui/kits/collections/trace_slice.h"
#include "ui/kits/content/resources.h"
#include "ui/kits/content/text_content_view.h"
#include "ui/kits/tokens/color_palette.h"

using platform::coregraphics::Rect;
using platform::uikit::View;

std::shared_ptr<WDZCollectionView> WDZCollectionView::initWithFrame(const Rect& frame) {
  return std::make_shared<WDZCollectionView>(frame);
}

WDZCollectionView::WDZCollectionView(const Rect& frame) : platform::uikit::CollectionView(frame) {
  setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth |
                      platform::uikit::kAutoresizingFlexibleHeight);
  setAlwaysBounceVertical(true);
  setAllowsMultipleSelectionDuringEditing(true);
  setAllowsSelectionDuringEditing(true);
}

void WDZCollectionView::setEditing(bool editing) {
  if (!allows_editing_ || editing == isEditing()) return;
  platform::uikit::CollectionView::setEditing(editing);
}

void WDZCollectionView::setBackgroundColor(std::shared_ptr<platform::uikit::Color> color) {
  View::setBackgroundColor(std::move(color));
}

KVTx_WDZCollectionViewCell::KVTx_WDZCollectionViewCell(const Rect& frame)
    : platform::uikit::CollectionViewCell(frame) {}

void KVTx_WDZCollectionViewCell::updateCellWithObject(
    const std::shared_ptr<KVTx_TQFContentViewObject>& object) {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewCell updateCellWithObject:]");
  if (object == nullptr) return;
  const KVTx_TQFContentViewClass& view_class = object->contentViewClass();
  if (content_view_ != nullptr && content_view_class_ != &view_class) {
    content_view_->removeFromSuperview();
    content_view_ = nullptr;
  }
  if (content_view_ == nullptr) {
    contentView()->setFrame(bounds());
    contentView()->setClipsToBounds(true);
    content_view_ = view_class.makeView(contentView()->bounds());
    if (content_view_ == nullptr) return;
    content_view_class_ = &view_class;
    content_view_->setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth |
                                       platform::uikit::kAutoresizingFlexibleHeight);
    contentView()->addSubview(content_view_);
  }
  content_view_->setUserInteractionEnabled(shouldEnableCellInteractions());
  content_view_->setSelected(isSelected());
  content_view_->updateViewWithObject(object);
  content_view_->setNeedsLayout();
}

void KVTx_WDZCollectionViewCell::prepareForReuse() {
  platform::uikit::CollectionViewCell::prepareForReuse();
  if (content_view_ != nullptr) content_view_->prepareForReuse();
  setHidden(false);
}

void KVTx_WDZCollectionViewCell::setSelected(bool selected) {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewCell setSelected:]");
  platform::uikit::CollectionViewCell::setSelected(selected);
  if (content_view_ != nullptr) content_view_->setSelected(selected);
}

void KVTx_WDZCollectionViewCell::setEditing(bool editing) {
  editing_ = editing;
  if (content_view_ != nullptr)
    content_view_->setUserInteractionEnabled(shouldEnableCellInteractions());
}

namespace {

constexpr int64_t kIconCheck = 8;
constexpr int64_t kIconChevronRight = 10;
constexpr int64_t kIconInfo = 17;
// One allowance for the editing marks, whether one or both show.
constexpr double kEditingMarksWidth = 40;

}  // namespace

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

bool KVTx_WDZCollectionViewCell::shouldRelayoutSubviewsForRTL() const {
  return KVTx_TQFShouldLayoutForRTL();
}

void KVTx_WDZCollectionViewCell::setAccessoryType(uint64_t type) {
  accessory_type_ = type;
  if (type != WDZCollectionViewCellAccessoryTypeNone && accessory_view_ == nullptr) {
    accessory_view_ = platform::uikit::ImageView::initWithImage(nullptr);
    accessory_view_->setUserInteractionEnabled(false);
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
    auto image = KVTx_WDZIcon::imageWithType(kIconChevronRight);
    accessory_view_->setImage(
        KVTx_WDZIcon::tintImage(image, KVTx_QNDTNonDynamicColorPaletteGrey600V052()));
    break;
  }
  case WDZCollectionViewCellAccessoryTypeCheck:
    accessory_view_->setImage(KVTx_WDZIcon::imageWithType(kIconCheck));
    break;
  case WDZCollectionViewCellAccessoryTypeInfo:
    accessory_view_->setImage(KVTx_WDZIcon::imageWithType(kIconInfo));
    break;
  default:
    break;
  }
  updateAccessoryView(*accessory_view_, false);
}

void KVTx_WDZCollectionViewCell::updateAccessoryView(platform::uikit::ImageView& view,
                                                     bool leading) {
  const auto& image = view.image();
  const platform::coregraphics::Size size =
      image != nullptr ? image->size() : platform::coregraphics::Size{};
  const double inset = leading ? accessory_insets_.left : accessory_insets_.right;
  const Rect b = bounds();
  // A trailing mark sits at the right edge left to right and a leading mark right to left.
  const bool at_right = leading == shouldRelayoutSubviewsForRTL();
  const double x = at_right ? b.origin.x + b.size.width - (size.width / 2 + inset)
                            : b.origin.x + size.width / 2 + inset;
  View::performWithoutAnimation([&] {
    view.setCenter({x, b.origin.y + b.size.height / 2});
    Rect own = view.bounds();
    own.size = size;
    view.setBounds(own);
  });
}
