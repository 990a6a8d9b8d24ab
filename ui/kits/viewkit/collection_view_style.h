#pragma once

// The collection-view vocabulary shared by the style controller, the cells and the layout,
// and what the style controller asks of its collection view and delegate.
//
// KVTx_WDZCollectionView here declares only the members the style controller calls; the
// collection view itself implements them. Every question has a neutral answer so that a
// controller without a collection view (the map's floor picker) reads zeros.

#include "platform/coregraphics/geometry.h"
#include "platform/uikit/edge_insets.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::uikit {
class Color;
}  // namespace platform::uikit
class KVTx_VKCInkTouchController;
class KVTx_VKCInkView;

enum WDZCollectionViewOrdinalPosition : uint64_t {
  WDZCollectionViewOrdinalPositionTop = 1,
  WDZCollectionViewOrdinalPositionMiddle = 2,
  WDZCollectionViewOrdinalPositionBottom = 4,
  WDZCollectionViewOrdinalPositionFirstColumn = 1024,
  WDZCollectionViewOrdinalPositionMiddleColumn = 2048,
  WDZCollectionViewOrdinalPositionLastColumn = 4096,
};

enum WDZCollectionViewElementKind : uint64_t {
  WDZCollectionViewElementKindFooter = 1,
  WDZCollectionViewElementKindHeader = 2,
  WDZCollectionViewElementKindCell = 3,
  WDZCollectionViewElementKindDecoration = 4,
};

enum WDZCollectionViewCellStyle : uint64_t {
  WDZCollectionViewCellStylePlain = 0,
  WDZCollectionViewCellStyleGrouped = 1,
  WDZCollectionViewCellStyleCard = 2,
  WDZCollectionViewCellStyleCardWhenEditing = 3,
};

enum WDZCollectionViewCellLayoutType : uint64_t {
  WDZCollectionViewCellLayoutTypeList = 0,
  WDZCollectionViewCellLayoutTypeGrid = 1,
};

enum WDZCollectionViewSectionElementStyle : uint64_t {
  WDZCollectionViewSectionElementStyleAttached = 0,
  WDZCollectionViewSectionElementStyleDetached = 1,
};

// Values 0 to 8: which dividers a section draws; 8 draws none.
using WDZCollectionViewCellDividerStyle = uint64_t;
inline constexpr WDZCollectionViewCellDividerStyle WDZCollectionViewCellDividerStyleNone = 8;

enum WDZCollectionViewCellDividerStyleInsets : uint64_t {
  WDZCollectionViewCellDividerStyleInsetsNone = 0,
  WDZCollectionViewCellDividerStyleInsetsLeft = 1,
  WDZCollectionViewCellDividerStyleInsetsRight = 2,
};

struct WDZIndexPath {
  int64_t section = 0;
  int64_t item = 0;
  bool operator==(const WDZIndexPath&) const = default;
  auto operator<=>(const WDZIndexPath&) const = default;
};

enum class WDZContentInsetAdjustmentBehavior { kAutomatic, kScrollableAxes, kNever, kAlways };

class KVTx_WDZCollectionView {
 public:
  virtual ~KVTx_WDZCollectionView() = default;
  virtual int64_t numberOfSections() const = 0;
  virtual int64_t numberOfItemsInSection(int64_t section) const = 0;
  virtual platform::coregraphics::Rect bounds() const = 0;
  virtual platform::uikit::EdgeInsets contentInset() const = 0;
  virtual platform::uikit::EdgeInsets adjustedContentInset() const = 0;
  virtual platform::uikit::EdgeInsets safeAreaInsets() const = 0;
  virtual WDZContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const = 0;
  virtual void setContentInsetAdjustmentBehavior(WDZContentInsetAdjustmentBehavior behavior) = 0;
  virtual bool isEditing() const = 0;
  virtual void setBackgroundColor(std::shared_ptr<platform::uikit::Color> color) = 0;
  // Batch updates with nothing in them, which re-lays out the items with animation; the
  // completion receives whether the animations finished.
  virtual void performEmptyBatchUpdates(std::function<void(bool)> completion) = 0;
  // Puts a copy of the current flow layout in its place at once; the completion receives
  // whether the change finished.
  virtual void replaceLayoutWithCopy(std::function<void(bool)> completion) = 0;
  // Every item the data source holds, in order: the kit's model lists its own, any other data
  // source every item of every section.
  virtual std::vector<WDZIndexPath> allIndexPaths() const {
    std::vector<WDZIndexPath> paths;
    for (int64_t section = 0; section < numberOfSections(); ++section) {
      for (int64_t item = 0; item < numberOfItemsInSection(section); ++item) {
        paths.push_back({section, item});
      }
    }
    return paths;
  }
};

// Every question optional: nullopt means "not answered", and the controller's own property
// decides.
class KVTx_WDZCollectionViewStyleDelegate {
 public:
  virtual ~KVTx_WDZCollectionViewStyleDelegate() = default;
  virtual std::optional<uint64_t> cellStyleForSection(KVTx_WDZCollectionView*, int64_t) {
    return std::nullopt;
  }
  virtual std::optional<uint64_t> headerStyleForSection(KVTx_WDZCollectionView*, int64_t) {
    return std::nullopt;
  }
  virtual std::optional<uint64_t> footerStyleForSection(KVTx_WDZCollectionView*, int64_t) {
    return std::nullopt;
  }
  virtual std::optional<uint64_t> itemStyleAtIndexPath(KVTx_WDZCollectionView*, WDZIndexPath) {
    return std::nullopt;
  }
  virtual std::optional<uint64_t> cellDividerStyleForSection(KVTx_WDZCollectionView*, int64_t) {
    return std::nullopt;
  }
  virtual std::optional<uint64_t> cellDividerStyleInsetsForSection(KVTx_WDZCollectionView*,
                                                                   int64_t) {
    return std::nullopt;
  }
  virtual std::shared_ptr<platform::uikit::Color>
  innerBackgroundColorAtIndexPath(KVTx_WDZCollectionView*, WDZIndexPath) {
    return nullptr;
  }
  virtual std::shared_ptr<platform::uikit::Color>
  innerBackgroundColorForHeaderAtSection(KVTx_WDZCollectionView*, int64_t) {
    return nullptr;
  }
  virtual std::shared_ptr<platform::uikit::Color>
  innerBackgroundColorForFooterAtSection(KVTx_WDZCollectionView*, int64_t) {
    return nullptr;
  }
  virtual std::optional<uint64_t> accessoryTypeAtIndexPath(KVTx_WDZCollectionView*, WDZIndexPath) {
    return std::nullopt;
  }
  virtual std::optional<uint64_t> accessoryTypeForHeaderAtSection(KVTx_WDZCollectionView*,
                                                                  int64_t) {
    return std::nullopt;
  }
  virtual std::optional<uint64_t> accessoryTypeForFooterAtSection(KVTx_WDZCollectionView*,
                                                                  int64_t) {
    return std::nullopt;
  }
  virtual std::optional<platform::uikit::EdgeInsets>
  accessoryInsetsAtIndexPath(KVTx_WDZCollectionView*, WDZIndexPath) {
    return std::nullopt;
  }
  virtual std::optional<platform::uikit::EdgeInsets>
  accessoryInsetsForHeaderAtSection(KVTx_WDZCollectionView*, int64_t) {
    return std::nullopt;
  }
  virtual std::optional<platform::uikit::EdgeInsets>
  accessoryInsetsForFooterAtSection(KVTx_WDZCollectionView*, int64_t) {
    return std::nullopt;
  }
  // Touch ink of an item: its style (0 shows ink), whether a touch at a point in the cell's
  // coordinates shows ink, the ink view to use (nullopt: not answered; null: none) and the
  // notice after the ink ran.
  virtual std::optional<uint64_t> inkTouchStyleAtIndexPath(KVTx_WDZCollectionView*, WDZIndexPath) {
    return std::nullopt;
  }
  virtual std::optional<bool> shouldProcessInkTouchAtIndexPath(KVTx_WDZCollectionView*,
                                                               WDZIndexPath,
                                                               platform::coregraphics::Point) {
    return std::nullopt;
  }
  virtual std::optional<std::shared_ptr<KVTx_VKCInkView>>
  inkViewAtIndexPath(KVTx_WDZCollectionView*, KVTx_VKCInkTouchController&, WDZIndexPath) {
    return std::nullopt;
  }
  virtual void didProcessInkViewAtIndexPath(KVTx_WDZCollectionView*, KVTx_VKCInkView&,
                                            WDZIndexPath) {}
  // After the inlays changed and the layout showed it.
  virtual void didApplyInlayToItemAtIndexPaths(KVTx_WDZCollectionView*,
                                               const std::vector<WDZIndexPath>&) {}
  virtual void didRemoveInlayFromItemAtIndexPaths(KVTx_WDZCollectionView*,
                                                  const std::vector<WDZIndexPath>&) {}
};
