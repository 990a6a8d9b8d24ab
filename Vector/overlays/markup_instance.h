#pragma once

// kvtcore::vector::KVTMarkupInstance: one host overlay (polyline, polygon or circle, ground
// overlay) on the rendering side. The markup behaviour keeps instances by item id and, each
// frame, asks NeedsUpdate(zoom changed, force, camera); when it answers true, UpdateEntities
// rebuilds the entities for the camera and adds them to the renderer on the behaviour's behalf;
// UpdateTransform then always places them for the camera.
//
// Entities are built relative to an integer world origin and drawn through a model matrix that
// subtracts the camera target (the x difference taken across the antimeridian) and divides by
// the camera's altitude. When the view and the overlay together span more than one world width
// (2^30 units) the instance is doubled: it creates every entity twice in a row and the copies
// get transforms one world width apart.
//
// Every entity enters the markup pass's proxy-sorted bin under the key (priority, item id,
// number of entities the instance held before it), so overlays draw by priority, then item id,
// then in creation order, unless the behaviour gives the instance a run place (RunPlace), which
// lets the fills of neighbouring polygons draw one after the other (and so in runs) where that
// does not change the picture.
//
// Thread safety: rendering thread only, apart from construction on the main thread.

#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2d.h"
#include "renderer/math/matrix4f.h"
#include "renderer/pass_id.h"
#include "renderer/proxy_sorted_render_bin.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"
#include "renderer/world_anchor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class KVTEntityResources;
class KVTMarkupTapItem;

namespace kvtcore::renderer {
class BaseEntity;
class Behavior;
class EntityRenderer;
class Time;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class Camera;

inline constexpr int64_t kMarkupWorldWidth = int64_t{1} << 30;

// The points of host lines simplified and meshed where a frame runs, about a millisecond's
// work; a line of more is simplified in the background.
inline constexpr size_t kMarkupPointsSimplifiedAtOnce = 4096;

// What the rebuilds a zoom asks of a frame may send the driver, counted in the bytes of the
// entities they make: a line's entities serve every zoom until its simplification changes, and
// a pinch in across a whole zoom then asks a thousand lines at once. Bytes, not points: a point
// meshes into some 250 bytes on GL and 380 on Metal, and what a step sends is what a host's
// frame pays. The markup behaviour refills the budget every frame; the lines that find it spent
// draw on as they are and ask again in the next. A line that knows what its rebuild sends (what
// its entities sent before) starts it when that fits what is left (Fits), or as the frame's
// first, so that a line larger than the budget still gets its turn; one that learns it only once
// its mesh is made (GL's coloured lines) starts while any is left (Left). A frame passes the
// budget by that first or last line, or by what lines send past what they sent before.
class ZoomRebuildBudget {
 public:
  // Half of what a step of a pinch may send: the rest is the labels' (their glyphs, records
  // and the places in the runs' order of those that come and go) and the camera's.
  static constexpr size_t kBytesPerFrame = 32 * 1024;

  void Refill() { spent_ = 0; }
  // Whether a rebuild whose cost is known only once it is made may start now.
  bool Left() const { return spent_ < kBytesPerFrame; }
  // Whether a rebuild that sends about `bytes` may start now: within what is left, or the
  // frame's first, so that a line larger than the budget still gets its turn.
  bool Fits(size_t bytes) const { return spent_ == 0 || spent_ + bytes <= kBytesPerFrame; }
  // What a rebuild made, as it goes to the driver.
  void Spend(size_t bytes) { spent_ += bytes; }

 private:
  size_t spent_ = 0;
};

class KVTMarkupInstance : public KVTx_base::ReferenceCounted {
 public:
  using CameraPtr = KVTx_base::reffed_ptr<Camera>;
  using EntityPtr = KVTx_base::reffed_ptr<renderer::BaseEntity>;
  using Bin = renderer::EntityProxySortedRenderBin;

  virtual void UpdateEntities(float zoom, const CameraPtr& camera,
                              renderer::EntityRenderer* renderer,
                              const std::shared_ptr<KVTEntityResources>& resources, Bin* bin,
                              renderer::Behavior* behavior, renderer::KVTPassID pass,
                              bool force) = 0;
  virtual void UpdateTransform(const CameraPtr& camera) = 0;
  virtual bool NeedsUpdate(bool zoomChanged, bool force, const CameraPtr& camera) const = 0;
  // Removes every entity from the renderer on the behaviour's behalf and empties the list.
  virtual void BehaviorRemoveEntities(renderer::Behavior* behavior,
                                      renderer::EntityRenderer* renderer);
  // As this instance takes the place of `replaced` for the same item, before the behaviour
  // lets `replaced` go (its entities already removed): this one takes what `replaced` made that
  // it would make again, so that a shape drawn again in another colour or width (every frame
  // of an animation of them) is not rebuilt from its points. Nothing by default.
  virtual void TakeOver(KVTMarkupInstance& replaced) {}
  // Per-frame hook; true keeps the instance in the behaviour's per-frame set.
  virtual bool UpdateForTime(renderer::Behavior* behavior,
                             const std::shared_ptr<KVTEntityResources>& resources,
                             const renderer::Time& time) {
    return false;
  }
  virtual void SetConsumedDistance(float distance) {}
  virtual void SetConsumedPercent(float percent) {}
  virtual void SetRevealedDistance(float distance) {}
  virtual void SetRevealedPercent(float percent) {}
  virtual std::vector<EntityPtr> GetEntitiesForTesting() const { return entities_; }
  virtual bool HasCreatedEntities() const { return !entities_.empty(); }
  virtual float GetConsumedDistance() const { return 0; }
  virtual float GetRevealedDistance() const { return 0; }

  // Where the instance's entities sit among those of its priority. Without a place, entity n
  // has the key (priority, item id, n). With one, the instance belongs to a batch of instances
  // that follow each other in item order and whose entities are keyed by the batch's first item:
  // (priority, that item id, layer << 26 | member << 12 | n), the layer twice the place's group
  // for the instance's fills and one more for its other entities. No fill of an instance meets
  // the entities of an earlier member of its group, so drawing all the group's fills (in member
  // order) before the rest of its entities changes nothing; an instance whose fills meet an
  // earlier member sits in a later group, and one that meets it otherwise in no earlier group:
  // it draws over that member as it did. Things of other owners in the bin (tile overlays) whose
  // keys fall between a batch's first and last item draw after the whole batch.
  struct RunPlace {
    uint64_t batch = 0;   // the item id of the batch's first instance
    uint32_t group = 0;   // below kMaxRunGroups
    uint32_t member = 0;  // below kMaxRunMembers, in item order
    bool operator==(const RunPlace&) const = default;
  };
  static constexpr uint32_t kMaxRunGroups = 32;
  static constexpr uint32_t kMaxRunMembers = 16384;
  // An instance of more entities takes no place (its keys would not tell them apart).
  static constexpr size_t kMaxRunEntities = 4096;
  // What the extents of a frame's instances are measured at: world units per point at a zoom
  // (drawn strokes are at most as wide on the world at every zoom above it), and whether a
  // steep camera may widen strokes.
  struct RunScale {
    double world_per_point = 0;
    bool widening = false;
    bool operator==(const RunScale&) const = default;
  };
  static RunScale RunScaleAt(float zoom, bool widening);
  static bool WidensStrokes(const Camera& camera);
  // A rectangle of world units; x unwrapped, so it may reach past the antimeridian.
  struct RunExtent {
    int64_t min_x, min_y, max_x, max_y;
  };
  // Whether two extents meet, also one world apart.
  static bool RunExtentsOverlap(const RunExtent& a, const RunExtent& b);
  // Every pixel its entities draw, and every pixel its fills draw.
  struct RunExtents {
    RunExtent drawn;
    RunExtent fills;
  };
  // Its extents at `scale`, or none when it cannot say (it then takes no place).
  virtual std::optional<RunExtents> RunExtentAt(const RunScale& scale) const {
    return std::nullopt;
  }
  // An entity's new key in the bin.
  using Rekeying = std::pair<EntityPtr, renderer::EntityProxy>;
  // Gives the instance `place` (none: its own keys); its entities' new keys, when it changed,
  // go to `rekeyings`, for the bin to move them all at once.
  void SetRunPlace(const std::optional<RunPlace>& place, std::vector<Rekeying>* rekeyings);
  const std::optional<RunPlace>& run_place() const { return run_place_; }
  size_t entity_count() const { return entities_.size(); }

  uint64_t item_id() const { return item_id_; }
  const std::shared_ptr<KVTMarkupTapItem>& tap_item() const { return tap_item_; }
  uint32_t priority() const { return priority_; }
  int32_t scale_mode() const { return scale_mode_; }
  void set_scale_mode(int32_t mode) { scale_mode_ = mode; }
  bool doubled() const { return doubled_; }

  // Sets the entity transforms: matrix 1 for all, or alternately matrices 1 and 2 when doubled.
  void UpdateTransformByBounds(const CameraPtr& camera, const model::Point2D& origin,
                               const model::Rectangle2D& bounds);
  // The view moved next to the overlay (across the antimeridian), and its copy one world away.
  static std::pair<model::Rectangle2D, model::Rectangle2D>
  GetClipRectangle(const model::Rectangle2D& view, const model::Rectangle2D& bounds);
  // True when at most a tenth of the bounds' area lies inside the two rectangles.
  static bool ShouldClip(const model::Rectangle2D& bounds, const model::Rectangle2D& clipA,
                         const model::Rectangle2D& clipB);
  // Twice the world size of the render's width plus height at the camera distance, at most 2^30.
  static int32_t CalculateCameraDisplayWidth(const CameraPtr& camera);
  // Scale mode 0: the width; 1: scaled logarithmically with the zoom; any other: 1.
  float CalculateFinalExtrusion(float width, float zoom) const;

 protected:
  KVTMarkupInstance(uint64_t item_id, std::shared_ptr<KVTMarkupTapItem> tap_item,
                    uint32_t priority);
  ~KVTMarkupInstance() override;

  uint32_t GetNextRelativeEntityPriority() const { return static_cast<uint32_t>(entities_.size()); }
  // The bin key of its entity `n` (GetNextRelativeEntityPriority() for the next one).
  renderer::EntityProxy ProxyFor(uint32_t n, const EntityPtr& entity) const;
  // Annotates the entity in the bin with the next key, appends it and adds it to the renderer.
  void AddEntity(const EntityPtr& entity, Bin* bin, renderer::Behavior* behavior,
                 renderer::EntityRenderer* renderer);
  // Whether the view plus the overlay's width exceeds one world.
  static bool ShouldDouble(const CameraPtr& camera, const model::Rectangle2D& bounds);
  // Whether a rebuild the zoom asks for may run in this frame: some of the markup behaviour's
  // budget is left, or no markup behaviour drives the instance.
  static bool ZoomRebuildLeft(renderer::Behavior* behavior);
  // Whether a rebuild that sends about `bytes` fits what the frame's budget has left
  // (ZoomRebuildBudget::Fits); true without a markup behaviour.
  static bool ZoomRebuildFits(renderer::Behavior* behavior, size_t bytes);
  // Spends `bytes` that entities made for the zoom send of the behaviour's budget.
  static void SpendZoomRebuild(renderer::Behavior* behavior, size_t bytes);

  const uint64_t item_id_;
  const std::shared_ptr<KVTMarkupTapItem> tap_item_;
  const uint32_t priority_;
  int32_t scale_mode_ = 0;
  std::vector<EntityPtr> entities_;
  // How many of the first entities are fills: they draw before the rest of their run group.
  uint32_t fill_entities_ = 0;
  bool doubled_ = false;

 private:
  std::optional<RunPlace> run_place_;
};

namespace internal {
// What host lines are simplified for at a camera's zoom: the whole zoom at or above it (a hair
// below a whole zoom counts as that zoom), and the model size of a pixel there, scaled from
// `model_per_pixel`, the camera's. Every zoom of a level thus simplifies a line alike, so a
// pinch within a level keeps every line's mesh, whose widths follow the zoom in the vertex
// stage; no line is simplified coarser than its zoom asks, and a camera's pixel is less than
// twice the one its lines were simplified for.
struct SimplificationLevel {
  float zoom = 0;
  float model_per_pixel = 0;
};
SimplificationLevel GetSimplificationLevel(float zoom, float model_per_pixel);
float GetLogarithmicZoom(float zoom);
float GetLogarithmicExtrusionZoomScale(float zoom);
float GetPointSimplificationThreshold(float tolerance, float zoom);
float GetSpanSimplificationThreshold(float tolerance, float zoom);
}  // namespace internal

}  // namespace kvtcore::vector

namespace kvtcore::utils {

// The vertical edge of the rectangle nearer to p across the antimeridian, at p's y; offset is
// -2^30 for the west edge and +2^30 for the east edge (ties go east).
model::Point2D KVTCameraChooseOffsetBasis(const model::Rectangle2D& rect, const model::Point2D& p,
                                          int* offset);
// Two model matrices for entities relative to `origin`, the second one world width away; with
// `anchors`, where each places the origin (renderer::WorldAnchor; left as they are when the
// matrices are identities).
std::array<math::Matrix4f, 2>
KVTCameraGetTransformForDoubledEntities(const KVTx_base::reffed_ptr<vector::Camera>& camera,
                                        const model::Point2D& origin,
                                        const model::Rectangle2D& bounds, bool scaleByWidth,
                                        std::array<renderer::WorldAnchor, 2>* anchors = nullptr);
math::Matrix4f KVTCameraGetTransformForEntities(const KVTx_base::reffed_ptr<vector::Camera>& camera,
                                                const model::Point2D& origin,
                                                const model::Rectangle2D& bounds,
                                                bool scaleByWidth);

}  // namespace kvtcore::utils
