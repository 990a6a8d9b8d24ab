#include "platform/uikit/collection_view_layout.h"

#include <algorithm>

namespace platform::uikit {

namespace {

bool Intersects(const Rect& a, const Rect& b) {
  return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
         a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

bool SameRect(const Rect& a, const Rect& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size == b.size;
}

}  // namespace

bool CollectionViewLayoutAttributes::isEqual(const CollectionViewLayoutAttributes& other) const {
  return SameRect(frame, other.frame) && alpha == other.alpha && zIndex == other.zIndex &&
         hidden == other.hidden && transform == other.transform && indexPath == other.indexPath &&
         category == other.category && kind == other.kind;
}

void CollectionViewFlowLayout::prepareLayout() {
  CollectionView* view = collectionView();
  if (view == nullptr) {
    elements_.clear();
    content_size_ = {};
    return;
  }
  // Built aside: the sizing hooks may ask for attributes meanwhile and get the last layout's.
  std::vector<std::shared_ptr<CollectionViewLayoutAttributes>> elements;
  preparing_ = true;
  const double width = view->bounds().size.width;
  prepared_width_ = width;
  double y = 0;
  for (int64_t s = 0; s < view->numberOfSections(); ++s) {
    auto add = [&](CollectionElementCategory category, const std::string& kind, IndexPath path,
                   Rect frame) {
      auto a = makeAttributes();
      a->category = category;
      a->kind = kind;
      a->indexPath = path;
      a->frame = frame;
      elements.push_back(std::move(a));
    };
    const double header =
        headerSizeForSection ? headerSizeForSection(s).height : headerReferenceSize.height;
    if (header > 0) {
      add(CollectionElementCategory::kSupplementaryView, kSectionHeader, {s, 0},
          {{0, y}, {width, header}});
      y += header;
    }
    const double line_spacing =
        lineSpacingForSection ? lineSpacingForSection(s) : minimumLineSpacing;
    const EdgeInsets inset = insetForSection ? insetForSection(s) : sectionInset;
    y += inset.top;
    const double left = inset.left;
    const double right_edge = width - inset.right;
    double x = left;
    double line_height = 0;
    bool line_open = false;
    for (int64_t i = 0; i < view->numberOfItemsInSection(s); ++i) {
      const Size size = sizeForItem ? sizeForItem({s, i}) : itemSize;
      // A new line when the item does not fit after the ones already on this line.
      if (line_open && x + minimumInteritemSpacing + size.width > right_edge) {
        y += line_height + line_spacing;
        x = left;
        line_height = 0;
        line_open = false;
      }
      if (line_open) x += minimumInteritemSpacing;
      add(CollectionElementCategory::kCell, "", {s, i}, {{x, y}, size});
      x += size.width;
      line_height = std::max(line_height, size.height);
      line_open = true;
    }
    if (line_open) y += line_height;
    y += inset.bottom;
    const double footer =
        footerSizeForSection ? footerSizeForSection(s).height : footerReferenceSize.height;
    if (footer > 0) {
      add(CollectionElementCategory::kSupplementaryView, kSectionFooter, {s, 0},
          {{0, y}, {width, footer}});
      y += footer;
    }
  }
  elements_ = std::move(elements);
  content_size_ = {width, y};
  preparing_ = false;
  markValid();
}

void CollectionViewFlowLayout::prepareIfNeeded() {
  if (!isValid() && !preparing_) prepareLayout();
}

std::vector<std::shared_ptr<CollectionViewLayoutAttributes>>
CollectionViewFlowLayout::layoutAttributesForElementsInRect(const Rect& rect) {
  prepareIfNeeded();
  std::vector<std::shared_ptr<CollectionViewLayoutAttributes>> found;
  for (const auto& a : elements_) {
    if (Intersects(a->frame, rect)) found.push_back(a->copy());
  }
  return found;
}

std::shared_ptr<CollectionViewLayoutAttributes>
CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(IndexPath index_path) {
  prepareIfNeeded();
  for (const auto& a : elements_) {
    if (a->category == CollectionElementCategory::kCell && a->indexPath == index_path) {
      return a->copy();
    }
  }
  return nullptr;
}

std::shared_ptr<CollectionViewLayoutAttributes>
CollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                     IndexPath index_path) {
  prepareIfNeeded();
  for (const auto& a : elements_) {
    if (a->category == CollectionElementCategory::kSupplementaryView && a->kind == kind &&
        a->indexPath.section == index_path.section) {
      return a->copy();
    }
  }
  return nullptr;
}

std::shared_ptr<CollectionReusableView>
CollectionViewLayout::makeDecorationViewOfKind(const std::string& kind, const Rect& frame) const {
  auto it = decoration_classes_.find(kind);
  return it != decoration_classes_.end() ? it->second(frame) : nullptr;
}

bool CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(const Rect& new_bounds) {
  return new_bounds.size.width != prepared_width_;
}

}  // namespace platform::uikit
