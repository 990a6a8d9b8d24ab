#pragma once

// The collection-view style controller: how a collection view's sections look (plain, grouped
// or cards), their insets and cell widths, which elements get a divider, and the stretchable
// background image of cells, headers, footers and grid backgrounds (rounded corners, a border
// and a drop shadow).
//
// Background images are drawn once per fill colour and position class into a 44 x 44 point
// image with 22-point caps and kept in cellBackgroundCaches: colour -> 32 slots indexed by the
// background cache key. A setter that changes a value the picture depends on empties the cache
// and marks a style change.
//
// It also works without a collection view (the map's floor picker keeps one process-wide):
// every collection-view question then answers zero.
//
// Thread safety: main thread only, like the views it serves.

#include "platform/coregraphics/geometry.h"
#include "platform/uikit/edge_insets.h"
#include "ui/kits/viewkit/collection_view_style.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace platform::coregraphics {
class BitmapContext;
}  // namespace platform::coregraphics
namespace platform::quartzcore {
class ShapeLayer;
}  // namespace platform::quartzcore
namespace platform::uikit {
class Color;
class Image;
class TraitCollection;
}  // namespace platform::uikit

inline constexpr platform::uikit::EdgeInsets kWDZCollectionViewDefaultAccessoryInsets{0, 16, 0, 16};

class KVTx_WDZCollectionViewLayoutAttributes;
namespace platform::uikit {
class CollectionViewLayoutAttributes;
}  // namespace platform::uikit
class KVTx_WDZCollectionViewStyleController
    : public std::enable_shared_from_this<KVTx_WDZCollectionViewStyleController> {
 public:
  static constexpr int kBackgroundCacheSlots = 32;
  using BackgroundCache =
      std::array<std::shared_ptr<platform::uikit::Image>, kBackgroundCacheSlots>;
  struct CacheEntry {
    std::shared_ptr<const platform::uikit::Color> color;
    std::shared_ptr<BackgroundCache> images;
  };

  // The collection view is not owned and may be empty.
  static std::shared_ptr<KVTx_WDZCollectionViewStyleController>
  initWithCollectionView(std::weak_ptr<KVTx_WDZCollectionView> collectionView);
  KVTx_WDZCollectionViewStyleController();

  // Rendering, as class operations taking the controller.
  static std::shared_ptr<platform::uikit::Image> cellBackgroundImageWithStyleController(
      KVTx_WDZCollectionViewStyleController& controller, uint64_t position, WDZIndexPath indexPath,
      uint64_t elementKind, const platform::uikit::TraitCollection* traits = nullptr);
  // 0 unless card or grouped; else 4 card + 8 grouped + 1 top + 2 bottom + 16 highlighted.
  static int64_t backgroundCacheKeyForCardStyle(bool card, bool grouped, bool top, bool bottom,
                                                bool highlighted);
  static double minPixelOffset();
  // Stretchable with caps of half its height and width, rounded down.
  static std::shared_ptr<platform::uikit::Image>
  resizableImage(const std::shared_ptr<platform::uikit::Image>& image);
  static void applyBackgroundPathToContext(platform::coregraphics::BitmapContext& context,
                                           platform::coregraphics::Rect rect, bool isTop,
                                           bool isBottom, bool isCard, double borderRadius,
                                           const platform::uikit::Color& fill);
  static void applyBorderPathToContext(platform::coregraphics::BitmapContext& context,
                                       platform::coregraphics::Rect rect, bool isTop, bool isBottom,
                                       bool isCard, double borderRadius, double lineWidth,
                                       const platform::uikit::Color& stroke);
  // One line dividerHeight wide along the bottom of `bounds`, inset by the divider insets and,
  // for a card, by a device pixel more on each side.
  static void applyDividerPathToContext(platform::coregraphics::BitmapContext& context,
                                        platform::coregraphics::Rect bounds, bool isCard,
                                        double dividerHeight,
                                        platform::uikit::EdgeInsets dividerInsets,
                                        const platform::uikit::Color& stroke);
  static std::shared_ptr<BackgroundCache> cellBackgroundCache();
  // A line along the bottom of the cell, inset by the section's divider insets (mirrored for
  // right-to-left layouts); null where no divider is allowed.
  static std::shared_ptr<platform::quartzcore::ShapeLayer>
  dividerLineWithStyleController(const KVTx_WDZCollectionViewStyleController& controller,
                                 platform::coregraphics::Rect cellBounds, uint64_t position,
                                 WDZIndexPath indexPath, uint64_t elementKind);

  bool allowDividerAtIndexPath(WDZIndexPath indexPath, uint64_t position,
                               uint64_t elementKind) const;
  WDZCollectionViewCellDividerStyle cellDividerStyleAtSectionIndex(int64_t section) const;
  // Every divider style but WDZCollectionViewCellDividerStyleNone shows dividers.
  bool isCellDividerVisibleAtSectionIndex(int64_t section) const;
  // The insets of the section's divider style insets.
  platform::uikit::EdgeInsets cellDividerInsetsAtSectionIndex(int64_t section) const;
  // How far the background image view reaches past the cell so the shadow can show.
  platform::uikit::EdgeInsets backgroundImageViewOutsetsForCell(int64_t section, uint64_t position,
                                                                bool highlighted) const;
  // The same for an element's attributes (their section) at its ordinal position, not
  // highlighted. The position is the kit's attribute's, which this layer cannot read.
  platform::uikit::EdgeInsets backgroundImageViewOutsetsForCellWithAttribute(
      const platform::uikit::CollectionViewLayoutAttributes& attribute,
      uint64_t sectionOrdinalPosition) const;

  bool isCardStyleAtSectionIndex(int64_t section) const;
  bool isGroupedStyleAtSectionIndex(int64_t section) const;
  bool shouldShowGridBackgroundAtSection(int64_t section) const;
  bool drawShadowForCellWithIsCardStye(bool card, bool grouped, bool highlighted) const;
  uint64_t sectionHeaderStyleAtSection(int64_t section) const;
  uint64_t sectionFooterStyleAtSection(int64_t section) const;
  uint64_t sectionItemStyleAtIndexPath(WDZIndexPath indexPath) const;
  uint64_t cellDividerStyleInsetsWithDelegateOverrideForSection(int64_t section) const;
  std::shared_ptr<const platform::uikit::Color>
  innerBackgroundColorAtIndexPath(WDZIndexPath indexPath, bool isSectionHeader,
                                  bool isSectionFooter) const;

  // Accessories: the delegate's answer for the element when it gives one, else the
  // controller's own value. Insets then grow by the collection view's safe-area sides while
  // content views are inset to the safe area.
  uint64_t accessoryTypeAtIndexPath(WDZIndexPath indexPath) const;
  uint64_t headerAccessoryTypeAtSection(int64_t section) const;
  uint64_t footerAccessoryTypeAtSection(int64_t section) const;
  platform::uikit::EdgeInsets accessoryInsetsAtIndexPath(WDZIndexPath indexPath) const;
  platform::uikit::EdgeInsets headerAccessoryInsetsAtSection(int64_t section) const;
  platform::uikit::EdgeInsets footerAccessoryInsetsAtSection(int64_t section) const;
  platform::uikit::EdgeInsets
  safeAreaAdjustedInsetsForInsets(platform::uikit::EdgeInsets insets) const;

  // Inlays: an inlaid item is laid out as a card of its own. Each change updates the layout
  // and then tells the delegate which items changed. Without a collection view the set
  // changes but nothing is laid out or told.
  std::vector<WDZIndexPath> indexPathsForInlaidItems() const {
    return {inlaidIndexPathSet_.begin(), inlaidIndexPathSet_.end()};
  }
  bool isItemInlaidAtIndexPath(WDZIndexPath indexPath) const {
    return inlaidIndexPathSet_.contains(indexPath);
  }
  // Only while inlays are allowed; unless several are, the others' inlays go first.
  void applyInlayToItemAtIndexPath(WDZIndexPath indexPath, bool animated);
  void removeInlayFromItemAtIndexPath(WDZIndexPath indexPath, bool animated);
  // Only while several inlays are allowed.
  void applyInlayToAllItemsAnimated(bool animated);
  void removeInlayFromAllItemsAnimated(bool animated);
  void resetIndexPathsForInlaidItems();
  // Animated: empty batch updates. Not animated: a style change held until a copy of the layout
  // has replaced the current one.
  void updateLayoutAnimated(bool animated, std::function<void(bool)> completion);
  void updateAnimated(bool animated) { updateLayoutAnimated(animated, nullptr); }

  platform::uikit::EdgeInsets insetsAtSectionIndex(int64_t section) const;
  double cellWidthAtSectionIndex(int64_t section) const;
  // Zero, or the collection view's safe-area left and right while content views are inset to
  // the safe area. The attribute does not change the answer.
  platform::uikit::EdgeInsets
  contentViewInsetsForCellWithAttribute(const KVTx_WDZCollectionViewLayoutAttributes&) const;
  platform::uikit::EdgeInsets edgeInsetsForCellDividerStyleInsets(uint64_t insets) const;

  bool isEqual(const KVTx_WDZCollectionViewStyleController& other) const {
    return this == &other && !shouldInvalidateLayout_;
  }
  void invalidateLayoutForStyleChange() { shouldInvalidateLayout_ = true; }
  bool shouldInvalidateLayoutForStyleChange() const { return shouldInvalidateLayout_; }
  void setShouldInvalidateLayout(bool invalidate) { shouldInvalidateLayout_ = invalidate; }
  void clearBackgroundCaches() { cellBackgroundCaches_.clear(); }
  const std::vector<CacheEntry>& cellBackgroundCaches() const { return cellBackgroundCaches_; }

  std::shared_ptr<KVTx_WDZCollectionView> collectionView() const { return collectionView_.lock(); }
  std::shared_ptr<KVTx_WDZCollectionViewStyleDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTx_WDZCollectionViewStyleDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  uint64_t cellStyle() const { return cellStyle_; }
  void setCellStyle(uint64_t style);
  uint64_t cellLayoutType() const { return cellLayoutType_; }
  void setCellLayoutType(uint64_t type) { cellLayoutType_ = type; }
  int64_t gridColumnCount() const { return gridColumnCount_; }
  void setGridColumnCount(int64_t count) { gridColumnCount_ = count; }
  double gridPadding() const { return gridPadding_; }
  void setGridPadding(double padding) { gridPadding_ = padding; }
  uint64_t sectionItemStyle() const { return sectionItemStyle_; }
  void setSectionItemStyle(uint64_t style);
  uint64_t sectionHeaderStyle() const { return sectionHeaderStyle_; }
  void setSectionHeaderStyle(uint64_t style);
  uint64_t sectionFooterStyle() const { return sectionFooterStyle_; }
  void setSectionFooterStyle(uint64_t style);
  uint64_t cellDividerStyle() const { return cellDividerStyle_; }
  void setCellDividerStyle(uint64_t style);
  uint64_t cellDividerStyleInsets() const { return cellDividerStyleInsets_; }
  void setCellDividerStyleInsets(uint64_t insets) { cellDividerStyleInsets_ = insets; }
  const platform::uikit::EdgeInsets& cellDividerInsets() const { return cellDividerInsets_; }
  void setCellDividerInsets(platform::uikit::EdgeInsets insets) { cellDividerInsets_ = insets; }
  const platform::uikit::EdgeInsets& accessoryInsets() const { return accessoryInsets_; }
  void setAccessoryInsets(platform::uikit::EdgeInsets insets) { accessoryInsets_ = insets; }
  uint64_t accessoryType() const { return accessoryType_; }
  void setAccessoryType(uint64_t type) { accessoryType_ = type; }
  uint64_t headerAccessoryType() const { return headerAccessoryType_; }
  void setHeaderAccessoryType(uint64_t type) { headerAccessoryType_ = type; }
  uint64_t footerAccessoryType() const { return footerAccessoryType_; }
  void setFooterAccessoryType(uint64_t type) { footerAccessoryType_ = type; }
  bool insetsContentViewsToSafeArea() const { return insetsContentViewsToSafeArea_; }
  // Setting it also stops the collection view from always adjusting its content insets, which
  // would count the safe area twice.
  void setInsetsContentViewsToSafeArea(bool inset);
  bool allowsItemInlay() const { return allowsItemInlay_; }
  void setAllowsItemInlay(bool allows) { allowsItemInlay_ = allows; }
  bool allowsMultipleItemInlays() const { return allowsMultipleItemInlays_; }
  void setAllowsMultipleItemInlays(bool allows) { allowsMultipleItemInlays_ = allows; }
  // 0 shows touch ink; any other style shows none.
  uint64_t inkTouchStyle() const { return inkTouchStyle_; }
  void setInkTouchStyle(uint64_t style) { inkTouchStyle_ = style; }
  bool inlaysItemWhenEditing() const { return inlaysItemWhenEditing_; }
  void setInlaysItemWhenEditing(bool inlays) { inlaysItemWhenEditing_ = inlays; }

  // The one-shot staggered appearance: asking for it also marks it as about to start; the
  // layout pushes elements down by the padding until beginCellAppearanceAnimation slides them
  // up, each cell after its own delay within the duration.
  bool shouldAnimateCellsOnAppearance() const { return shouldAnimateCellsOnAppearance_; }
  void setShouldAnimateCellsOnAppearance(bool animate) {
    shouldAnimateCellsOnAppearance_ = willAnimateCellsOnAppearance_ = animate;
  }
  bool willAnimateCellsOnAppearance() const { return willAnimateCellsOnAppearance_; }
  double animateCellsOnAppearancePadding() const { return 20; }
  double animateCellsOnAppearanceDuration() const { return 0.3; }
  // Only while asked for: re-lays out with animation after 0.1 s; the request is spent when
  // that animation ends.
  void beginCellAppearanceAnimation();

  const std::shared_ptr<platform::uikit::Color>& collectionViewBackgroundColor() const {
    return collectionViewBackgroundColor_;
  }
  void setCollectionViewBackgroundColor(std::shared_ptr<platform::uikit::Color> color);
  const std::shared_ptr<platform::uikit::Color>& innerBackgroundColor() const {
    return innerBackgroundColor_;
  }
  void setInnerBackgroundColor(std::shared_ptr<platform::uikit::Color> color);
  const std::vector<std::shared_ptr<platform::uikit::Color>>&
  highlightedInnerGradientColors() const {
    return highlightedInnerGradientColors_;
  }
  const std::shared_ptr<platform::uikit::Color>& borderColor() const { return borderColor_; }
  void setBorderColor(std::shared_ptr<platform::uikit::Color> color);
  double borderRadius() const { return borderRadius_; }
  void setBorderRadius(double radius);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width);
  const std::shared_ptr<platform::uikit::Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::shared_ptr<platform::uikit::Color> color);
  double shadowWidth() const { return shadowWidth_; }
  void setShadowWidth(double width);
  platform::coregraphics::Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(platform::coregraphics::Size offset);
  const std::shared_ptr<platform::uikit::Color>& cellDividerColor() const {
    return cellDividerColor_;
  }
  void setCellDividerColor(std::shared_ptr<platform::uikit::Color> color);
  double cellDividerHeight() const { return cellDividerHeight_; }
  void setCellDividerHeight(double height);
  bool usesDarkTheme() const { return usesDarkTheme_; }
  void setUsesDarkTheme(bool dark);

 private:
  // Empties the caches and marks a style change.
  void styleChanged(bool clear_caches);

  // Tells the delegate, after the layout update, that the items' inlays changed.
  void updateThenReport(bool animated, std::vector<WDZIndexPath> changed, bool applied);

  bool usesDarkTheme_ = false;
  bool shouldInvalidateLayout_ = false;
  bool allowsItemInlay_ = false;
  bool allowsMultipleItemInlays_ = false;
  bool inlaysItemWhenEditing_ = true;
  uint64_t inkTouchStyle_ = 0;
  bool shouldAnimateCellsOnAppearance_ = false;
  bool willAnimateCellsOnAppearance_ = false;
  bool insetsContentViewsToSafeArea_ = false;
  uint64_t accessoryType_ = 0;
  uint64_t headerAccessoryType_ = 0;
  uint64_t footerAccessoryType_ = 0;
  std::set<WDZIndexPath> inlaidIndexPathSet_;
  std::weak_ptr<KVTx_WDZCollectionView> collectionView_;
  std::weak_ptr<KVTx_WDZCollectionViewStyleDelegate> delegate_;
  uint64_t sectionItemStyle_ = 0;
  uint64_t sectionHeaderStyle_ = 0;
  uint64_t sectionFooterStyle_ = 0;
  uint64_t cellDividerStyle_ = 2;
  uint64_t cellDividerStyleInsets_ = 0;
  std::shared_ptr<platform::uikit::Color> collectionViewBackgroundColor_;
  uint64_t cellStyle_ = WDZCollectionViewCellStylePlain;
  uint64_t cellLayoutType_ = WDZCollectionViewCellLayoutTypeList;
  int64_t gridColumnCount_ = 2;
  double gridPadding_ = 4;
  std::shared_ptr<platform::uikit::Color> innerBackgroundColor_;
  std::vector<std::shared_ptr<platform::uikit::Color>> highlightedInnerGradientColors_;
  std::shared_ptr<platform::uikit::Color> borderColor_;
  double borderRadius_ = 1.5;
  double borderWidth_ = 1;
  std::shared_ptr<platform::uikit::Color> shadowColor_;
  double shadowWidth_ = 1;
  std::shared_ptr<platform::uikit::Color> cellDividerColor_;
  double cellDividerHeight_ = 1;
  // Keyed by colour equality; a handful of colours at most, so a list serves.
  std::vector<CacheEntry> cellBackgroundCaches_;
  platform::coregraphics::Size shadowOffset_{0, 1};
  platform::uikit::EdgeInsets accessoryInsets_ = kWDZCollectionViewDefaultAccessoryInsets;
  platform::uikit::EdgeInsets cellDividerInsets_;
};
