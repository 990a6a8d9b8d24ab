#pragma once

// The renderer's icon manager: icons under a mutex (any thread may add, change or delete them),
// their sprites and label images requested, drawn and picked on the rendering thread. Sprite
// requests sit in a table ordered by resource id, label requests in one hashed by their text.
// A sprite or label image lives while an icon refers to it or a frame draws it (road labels
// have no icon): the frame after icons were deleted, or after `ReleaseUnusedAfterNextFrame`,
// releases what no icon refers to and it did not draw, and `ReleaseUnused` releases what no
// icon refers to at once.

#include "corelib/synchronization/mutex.h"
#include "geo/imagery/viewer/render/api/icon_manager.h"
#include "geo/imagery/viewer/render/api/platform.h"
#include "geo/imagery/viewer/render/core/image_request.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace geo_imagery_viewer::core {

class IconManagerImpl final : public api::IconManager {
 public:
  explicit IconManagerImpl(api::PlatformContext* context);
  ~IconManagerImpl() override;

  api::IconHandle AddIcon(double latitude, double longitude, double altitude,
                          const std::string& url) override;
  api::IconHandle AddIcon(double latitude, double longitude, double altitude,
                          int64_t resource_id) override;
  void UpdateIcon(api::IconHandle icon, const api::IconOptions& options) override;
  void DeleteIcon(api::IconHandle icon) override;
  void ClearIcons() override;
  api::IconHandle Pick(const maps_shared::geom::Camera& camera, float x, float y,
                       float min_touch_size) override;
  api::IconHandle PickWithGeoidOffset(const maps_shared::geom::Camera& camera, float x, float y,
                                      float min_touch_size, double geoid_offset) override;
  std::vector<api::IconHandle> MultiPick(const maps_shared::geom::Camera& camera, float x, float y,
                                         float min_touch_size) override;
  std::vector<api::IconHandle> MultiPickWithGeoidOffset(const maps_shared::geom::Camera& camera,
                                                        float x, float y, float min_touch_size,
                                                        double geoid_offset) override;
  std::vector<api::IconHandle> PickScreen(const maps_shared::geom::Camera& camera) override;
  void SetCullingStrategy(std::unique_ptr<api::IconCullingStrategy> strategy) override;
  std::vector<api::IconHandle> RenderedIcons() override;

  // Rendering thread: draws the icons the culling strategy keeps; true when any was drawn.
  bool Draw(api::RenderingDevice* device, const maps_shared::geom::Camera& camera, float density);
  // Rendering thread: the image of a text, asked for on first use; shared by icon labels and
  // road labels.
  ImageRequest<api::Text>* TextImage(const api::Text& text);
  // Rendering thread: releases every texture, the sprites' before the labels'.
  void ReleaseTextures(api::RenderingDevice* device);
  // Rendering thread: drops the sprites and label images no icon refers to, with their textures
  // and pending requests; a road label asks for its image again when next drawn.
  void ReleaseUnused(api::RenderingDevice* device);
  // The next frame drops what no icon refers to and it did not draw: the road labels of photos
  // no longer shown.
  void ReleaseUnusedAfterNextFrame();

 private:
  // One icon's place on the screen this frame.
  struct Placed {
    api::IconHandle icon;
    double distance;
    // Pixels, y down.
    double left, top, right, bottom;
    uint32_t texture;
    std::array<double, 4> uv;  // left, top, right, bottom
  };
  // The icons the strategy keeps for `camera`, with their sprite boxes (empty while a sprite's
  // size is unknown), nearest first.
  std::vector<Placed> Place(const maps_shared::geom::Camera& camera, float density,
                            api::RenderingDevice* device);
  ImageRequest<api::IconSource>* Sprite(const api::IconOptions& icon);
  api::IconHandle Add(api::IconOptions options);
  // Drops the requests that no icon refers to and that were not used in frame `keep_frame`.
  void DropUnreferenced(api::RenderingDevice* device, uint64_t keep_frame);

  // A sprite or label request and the last frame that used it.
  template <typename Key>
  struct Held {
    std::unique_ptr<ImageRequest<Key>> request;
    uint64_t last_used = 0;
  };

  api::PlatformContext* const context_;
  KVTx_corex::Mutex mu_;
  std::vector<std::unique_ptr<api::IconOptions>> icons_ GUARDED_BY(mu_);
  // Set when icons were deleted or photos changed: the next frame drops what is no longer used.
  bool prune_ GUARDED_BY(mu_) = false;
  // Rendering thread.
  std::map<int64_t, Held<api::IconSource>> sprites_;
  std::unordered_map<std::string, Held<api::Text>> labels_;
  // Counts drawn frames.
  uint64_t frame_ = 1;
  std::unique_ptr<api::IconCullingStrategy> culling_;
  std::vector<api::IconHandle> rendered_ GUARDED_BY(mu_);
};

}  // namespace geo_imagery_viewer::core
