#pragma once

// kvtcore::vector::StickerBehavior: the per-frame work behind the marker sprites of
// KVTStickersEntityProvider. Requests queue under the behaviour's mutex from any thread; each
// frame `Commit` applies them in arrival order (update, clear, refresh of every icon after the
// texture atlas was cleared or grew). Each sticker's sprite is placed on the map
// (sprite_placement.h) as it is made: its world point, size and turn, which no camera changes,
// so the camera is applied where the sprite draws (on the GPU in a run). What a camera step
// still does per sticker is the test for being in view: stickers beyond the cull distance or
// well off screen leave the renderer until a later step brings them back. The test reads the
// stickers' view records (a position each, side by side, and a bit for being shown), not the
// stickers; a frame with a still camera tests only the stickers made in it.
//
// A sticker that shows a view takes its image from the offscreen host: of several updates of
// one view marker in one batch only the last snapshots the view; the others (and a far marker
// that tracks its view) show the blank snapshot. A finished snapshot is cached on the sticker
// and reused while the marker keeps the same view; a view marker without one asks again every
// frame.
//
// Invariants: an entity is in the renderer exactly while its sticker is shown; each map holds
// at most one sticker per id, every sticker of the three smaller maps is also in the
// all-stickers map, and every sticker of that map has one view record, whose index it keeps.
//
// Memory: a commit that removed many stickers, and the application's memory warning, have the
// next commit give back what the removed stickers held: the marker atlases no image uses any
// more, then on GL the textures and buffers waiting in the GL name pools (deleted on the
// renderer's context), the room of the requests and view records (when a quarter or less of it
// is used), and last the heap's free pages.
//
// Thread safety: PushOp and the atlas notifications from any thread (they take the mutex);
// Initialize, Cleanup and Commit on the rendering thread, which is the main thread.

#include "Vector/base/texture_atlas_cache.h"
#include "Vector/markup/sprite_entity.h"
#include "Vector/markup/sprite_placement.h"
#include "Vector/stickers/sticker_appear_animations.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/container/btree_map.h"
#include "corelib/synchronization/mutex.h"
#include "model/geometry/point2d.h"
#include "platform/corelocation/coordinate/location_coordinate.h"
#include "platform/foundation/notification_center.h"
#include "renderer/behavior.h"
#include "renderer/reffed_ptr.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KVTEntityResources;
class KVTOffscreenEntitiesHostView;
class KVTStickerDrawStyle;

namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

namespace kvtcore::renderer {
class SortedRenderBin;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class Camera;
class GLStickerImages;
class MetalStickerImages;
class MutableStateTracker;

}  // namespace kvtcore::vector

namespace kvtsdk {
// The offset passed to a marker's sprite, in pixels: the style's anchor relative to the image's
// centre, corrected for alignment insets and the view's layer transform.
kvtcore::math::Vector2f icon_offset(const KVTStickerDrawStyle& style);
}  // namespace kvtsdk

namespace kvtcore::vector {

class StickerEntity final : public AnimatedSpriteEntity {
 public:
  using StylePtr = std::shared_ptr<const KVTStickerDrawStyle>;

  StickerEntity(const KVTx_base::reffed_ptr<TextureAtlasElement>& element,
                std::shared_ptr<KVTEntityResources> resources, const math::Vector2f& offset,
                StylePtr style, const SpritePlacement& placement);

  // Shows another image with the offset recomputed; true when it differed from the current.
  bool SwapIcon(const KVTx_base::reffed_ptr<TextureAtlasElement>& element);

  const StylePtr& style() const { return style_; }
  // Where it is placed (a sticker is placed from its making on). Its start time and cached
  // snapshot are kept by the behaviour (StartTime, CachedSnapshot): a sticker holds only what
  // its drawing reads, which keeps it a size class smaller.
  const model::Point2D& position() const { return placement()->position; }

 protected:
  ~StickerEntity() override;

 private:
  // Its view record's index (the behaviour's).
  uint32_t view_record_ = 0;
  const StylePtr style_;

  friend class StickerBehavior;
};

class StickerBehavior final : public renderer::Behavior, public TextureAtlasCache::Listener {
 public:
  using StylePtr = std::shared_ptr<const KVTStickerDrawStyle>;
  using StickerPtr = KVTx_base::reffed_ptr<StickerEntity>;
  // In id order, which a refresh allocates the icons in; values side by side in nodes, not a
  // node each.
  using StickerMap = KVTx_corex::btree_map<uint64_t, StickerPtr>;

  enum OperationKind : int {
    kOperationUpdate = 0,  // also removal, with no style or no valid coordinate
    kOperationClear = 1,
    kOperationRefresh = 2,
  };

  struct InstanceOperation {
    int kind = kOperationUpdate;
    uint64_t entity_id = 0;
    StylePtr style;
    double latitude = -180;
    double longitude = -180;
  };

  explicit StickerBehavior(std::shared_ptr<KVTOffscreenEntitiesHostView> host);

  // Wiring by the provider when a renderer exists; a null bin draws nothing.
  void SetupRenderer(const KVTx_base::reffed_ptr<Camera>& camera, renderer::SortedRenderBin* bin,
                     std::shared_ptr<KVTEntityResources> resources);

  // Queues one request (any thread).
  void PushOp(const InstanceOperation& op);

  renderer::RenderUpdateFlags Initialize(renderer::EntityRenderer* renderer) override;
  renderer::RenderUpdateFlags Cleanup(renderer::EntityRenderer* renderer) override;
  renderer::RenderUpdateFlags Commit(renderer::EntityRenderer* renderer) override;
  std::string StringValue() const override { return "<StickerBehavior>"; }
  bool SupportsMetal() const override { return true; }

  void TextureAtlasCacheDidClear(TextureAtlasCache* cache) override;
  void TextureAtlasCacheDidExpandHeight(
      TextureAtlasCache* cache, const KVTx_base::reffed_ptr<MutableTextureAtlas>& atlas) override;

  // Where a sticker falls in the draw order for a bearing.
  struct DrawKey {
    int32_t z_index = 0;
    // Height up the screen and distance to the left of the screen's up axis, in world units,
    // of the position with its longitude unwrapped around the ordering's reference.
    double up = 0;
    double left = 0;
  };
  // The draw order of two stickers of the sticker bin under the current bearing: smaller
  // z-index first, then lower on screen on top, then left before right, then by address. Keys
  // come from KeyFor around the ordering's reference, so it stays a strict weak order over
  // stickers half a world apart. The bin orders by the same keys, made from copies of each
  // sticker's z-index and position it keeps (its sort bases), so a turn reads no sticker.
  bool Compare(const renderer::BaseEntity* a, const renderer::BaseEntity* b) const;
  // The key of a sticker of `z_index` at `position` for a bearing given by its sine and
  // cosine. The longitude is taken within half a world of `reference_x` (a world x), so the
  // stickers of one ordering lie on one unwrapped plane.
  static DrawKey KeyFor(int32_t z_index, const model::Point2D& position, float sine, float cosine,
                        int32_t reference_x);

  // Read without the lock on the rendering thread.
  bool HasAnimatingStickers() const { return !animating_.empty(); }
  const StickerMap& stickers() const { return all_stickers_; }
  // The entries the queued requests' and the view records' arrays have room for, the larger.
  size_t room() const;
  // Whether the sticker's sprite is in the renderer: the last test found it in view.
  bool IsShown(const StickerEntity& sticker) const { return shown_[sticker.view_record_]; }
  // When the marker first appeared (renderer clock seconds); an update of a marker keeps it.
  double StartTime(const StickerEntity& sticker) const {
    return view_start_times_[sticker.view_record_];
  }
  // The finished snapshot of the view the sticker of `id` shows, reused by later updates; null
  // for every other sticker.
  const std::shared_ptr<platform::uikit::Image>& CachedSnapshot(uint64_t id) const;
  // The sticker's transform under the behaviour's camera, as its sprite draws alone: for those
  // that need the CPU's layout (taps, tests).
  math::Matrix4f LaidOutTransform(const StickerEntity& sticker) const;

 protected:
  ~StickerBehavior() override;

 private:
  using ElementPtr = KVTx_base::reffed_ptr<TextureAtlasElement>;
  using CGImagePtr = std::shared_ptr<const platform::coregraphics::Image>;

  static InstanceOperation RefreshOp();
  // Returns whether a sticker changed.
  bool ApplyUpdate(const InstanceOperation& op, renderer::EntityRenderer* renderer, double now,
                   bool camera_changed, float cull_distance_squared, StickerMap* work_set,
                   std::vector<KVTx_base::reffed_ptr<StickerAppearAnimation>>* new_animations)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // What the test for being in view reads from the camera, read once a frame.
  struct ViewFrame {
    float cull_squared = 0;
    float margin = 0;  // beyond the screen's edges that still counts as on screen
  };
  ViewFrame MakeViewFrame(float cull_squared) const;
  // Shows the record's sticker (adds its sprite to the renderer) when it is in view, else hides
  // it.
  void TestInView(uint32_t index, renderer::EntityRenderer* renderer, const ViewFrame& frame);
  // The same for every record, the camera testing them all in one pass.
  void TestAllInView(renderer::EntityRenderer* renderer, const ViewFrame& frame);
  // Shows or hides the record's sticker as `visible` says, when it is not so already.
  void Show(uint32_t index, bool visible, renderer::EntityRenderer* renderer);
  // A new sticker's record, hidden; and the removal of a sticker's, its sprite leaving the
  // renderer when shown.
  void Track(StickerEntity* sticker, double start_time);
  void Untrack(StickerEntity* sticker, renderer::EntityRenderer* renderer);
  // Room for `added` more records.
  void ReserveViewRecords(size_t added);
  // The sticker's placement: its size follows the image and the render target's scale.
  SpritePlacement PlacementFor(const StickerEntity& sticker) const;
  SpritePlacement PlacementFor(const KVTStickerDrawStyle& style, const TextureAtlasElement& element,
                               const model::Point2D& position, float scale) const;
  // Shows another image on the sticker, placed anew; true when it differed from the current.
  bool SwapIcon(StickerEntity* sticker, const ElementPtr& element);
  bool UpdateMultiFrameMarkers(double now);
  float CullDistanceSquared() const;
  // The position's offset from the camera's target, x wrapped into the world, in world units
  // (before any snapping to the pixel grid).
  model::Point2D CalcOffset(const model::Point2D& position) const;
  ElementPtr AllocateIconForRef(const CGImagePtr& image, const std::string& key);
  ElementPtr SelectFrame(const std::shared_ptr<platform::uikit::Image>& image, double now,
                         double start);
  void DropCaches();
  // Gives back what removed stickers held (see Memory above).
  void ReturnMemory();

  const std::shared_ptr<KVTOffscreenEntitiesHostView> host_;
  KVTx_base::reffed_ptr<Camera> camera_;
  std::unique_ptr<MutableStateTracker> camera_tracker_;
  double last_bearing_ = NAN;
  // A large removal was applied: the next commits return freed memory (rendering thread). Two,
  // since the renderer keeps a removed sprite for a frame.
  int return_memory_commits_ = 0;
  // Set by the memory warning (on the thread that posts it).
  const std::shared_ptr<std::atomic<bool>> memory_warned_;
  platform::foundation::NotificationCenter::Token memory_warning_token_;
  // The world x the bin's current keys unwrap longitudes around.
  int32_t reference_x_ = 0;
  float bearing_sin_ = 0;
  float bearing_cos_ = 1;
  // Whether the sticker bin keeps the stickers' sort bases (its keyed ordering is set).
  bool bin_keyed_ = false;
  // The render target's scale the stickers' placements were made for.
  float placed_render_scale_ = NAN;
  renderer::SortedRenderBin* sticker_bin_ = nullptr;
  std::shared_ptr<KVTEntityResources> resources_;
  // The marker images of the renderer's back end (the other is null).
  std::unique_ptr<GLStickerImages> gl_images_;
  std::unique_ptr<MetalStickerImages> metal_images_;

  mutable KVTx_corex::Mutex mutex_;
  std::vector<InstanceOperation> pending_ops_ GUARDED_BY(mutex_);
  std::map<uint64_t, int> pending_view_updates_ GUARDED_BY(mutex_);

  StickerMap animating_;
  StickerMap multi_frame_;
  StickerMap awaiting_snapshot_;
  StickerMap all_stickers_;
  // The view records, one a sticker: what the test for being in view reads of it (its
  // position, the positions side by side for the camera's pass over them), the sticker (held
  // by all_stickers_), whether it is shown, a bit each, and its start time.
  std::vector<model::Point2D> view_positions_;
  std::vector<StickerEntity*> view_stickers_;
  std::vector<bool> shown_;
  std::vector<double> view_start_times_;
  // The cached snapshots, by id: only view markers have one.
  KVTx_corex::btree_map<uint64_t, std::shared_ptr<platform::uikit::Image>> cached_snapshots_;
  // Shared by every sticker's sprite: a frame in which none changed draws the sticker bin's
  // last walk again.
  const KVTx_base::reffed_ptr<renderer::DrawChanges> draw_changes_;
};

}  // namespace kvtcore::vector
