#pragma once

// KVTImageTile: a decoded image tile (satellite, terrain, host tile layers): the image bytes,
// with any copyright block in front of them split off (KVTMapTileInfo), the tile's edition,
// epoch and edge length, and its expiration state.
//
// Legacy image bytes, the cached form of an image tile without version id, all integers
// big-endian 32-bit: "DRAT" (0x44524154), format version (9 when written, at least 9 when read),
// data version, edge length twice (equal), data length n, then n image bytes. Bytes that end
// early, or announce a negative length or one past the end, are no tile.
//
// Threads: immutable after creation apart from the copyright arrays, which are guarded.

#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"
#include "tiles/KVTTile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KVTCTile;
class KVTInt32Array;
class KVTTileCoords;
class KVTTileExpirationState;
class KVTTileType;

// Service flag asking image tiles to extract their copyrights.
inline constexpr uint32_t kKVTTileServiceFlagExtractMapCopyrights = 0x4;
inline constexpr int32_t kAZImageDataFormatVersion = 9;

class KVTImageTile final : public platform::foundation::Object, public KVTTile {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTImageTile>
  initWithTileCoords(std::shared_ptr<const KVTTileCoords> coords, int32_t dataVersion,
                     int32_t majorEpoch, int32_t tileEdgeLength, std::string_view data,
                     const KVTTileType* tileType, bool extractMapCopyrights,
                     int64_t validationTime, std::optional<std::string> versionID,
                     std::shared_ptr<const KVTInt32Array> paintExperiments,
                     std::optional<std::string> legalCountry);
  // Reads legacy image bytes from `offset`; none when they are not such bytes.
  static std::shared_ptr<KVTImageTile>
  unpackedTileWithTileCoords(std::shared_ptr<const KVTTileCoords> coords, std::string_view data,
                             size_t offset, const KVTTileType* tileType,
                             bool extractMapCopyrights, int64_t validationTime);

  KVTImageTile(Private, std::shared_ptr<const KVTTileCoords> coords, const KVTTileType* tileType);

  std::vector<std::string> mapDataCopyrights() const override;
  void setMapDataCopyrights(std::vector<std::string> copyrights);
  std::vector<std::string> imageryCopyrights() const override;
  void setImageryCopyrights(std::vector<std::string> copyrights);

  const std::optional<std::string>& versionID() const override { return versionID_; }
  int32_t dataVersion() const override { return dataVersion_; }
  int32_t majorEpoch() const override { return majorEpoch_; }
  int32_t tileEdgeLength() const { return tileEdgeLength_; }
  int32_t copyrightYear() const override { return copyrightYear_; }
  const std::shared_ptr<const KVTInt32Array>& paintExperiments() const override { return paintExperiments_; }
  const std::optional<std::string>& legalCountry() const override { return legalCountry_; }
  const std::shared_ptr<const KVTTileCoords>& coords() const override { return coords_; }
  const KVTTileType* tileType() const override { return tileType_; }
  const std::string& data() const { return data_; }
  const std::shared_ptr<KVTTileExpirationState>& expirationState() const override {
    return expirationState_;
  }
  // Image tiles keep the validation time they were made with.
  void refreshValidationTime(int64_t) override {}
  bool isTileStoreTile() const override { return false; }

  // "KVTImageTile 0x…: coords:<coords> majorEpoch:<epoch>".
  std::string description() const override;

 private:
  const std::shared_ptr<const KVTTileCoords> coords_;
  const KVTTileType* const tileType_;
  std::optional<std::string> versionID_;
  int32_t dataVersion_ = 0;
  int32_t majorEpoch_ = -1;
  int32_t tileEdgeLength_ = 0;
  int32_t copyrightYear_ = 0;
  std::shared_ptr<const KVTInt32Array> paintExperiments_;
  std::optional<std::string> legalCountry_;
  std::string data_;
  std::shared_ptr<KVTTileExpirationState> expirationState_;

  mutable platform::foundation::Mutex mutex_;
  // Extracted from the tile info; handed out (and dropped) on the first read.
  mutable std::optional<std::vector<std::string>> pbMapDataCopyrights_ GUARDED_BY(mutex_);
  mutable std::optional<std::vector<std::string>> pbImageryCopyrights_ GUARDED_BY(mutex_);
  mutable std::optional<std::vector<std::string>> mapDataCopyrights_ GUARDED_BY(mutex_);
  mutable std::optional<std::vector<std::string>> imageryCopyrights_ GUARDED_BY(mutex_);
};

// The image model tile of a decoded record (tile case image); none for any other case.
std::shared_ptr<KVTImageTile> KVTImageTileFromTileProto(const KVTCTile& tile,
                                                        std::shared_ptr<const KVTTileCoords> coords,
                                                        uint32_t serviceFlags,
                                                        const KVTTileType* tileType);
// The image model tile of legacy image bytes.
std::shared_ptr<KVTImageTile> KVTImageTileFromLegacyData(std::string_view data,
                                                         uint32_t serviceFlags,
                                                         const KVTTileType* tileType,
                                                         std::shared_ptr<const KVTTileCoords> coords);
