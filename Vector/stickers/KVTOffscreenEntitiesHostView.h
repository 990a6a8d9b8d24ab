#pragma once

// KVTOffscreenEntitiesHostView: the hidden view in which the map keeps the live views of
// markers and info windows. The renderer cannot draw views, so once per frame the host draws
// every view asked for since the previous frame into one image (the frame snapshot); the
// marker sprites and the info-window bubble cut each view's picture out of it.
//
// One frame: the host's behaviour (priority 1, before the marker and bubble behaviours at 0)
// takes the frame snapshot of the layout made since the last frame and forgets which views were
// asked for; the sprites then ask for the pictures they need, which marks those views again;
// the next layout pass packs the marked views into rows for the next snapshot. A newly added
// view is ready one snapshot later; a view nobody asks for drops out of the next snapshot.
//
// Each hosted view sits in a container (`KVTOffscreenEntityView`) whose type is the set of its
// users (kTypeBubble, kTypeMarker); the container goes back to a reuse pool when its type
// becomes 0. Asking for a view that is not hosted yields null; callers fall back to
// `blankSnapshot`.
//
// Thread safety: main thread only (it is also the rendering thread).

#include "Vector/base/KVTEntityProvider.h"
#include "platform/coregraphics/geometry.h"
#include "platform/uikit/view.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kvtcore::renderer::ios {
class BlockBasedBehavior;
}  // namespace kvtcore::renderer::ios
namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

class KVTOffscreenEntitiesHostView;

// The container of one hosted view: clips to its bounds, never resizes the view.
class KVTOffscreenEntityView final : public platform::uikit::View {
 public:
  explicit KVTOffscreenEntityView(std::weak_ptr<KVTOffscreenEntitiesHostView> host);

  // Bit set of the view's users.
  uint64_t type() const { return type_; }
  void setType(uint64_t type) { type_ = type; }

  void willRemoveSubview(platform::uikit::View* subview) override;

 private:
  std::weak_ptr<KVTOffscreenEntitiesHostView> host_;
  uint64_t type_ = 0;
};

// Not final: tests count the snapshots the sprites ask for.
class KVTOffscreenEntitiesHostView : public platform::uikit::View, public KVTEntityProvider {
 protected:
  struct Private {};

 public:
  using ViewPtr = std::shared_ptr<platform::uikit::View>;
  using CGImagePtr = std::shared_ptr<const platform::coregraphics::Image>;

  // The users of a hosted view.
  static constexpr uint64_t kTypeBubble = 1;
  static constexpr uint64_t kTypeMarker = 2;
  // Points between packed containers, so that no view's picture bleeds into its neighbour's.
  static constexpr double kContainerGap = 2;

  static std::shared_ptr<KVTOffscreenEntitiesHostView> init();
  explicit KVTOffscreenEntitiesHostView(Private);
  ~KVTOffscreenEntitiesHostView() override;

  // Puts the host's top-left corner at (2M, 2M), M the larger side of the main screen, far
  // outside any screen.
  void didMoveToSuperview() override;

  // A null view is ignored. The view is asked for from now on; a view already hosted gains the
  // user bit.
  void addEntityView(const ViewPtr& view, uint64_t type);
  // Drops the user bit; a view without users leaves its container.
  void removeEntityView(const ViewPtr& view, uint64_t type);
  // Drops the user bit from every hosted view not in `usedViews`.
  void removeUnusedEntityViews(uint64_t type, const std::set<ViewPtr>& usedViews);
  // Sent by a container that is about to lose its view.
  void willRemoveEntityView(platform::uikit::View* view);

  // The view's picture in the last frame snapshot (and the view is asked for again); null when
  // the view is not hosted or there is no snapshot.
  virtual CGImagePtr snapshotForEntityView(const ViewPtr& view);
  // Whether the view was laid out into the last frame snapshot.
  bool isSnapshotReadyForEntityView(const ViewPtr& view) const;
  // Pixels per point of the frame snapshot, else of the main screen.
  double snapshotScale() const;

  // Takes the frame snapshot; run by the host's behaviour at the start of every frame.
  void newFrame();
  // Sizes the containers of asked-for views to their views; (sum of widths plus gaps, largest
  // height).
  platform::coregraphics::Size prepareContainers();
  // Packs the asked-for containers into rows about as long as the square root of their total
  // area; the others go to the off-screen rectangle.
  void layoutSubviews() override;

  // KVTEntityProvider
  void didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                         std::shared_ptr<KVTEntityResources> resources,
                         kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) override;
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) override;
  bool supportsMetal() const override { return true; }

  // Where unused containers wait: a zero-size rectangle above the screen.
  static platform::coregraphics::Rect outsideSnapshotArea();
  // The frame of the view's presentation layer (animations applied).
  static platform::coregraphics::Rect frameForEntityView(const platform::uikit::View& view);
  // A transparent 1 x 1-point image, made once.
  static CGImagePtr blankSnapshot();
  // How far the view's layer transform moves its centre, in pixels at `scale`.
  static platform::coregraphics::Point shiftTransformForView(const platform::uikit::View& view,
                                                             double scale);
  // The same for an affine transform (a, b, c, d, tx, ty) of a layer with these bounds and
  // anchor point.
  static platform::coregraphics::Point shiftTransform(double a, double b, double c, double d,
                                                      double tx, double ty,
                                                      platform::coregraphics::Size bounds,
                                                      platform::coregraphics::Point anchorPoint,
                                                      double scale);

  // For tests and the map view: the last frame snapshot and the hosted views.
  const std::shared_ptr<platform::uikit::Image>& frameSnapshot() const { return frame_snapshot_; }
  size_t hostedViewCount() const { return hosted_views_.size(); }
  bool isActive(const ViewPtr& view) const { return active_views_.count(view.get()) != 0; }

 private:
  struct Hosted {
    ViewPtr view;
    std::shared_ptr<KVTOffscreenEntityView> container;
  };
  const Hosted* hostedEntry(const platform::uikit::View* view) const;

  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::ios::BlockBasedBehavior> behavior_;
  // By the view's address; the entry keeps the view.
  std::map<const platform::uikit::View*, Hosted> hosted_views_;
  std::set<const platform::uikit::View*> active_views_;
  std::shared_ptr<platform::uikit::Image> frame_snapshot_;
  std::vector<std::shared_ptr<KVTOffscreenEntityView>> unused_containers_;
};
