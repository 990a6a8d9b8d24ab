#pragma once

// Direct-manipulation editing of the kit's collection view: entering and leaving editing (every
// item inlaid as its own card when the style asks), reordering items grabbed by a long press or
// by their reorder handle, autoscrolling while a grabbed item is held near the top or bottom
// edge, and swiping an item (or, outside editing, a whole section) sideways to dismiss it with a
// tilt that follows the finger, a fade, a fling threshold and a spring back.
//
// While an item or section is moved or swiped a snapshot takes its place on screen and the flow
// layout hides the element itself. What may move, be exchanged or be dismissed, and the data
// changes, belong to the model. Every grab or swipe ends in restoreEditingItem, back to idle.
// Autoscroll runs from a display link on the main run loop, one step per frame.
//
// Thread safety: main thread only.

#include "platform/coregraphics/affine_transform.h"
#include "platform/coregraphics/geometry.h"
#include "platform/uikit/collection_view.h"
#include "platform/uikit/gesture_recognizer.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace platform::quartzcore {
class DisplayLink;
}  // namespace platform::quartzcore
namespace platform::uikit {
class Image;
class LongPressGestureRecognizer;
class PanGestureRecognizer;
class View;
}  // namespace platform::uikit
class KVTx_WDZCollectionViewCell;
class KVTx_WDZCollectionViewModel;
class WDZCollectionView;

inline constexpr double kWDZGrabHandleSlop = 16;
inline constexpr double kWDZAutoscrollZone = 60;
inline constexpr double kWDZAutoscrollStep = 10;
inline constexpr double kWDZSwipeDeadZone = 50;
inline constexpr int64_t kWDZAutoscrollNone = 0;
inline constexpr int64_t kWDZAutoscrollUp = 1;
inline constexpr int64_t kWDZAutoscrollDown = 2;

inline constexpr int64_t kWDZNoSection = std::numeric_limits<int64_t>::max();

class KVTx_WDZCollectionViewEditingController final
    : public platform::uikit::GestureRecognizerDelegate,
      public std::enable_shared_from_this<KVTx_WDZCollectionViewEditingController> {
 public:
  using IndexPath = platform::uikit::IndexPath;
  using GestureRecognizer = platform::uikit::GestureRecognizer;

  // Adds the long-press, short-press (by the handle) and pan recognisers to the view.
  static std::shared_ptr<KVTx_WDZCollectionViewEditingController>
  initWithCollectionView(const std::shared_ptr<WDZCollectionView>& view,
                         const std::shared_ptr<KVTx_WDZCollectionViewModel>& model);
  // The recognisers leave the view.
  ~KVTx_WDZCollectionViewEditingController() override;

  // Multiple selection exactly while editing, the selection cleared; the model hears will-begin
  // (or will-end) at once and did-begin (did-end) once the transaction's animations are over;
  // inlays go on every item, or come off, with the animation flag.
  void setEditing(bool editing, bool animated = false);
  bool isEditing() const { return editing_; }

  // --- Gestures ---
  void handleLongPressGesture(GestureRecognizer& recognizer);
  // Cancels itself outside editing; grabs only within the slop around the cell's handle.
  void handleShortPressGesture(GestureRecognizer& recognizer);
  // Moves a grabbed item, else swipes one (or a section) away.
  void handlePanGesture(GestureRecognizer& recognizer);
  void handleGrabGestureStartedAtIndexPath(IndexPath index_path);
  // The cell's reorder handle, or the one its content view brings when the cell shows none.
  static std::shared_ptr<platform::uikit::View>
  reorderHandleOfCell(const KVTx_WDZCollectionViewCell& cell);
  void handleGrabGestureEnded();
  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;
  bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&,
                                                          GestureRecognizer&) override {
    return true;
  }
  // Other pans (the scroll view's among them) wait for this controller's pan to fail.
  bool shouldBeRequiredToFailByGestureRecognizer(GestureRecognizer& recognizer,
                                                 GestureRecognizer& other) override;
  const std::shared_ptr<platform::uikit::LongPressGestureRecognizer>&
  longPressGestureRecognizer() const {
    return long_press_;
  }
  const std::shared_ptr<platform::uikit::LongPressGestureRecognizer>&
  shortPressGestureRecognizer() const {
    return short_press_;
  }
  const std::shared_ptr<platform::uikit::PanGestureRecognizer>& panGestureRecognizer() const {
    return pan_;
  }

  // Moves the grabbed item to the item under the finger, one move at a time.
  void invalidateLayoutIfNecessary();

  // --- Swipes ---
  // The section of the first element whose frame holds the point (content coordinates).
  int64_t swipedSectionAtLocation(platform::coregraphics::Point location) const;
  // The model removes what was swiped; the snapshot flies out to `x` and fades.
  void animateFinalItemDismissalToTranslationX(double x);
  // Springs the snapshot back through the fling momentum, then tells the model of the cancel.
  void restorePanningItemIfNecessaryWithMomentumX(double momentum);
  void cancelPanningItem();
  // Back to idle: the snapshot goes (shrinking back first when it was scaled) and the hidden
  // element shows again.
  void restoreEditingItem();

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

  // --- Snapshots ---
  // Item attributes of the section, then its header's and footer's where the layout has them.
  std::vector<std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>>
  attributesAtSection(int64_t section) const;
  std::shared_ptr<platform::uikit::View> snapshotWithIndexPath(IndexPath index_path);
  std::shared_ptr<platform::uikit::View> snapshotWithSection(int64_t section);
  // The collection view's content in `rect` (content coordinates), without scroll indicators.
  std::shared_ptr<platform::uikit::Image>
  snapshotWithRect(const platform::coregraphics::Rect& rect);
  // A light shadow under the snapshot's picture.
  void applyLayerShadowing();

  const std::shared_ptr<platform::uikit::View>& cellSnapshot() const { return snapshot_; }
  void setCellSnapshot(std::shared_ptr<platform::uikit::View> snapshot) {
    snapshot_ = std::move(snapshot);
  }
  double scaleForDragging() const { return scale_for_dragging_; }
  void setScaleForDragging(double scale) { scale_for_dragging_ = scale; }
  // While a move of the grabbed item is being applied (at most one at a time).
  bool isReordering() const { return is_reordering_; }
  int64_t panningSection() const { return panning_section_; }
  const std::optional<platform::uikit::IndexPath>& panningCellIndexPath() const {
    return panning_cell_;
  }
  const std::optional<platform::uikit::IndexPath>& reorderableCellIndexPath() const {
    return reorderable_cell_;
  }
  void setReorderableCellIndexPath(std::optional<IndexPath> index_path) {
    reorderable_cell_ = index_path;
  }

  // Use initWithCollectionView.
  KVTx_WDZCollectionViewEditingController() = default;

 private:
  void panToReorderWithRecognizer(platform::uikit::PanGestureRecognizer& pan);
  void panToDismissWithRecognizer(platform::uikit::PanGestureRecognizer& pan);
  // Cancels the recogniser: disabled and enabled again.
  static void exitPanToDismissWithRecognizer(GestureRecognizer& recognizer);
  void invalidateViewLayout() const;

  std::weak_ptr<WDZCollectionView> view_;
  std::weak_ptr<KVTx_WDZCollectionViewModel> model_;
  std::shared_ptr<platform::uikit::LongPressGestureRecognizer> long_press_;
  std::shared_ptr<platform::uikit::LongPressGestureRecognizer> short_press_;
  std::shared_ptr<platform::uikit::PanGestureRecognizer> pan_;
  platform::coregraphics::Point selected_location_;
  platform::coregraphics::Point initial_location_;
  bool is_reordering_ = false;
  bool editing_ = false;
  std::shared_ptr<platform::uikit::View> snapshot_;
  std::shared_ptr<platform::quartzcore::DisplayLink> autoscroll_timer_;
  int64_t direction_ = kWDZAutoscrollNone;
  double scale_for_dragging_ = 1;
  int64_t panning_section_ = kWDZNoSection;
  std::optional<platform::uikit::IndexPath> panning_cell_;
  std::optional<platform::uikit::IndexPath> reorderable_cell_;
};
