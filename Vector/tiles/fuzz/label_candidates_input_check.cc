/*
 * Turns one fuzz input into a stored tile message, makes a label candidates factory from it and
 * calls that factory twice. The first two bytes choose the destination and the tile type, and the
 * rest is the payload. The two batches are compared with the fixed arguments and with each other,
 * and the captured log decides which outcome is returned.
 */
#include "Vector/tiles/fuzz/label_candidates_input_check.h"

#include "Vector/tiles/label_candidates_factory.h"
#include "platform/oslog/system_log.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileType.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kvt_label_candidates_fuzz {

namespace checks {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "label candidates check failed: %s\n", what);
    std::abort();
  }
}

// A length-delimited top-level field, as the wire tile carries its groups.
std::string Field(int field, std::string_view payload) {
  // The tag is a single byte, so field numbers up to 15 fit: field 1 gives 0x0A and field 3 gives
  // 0x1A.
  std::string out(1, static_cast<char>((field << 3) | 2));
  // The length is a varint, low seven bits first: 300 becomes AC 02. The exit test comes after the
  // write, so an empty payload still gets its length byte 00.
  for (uint64_t n = payload.size(); ; n >>= 7) {
    out += static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
    if (n <= 0x7F) break;
  }
  return out.append(payload);
}

const KVTTileType* TileType(uint8_t selector) {
  switch (selector % 3) {
  case 0: return KVTTileTypeBase();
  case 1: return KVTTileTypeTrafficV2();
  default: return KVTTileType::tileTypeByPaintTileType(10);  // a one-to-one zoom table
  }
}

}  // namespace checks

std::string CheckLabelCandidatesInput(const uint8_t* data, size_t size) {
  // Both selector bytes are needed before the payload can start; an input of exactly two bytes
  // goes on with an empty payload.
  if (size < 2) return "partial";
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const KVTTileType* type = checks::TileType(data[1]);
  checks::Require(type != nullptr, "the tile type exists");

  // A paint tile with a label group, so that every input makes a factory.
  auto paint = KVTx_LQVCClientVectorTile::create();
  paint->labelGroup()->labelOpArray()->addObject(ZRCMessageRef(KVTx_LQVCLabelRenderOp::create()));
  auto holder = KVTCVectorTile::create();
  holder->setPaintTile(paint);
  switch (data[0] % 5) {
  case 0: holder->setLabelGroupData(bytes); break;
  case 1: holder->setAnnotationGroupData(bytes); break;
  case 2: holder->setWireTile(checks::Field(1, bytes)); break;
  // An empty entry goes first, so the input's entry is read as the second of a list.
  case 3: holder->setWireTile(checks::Field(3, "") + checks::Field(3, bytes)); break;
  default: holder->setWireTile(bytes); break;
  }

  // Reports of parts that do not parse are expected; they go to the capture, not the log.
  platform::oslog::ScopedCapture log;
  const auto coords = KVTTileCoords::initWithZoom(7, 40, 50);
  const KVTLabelCandidatesFactory factory = KVTMakeLabelCandidatesFactory(
      type, coords, ZRCRef<KVTx_ZRCMessage>::retain(holder.get()), 12, nullptr);
  checks::Require(static_cast<bool>(factory), "a tile with a label group has a factory");
  const auto first = factory();
  // The second call shows that a factory does not use up what it holds: its bytes must equal those
  // of the first.
  const auto second = factory();
  checks::Require(first != nullptr && second != nullptr, "every call gives a batch");
  checks::Require(first->epoch_resources_identifier().epoch() == 12, "the epoch is the tile's");
  checks::Require(first->has_tile() && first->has_max_tile_zoom(),
                  "the coordinates and maximum zoom are always set");
  const std::string serialized = first->SerializeAsString();
  checks::Require(serialized.size() == first->ByteSizeLong(), "the size is the bytes written");
  checks::Require(serialized == second->SerializeAsString(), "two calls give the same batch");
  // A part that does not parse shows up as a captured message, so an empty capture means that all
  // parts were read.
  return log.messages().empty() ? "whole" : "partial";
}

}  // namespace kvt_label_candidates_fuzz
