// The tile data cache's store: the changed rows, blobs and properties written in one
// transaction, the rows fetched by a predicate and deleted in batches, and a tile's data read
// back from the store.

#include "tiles/KVTTileDataCacheImpl.h"

#include "platform/coredata/persistent_store_coordinator.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tiles.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTTileDataCacheImpl_internal.h"
#include "tiles/KVTTileType.h"

#include <algorithm>

using platform::coredata::Connection;
using platform::coredata::Statement;

// ----- Saving

void KVTTileDataCacheImpl::bindTile(Statement& s, int first, const Key& key) const {
  s.bindInt64(first, tileType_);
  s.bindInt64(first + 1, key.zoom);
  s.bindInt64(first + 2, key.x);
  s.bindInt64(first + 3, key.y);
}

bool KVTTileDataCacheImpl::writeChanges(Connection& c,
                                        std::vector<std::pair<Row*, int64_t>>* inserted,
                                        std::vector<Key>* vanished,
                                        std::vector<std::string>* insertedProperties) {
  for (const StoredRow& row : deletedRows_) {
    Statement s = c.prepare(
        "DELETE FROM KVTCachedTile WHERE id = ?1 AND type = ?2 AND zoom = ?3 AND xCoord = ?4 "
        "AND yCoord = ?5");
    s.bindInt64(1, row.id);
    s.bindInt64(2, row.type);
    s.bindInt64(3, row.key.zoom);
    s.bindInt64(4, row.key.x);
    s.bindInt64(5, row.key.y);
    if (!s.run()) return false;
  }
  // Writes the row's fields into the stored row `id`, which must still be this tile; the number
  // of rows changed, or -1 on failure.
  const auto update = [&](const Row& row, int64_t id) -> int64_t {
    Statement s = c.prepare(
        "UPDATE KVTCachedTile SET touched = ?1, validationTime = ?2, size = ?3, versionID = ?4 "
        "WHERE id = ?5 AND type = ?6 AND zoom = ?7 AND xCoord = ?8 AND yCoord = ?9");
    row.touched ? s.bindInt64(1, *row.touched) : s.bindNull(1);
    s.bindInt64(2, row.validationTime);
    s.bindInt64(3, row.size);
    row.versionID ? s.bindText(4, *row.versionID) : s.bindNull(4);
    s.bindInt64(5, id);
    bindTile(s, 6, row.key);
    if (!s.run()) return -1;
    return c.changes();
  };
  const auto insert = [&](Row* row) {
    // One row per tile key, whichever process saved it: other processes of one store fetch the
    // same tiles, and a row one of them saved for this key since this process read the index
    // is taken over (the transaction holds the write lock, so none can appear meanwhile).
    std::optional<int64_t> existing;
    {
      Statement s = c.prepare(
          "SELECT id FROM KVTCachedTile WHERE type = ?1 AND zoom = ?2 AND xCoord = ?3 AND "
          "yCoord = ?4 ORDER BY id LIMIT 1");
      bindTile(s, 1, row->key);
      if (s.step()) existing = s.columnInt64(0);
      if (!c.ok()) return false;
    }
    if (existing.has_value()) {
      if (update(*row, *existing) < 0) return false;
      inserted->emplace_back(row, row->id);
      row->id = *existing;
      return true;
    }
    Statement s = c.prepare(
        "INSERT INTO KVTCachedTile (type, zoom, xCoord, yCoord, touched, validationTime, size, "
        "versionID) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    bindTile(s, 1, row->key);
    row->touched ? s.bindInt64(5, *row->touched) : s.bindNull(5);
    s.bindInt64(6, row->validationTime);
    s.bindInt64(7, row->size);
    row->versionID ? s.bindText(8, *row->versionID) : s.bindNull(8);
    if (!s.run()) return false;
    inserted->emplace_back(row, row->id);
    row->id = c.lastInsertRowID();
    return true;
  };
  for (Row* row : dirtyRows_) {
    if (row->id == 0) {
      if (!insert(row)) return false;
    } else {
      const int64_t changed = update(*row, row->id);
      if (changed < 0) return false;
      if (changed == 0) {
        // Another writer deleted the row, and its bytes with it. When this save brings the
        // bytes anew the tile is written again; otherwise it is gone.
        const bool proto = kvt_tile_data_cache::HasText(row->versionID);
        const bool bytesHere =
            row->size == 0 || (proto ? row->protoChange : row->plainChange) == BlobChange::kWrite;
        if (!bytesHere) {
          vanished->push_back(row->key);
          continue;
        }
        if (!insert(row)) return false;
      }
    }
    const struct {
      BlobChange change;
      const std::string* data;
      const char* write;
      const char* erase;
    } blobs[] = {
        {row->plainChange, &row->plain,
         "INSERT OR REPLACE INTO KVTCachedTileBlob (tile, data) VALUES (?1, ?2)",
         "DELETE FROM KVTCachedTileBlob WHERE tile = ?1"},
        {row->protoChange, &row->proto,
         "INSERT OR REPLACE INTO KVTCachedTileProtoBlob (tile, data) VALUES (?1, ?2)",
         "DELETE FROM KVTCachedTileProtoBlob WHERE tile = ?1"},
    };
    for (const auto& blob : blobs) {
      if (blob.change == BlobChange::kNone) continue;
      Statement s = c.prepare(blob.change == BlobChange::kWrite ? blob.write : blob.erase);
      s.bindInt64(1, row->id);
      if (blob.change == BlobChange::kWrite) s.bindBlob(2, *blob.data);
      if (!s.run()) return false;
    }
  }
  for (auto& [name, property] : propertyObjects_) {
    if (!property.dirty) continue;
    if (property.value == nullptr) {
      Statement s = c.prepare("DELETE FROM KVTCacheProperty WHERE id = ?1");
      s.bindInt64(1, property.id);
      if (!s.run()) return false;
    } else if (property.id != 0) {
      Statement s = c.prepare("UPDATE KVTCacheProperty SET value = ?1 WHERE id = ?2");
      s.bindBlob(1, property.value->view());
      s.bindInt64(2, property.id);
      if (!s.run()) return false;
    } else {
      Statement s =
          c.prepare("INSERT INTO KVTCacheProperty (type, name, value) VALUES (?1, ?2, ?3)");
      s.bindInt64(1, tileType_);
      s.bindText(2, name);
      s.bindBlob(3, property.value->view());
      if (!s.run()) return false;
      property.id = c.lastInsertRowID();
      insertedProperties->push_back(name);
    }
  }
  return true;
}

bool KVTTileDataCacheImpl::save() {
  if (coordinator_ == nullptr) return false;
  const bool propertiesChanged = std::any_of(propertyObjects_.begin(), propertyObjects_.end(),
                                             [](const auto& p) { return p.second.dirty; });
  if (deletedRows_.empty() && dirtyRows_.empty() && !propertiesChanged) return true;
  std::vector<std::pair<Row*, int64_t>> inserted;
  std::vector<Key> vanished;
  std::vector<std::string> insertedProperties;
  const bool ok = coordinator_->performTransaction([&](Connection& c) {
    return writeChanges(c, &inserted, &vanished, &insertedProperties);
  });
  if (!ok) {
    // Rolled back: nothing of it is in the store. Small changes (touches, deletions,
    // properties) stay pending for the next save; tile bytes do not. On a full or read-only
    // disk every save fails, and bytes kept for a retry would pile up in memory and be
    // rewritten by every later save: so a tile whose bytes could not be written leaves the
    // index (its stored row, if any, is deleted by a later save) and is found again only
    // in the memory cache or from the server. Pending tile bytes are thus bounded by one save's
    // records, held only during that save.
    for (auto& [row, id] : inserted) row->id = id;
    for (const std::string& name : insertedProperties) propertyObjects_[name].id = 0;
    std::vector<Order::iterator> unwritten;
    for (Row* row : dirtyRows_) {
      if (row->plainChange == BlobChange::kWrite || row->protoChange == BlobChange::kWrite) {
        unwritten.push_back(tiles_.at(row->key));
      }
    }
    for (const Order::iterator row : unwritten) {
      cacheSize_ -= std::min<uint64_t>(cacheSize_, row->size);
      forget(row);
    }
    return false;
  }
  deletedRows_.clear();
  for (Row* row : dirtyRows_) {
    row->plainChange = row->protoChange = BlobChange::kNone;
    // The bytes are on disk now: out of memory until a load asks for them.
    std::string().swap(row->plain);
    std::string().swap(row->proto);
  }
  dirtyRows_.clear();
  for (auto it = propertyObjects_.begin(); it != propertyObjects_.end();) {
    if (it->second.dirty && it->second.value == nullptr) {
      it = propertyObjects_.erase(it);
      continue;
    }
    it->second.dirty = false;
    it->second.value.reset();
    ++it;
  }
  for (const Key& key : vanished) {
    auto it = tiles_.find(key);
    if (it == tiles_.end()) continue;
    cacheSize_ -= std::min<uint64_t>(cacheSize_, it->second->size);
    it->second->id = 0;  // nothing left to delete
    forget(it->second);
  }
  return true;
}

void KVTTileDataCacheImpl::deleteTilesInArray(const std::vector<StoredRow>& rows) {
  for (const StoredRow& row : rows) {
    deletedRows_.push_back(row);
    // Save errors are ignored here: the rows stay queued and go with the next save.
    if (deletedRows_.size() >= kKVTTileDataCacheDeletionBatchSize) save();
  }
  if (!deletedRows_.empty()) save();
}

std::vector<KVTTileDataCacheImpl::StoredRow>
KVTTileDataCacheImpl::fetchedTilesWithPredicate(const std::string& where,
                                                const std::function<void(Statement&)>& bind) {
  std::vector<StoredRow> rows;
  const bool fetched = coordinator_->perform([&](Connection& c) {
    // In id order: the order the rows were saved in, so batches delete the oldest first.
    Statement s = c.prepare("SELECT id, type, zoom, xCoord, yCoord FROM KVTCachedTile WHERE " +
                            where + " ORDER BY id");
    bind(s);
    while (s.step()) {
      rows.push_back({s.columnInt64(0), s.columnInt64(1),
                      Key{static_cast<int32_t>(s.columnInt64(2)),
                          static_cast<int32_t>(s.columnInt64(3)),
                          static_cast<int32_t>(s.columnInt64(4))}});
    }
    return true;
  });
  if (!fetched) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "fetch",
                           "Core Data fetch failed: %@ %@", "tiles", where);
  }
  return rows;
}

std::optional<std::string> KVTTileDataCacheImpl::readData(const Row& row) {
  const bool proto = kvt_tile_data_cache::HasText(row.versionID);
  const BlobChange change = proto ? row.protoChange : row.plainChange;
  if (change == BlobChange::kWrite) return proto ? row.proto : row.plain;
  if (change == BlobChange::kDelete || row.id == 0 || coordinator_ == nullptr) return std::nullopt;
  std::optional<std::string> data;
  coordinator_->perform([&](Connection& c) {
    // The row must still be this tile: another writer may have deleted it and reused its id.
    Statement s = c.prepare(
        proto ? "SELECT b.data FROM KVTCachedTileProtoBlob b JOIN KVTCachedTile t ON t.id = b.tile "
                "WHERE b.tile = ?1 AND t.type = ?2 AND t.zoom = ?3 AND t.xCoord = ?4 AND "
                "t.yCoord = ?5"
              : "SELECT b.data FROM KVTCachedTileBlob b JOIN KVTCachedTile t ON t.id = b.tile "
                "WHERE b.tile = ?1 AND t.type = ?2 AND t.zoom = ?3 AND t.xCoord = ?4 AND "
                "t.yCoord = ?5");
    s.bindInt64(1, row.id);
    s.bindInt64(2, tileType_);
    s.bindInt64(3, row.key.zoom);
    s.bindInt64(4, row.key.x);
    s.bindInt64(5, row.key.y);
    if (s.step()) data.emplace(s.columnBlob(0));
    return true;
  });
  return data;
}

