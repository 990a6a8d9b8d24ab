#pragma once

// vuvizar::overlay::WireContext: what the vertex decoders need to know of a tile's decoding
// context: how its vertex blobs are packed. A world-based encoding, when present, wins over the
// tile-local one for two-component points; three-component points read the separate
// three-component field first (2: latitude and longitude in 1e-7 degree plus a float
// altitude). A plain value.

#include "schemas/dive_raved_client/vertex_encoding.schema.h"

#include <optional>

namespace vuvizar::overlay {

struct WireContext {
  // Values arrive from tiles as they are: any number, listed or not.
  std::optional<dive_raved_client::VertexEncoding> vertex_encoding;
  std::optional<dive_raved_client::WorldBasedVertexEncoding> world_based_vertex_encoding;
  int world_based_vertex_encoding_3d = 0;
};

// The value of world_based_vertex_encoding_3d that selects E7 latitude and longitude with a
// float altitude.
inline constexpr int kWorldEncoding3dLatLngE7AltFloat = 2;

}  // namespace vuvizar::overlay
