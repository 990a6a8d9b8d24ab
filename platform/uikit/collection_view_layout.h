#pragma once

// Collection-view layouts: attributes of each element (frame, alpha, z-index, hidden flag, index
// path, category and kind) and the layout that hands them out. The flow layout places each
// section's header, items and footer from the top: items go left to right in lines of the
// collection view's width less the section insets, at least the inter-item spacing apart, lines
// the line spacing apart; headers and footers span the width at their reference heights.
// Vertical scrolling only.
//
// A line is full when it wrapped (the next item did not fit on it), or, for a section's last
// line, when one more item as wide as its last would not fit: the spare width is then spread
// evenly between its items, whatever their widths, so that the first starts at the left inset
// and the last ends at the right one. The last, partial line of a section keeps the gap of the
// full line above it, so that a grid's columns run on through it (when its items fit at that
// gap); any other line (a partial line without a full one above, or a full line of one item)
// keeps its items the minimum spacing apart from the left. Whether an item fits is decided on
// the pixel grid of the view's scale, so widths that add up to the line's only up to rounding
// still share a line.
//
// Attributes are values: copies made with their copy constructor (copy()) keep a subclass's
// fields. Index paths out of range get no attributes.
//
// Thread safety: main thread only.

#include "platform/coregraphics/affine_transform.h"
#include "platform/coregraphics/geometry.h"
#include "platform/uikit/collection_view.h"
#include "platform/uikit/edge_insets.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::uikit {

enum class CollectionElementCategory { kCell, kSupplementaryView, kDecorationView };

class CollectionViewLayoutAttributes {
 public:
  CollectionViewLayoutAttributes() = default;
  CollectionViewLayoutAttributes(const CollectionViewLayoutAttributes&) = default;
  CollectionViewLayoutAttributes& operator=(const CollectionViewLayoutAttributes&) = default;
  virtual ~CollectionViewLayoutAttributes() = default;
  virtual std::shared_ptr<CollectionViewLayoutAttributes> copy() const {
    return std::make_shared<CollectionViewLayoutAttributes>(*this);
  }
  virtual bool isEqual(const CollectionViewLayoutAttributes& other) const;

  Rect frame;
  double alpha = 1;
  int64_t zIndex = 0;
  bool hidden = false;
  coregraphics::AffineTransform transform = coregraphics::AffineTransform::identity();
  IndexPath indexPath;
  CollectionElementCategory category = CollectionElementCategory::kCell;
  // The kind of a supplementary or decoration view; empty for cells.
  std::string kind;
};

class CollectionViewLayout {
 public:
  virtual ~CollectionViewLayout() = default;
  CollectionView* collectionView() const { return collection_view_; }

  virtual void prepareLayout() {}
  virtual Size collectionViewContentSize() const { return {}; }
  virtual std::vector<std::shared_ptr<CollectionViewLayoutAttributes>>
  layoutAttributesForElementsInRect(const Rect& rect) = 0;
  virtual std::shared_ptr<CollectionViewLayoutAttributes>
  layoutAttributesForItemAtIndexPath(IndexPath index_path) = 0;
  virtual std::shared_ptr<CollectionViewLayoutAttributes>
  layoutAttributesForSupplementaryViewOfKind(const std::string& kind, IndexPath index_path) {
    (void)kind, (void)index_path;
    return nullptr;
  }
  virtual std::shared_ptr<CollectionViewLayoutAttributes>
  layoutAttributesForDecorationViewOfKind(const std::string& kind, IndexPath index_path) {
    (void)kind, (void)index_path;
    return nullptr;
  }
  virtual void invalidateLayout() { valid_ = false; }
  bool isValid() const { return valid_; }
  // Asked when the collection view's bounds change (scrolling included); yes invalidates.
  virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& new_bounds) {
    (void)new_bounds;
    return false;
  }
  // Where scrolling that would end at `proposed` ends instead.
  virtual Point targetContentOffsetForProposedContentOffset(Point proposed) { return proposed; }

  // Decoration views are the layout's own: made by the class registered for their kind.
  void registerClassForDecorationViewOfKind(CollectionView::Factory factory,
                                            const std::string& kind) {
    decoration_classes_[kind] = std::move(factory);
  }
  // A new view of the kind's class; null for a kind never registered.
  std::shared_ptr<CollectionReusableView> makeDecorationViewOfKind(const std::string& kind,
                                                                   const Rect& frame) const;

  // Around the changes of a batch update.
  virtual void prepareForCollectionViewUpdates(const std::vector<CollectionViewUpdateItem>& items) {
    (void)items;
  }
  virtual void finalizeCollectionViewUpdates() {}
  // Where an element starts when it appears in a batch update and ends when it disappears;
  // none: it appears or disappears where it stands.
  virtual std::shared_ptr<CollectionViewLayoutAttributes>
  initialLayoutAttributesForAppearingItemAtIndexPath(IndexPath index_path) {
    (void)index_path;
    return nullptr;
  }
  virtual std::shared_ptr<CollectionViewLayoutAttributes>
  initialLayoutAttributesForAppearingSupplementaryElementOfKind(const std::string& kind,
                                                                IndexPath index_path) {
    (void)kind, (void)index_path;
    return nullptr;
  }
  virtual std::shared_ptr<CollectionViewLayoutAttributes>
  finalLayoutAttributesForDisappearingItemAtIndexPath(IndexPath index_path) {
    (void)index_path;
    return nullptr;
  }
  virtual std::shared_ptr<CollectionViewLayoutAttributes>
  finalLayoutAttributesForDisappearingSupplementaryElementOfKind(const std::string& kind,
                                                                 IndexPath index_path) {
    (void)kind, (void)index_path;
    return nullptr;
  }

 protected:
  void markValid() { valid_ = true; }

 private:
  friend class CollectionView;
  CollectionView* collection_view_ = nullptr;
  bool valid_ = false;
  std::map<std::string, CollectionView::Factory> decoration_classes_;
};

class CollectionViewFlowLayout : public CollectionViewLayout {
 public:
  static inline const std::string kSectionHeader = kCollectionElementKindSectionHeader;
  static inline const std::string kSectionFooter = kCollectionElementKindSectionFooter;

  Size itemSize{50, 50};
  // Per item; itemSize when unset.
  std::function<Size(IndexPath)> sizeForItem;
  EdgeInsets sectionInset;
  // Per section; sectionInset when unset.
  std::function<EdgeInsets(int64_t section)> insetForSection;
  double minimumLineSpacing = 10;
  // Per section; minimumLineSpacing when unset.
  std::function<double(int64_t section)> lineSpacingForSection;
  double minimumInteritemSpacing = 10;
  Size headerReferenceSize;
  Size footerReferenceSize;
  // Per section; the reference sizes when unset. A height of 0 leaves the element out.
  std::function<Size(int64_t section)> headerSizeForSection;
  std::function<Size(int64_t section)> footerSizeForSection;
  // 0 vertical (the only direction laid out), 1 horizontal.
  int64_t scrollDirection = 0;

  void prepareLayout() override;
  Size collectionViewContentSize() const override { return content_size_; }
  // Lines are as wide as the view: a change of width places the items anew.
  bool shouldInvalidateLayoutForBoundsChange(const Rect& new_bounds) override;
  std::vector<std::shared_ptr<CollectionViewLayoutAttributes>>
  layoutAttributesForElementsInRect(const Rect& rect) override;
  std::shared_ptr<CollectionViewLayoutAttributes>
  layoutAttributesForItemAtIndexPath(IndexPath index_path) override;
  std::shared_ptr<CollectionViewLayoutAttributes>
  layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                             IndexPath index_path) override;

 protected:
  // The class of attributes this layout hands out.
  virtual std::shared_ptr<CollectionViewLayoutAttributes> makeAttributes() const {
    return std::make_shared<CollectionViewLayoutAttributes>();
  }

  // Prepares the layout when it is not valid (and not being prepared).
  void prepareIfNeeded();

 private:
  Size content_size_;
  double prepared_width_ = 0;
  bool preparing_ = false;
  // Where a section's elements sit in elements_, so that a lookup by index path costs no scan.
  struct SectionElements {
    size_t firstItem = 0;
    int64_t items = 0;
    std::optional<size_t> header;
    std::optional<size_t> footer;
  };

  // Every element, in section order: header, items, footer.
  std::vector<std::shared_ptr<CollectionViewLayoutAttributes>> elements_;
  std::vector<SectionElements> sections_;
  // The lowest bottom edge of elements_[0..i]: never decreasing, so the elements a rectangle
  // meets are found by bisection rather than a scan of every element.
  std::vector<double> bottoms_;
  // Whether the elements' tops never go up (negative insets or sizes that are not numbers can
  // break that); otherwise a rectangle's elements are found by a scan.
  bool ordered_ = true;
};

}  // namespace platform::uikit
