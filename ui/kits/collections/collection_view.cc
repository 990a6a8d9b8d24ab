#include "ui/kits/collections/collection_view.h"

#include "ui/kits/collections/trace_slice.h"
#include "ui/kits/content/text_content_view.h"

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
