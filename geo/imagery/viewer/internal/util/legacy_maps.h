#pragma once

// Decoders of the legacy binary depth maps and click-to-go pano maps that photo metadata
// carries. Both blobs start with an 8-byte little-endian header (header size 8, item count N in
// 1..256, width and height non-zero, data offset 8), then width x height item bytes, row-major
// from the top-left; a depth map follows with N plane records of four floats (nx, ny, nz, d),
// a pano map with N - 1 photo ids of 22 bytes and optionally N - 1 eight-byte records that are
// skipped. The bytes come from the photo service: every read is checked against what remains,
// and decoding takes time and memory proportional to the blob (at most its size plus one output
// record per 16 input bytes). On an error the output keeps what was written before the failing
// step; callers discard it.

#include "corelib/status/status.h"
#include "corelib/status/statusor.h"
#include "corelib/strings/string_view.h"
#include "schemas/geo_imagery_viewer/api/panorama_engine.schema.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace geo_imagery_viewer {

namespace vizeduv {

// The depth map as plain values.
struct Map {
  std::optional<std::string> data;
  maps_shared::geom::Size size;
  std::optional<int> bytes_per_entry;
};

struct Plane {
  std::optional<float> nx;
  std::optional<float> ny;
  std::optional<float> nz;
  std::optional<float> d;
};

struct PlanarDepthMap {
  Map map;
  std::vector<Plane> planes;
};

}  // namespace vizeduv

namespace api {

namespace internal {

#pragma pack(push, 1)
struct PackedCobbletonMapHeader {
  uint8_t header_size;
  uint16_t item_count;
  uint16_t width;
  uint16_t height;
  uint8_t data_offset;
};
#pragma pack(pop)
static_assert(sizeof(PackedCobbletonMapHeader) == 8);

// Validates the header and takes it off the front of `*bytes`.
KVTx_corex::StatusOr<PackedCobbletonMapHeader>
ConsumeAndValidateCobbletonHeader(KVTx_corex::string_view* bytes);
// Takes width x height item bytes off the front of `*bytes` into the map; "bitmap truncated",
// with nothing changed, when fewer remain.
KVTx_corex::Status ConsumeCobbletonBitmapToProto(KVTx_corex::string_view* bytes, api::Map* map,
                                                 uint16_t width, uint16_t height);
KVTx_corex::Status ConsumeCobbletonBitmapToProto(KVTx_corex::string_view* bytes, vizeduv::Map& map,
                                                 uint16_t width, uint16_t height);

}  // namespace internal

// Appends the planes to whatever `out` holds.
KVTx_corex::Status DeserializeLegacyPlanarDepthMap(KVTx_corex::string_view bytes,
                                                   api::PlanarDepthMap* out);
// Replaces the planes of `out` by exactly the blob's, every field set.
KVTx_corex::Status DeserializeLegacyPlanarDepthMap(KVTx_corex::string_view bytes,
                                                   vizeduv::PlanarDepthMap& out);
// Target 0 is the empty id (no neighbour); the others carry frontend 1 and the 22 id bytes as
// they stand.
KVTx_corex::Status DeserializeLegacyClickToGoPanoMap(KVTx_corex::string_view bytes,
                                                     api::ClickToGoMap* out);

}  // namespace api
}  // namespace geo_imagery_viewer
