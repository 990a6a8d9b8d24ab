#include "tiles/KVTImageTile.h"

#include "platform/foundation/string_format.h"
#include "platform_messages/scalar_array.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "sdk/utils/int32_array.h"
#include "tiles/KVTMapTileInfo.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileExpirationState.h"

namespace kvt_image_tile {

constexpr uint32_t kMagic = 0x44524154;
constexpr uint32_t kTileCaseImage = 3;

// Big-endian reads that fail instead of running past the end.
class Reader {
 public:
  // The reader keeps pos_ at or below bytes_.size(), so the subtraction giving the remaining
  // length cannot wrap around. A failed read leaves pos_ where it was.
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool skip(size_t n) {
    if (n > bytes_.size() - pos_) return false;
    pos_ += n;
    return true;
  }
  // Assembles the value byte by byte, so neither the host's byte order nor the alignment of the
  // data matters: 00 00 01 00 reads as 256. Each byte is widened to uint32_t first, which keeps
  // the shift by 24 out of the sign bit of an int.
  bool readInt(int32_t* value) {
    if (bytes_.size() - pos_ < 4) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes_.data()) + pos_;
    *value = static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 |
                                  uint32_t{p[2]} << 8 | uint32_t{p[3]});
    pos_ += 4;
    return true;
  }
  // The sign is tested before the cast, since a negative length would turn into a huge size_t. The
  // view handed out points into the caller's bytes and copies nothing.
  bool readBytes(int32_t length, std::string_view* out) {
    if (length < 0 || static_cast<size_t>(length) > bytes_.size() - pos_) return false;
    *out = bytes_.substr(pos_, static_cast<size_t>(length));
    pos_ += static_cast<size_t>(length);
    return true;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

}  // namespace kvt_image_tile

namespace kvt_image_tile {
constexpr std::string_view kProtocols[] = {kKVTTileProtocol};
}  // namespace kvt_image_tile

constinit const platform::foundation::ObjectClass KVTImageTile::kClass{
    "KVTImageTile", &platform::foundation::Object::kClass, kvt_image_tile::kProtocols};

// Sets just the two const members; initWithTileCoords fills in the rest before it hands the tile
// out.
KVTImageTile::KVTImageTile(Private, std::shared_ptr<const KVTTileCoords> coords,
                           const KVTTileType* tileType)
    : coords_(std::move(coords)), tileType_(tileType) {}

std::shared_ptr<KVTImageTile> KVTImageTile::initWithTileCoords(
    std::shared_ptr<const KVTTileCoords> coords, int32_t dataVersion, int32_t majorEpoch,
    int32_t tileEdgeLength, std::string_view data, const KVTTileType* tileType,
    bool extractMapCopyrights, int64_t validationTime, std::optional<std::string> versionID,
    std::shared_ptr<const KVTInt32Array> paintExperiments,
    std::optional<std::string> legalCountry) {
  auto tile = std::make_shared<KVTImageTile>(Private{}, std::move(coords), tileType);
  tile->dataVersion_ = dataVersion;
  tile->majorEpoch_ = majorEpoch;
  tile->tileEdgeLength_ = tileEdgeLength;
  tile->versionID_ = std::move(versionID);
  tile->paintExperiments_ = std::move(paintExperiments);
  tile->legalCountry_ = std::move(legalCountry);
  if (!data.empty()) {
    KVTMapTileInfo info;
    tile->data_.assign(info.extractMapTileInfoAndImageData(data));
    if (extractMapCopyrights) {
      platform::foundation::MutexLock lock(tile->mutex_);
      tile->pbMapDataCopyrights_ = info.extractMapDataCopyrights();
      tile->pbImageryCopyrights_ = info.extractImageryCopyrights();
      tile->copyrightYear_ = info.extractCopyrightYear();
    }
  }
  tile->expirationState_ = KVTTileExpirationState::stateWithValidationTime(validationTime, tileType);
  return tile;
}

std::shared_ptr<KVTImageTile> KVTImageTile::unpackedTileWithTileCoords(
    std::shared_ptr<const KVTTileCoords> coords, std::string_view data, size_t offset,
    const KVTTileType* tileType, bool extractMapCopyrights, int64_t validationTime) {
  kvt_image_tile::Reader reader(data);
  int32_t magic = 0, format = 0, dataVersion = 0, edge = 0, edgeAgain = 0, length = 0;
  std::string_view image;
  // The fields are read in their stored order and the chain stops at the first failure. The six
  // integers take 24 bytes, so with offset 0 the image starts at byte 24; an announced length of
  // 100 then needs at least 124 bytes. Bytes after the image are ignored, and a length of 0
  // passes.
  if (!reader.skip(offset) || !reader.readInt(&magic) ||
      static_cast<uint32_t>(magic) != kvt_image_tile::kMagic || !reader.readInt(&format) ||
      format < kAZImageDataFormatVersion || !reader.readInt(&dataVersion) ||
      !reader.readInt(&edge) || !reader.readInt(&edgeAgain) || edge != edgeAgain ||
      !reader.readInt(&length) || !reader.readBytes(length, &image)) {
    return nullptr;
  }
  // These bytes carry no epoch, version id, experiments or legal country, hence -1, nullopt and
  // null.
  return initWithTileCoords(std::move(coords), dataVersion, -1, edge, image, tileType,
                            extractMapCopyrights, validationTime, std::nullopt, nullptr,
                            std::nullopt);
}

// The first read moves the extracted list into mapDataCopyrights_ and clears the source, so the
// method changes mutable state although it is const and needs the lock. Callers get their own
// copy, which is empty when nothing was extracted or set.
std::vector<std::string> KVTImageTile::mapDataCopyrights() const {
  platform::foundation::MutexLock lock(mutex_);
  if (!mapDataCopyrights_.has_value() && pbMapDataCopyrights_.has_value()) {
    mapDataCopyrights_ = std::move(*pbMapDataCopyrights_);
    pbMapDataCopyrights_.reset();
  }
  return mapDataCopyrights_.value_or(std::vector<std::string>());
}

// A list set here wins over an extracted one, even when it is empty: the getter looks at the
// extracted list only while mapDataCopyrights_ has no value.
void KVTImageTile::setMapDataCopyrights(std::vector<std::string> copyrights) {
  platform::foundation::MutexLock lock(mutex_);
  mapDataCopyrights_ = std::move(copyrights);
}

// Works as mapDataCopyrights does, on its own pair of fields, so reading or setting one kind
// leaves the other alone.
std::vector<std::string> KVTImageTile::imageryCopyrights() const {
  platform::foundation::MutexLock lock(mutex_);
  if (!imageryCopyrights_.has_value() && pbImageryCopyrights_.has_value()) {
    imageryCopyrights_ = std::move(*pbImageryCopyrights_);
    pbImageryCopyrights_.reset();
  }
  return imageryCopyrights_.value_or(std::vector<std::string>());
}

void KVTImageTile::setImageryCopyrights(std::vector<std::string> copyrights) {
  platform::foundation::MutexLock lock(mutex_);
  imageryCopyrights_ = std::move(copyrights);
}

std::string KVTImageTile::description() const {
  return platform::foundation::StringWithFormat(
      "%s %p: coords:%s majorEpoch:%d", "KVTImageTile", static_cast<const void*>(this),
      coords_ == nullptr ? std::string("(null)") : coords_->stringValue(), majorEpoch_);
}

// Metadata is required, but its parts are optional: without image metadata the data version is 0,
// and without an epoch it is -1. The edge length is passed as 0 on this path.
std::shared_ptr<KVTImageTile> KVTImageTileFromTileProto(const KVTCTile& tile,
                                                        std::shared_ptr<const KVTTileCoords> coords,
                                                        uint32_t serviceFlags,
                                                        const KVTTileType* tileType) {
  if (tile.tileOneOfCase() != kvt_image_tile::kTileCaseImage || !tile.hasTileMetadata()) {
    return nullptr;
  }
  const KVTCTileMetadata* metadata = tile.tileMetadata();
  const KVTCImageTileMetadata* kind = metadata->imageTileMetadata();
  // Stays null both for a missing experiment list and for an empty one, so readers have one case
  // to test for.
  std::shared_ptr<const KVTInt32Array> experiments;
  if (const KVTx_ZRCInt32Array* ids = metadata->experimentIdArray();
      ids != nullptr && ids->count() > 0) {
    experiments = KVTInt32Array::arrayWithBuffer(reinterpret_cast<const int32_t*>(ids->rawValues()),
                                                  ids->count());
  }
  return KVTImageTile::initWithTileCoords(
      std::move(coords), kind == nullptr ? 0 : static_cast<int32_t>(kind->tileEdition()),
      metadata->hasMajorEpoch() ? metadata->majorEpoch() : -1, 0, tile.imageTile()->imageTile(),
      tileType, (serviceFlags & kKVTTileServiceFlagExtractMapCopyrights) != 0,
      static_cast<int64_t>(metadata->validationTime()),
      metadata->hasVersionId() ? std::optional<std::string>(metadata->versionId()) : std::nullopt,
      std::move(experiments),
      metadata->hasLegalCountry() ? std::optional<std::string>(metadata->legalCountry())
                                  : std::nullopt);
}

// Legacy bytes are read from offset 0 with a validation time of 0.
std::shared_ptr<KVTImageTile> KVTImageTileFromLegacyData(std::string_view data,
                                                         uint32_t serviceFlags,
                                                         const KVTTileType* tileType,
                                                         std::shared_ptr<const KVTTileCoords> coords) {
  return KVTImageTile::unpackedTileWithTileCoords(
      std::move(coords), data, 0, tileType,
      (serviceFlags & kKVTTileServiceFlagExtractMapCopyrights) != 0, 0);
}
