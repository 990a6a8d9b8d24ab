#pragma once

// vuvizar::EpochResourcesIdentifier: names one version of the style resources labels are styled
// with: an epoch number and, optionally, the style table's consistency key. An absent key and
// a present empty key are different identifiers. Equality and hashing use both members; there
// is no order. A plain value.

#include "corelib/hash/hash.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace dive_raved {
class EpochResources;
class PaintedRegion;
}  // namespace dive_raved
namespace dive_raved_client {
class ClientVectorTile;
}  // namespace dive_raved_client
namespace maps_rnv_tiles::diskcache {
class TileMetadataProto;
}  // namespace maps_rnv_tiles::diskcache
namespace vuvizar {
class EpochResourcesIdentifierProto;
}  // namespace vuvizar

namespace vuvizar {

struct EpochResourcesIdentifier {
  int32_t epoch = 0;
  std::optional<std::string> style_table_consistency_key;

  EpochResourcesIdentifierProto ToProto() const;
  // The key is present exactly when the message marks field 2 present (an empty string
  // included).
  static EpochResourcesIdentifier FromProto(const EpochResourcesIdentifierProto& proto);
  // The paint parameters' current epoch; their consistency key only when
  // `take_consistency_key` and they carry one.
  static EpochResourcesIdentifier FromEpochResources(const dive_raved::EpochResources& resources,
                                                     bool take_consistency_key);
  // A tile's, a stored tile's and a paint answer's major epoch, with the same rule for the key.
  // The unsigned epoch of a tile keeps its bits.
  static EpochResourcesIdentifier
  FromClientVectorTile(const dive_raved_client::ClientVectorTile& tile, bool take_consistency_key);
  static EpochResourcesIdentifier
  FromTileMetadataProto(const maps_rnv_tiles::diskcache::TileMetadataProto& metadata,
                        bool take_consistency_key);
  static EpochResourcesIdentifier FromPaintedRegion(const dive_raved::PaintedRegion& region,
                                                    bool take_consistency_key);

  friend bool operator==(const EpochResourcesIdentifier& a,
                         const EpochResourcesIdentifier& b) = default;

  // Epoch, then the key's bytes when present, then whether it is present.
  template <typename H>
  friend H CorexHashValue(H state, const EpochResourcesIdentifier& id) {
    return H::combine(std::move(state), id.epoch, id.style_table_consistency_key);
  }
};

// Epoch 0 without a key: what a label was built for before it was first built.
inline const EpochResourcesIdentifier kDefaultEpochResourcesIdentifier{};

// "EpochResourcesIdentifier{epoch=42, style_table_consistency_key=<nullopt>}".
std::ostream& operator<<(std::ostream& os, const EpochResourcesIdentifier& id);

}  // namespace vuvizar
