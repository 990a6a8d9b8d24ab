/*
 * Converts epoch identifiers to and from their own message and reads them out of four other
 * messages that carry a style epoch. The four readers choose the epoch field themselves and leave
 * the optional consistency key to one shared template. Throughout, an absent key is kept apart
 * from an empty one, because the two count as different identifiers.
 */
#include "maps/shared/vuvizar/labeler/internal/model/epoch_resources_identifier.h"

#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_protocol/paint_parameters.schema.h"
#include "schemas/paint_protocol/painted_region.schema.h"
#include "schemas/stored_tiles/disk_cache.schema.h"
#include "schemas/vuvizar/epoch_resources_identifier.schema.h"

namespace vuvizar {

EpochResourcesIdentifierProto EpochResourcesIdentifier::ToProto() const {
  EpochResourcesIdentifierProto proto;
  proto.set_epoch(epoch);
  // The field is set only when there is a key, so FromProto can tell none from empty by presence.
  if (style_table_consistency_key) proto.set_consistency_key(*style_table_consistency_key);
  return proto;
}

EpochResourcesIdentifier
EpochResourcesIdentifier::FromProto(const EpochResourcesIdentifierProto& proto) {
  EpochResourcesIdentifier id;
  id.epoch = proto.epoch();
  // Without the presence test an absent field would read as "" and become an empty key, which is
  // not equal to none.
  if (proto.has_consistency_key()) id.style_table_consistency_key = proto.consistency_key();
  return id;
}

namespace {

// Every source names its fields alike: an epoch number and an optional consistency key.
template <typename Message>
EpochResourcesIdentifier FromEpochAndKey(int32_t epoch, const Message& message,
                                         bool take_consistency_key) {
  // The epoch comes in as an argument because its field has a different name in some of the
  // messages, while the key's accessors are the same in all four.
  EpochResourcesIdentifier id;
  id.epoch = epoch;
  // The key stays none in two cases: the caller does not want it, or the message has none. The
  // result does not show which of them applied.
  if (take_consistency_key && message.has_style_table_consistency_key()) {
    id.style_table_consistency_key = std::string(message.style_table_consistency_key());
  }
  return id;
}

}  // namespace

EpochResourcesIdentifier
EpochResourcesIdentifier::FromEpochResources(const dive_raved::EpochResources& resources,
                                             bool take_consistency_key) {
  return FromEpochAndKey(resources.current_paint_epoch(), resources, take_consistency_key);
}

EpochResourcesIdentifier
EpochResourcesIdentifier::FromClientVectorTile(const dive_raved_client::ClientVectorTile& tile,
                                               bool take_consistency_key) {
  return FromEpochAndKey(static_cast<int32_t>(tile.major_epoch()), tile, take_consistency_key);
}

EpochResourcesIdentifier EpochResourcesIdentifier::FromTileMetadataProto(
    const maps_rnv_tiles::diskcache::TileMetadataProto& metadata, bool take_consistency_key) {
  // The paint epoch is the one that counts here; the metadata's per-tile epoch is a different
  // field.
  return FromEpochAndKey(metadata.paint_major_epoch(), metadata, take_consistency_key);
}

EpochResourcesIdentifier
EpochResourcesIdentifier::FromPaintedRegion(const dive_raved::PaintedRegion& region,
                                            bool take_consistency_key) {
  // Takes the major epoch, not the region's combined epoch.
  return FromEpochAndKey(region.major_epoch(), region, take_consistency_key);
}

std::ostream& operator<<(std::ostream& os, const EpochResourcesIdentifier& id) {
  os << "EpochResourcesIdentifier{epoch=" << id.epoch << ", style_table_consistency_key=";
  if (id.style_table_consistency_key) {
    os << *id.style_table_consistency_key;
  } else {
    // Spelled out so that no key can be told from an empty key, which prints nothing after the
    // equals sign.
    os << "<nullopt>";
  }
  return os << "}";
}

}  // namespace vuvizar
