#pragma once

// The renderer's photo cache: the photos made by `CreatePhoto`, each with the tiles fetched for
// it, and the textures those tiles became. At most `max_photos` photos and `max_tiles` tile
// textures stay, least recently used going first; the current photos A and B, photos still
// being prepared and the tiles drawn in the running frame always stay.
//
// Threads: used by the rendering thread only. Tile answers arrive on any thread inside their
// request, under its mutex, and are taken over by `TakeAnswers`.

#include "geo/imagery/viewer/internal/api/platform.h"
#include "geo/imagery/viewer/internal/core/image_request.h"
#include "geo/imagery/viewer/internal/pano/metadata.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace geo_imagery_viewer::core {

using TileRequest = ImageRequest<api::Tile>;

// One tile of a cached photo: requested (request set), loaded (texture set) or failed (neither;
// not asked for again while the photo stays cached).
struct CachedTile {
  pano::TileCoord coord;
  std::unique_ptr<TileRequest> request;
  uint32_t texture = 0;
  std::vector<api::MeshVertex> mesh;
  uint64_t last_used = 0;

  bool loaded() const { return texture != 0; }
  bool failed() const { return request == nullptr && texture == 0; }
};

// Preparing until the root tile is answered; then ready (status 0) or failed (status 14).
struct CachedPhoto {
  std::shared_ptr<const pano::Metadata> metadata;
  api::PhotoHandle handle;
  std::vector<std::unique_ptr<api::Callback>> callbacks;
  int status = -1;
  uint64_t last_used = 0;
  std::vector<CachedTile> tiles;

  bool preparing() const { return status < 0; }
  CachedTile* FindTile(const pano::TileCoord& coord);
};

class PhotoCache {
 public:
  PhotoCache(api::TileService* tiles, int max_photos, int max_tiles);
  ~PhotoCache();
  PhotoCache(const PhotoCache&) = delete;
  PhotoCache& operator=(const PhotoCache&) = delete;

  // Starts preparing a photo (its root tile first); a photo already cached only gains the
  // callback, which runs at the next `TakeAnswers`.
  void Add(std::shared_ptr<const pano::Metadata> metadata, std::unique_ptr<api::Callback> callback);
  // Null when the handle names no cached photo.
  CachedPhoto* Find(const api::PhotoHandle& handle);
  // Makes these the current photos; requests of every other photo that is not being prepared
  // are cancelled and their late answers dropped.
  void SetCurrent(const api::PhotoHandle& a, const api::PhotoHandle& b);
  // Asks for a tile unless it is loaded, requested or failed. Without a tile service every tile
  // fails.
  void RequestTile(CachedPhoto* photo, const pano::TileCoord& coord);
  // Takes every arrived answer, uploads usable images through `device` (a bad one fails its
  // tile), settles photos whose root tile came back, and then runs their callbacks.
  void TakeAnswers(api::RenderingDevice* device);
  // Starts a frame: what is touched or arrives from now on counts as used by it.
  void BeginFrame() { frame_ = ++clock_; }
  // Marks a tile as drawn in the running frame.
  void Touch(CachedPhoto* photo, CachedTile* tile);
  // Frees textures and photos beyond the limits; what the running frame used stays.
  void Evict(api::RenderingDevice* device);
  // Forgets every texture without releasing it: its device is gone.
  void ForgetTextures();
  // Drops every photo but A and B, releasing textures through `device` when there is one.
  void Clear(api::RenderingDevice* device);
  void AbandonCallbacks();
  // Drops every photo, current or not, releasing its textures through `device`.
  void ReleaseAll(api::RenderingDevice* device);

  int texture_count() const;

 private:
  static std::string KeyOf(const api::PhotoHandle& handle);
  bool IsCurrent(const CachedPhoto& photo) const;
  void DropRequests(CachedPhoto* photo);
  void ReleaseTile(api::RenderingDevice* device, CachedTile* tile);

  api::TileService* const tiles_;
  const int max_photos_;
  const int max_tiles_;
  std::vector<std::unique_ptr<CachedPhoto>> photos_;
  std::string current_a_;
  std::string current_b_;
  // Stamps of use: every frame start and every arrival takes the next one.
  uint64_t clock_ = 0;
  uint64_t frame_ = 0;
};

}  // namespace geo_imagery_viewer::core
