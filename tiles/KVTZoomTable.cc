/*
 * Turns a camera zoom into a position in a sorted list of tile zooms and answers with the entry
 * found there. The factories check the list before the constructor runs, because the constructor
 * uses its values as array indices without checking them again. The constructor walks the list
 * once to build the neighbour arrays and the distinct list; after that the lookups only read.
 */
#include "tiles/KVTZoomTable.h"

#include "platform/foundation/string_format.h"

#include <algorithm>
#include <cmath>

constinit const platform::foundation::ObjectClass KVTZoomTable::kClass{
    "KVTZoomTable", &platform::foundation::Object::kClass};

std::shared_ptr<const KVTZoomTable>
KVTZoomTable::initWithTileZooms(std::vector<int32_t> tileZooms, int32_t minActiveCameraZoom,
                                int32_t numTileZoomsPerCameraZoom, int32_t maxCameraZoom) {
  if (tileZooms.empty()) return nullptr;
  for (size_t i = 0; i < tileZooms.size(); ++i) {
    if (tileZooms[i] < 0 || tileZooms[i] > 30) return nullptr;
    // Equal neighbours pass, since one tile zoom may span several entries. The order matters
    // because the constructor sizes its arrays by the last entry.
    if (i > 0 && tileZooms[i] < tileZooms[i - 1]) return nullptr;
  }
  return std::make_shared<const KVTZoomTable>(Private{}, std::move(tileZooms), minActiveCameraZoom,
                                              numTileZoomsPerCameraZoom, maxCameraZoom);
}

// The first active camera zoom lies one past the maximum, so with 21 a camera zoom of 21.9 gives
// floor(-0.1) = -1 and no tile zoom. INT32_MAX is kept as it is because adding one would overflow.
std::shared_ptr<const KVTZoomTable> KVTZoomTable::initWithMaxCameraZoom(int32_t maxCameraZoom) {
  return std::make_shared<const KVTZoomTable>(
      Private{}, std::vector<int32_t>{},
      maxCameraZoom == INT32_MAX ? INT32_MAX : maxCameraZoom + 1, 1, maxCameraZoom);
}

std::shared_ptr<const KVTZoomTable> KVTZoomTable::tableWithSupportedZooms(const int32_t* zooms,
                                                                          size_t count) {
  if (count == 0) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    // The unsigned cast turns a negative zoom into a huge value, so one comparison rejects both
    // ends.
    if (static_cast<uint32_t>(zooms[i]) > 22) return nullptr;
    if (i > 0 && zooms[i] <= zooms[i - 1]) return nullptr;
  }
  std::vector<int32_t> list;
  // Each zoom fills the entries up to its successor: {2, 4, 6} becomes {2, 2, 4, 4, 6}, starting
  // at camera zoom 2.
  for (size_t i = 0; i + 1 < count; ++i) list.insert(list.end(), zooms[i + 1] - zooms[i], zooms[i]);
  list.push_back(zooms[count - 1]);
  return initWithTileZooms(std::move(list), zooms[0], 1, 21);
}

const std::shared_ptr<const KVTZoomTable>& KVTZoomTable::emptyZoomTable() {
  // The pointer is never deleted, so the returned reference stays valid even during static
  // destruction.
  static const auto* table = new std::shared_ptr<const KVTZoomTable>(initWithMaxCameraZoom(21));
  return *table;
}

const std::shared_ptr<const KVTZoomTable>& KVTZoomTable::oneToOneZoomTable() {
  static const auto* table = new std::shared_ptr<const KVTZoomTable>([] {
    std::vector<int32_t> zooms(22);
    for (int32_t i = 0; i < 22; ++i) zooms[static_cast<size_t>(i)] = i;
    return initWithTileZooms(std::move(zooms), 0, 1, 21);
  }());
  return *table;
}

// The minimum and maximum read the member tileZooms_, not the moved-from parameter, so tileZooms_
// must stay declared before them.
KVTZoomTable::KVTZoomTable(Private, std::vector<int32_t> tileZooms, int32_t minActiveCameraZoom,
                           int32_t numTileZoomsPerCameraZoom, int32_t maxCameraZoom)
    : tileZooms_(std::move(tileZooms)),
      minActiveCameraZoom_(minActiveCameraZoom),
      numTileZoomsPerCameraZoom_(numTileZoomsPerCameraZoom),
      maxCameraZoom_(maxCameraZoom),
      minTileZoom_(tileZooms_.empty() ? -1 : tileZooms_.front()),
      maxTileZoom_(tileZooms_.empty() ? maxCameraZoom : tileZooms_.back()) {
  if (tileZooms_.empty()) return;
  // The entries are 0-30, so the arrays stay small.
  parentZoom_.assign(static_cast<size_t>(maxTileZoom_) + 1, -1);
  childZoom_.assign(static_cast<size_t>(maxTileZoom_) + 1, -1);
  int32_t previous = -1;
  // For {3, 3, 5, 5, 7} the repeats are skipped, 5 gets parent 3 and child 7, and an unused slot
  // such as 4 keeps -1.
  for (int32_t zoom : tileZooms_) {
    if (zoom == previous) continue;
    distinctZooms_.push_back(zoom);
    parentZoom_[static_cast<size_t>(zoom)] = previous;
    if (previous >= 0) childZoom_[static_cast<size_t>(previous)] = zoom;
    previous = zoom;
  }
}

int32_t KVTZoomTable::tileZoomForCameraZoom(float cameraZoom) const {
  const float steps = (cameraZoom - static_cast<float>(minActiveCameraZoom_)) *
                      static_cast<float>(numTileZoomsPerCameraZoom_);
  const float index = std::floor(steps);
  // NaN fails both comparisons below and would reach the integer cast, which is undefined for it.
  if (std::isnan(index)) return -1;
  // Compared as floats, so a huge zoom such as 1e30 never reaches the cast.
  if (index >= static_cast<float>(tileZooms_.size())) return maxTileZoom_;
  if (index < 0) return -1;
  return tileZooms_[static_cast<size_t>(index)];
}

int32_t KVTZoomTable::parentZoomForTileZoom(int32_t zoom) const {
  if (zoom < 0 || static_cast<size_t>(zoom) >= parentZoom_.size()) return -1;
  return parentZoom_[static_cast<size_t>(zoom)];
}

int32_t KVTZoomTable::childZoomForTileZoom(int32_t zoom) const {
  if (zoom < 0 || static_cast<size_t>(zoom) >= childZoom_.size()) return -1;
  return childZoom_[static_cast<size_t>(zoom)];
}

bool KVTZoomTable::hasTileZoom(int32_t zoom) const {
  return std::binary_search(distinctZooms_.begin(), distinctZooms_.end(), zoom);
}

std::string KVTZoomTable::description() const {
  std::string zooms = "(";
  for (size_t i = 0; i < tileZooms_.size(); ++i) {
    if (i > 0) zooms += ", ";
    zooms += std::to_string(tileZooms_[i]);
  }
  zooms += ")";
  return platform::foundation::StringWithFormat("%@ %p: entriesPerZoom: %d tileZooms:%@",
                                                std::string(className()),
                                                static_cast<const void*>(this),
                                                numTileZoomsPerCameraZoom_, zooms);
}
