#include "geo/imagery/viewer/render/core/photo_cache.h"

#include "geo/imagery/viewer/render/core/tile_geometry.h"

#include <algorithm>
#include <utility>

namespace geo_imagery_viewer::core {

namespace {

// Both sides positive, the byte count matching, and no larger than one tile: anything else the
// tile service sent cannot be this tile.
bool UsableTileImage(const api::Image* image, const pano::TileSpec& pyramid) {
  if (image == nullptr || image->width <= 0 || image->height <= 0) return false;
  if (image->width > pyramid.tile_size()[0] || image->height > pyramid.tile_size()[1]) return false;
  return image->pixels.size() ==
         static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4;
}

}  // namespace

bool SamePhoto(const api::PhotoHandle& a, const api::PhotoHandle& b) {
  return a.empty() == b.empty() && a.id.frontend() == b.id.frontend() && a.id.id() == b.id.id();
}

CachedTile* CachedPhoto::FindTile(const pano::TileCoord& coord) {
  auto it = tiles.find(coord);
  return it != tiles.end() ? &it->second : nullptr;
}

PhotoCache::PhotoCache(api::TileService* tiles, int max_photos, int64_t max_tile_bytes)
    : tiles_(tiles), max_photos_(max_photos), max_tile_bytes_(max_tile_bytes) {}

PhotoCache::~PhotoCache() {
  for (auto& photo : photos_) DropRequests(photo.get());
}

void PhotoCache::Add(std::shared_ptr<const pano::Metadata> metadata,
                     std::unique_ptr<api::Callback> callback) {
  api::PhotoHandle handle{metadata->photo().id()};
  if (CachedPhoto* existing = Find(handle)) {
    existing->callbacks.push_back(std::move(callback));
    return;
  }
  auto photo = std::make_unique<CachedPhoto>();
  photo->metadata = std::move(metadata);
  photo->handle = std::move(handle);
  photo->callbacks.push_back(std::move(callback));
  photo->last_used = ++clock_;
  CachedPhoto* added = photo.get();
  photos_.push_back(std::move(photo));
  // Whatever the requests in flight: without its root the photo is never shown.
  const pano::TileCoord root = pano::TileCoord::Root();
  MakeRequest(added, root, &added->tiles[root]);
}

CachedPhoto* PhotoCache::Find(const api::PhotoHandle& handle) {
  if (handle.empty()) return nullptr;
  for (auto& photo : photos_) {
    if (SamePhoto(photo->handle, handle)) return photo.get();
  }
  return nullptr;
}

bool PhotoCache::IsCurrent(const CachedPhoto& photo) const {
  return SamePhoto(photo.handle, current_a_) || SamePhoto(photo.handle, current_b_);
}

void PhotoCache::SetCurrent(const api::PhotoHandle& a, const api::PhotoHandle& b) {
  current_a_ = a;
  current_b_ = b;
  for (auto& photo : photos_) {
    // A photo being prepared keeps its root request: its callback waits for that answer.
    if (!IsCurrent(*photo) && !photo->preparing()) DropRequests(photo.get());
  }
}

template <typename Predicate>
void PhotoCache::WithdrawRequests(CachedPhoto* photo, Predicate withdraw) {
  std::erase_if(photo->tiles, [&](auto& entry) {
    CachedTile& tile = entry.second;
    if (tile.request == nullptr || !withdraw(entry.first, tile)) return false;
    const api::Tile key = tile.request->key();
    // Destroyed first: the request detaches from the host, which then drops a late answer and
    // may stop a download that nobody waits for any more.
    tile.request.reset();
    --in_flight_;
    if (tiles_ != nullptr) tiles_->Cancel(key);
    return true;
  });
}

void PhotoCache::DropRequests(CachedPhoto* photo) {
  WithdrawRequests(photo, [](const pano::TileCoord&, const CachedTile&) { return true; });
}

void PhotoCache::MakeRequest(CachedPhoto* photo, const pano::TileCoord& coord, CachedTile* tile) {
  if (tiles_ == nullptr) return;
  api::Tile key;
  key.set_x(static_cast<uint32_t>(coord.x));
  key.set_y(static_cast<uint32_t>(coord.y));
  key.set_zoom(static_cast<uint32_t>(coord.zoom));
  *key.mutable_id() = photo->metadata->tile_photo_id();
  tile->request = std::make_unique<TileRequest>(std::move(key));
  ++in_flight_;
  tiles_->Request(tile->request.get());
}

CachedTile* PhotoCache::RequestTile(CachedPhoto* photo, const pano::TileCoord& coord) {
  if (CachedTile* tile = photo->FindTile(coord)) {
    tile->last_wanted = frame_;
    return tile;
  }
  // A root is asked for whatever the count, as when its photo was added.
  if (tiles_ != nullptr && in_flight_ >= kMaxTileRequestsInFlight &&
      !(coord == pano::TileCoord::Root())) {
    return nullptr;
  }
  CachedTile& tile = photo->tiles[coord];
  tile.last_wanted = frame_;
  MakeRequest(photo, coord, &tile);
  return &tile;
}

void PhotoCache::TakeAnswers(api::RenderingDevice* device) {
  std::vector<std::pair<CachedPhoto*, std::unique_ptr<api::Callback>>> due;
  for (auto& photo : photos_) {
    for (auto& [coord, tile] : photo->tiles) {
      std::unique_ptr<api::Image> image;
      if (tile.request == nullptr || !tile.request->Take(&image)) continue;
      tile.request.reset();
      --in_flight_;
      if (!UsableTileImage(image.get(), photo->metadata->tile_spec)) continue;
      tile.texture = device->CreateTexture(*image);
      tile.bytes = static_cast<int64_t>(image->pixels.size());
      tile.mesh = BuildTileMesh(*photo->metadata, coord, coord);
      tile.stand_in = {-1, -1, -1};
      tile.stand_in_mesh = {};
      tile.last_used = ++clock_;
    }
    if (photo->preparing()) {
      const CachedTile* root = photo->FindTile(pano::TileCoord::Root());
      if (root != nullptr && root->loaded()) photo->status = 0;
      if (root != nullptr && root->failed()) photo->status = 14;
    }
    if (!photo->preparing()) {
      for (auto& callback : photo->callbacks) due.emplace_back(photo.get(), std::move(callback));
      photo->callbacks.clear();
    }
  }
  // Callbacks may call back into the renderer, so they run once the cache is consistent.
  for (auto& [photo, callback] : due) {
    const api::PhotoHandle handle = photo->handle;
    callback->OnComplete(photo->status, handle);
  }
}

void PhotoCache::Touch(CachedPhoto* photo, CachedTile* tile) {
  photo->last_used = std::max(photo->last_used, frame_);
  tile->last_used = std::max(tile->last_used, frame_);
}

void PhotoCache::ReleaseTile(api::RenderingDevice* device, CachedTile* tile) {
  if (tile->texture != 0 && device != nullptr) device->ReleaseTexture(tile->texture);
  tile->texture = 0;
  tile->bytes = 0;
}

void PhotoCache::Evict(api::RenderingDevice* device) {
  const uint64_t frame = frame_;
  // Requests: what the frame did not select is no longer in view. A root stays asked for: its
  // photo is being prepared, or is shown whatever the view.
  for (auto& photo : photos_) {
    WithdrawRequests(photo.get(), [&](const pano::TileCoord& coord, const CachedTile& tile) {
      return tile.last_wanted < frame && !(coord == pano::TileCoord::Root());
    });
    // Stand-ins are made again when next drawn: a view swept over a photo whose tiles fail
    // would otherwise keep one for every tile it passed.
    for (auto& [coord, tile] : photo->tiles) {
      if (!tile.loaded() && tile.last_used < frame && !tile.stand_in_mesh.empty()) {
        tile.stand_in = {-1, -1, -1};
        tile.stand_in_mesh = {};
      }
    }
  }
  // Tiles: the least recently drawn textures go first until the rest fit the budget; a tile of
  // this frame never goes. A released tile leaves its photo so that it is asked for again when
  // needed.
  struct Loaded {
    CachedPhoto* photo;
    pano::TileCoord coord;
    uint64_t last_used;
    int64_t bytes;
  };
  std::vector<Loaded> loaded;
  int64_t held = 0;
  for (auto& photo : photos_) {
    for (const auto& [coord, tile] : photo->tiles) {
      if (!tile.loaded()) continue;
      loaded.push_back({photo.get(), coord, tile.last_used, tile.bytes});
      held += tile.bytes;
    }
  }
  if (held > max_tile_bytes_) {
    std::sort(loaded.begin(), loaded.end(),
              [](const Loaded& x, const Loaded& y) { return x.last_used < y.last_used; });
    for (const Loaded& l : loaded) {
      if (held <= max_tile_bytes_ || l.last_used >= frame) break;
      auto it = l.photo->tiles.find(l.coord);
      ReleaseTile(device, &it->second);
      l.photo->tiles.erase(it);
      held -= l.bytes;
    }
  }
  // Photos: the least recently used idle ones go.
  while (static_cast<int>(photos_.size()) > max_photos_) {
    auto victim = photos_.end();
    for (auto it = photos_.begin(); it != photos_.end(); ++it) {
      if (IsCurrent(**it) || (*it)->preparing()) continue;
      if (victim == photos_.end() || (*it)->last_used < (*victim)->last_used) victim = it;
    }
    if (victim == photos_.end()) break;
    DropRequests(victim->get());
    for (auto& [coord, tile] : (*victim)->tiles) ReleaseTile(device, &tile);
    photos_.erase(victim);
  }
}

void PhotoCache::ForgetTextures() {
  for (auto& photo : photos_) {
    std::erase_if(photo->tiles, [](const auto& entry) { return entry.second.loaded(); });
  }
}

void PhotoCache::Clear(api::RenderingDevice* device) {
  std::erase_if(photos_, [&](std::unique_ptr<CachedPhoto>& photo) {
    if (IsCurrent(*photo) || photo->preparing()) return false;
    DropRequests(photo.get());
    for (auto& [coord, tile] : photo->tiles) ReleaseTile(device, &tile);
    return true;
  });
}

void PhotoCache::ReleaseAll(api::RenderingDevice* device) {
  for (auto& photo : photos_) {
    DropRequests(photo.get());
    for (auto& [coord, tile] : photo->tiles) ReleaseTile(device, &tile);
  }
  photos_.clear();
}

void PhotoCache::AbandonCallbacks() {
  for (auto& photo : photos_) {
    if (photo->preparing()) photo->callbacks.clear();
  }
}

int PhotoCache::texture_count() const {
  int count = 0;
  for (const auto& photo : photos_) {
    for (const auto& [coord, tile] : photo->tiles) count += tile.loaded() ? 1 : 0;
  }
  return count;
}

}  // namespace geo_imagery_viewer::core
