#pragma once

// The renderer's photo cache: the photos made by `CreatePhoto`, each with the tiles fetched for
// it, and the textures those tiles became. At most `max_photos` photos and `max_tile_bytes` of
// decoded tile images stay, least recently used going first; the current photos A and B,
// photos still being prepared and the tiles drawn in the running frame always stay.
//
// Requests: at most kMaxTileRequestsInFlight tile requests are out at once (a root tile, which
// a photo needs to be shown at all, is asked for whatever the count), and a request that the
// running frame did not select is withdrawn when the frame ends: a view that keeps moving asks
// only for what it still shows.
//
// Threads: used by the rendering thread only. Tile answers arrive on any thread inside their
// request, under its mutex, and are taken over by `TakeAnswers`.

#include "geo/imagery/viewer/internal/pano/metadata.h"
#include "geo/imagery/viewer/render/api/platform.h"
#include "geo/imagery/viewer/render/core/image_request.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace geo_imagery_viewer::core {

using TileRequest = ImageRequest<api::Tile>;

// The renderer's budgets: five photos, and the decoded images of fifty whole tiles of the usual
// 512 x 512 pixels. A tile may be as large as 4,096 x 4,096 (64 MiB decoded), so the budget
// counts bytes, not tiles.
inline constexpr int kDefaultMaxPhotos = 5;
inline constexpr int64_t kDefaultMaxTileBytes = int64_t{50} * 512 * 512 * 4;

// Enough to keep a view of large tiles arriving without a queue of fetches the view may leave
// before they are answered.
inline constexpr int kMaxTileRequestsInFlight = 16;

struct TileCoordHash {
  size_t operator()(const pano::TileCoord& c) const {
    const uint64_t packed =
        (uint64_t{static_cast<uint32_t>(c.x)} << 32 | static_cast<uint32_t>(c.y)) ^
        (uint64_t{static_cast<uint32_t>(c.zoom)} << 58);
    return std::hash<uint64_t>()(packed * 0x9e3779b97f4a7c15ull);
  }
};

// Photos are the same when their ids are, field by field.
bool SamePhoto(const api::PhotoHandle& a, const api::PhotoHandle& b);

// One tile of a cached photo: requested (request set), loaded (texture set) or failed (neither;
// not asked for again while the photo stays cached). A tile that was never asked for, was
// withdrawn or was evicted has no entry.
struct CachedTile {
  std::unique_ptr<TileRequest> request;
  uint32_t texture = 0;
  // The decoded size of the texture's image.
  int64_t bytes = 0;
  std::vector<api::MeshVertex> mesh;
  // While the tile is not loaded, the loaded tile above it that is drawn in its place, and the
  // part of that tile's image that covers this one; built when the frame first needs it.
  pano::TileCoord stand_in{-1, -1, -1};
  std::vector<api::MeshVertex> stand_in_mesh;
  // Frame or arrival stamps: drawn (or drawn for) last, selected by a frame last.
  uint64_t last_used = 0;
  uint64_t last_wanted = 0;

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
  // By coordinate: a frame looks up every tile it selects. Nodes stay put, so a tile's address
  // holds while others come and go.
  std::unordered_map<pano::TileCoord, CachedTile, TileCoordHash> tiles;

  bool preparing() const { return status < 0; }
  // Null when the tile has no entry.
  CachedTile* FindTile(const pano::TileCoord& coord);
};

class PhotoCache {
 public:
  PhotoCache(api::TileService* tiles, int max_photos, int64_t max_tile_bytes);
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
  // Marks a tile as selected by the running frame and asks for it unless it is loaded,
  // requested or failed. Null (for any tile but the root) while the requests in flight are at
  // their bound: a later frame asks again. Without a tile service every tile fails.
  CachedTile* RequestTile(CachedPhoto* photo, const pano::TileCoord& coord);
  // Takes every arrived answer, uploads usable images through `device` (a bad one fails its
  // tile), settles photos whose root tile came back, and then runs their callbacks.
  void TakeAnswers(api::RenderingDevice* device);
  // Starts a frame: what is touched or arrives from now on counts as used by it.
  void BeginFrame() { frame_ = ++clock_; }
  // Marks a tile as drawn in the running frame.
  void Touch(CachedPhoto* photo, CachedTile* tile);
  // Ends the frame: withdraws the requests it did not select, then frees textures and photos
  // beyond the bounds; what the frame used stays.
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
  bool IsCurrent(const CachedPhoto& photo) const;
  // Withdraws the requests of the photo's tiles for which `withdraw` holds, and drops their
  // entries, so that a later frame asks again.
  template <typename Predicate>
  void WithdrawRequests(CachedPhoto* photo, Predicate withdraw);
  void DropRequests(CachedPhoto* photo);
  void MakeRequest(CachedPhoto* photo, const pano::TileCoord& coord, CachedTile* tile);
  void ReleaseTile(api::RenderingDevice* device, CachedTile* tile);

  api::TileService* const tiles_;
  const int max_photos_;
  const int64_t max_tile_bytes_;
  std::vector<std::unique_ptr<CachedPhoto>> photos_;
  api::PhotoHandle current_a_;
  api::PhotoHandle current_b_;
  // Requests of every photo that are out and not yet taken back.
  int in_flight_ = 0;
  // Stamps of use: every frame start and every arrival takes the next one.
  uint64_t clock_ = 0;
  uint64_t frame_ = 0;
};

}  // namespace geo_imagery_viewer::core
