#pragma once

// The kit's flow layout: the platform's flow layout places the items; this layout adds what the
// kit's look needs. Every attribute carries the style controller, the element's position in its
// section's card (top, middle, bottom; in grids also first, middle or last column), its editing
// state and abilities, its accessory and its fill colour. Inlaid items are cut out of their
// card; section headers and footers are narrowed to the card; info bars lie over the top and
// bottom of the visible area while editing; grid sections get a decoration view behind their
// items.
//
// Questions about headers, footers, items and editing go to the kit's model; any other data
// source answers no to all of them. Without a style controller attributes keep their defaults.
//
// Thread safety: main thread only.

#include "platform/uikit/collection_view_layout.h"
#include "platform/uikit/edge_insets.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace platform::uikit {
class Color;
}  // namespace platform::uikit
class KVTx_WDZCollectionViewModel;
class KVTx_WDZCollectionViewStyleController;
class WDZCollectionView;

inline constexpr char kWDZCollectionDecorationViewKind[] = "WDZCollectionDecorationView";
inline constexpr char kWDZCollectionInfoBarKindHeader[] = "WDZCollectionInfoBarKindHeader";
inline constexpr char kWDZCollectionInfoBarKindFooter[] = "WDZCollectionInfoBarKindFooter";
inline constexpr double kWDZCollectionInfoBarHeaderHeight = 48;
inline constexpr double kWDZCollectionInfoBarFooterHeight = 48;
inline constexpr double kWDZCollectionViewCellStyleCardSectionInset = 8;
inline constexpr int64_t kWDZCollectionInfoBarZIndex = 99;
inline constexpr uint64_t WDZCollectionViewReloadStyleDefault = 0;
inline constexpr uint64_t WDZCollectionViewReloadStyleFade = 1;

// Cell state bits: selectable while editing, movable.
inline constexpr uint64_t WDZCollectionViewCellStateSelectable = 1;
inline constexpr uint64_t WDZCollectionViewCellStateMovable = 2;

class KVTx_WDZCollectionViewLayoutAttributes final
    : public platform::uikit::CollectionViewLayoutAttributes {
 public:
  std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes> copy() const override {
    return std::make_shared<KVTx_WDZCollectionViewLayoutAttributes>(*this);
  }
  // Also the kit's fields, the style controller by its own equality; scroll direction and the
  // appearance delay are not compared.
  bool isEqual(const platform::uikit::CollectionViewLayoutAttributes& other) const override;
  uint64_t hash() const;
  // 3 cell, 4 decoration, 2 section header, 1 any other supplementary view.
  uint64_t elementKind() const;

  bool editing = false;
  uint64_t cellStateMask = 0;
  uint64_t sectionOrdinalPosition = 0;
  int64_t scrollDirection = 0;
  std::shared_ptr<KVTx_WDZCollectionViewStyleController> styleController;
  double animateCellsOnAppearanceDelay = 0;
  uint64_t accessoryType = 0;
  std::shared_ptr<const platform::uikit::Color> backgroundColor;
  platform::uikit::EdgeInsets accessoryInsets;
};

class KVTx_WDZCollectionViewFlowLayout : public platform::uikit::CollectionViewFlowLayout {
 public:
  // Grid backgrounds are registered as the decoration views.
  KVTx_WDZCollectionViewFlowLayout();
  KVTx_WDZCollectionViewFlowLayout(const KVTx_WDZCollectionViewFlowLayout&) = default;

  // Only for a layout of this class (or a subclass): a copy of it, with the flow settings and
  // reload style 0, is handed to `update` and replaces the layout of its collection view; the
  // completion then hears yes. Another layout is left alone and its completion never called.
  static void updateLayout(const std::shared_ptr<platform::uikit::CollectionViewLayout>& layout,
                           bool animated,
                           const std::function<void(KVTx_WDZCollectionViewFlowLayout&)>& update,
                           std::function<void(bool)> completion);
  // The copy updateLayout installs; subclasses copy themselves.
  virtual std::shared_ptr<KVTx_WDZCollectionViewFlowLayout> copyLayout() const;

  std::vector<std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>>
  layoutAttributesForElementsInRect(const platform::coregraphics::Rect& rect) override;
  std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>
  layoutAttributesForItemAtIndexPath(platform::uikit::IndexPath index_path) override;
  std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>
  layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                             platform::uikit::IndexPath index_path) override;
  std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>
  layoutAttributesForDecorationViewOfKind(const std::string& kind,
                                          platform::uikit::IndexPath index_path) override;

  // The changes of a batch, sorted for the appear and disappear animations: inserted items and
  // sections slide in from half a row above, deleted ones slide out to it, reloaded ones fade
  // when the reload style is fade.
  void prepareForCollectionViewUpdates(
      const std::vector<platform::uikit::CollectionViewUpdateItem>& items) override;
  void finalizeCollectionViewUpdates() override;
  std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>
  initialLayoutAttributesForAppearingItemAtIndexPath(
      platform::uikit::IndexPath index_path) override;
  std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>
  initialLayoutAttributesForAppearingSupplementaryElementOfKind(
      const std::string& kind, platform::uikit::IndexPath index_path) override;
  std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>
  finalLayoutAttributesForDisappearingItemAtIndexPath(
      platform::uikit::IndexPath index_path) override;
  std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>
  finalLayoutAttributesForDisappearingSupplementaryElementOfKind(
      const std::string& kind, platform::uikit::IndexPath index_path) override;

  // The platform's layout, then each section's union of item frames for the grid decoration,
  // so that a layout pass never walks a section's items again.
  void prepareLayout() override;

  void updateAttribute(KVTx_WDZCollectionViewLayoutAttributes& attribute);
  bool isTop(const KVTx_WDZCollectionViewLayoutAttributes& attribute);
  bool isBottom(const KVTx_WDZCollectionViewLayoutAttributes& attribute);
  uint64_t ordinalPositionForListElementWithAttribute(
      const KVTx_WDZCollectionViewLayoutAttributes& attribute);
  uint64_t ordinalPositionForGridElementWithAttribute(
      const KVTx_WDZCollectionViewLayoutAttributes& attribute);

  // A change of size, and any change while editing (info bars follow the visible area),
  // invalidate the layout.
  bool shouldInvalidateLayoutForBoundsChange(const platform::coregraphics::Rect& bounds) override;
  // Scrolling stays where it is.
  platform::coregraphics::Point
  targetContentOffsetForProposedContentOffset(platform::coregraphics::Point proposed) override;
  // A quarter taller while the appearance animation is about to start, so that the elements it
  // pushes down are laid out too.
  platform::coregraphics::Rect
  boundsForAppearanceAnimationWithInitialBounds(const platform::coregraphics::Rect& bounds) const;
  // Staggers the elements' appearance delays (headers ahead of their rows, info bars left
  // out), pushes them down by the padding while the animation is about to start, and starts it
  // on the next turn of the main queue.
  void beginCellAppearanceAnimationIfNecessary(
      std::vector<std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>>& list);

  uint64_t reloadStyle() const { return reload_style_; }
  void setReloadStyle(uint64_t style) { reload_style_ = style; }

 protected:
  std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes> makeAttributes() const override {
    return std::make_shared<KVTx_WDZCollectionViewLayoutAttributes>();
  }

 private:
  WDZCollectionView* kitView() const;
  // An item's attributes where it appears (or disappears) in the running batch update.
  std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>
  itemTransition(platform::uikit::IndexPath index_path, bool appearing);
  std::shared_ptr<KVTx_WDZCollectionViewModel> model() const;
  int64_t numberOfItemsInSection(int64_t section) const;
  uint64_t cellStateMaskForElementWithAttribute(const KVTx_WDZCollectionViewLayoutAttributes& a);
  void updateSupplementaryViewAttribute(KVTx_WDZCollectionViewLayoutAttributes& attribute);
  void inlayAttributeIfNecessary(KVTx_WDZCollectionViewLayoutAttributes& attribute);
  // Hides the element a snapshot stands in for while it is swiped or moved.
  void hideAttributeIfNecessary(KVTx_WDZCollectionViewLayoutAttributes& attribute);
  void addInfoBarAttributesIfNecessary(
      std::vector<std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>>& list);
  void addDecorationViewIfNecessary(
      std::vector<std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>>& list);

  uint64_t reload_style_ = 0;
  // Per section, [i]: the union of the frames of items 0 to i as the platform's layout placed
  // them at the last preparation.
  std::vector<std::vector<platform::coregraphics::Rect>> item_unions_;
  // Present only while a batch update is applied.
  struct Updates {
    std::set<platform::uikit::IndexPath> deleted, inserted, reloaded;
    std::set<int64_t> deleted_sections, inserted_sections, reloaded_sections;
  };
  std::optional<Updates> updates_;
};
