#pragma once

// Direct-manipulation editing of the kit's collection view: the geometry of swiping an item
// away (a sideways shift with a tilt about a pivot below the item and a fade, past a dead zone),
// the fling decision on release, the slop around a reorder handle, and autoscrolling while a
// grabbed item is held near the top or bottom edge of the visible area.
//
// The snapshot stands in for the element being moved or swiped. Autoscroll runs from a display
// link on the main run loop, one step per frame, until it reaches the end of the content or is
// stopped.
//
// Thread safety: main thread only.

#include "platform/coregraphics/affine_transform.h"
#include "platform/coregraphics/geometry.h"
#include "platform/uikit/collection_view.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace platform::quartzcore {
class DisplayLink;
}  // namespace platform::quartzcore
namespace platform::uikit {
class View;
}  // namespace platform::uikit
class KVTx_WDZCollectionViewModel;
class WDZCollectionView;

inline constexpr double kWDZGrabHandleSlop = 16;
inline constexpr double kWDZAutoscrollZone = 60;
inline constexpr double kWDZAutoscrollStep = 10;
inline constexpr double kWDZSwipeDeadZone = 50;
inline constexpr int64_t kWDZAutoscrollNone = 0;
inline constexpr int64_t kWDZAutoscrollUp = 1;
inline constexpr int64_t kWDZAutoscrollDown = 2;

class KVTx_WDZCollectionViewEditingController final
    : public std::enable_shared_from_this<KVTx_WDZCollectionViewEditingController> {
 public:
  static std::shared_ptr<KVTx_WDZCollectionViewEditingController>
  initWithCollectionView(const std::shared_ptr<WDZCollectionView>& view,
                         const std::shared_ptr<KVTx_WDZCollectionViewModel>& model);
  ~KVTx_WDZCollectionViewEditingController();

  // Half the collection view's width.
  double distanceThresholdForDismissal() const;
  // Past the dead zone: shifted by 0.567·x (at least the dead zone), tilted by
  // ±π/6 × (|x| − 50) / width about a pivot 400 points below the item's centre.
  platform::coregraphics::AffineTransform transformItemDismissalToTranslationX(double x) const;
  // 1 at the dead zone, falling to 0.5 at the threshold and beyond.
  double dismissalAlphaForTranslationX(double x) const;
  // Where a released swipe goes: the translation to animate out to (at least the view's width,
  // signed like the swipe) when the translation plus the fling momentum passes the threshold;
  // none when the item springs back.
  std::optional<double> finalTranslationForRelease(double translation_x, double velocity_x) const;
  // The swiped snapshot follows the finger: a plain shift inside the dead zone, the tilted and
  // faded dismissal transform beyond it.
  void applySwipeTranslationX(double x);
  // Whether a touch at `point` (in the handle's coordinates) grabs the handle: its bounds grown
  // by the slop on every side.
  static bool touchGrabsHandle(const platform::uikit::View& handle,
                               platform::coregraphics::Point point);

  // Starts or stops autoscroll for a grabbed item held at `y` in the collection view's
  // coordinates: up within the zone below the visible top, down within the zone above the
  // visible bottom.
  void updateAutoscrollForLocationY(double y);
  void startAutoscroll(int64_t direction);
  void stopAutoscroll();
  // One frame of autoscroll.
  void autoscroll();
  int64_t autoscrollPanningDirection() const { return direction_; }

  const std::shared_ptr<platform::uikit::View>& cellSnapshot() const { return snapshot_; }
  void setCellSnapshot(std::shared_ptr<platform::uikit::View> snapshot) {
    snapshot_ = std::move(snapshot);
  }
  double scaleForDragging() const { return scale_for_dragging_; }
  void setScaleForDragging(double scale) { scale_for_dragging_ = scale; }
  int64_t panningSection() const { return panning_section_; }
  const std::optional<platform::uikit::IndexPath>& panningCellIndexPath() const {
    return panning_cell_;
  }
  const std::optional<platform::uikit::IndexPath>& reorderableCellIndexPath() const {
    return reorderable_cell_;
  }

  // Use initWithCollectionView.
  KVTx_WDZCollectionViewEditingController() = default;

 private:
  std::weak_ptr<WDZCollectionView> view_;
  std::weak_ptr<KVTx_WDZCollectionViewModel> model_;
  std::shared_ptr<platform::uikit::View> snapshot_;
  std::shared_ptr<platform::quartzcore::DisplayLink> autoscroll_timer_;
  int64_t direction_ = kWDZAutoscrollNone;
  double scale_for_dragging_ = 1;
  int64_t panning_section_ = std::numeric_limits<int64_t>::max();
  std::optional<platform::uikit::IndexPath> panning_cell_;
  std::optional<platform::uikit::IndexPath> reorderable_cell_;
};
