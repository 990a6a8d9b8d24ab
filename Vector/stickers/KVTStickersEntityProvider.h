#pragma once

// KVTStickersEntityProvider: the entity provider through which the map view draws its markers.
// Every marker is a sprite (a "sticker"): one textured quad facing the viewer or lying on the
// map, in the sorted render bin of pass 40. The map view hands the provider a marker's draw
// style and position under a numeric id whenever the marker is added, changed, moved, hidden or
// removed; the provider's behaviour (`StickerBehavior`, sticker_behavior.h) applies the queued
// requests at the next frame on the rendering thread: it picks or snapshots the marker's image,
// starts its appear animation, places its sprite on the map (the camera is applied where the
// sprite draws), culls markers far outside the view and keeps the bin's draw order.
//
// Ids come from one counter shared by every provider of the process: id 0 asks for the next
// (1 first); ids are never reused. A nil style or an invalid coordinate removes the marker at
// the next frame; a style with a placeholder view (`pinView`) is drawn elsewhere, so its id is
// removed here.
//
// Threads: requests may come from any thread (they only queue under the behaviour's lock), but
// ids are handed out without a lock, so calls that ask for a new id belong to the main thread.
// Renderer calls come on the main thread, which is the rendering thread.

#include "Vector/base/KVTEntityProvider.h"
#include "platform/coregraphics/geometry.h"
#include "platform/corelocation/coordinate/location_coordinate.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>

class KVTOffscreenEntitiesHostView;
class KVTStickerDrawStyle;
namespace kvtcore::vector {
class StickerBehavior;
}  // namespace kvtcore::vector

// The square around a tap, in points, that must meet a marker (or the info window) to hit it.
inline constexpr platform::coregraphics::Size kKVTStickerTapPadding{4, 4};

// The render pass of markers (a sorted bin whose order the marker behaviour sets).
inline constexpr int64_t kKVTStickerPassID = 40;

class KVTStickersEntityProvider final : public KVTEntityProvider {
  struct Private {};

 public:
  using StylePtr = std::shared_ptr<const KVTStickerDrawStyle>;

  static std::shared_ptr<KVTStickersEntityProvider>
  initWithOffscreenHost(std::shared_ptr<KVTOffscreenEntitiesHostView> host);
  KVTStickersEntityProvider(Private, std::shared_ptr<KVTOffscreenEntitiesHostView> host);
  ~KVTStickersEntityProvider() override;

  // Queues the marker's new look and place; returns the id used (a new one for id 0).
  uint64_t updateSticker(const StylePtr& style,
                         platform::corelocation::LocationCoordinate2D position, uint64_t entityID);
  void removeStickerWithID(uint64_t entityID);
  void clearStickers();
  // Whether an appear animation runs; the map view is not ready for a snapshot meanwhile.
  // Read without the lock on the rendering thread.
  bool hasAnimatingStickers() const;

  // KVTEntityProvider
  void didCreateRenderer(
      kvtcore::renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources> resources,
      kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> behaviorCamera) override;
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) override;
  bool supportsMetal() const override { return true; }

  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::StickerBehavior>& behavior() const {
    return behavior_;
  }

 private:
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::StickerBehavior> behavior_;
};
