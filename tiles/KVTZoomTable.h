#pragma once

// KVTZoomTable: maps the camera's continuous zoom to the tile zoom of one tile type in one region,
// and knows for each tile zoom it uses the next coarser (parent) and finer (child) one.
//
// A table holds at least one tile zoom, each in 0-30, in non-decreasing order, one entry per
// 1/numTileZoomsPerCameraZoom of camera zoom from minActiveCameraZoom; lists from the server
// that break this make no table (the maker answers null and the caller skips the mapping).
// Two shared tables exist: the empty table (no tile zoom below camera zoom 22) and the
// one-to-one table (tile zoom = camera zoom, 0-21).
//
// Immutable; any thread.

#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVTZoomTable final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Null for an empty list, a zoom outside 0-30 or a decreasing list.
  static std::shared_ptr<const KVTZoomTable>
  initWithTileZooms(std::vector<int32_t> tileZooms, int32_t minActiveCameraZoom,
                    int32_t numTileZoomsPerCameraZoom, int32_t maxCameraZoom);
  // A table without tile zooms whose every camera zoom up to `maxCameraZoom` yields -1.
  static std::shared_ptr<const KVTZoomTable> initWithMaxCameraZoom(int32_t maxCameraZoom);
  // A table from the supported tile zooms of a paint template: each zoom repeated until the
  // next, from camera zoom = the first; null unless the list is strictly increasing within
  // 0-22.
  static std::shared_ptr<const KVTZoomTable> tableWithSupportedZooms(const int32_t* zooms,
                                                                     size_t count);

  static const std::shared_ptr<const KVTZoomTable>& emptyZoomTable();
  static const std::shared_ptr<const KVTZoomTable>& oneToOneZoomTable();

  KVTZoomTable(Private, std::vector<int32_t> tileZooms, int32_t minActiveCameraZoom,
               int32_t numTileZoomsPerCameraZoom, int32_t maxCameraZoom);

  // -1 below the first entry; the last tile zoom past the end.
  int32_t tileZoomForCameraZoom(float cameraZoom) const;
  // The neighbouring distinct tile zoom, or -1 (also for a zoom the table does not use).
  int32_t parentZoomForTileZoom(int32_t zoom) const;
  int32_t childZoomForTileZoom(int32_t zoom) const;
  bool hasTileZoom(int32_t zoom) const;

  int32_t maxCameraZoom() const { return maxCameraZoom_; }
  int32_t minTileZoom() const { return minTileZoom_; }
  int32_t maxTileZoom() const { return maxTileZoom_; }
  int32_t minActiveCameraZoom() const { return minActiveCameraZoom_; }
  int32_t numTileZoomsPerCameraZoom() const { return numTileZoomsPerCameraZoom_; }
  const std::vector<int32_t>& tileZooms() const { return tileZooms_; }
  // The distinct values of tileZooms, ascending.
  const std::vector<int32_t>& distinctZooms() const { return distinctZooms_; }

  // "KVTZoomTable 0x...: entriesPerZoom: n tileZooms:(a, b, ...)".
  std::string description() const override;

 private:
  const std::vector<int32_t> tileZooms_;
  const int32_t minActiveCameraZoom_;
  const int32_t numTileZoomsPerCameraZoom_;
  const int32_t maxCameraZoom_;
  const int32_t minTileZoom_;
  const int32_t maxTileZoom_;
  std::vector<int32_t> distinctZooms_;
  // Indexed by tile zoom 0..maxTileZoom; empty for a table without tile zooms.
  std::vector<int32_t> parentZoom_;
  std::vector<int32_t> childZoom_;
};
