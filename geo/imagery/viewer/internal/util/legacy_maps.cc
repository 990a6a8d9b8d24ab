#include "geo/imagery/viewer/internal/util/legacy_maps.h"

#include <cstring>

namespace geo_imagery_viewer::api {

namespace {

using KVTx_corex::OutOfRangeError;
using KVTx_corex::Status;
using KVTx_corex::string_view;

constexpr size_t kHeaderSize = 8;
constexpr size_t kPlaneRecordSize = 16;
constexpr size_t kPanoIdSize = 22;
constexpr size_t kPanoTrailerRecordSize = 8;

uint16_t ReadLe16(const char* p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1])
                                                                      << 8);
}

float ReadLeFloat(const char* p) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

struct PlaneRecord {
  float nx, ny, nz, d;
};

PlaneRecord ReadPlane(const char* p) {
  return {ReadLeFloat(p), ReadLeFloat(p + 4), ReadLeFloat(p + 8), ReadLeFloat(p + 12)};
}

// The header and the bitmap, common to both blobs.
template <typename MapT>
KVTx_corex::StatusOr<internal::PackedCobbletonMapHeader> ConsumeHeaderAndBitmap(string_view* bytes,
                                                                                MapT&& map) {
  auto header = internal::ConsumeAndValidateCobbletonHeader(bytes);
  if (!header.ok()) return header.status();
  Status status =
      internal::ConsumeCobbletonBitmapToProto(bytes, map, header->width, header->height);
  if (!status.ok()) return status;
  return header;
}

}  // namespace

namespace internal {

KVTx_corex::StatusOr<PackedCobbletonMapHeader>
ConsumeAndValidateCobbletonHeader(string_view* bytes) {
  if (bytes == nullptr) return KVTx_corex::InvalidArgumentError("null argument");
  if (bytes->size() < kHeaderSize) return OutOfRangeError("header truncated");
  const char* p = bytes->data();
  PackedCobbletonMapHeader header;
  header.header_size = static_cast<uint8_t>(p[0]);
  header.item_count = ReadLe16(p + 1);
  header.width = ReadLe16(p + 3);
  header.height = ReadLe16(p + 5);
  header.data_offset = static_cast<uint8_t>(p[7]);
  bytes->remove_prefix(kHeaderSize);
  if (header.header_size != kHeaderSize) return OutOfRangeError("header size is unexpected");
  if (header.item_count == 0 || header.item_count > 256) {
    return OutOfRangeError("invalid item count");
  }
  if (header.width == 0 || header.height == 0) return OutOfRangeError("invalid map size");
  if (header.data_offset != kHeaderSize) return OutOfRangeError("invalid data offset");
  return header;
}

Status ConsumeCobbletonBitmapToProto(string_view* bytes, api::Map* map, uint16_t width,
                                     uint16_t height) {
  const size_t n = static_cast<size_t>(width) * height;
  if (bytes->size() < n) return OutOfRangeError("bitmap truncated");
  map->mutable_size()->set_width(width);
  map->mutable_size()->set_height(height);
  map->set_bytes_per_entry(1);
  map->set_data(std::string_view(bytes->data(), n));
  bytes->remove_prefix(n);
  return Status();
}

Status ConsumeCobbletonBitmapToProto(string_view* bytes, vizeduv::Map& map, uint16_t width,
                                     uint16_t height) {
  const size_t n = static_cast<size_t>(width) * height;
  if (bytes->size() < n) return OutOfRangeError("bitmap truncated");
  map.size.set_width(width);
  map.size.set_height(height);
  map.bytes_per_entry = 1;
  map.data.emplace(bytes->data(), n);
  bytes->remove_prefix(n);
  return Status();
}

}  // namespace internal

Status DeserializeLegacyPlanarDepthMap(string_view bytes, api::PlanarDepthMap* out) {
  if (out == nullptr) return KVTx_corex::InvalidArgumentError("null argument");
  auto header = ConsumeHeaderAndBitmap(&bytes, out->mutable_map());
  if (!header.ok()) return header.status();
  const size_t n = header->item_count;
  if (bytes.size() < n * kPlaneRecordSize) return OutOfRangeError("planes truncated");
  for (size_t i = 0; i < n; ++i) {
    PlaneRecord r = ReadPlane(bytes.data() + i * kPlaneRecordSize);
    api::Plane* plane = out->add_planes();
    plane->set_nx(r.nx);
    plane->set_ny(r.ny);
    plane->set_nz(r.nz);
    plane->set_d(r.d);
  }
  return Status();
}

Status DeserializeLegacyPlanarDepthMap(string_view bytes, vizeduv::PlanarDepthMap& out) {
  auto header = ConsumeHeaderAndBitmap(&bytes, out.map);
  if (!header.ok()) return header.status();
  const size_t n = header->item_count;
  if (bytes.size() < n * kPlaneRecordSize) return OutOfRangeError("planes truncated");
  out.planes.resize(n);
  for (size_t i = 0; i < n; ++i) {
    PlaneRecord r = ReadPlane(bytes.data() + i * kPlaneRecordSize);
    out.planes[i] = {r.nx, r.ny, r.nz, r.d};
  }
  return Status();
}

Status DeserializeLegacyClickToGoPanoMap(string_view bytes, api::ClickToGoMap* out) {
  if (out == nullptr) return KVTx_corex::InvalidArgumentError("null argument");
  auto header = ConsumeHeaderAndBitmap(&bytes, out->mutable_map());
  if (!header.ok()) return header.status();
  const size_t ids = header->item_count - 1u;
  if (bytes.size() < ids * kPanoIdSize) return OutOfRangeError("pano ids truncated");
  out->add_target();
  for (size_t i = 0; i < ids; ++i) {
    api::PhotoId* id = out->add_target();
    id->set_frontend(api::PhotoId::FRONTEND_STRAYFOX);
    id->set_id(std::string_view(bytes.data() + i * kPanoIdSize, kPanoIdSize));
  }
  bytes.remove_prefix(ids * kPanoIdSize);
  // The trailer records carry nothing the engine reads.
  if (bytes.size() >= ids * kPanoTrailerRecordSize)
    bytes.remove_prefix(ids * kPanoTrailerRecordSize);
  return Status();
}

}  // namespace geo_imagery_viewer::api
