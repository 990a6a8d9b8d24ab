#include "maps/shared/vuvizar/labeler/internal/model/epoch_resources_identifier.h"

#include "schemas/paint_protocol/paint_parameters.schema.h"
#include "schemas/vuvizar/epoch_resources_identifier.schema.h"

namespace vuvizar {

EpochResourcesIdentifierProto EpochResourcesIdentifier::ToProto() const {
  EpochResourcesIdentifierProto proto;
  proto.set_epoch(epoch);
  if (style_table_consistency_key) proto.set_consistency_key(*style_table_consistency_key);
  return proto;
}

EpochResourcesIdentifier
EpochResourcesIdentifier::FromProto(const EpochResourcesIdentifierProto& proto) {
  EpochResourcesIdentifier id;
  id.epoch = proto.epoch();
  if (proto.has_consistency_key()) id.style_table_consistency_key = proto.consistency_key();
  return id;
}

EpochResourcesIdentifier
EpochResourcesIdentifier::FromEpochResources(const dive_raved::EpochResources& resources,
                                             bool take_consistency_key) {
  EpochResourcesIdentifier id;
  id.epoch = resources.current_paint_epoch();
  if (take_consistency_key && resources.has_style_table_consistency_key()) {
    id.style_table_consistency_key = resources.style_table_consistency_key();
  }
  return id;
}

std::ostream& operator<<(std::ostream& os, const EpochResourcesIdentifier& id) {
  os << "EpochResourcesIdentifier{epoch=" << id.epoch << ", style_table_consistency_key=";
  if (id.style_table_consistency_key) {
    os << *id.style_table_consistency_key;
  } else {
    os << "<nullopt>";
  }
  return os << "}";
}

}  // namespace vuvizar
