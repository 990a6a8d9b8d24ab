#include "tiles/KVTMapTileInfo.h"

#include "platform/additions/data_zlib_additions.h"
#include "platform/foundation/data.h"
#include "platform_messages/object_array.h"
#include "platform_messages/zrc_string.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "tiles/KVTTilePayload.h"
#include "ui/kits/viewkit/byte_array.h"

namespace kvt_map_tile_info {

constexpr std::string_view kMapTileInfo_LayerDataHeader("LTIP\n", 5);
// Five marker bytes plus a four-byte length word, so the block's body starts at byte 9.
constexpr size_t kBlockOffset = 9;

ZRCRef<ZRCObjectArray> StringArray(const std::vector<std::string>& strings) {
  ZRCRef<ZRCObjectArray> array = ZRCObjectArray::array();
  for (const std::string& s : strings) array->addObject(ZRCString::create(s));
  return array;
}

// A null array gives an empty list, and entries that are not strings are skipped, so the result
// can be shorter than the array.
std::vector<std::string> Strings(const ZRCObjectArray* array) {
  std::vector<std::string> out;
  if (array == nullptr) return out;
  out.reserve(array->count());
  for (uint64_t i = 0; i < array->count(); ++i) {
    const auto* s = array->objectAtIndexAs<ZRCString>(i);
    if (s != nullptr) out.emplace_back(s->view());
  }
  return out;
}

}  // namespace kvt_map_tile_info

void KVTMapTileInfoAppendCopyrightData(const std::vector<std::string>& mapDataCopyrights,
                                       const std::vector<std::string>& imageryCopyrights,
                                       int32_t year, std::string* output) {
  if (mapDataCopyrights.empty() && imageryCopyrights.empty()) return;
  ZRCRef<KVTx_RNVCopyrightProto> copyright = KVTx_RNVCopyrightProto::create();
  if (!mapDataCopyrights.empty()) {
    copyright->setMapDataCopyrightArray(kvt_map_tile_info::StringArray(mapDataCopyrights));
  }
  if (!imageryCopyrights.empty()) {
    copyright->setImageryCopyrightArray(kvt_map_tile_info::StringArray(imageryCopyrights));
  }
  copyright->setYear(year);
  ZRCRef<KVTx_RNVMapTileInfoProto> info = KVTx_RNVMapTileInfoProto::create();
  info->setCopyright(copyright);
  const ZRCRef<ZRCBytes> bytes = info->data();
  const std::string_view body = bytes == nullptr ? std::string_view() : bytes->view();
  output->append(kvt_map_tile_info::kMapTileInfo_LayerDataHeader);
  // The length goes out as a positive number, because the reader takes a negative one to mean a
  // compressed body.
  KVTAppendBigEndian32(static_cast<uint32_t>(body.size()), output);
  output->append(body);
}

KVTMapTileInfo::KVTMapTileInfo() = default;
KVTMapTileInfo::~KVTMapTileInfo() = default;

void KVTMapTileInfo::setTileInfoProto(ZRCRef<KVTx_RNVMapTileInfoProto> proto) {
  tileInfoProto_ = std::move(proto);
}

std::string_view KVTMapTileInfo::extractMapTileInfoAndImageData(std::string_view bytes) {
  using kvt_map_tile_info::kBlockOffset;
  if (!bytes.starts_with(kvt_map_tile_info::kMapTileInfo_LayerDataHeader)) return bytes;
  // Tile bytes come from the server or the disk: a block that does not fit is no block.
  if (bytes.size() < kBlockOffset) return bytes;
  const int32_t length = CUByteArrayWithOffsetToInt(
      reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 5);
  // Widening to 64 bits before negating keeps the lowest int32 from overflowing: -300 gives 300,
  // and -2147483648 gives 2147483648.
  const uint64_t blockLength =
      length < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(length))
                 : static_cast<uint64_t>(length);
  // The size check above keeps this subtraction from wrapping. With 100 input bytes the block may
  // take up to 91.
  if (blockLength > bytes.size() - kBlockOffset) return bytes;
  const std::string_view block = bytes.substr(kBlockOffset, blockLength);

  // Declared outside the branch because message may view these bytes, which must live until the
  // merge below.
  std::shared_ptr<platform::foundation::Data> inflated;
  std::string_view message = block;
  if (length < 0) {
    inflated = KVTx_hbx_dataByInflatingBytes(block.data(), block.size(), nullptr,
                                             kKVTMapTileInfoMaxInflatedBytes);
    if (inflated == nullptr) return bytes;
    message = inflated->view();
  }
  ZRCRef<KVTx_RNVMapTileInfoProto> info = KVTx_RNVMapTileInfoProto::create();
  if (!info->mergeFromData(message, nullptr, nullptr)) {
    tileInfoProto_ = nullptr;
    return bytes;
  }
  tileInfoProto_ = info;
  // A 20-byte block leaves the image starting at byte 29; a block that ends the input leaves an
  // empty view.
  return bytes.substr(kBlockOffset + blockLength);
}

std::vector<std::string> KVTMapTileInfo::extractMapDataCopyrights() const {
  if (tileInfoProto_ == nullptr || !tileInfoProto_->hasCopyright()) return {};
  return kvt_map_tile_info::Strings(tileInfoProto_->copyright()->mapDataCopyrightArray());
}

std::vector<std::string> KVTMapTileInfo::extractImageryCopyrights() const {
  if (tileInfoProto_ == nullptr || !tileInfoProto_->hasCopyright()) return {};
  return kvt_map_tile_info::Strings(tileInfoProto_->copyright()->imageryCopyrightArray());
}

int32_t KVTMapTileInfo::extractCopyrightYear() const {
  if (tileInfoProto_ == nullptr || !tileInfoProto_->hasCopyright()) return -1;
  const KVTx_RNVCopyrightProto* copyright = tileInfoProto_->copyright();
  // A stored year of 0 counts as absent, so both cases give -1.
  if (!copyright->hasYear() || copyright->year() == 0) return -1;
  return copyright->year();
}
