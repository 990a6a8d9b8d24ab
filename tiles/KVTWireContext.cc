/*
 * Builds the context that vector tile decoding reads, and turns one render operation message into
 * a KVTRenderOpInfo. For an operation, FieldsOf picks a table row by message class, Int32Field and
 * UInt32Field read the plain fields that row names, and FeatureMetadata and MapsAPIMetadata gather
 * the extensions. That conversion uses no member of the context, so its result depends only on the
 * operation and the mappings.
 */
#include "tiles/KVTWireContext.h"

#include "model/style/KVTStyleTable.h"
#include "platform_messages/extension_descriptor.h"
#include "platform_messages/message.h"
#include "platform_messages/message_fields.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/maps_api_metadata.schema.platform.h"
#include "tiles/KVTTileCoords.h"

constinit const platform::foundation::ObjectClass KVTWireContext::kClass{
    "KVTWireContext", &platform::foundation::Object::kClass};

namespace kvt_wire_context {

// Where each operation class keeps what its render-op info reads, by field number; 0 marks a
// field the class does not have.
struct OpFields {
  const ZRCClass* op_class;
  uint32_t z_grade;
  uint32_t z_within_grade;
  uint32_t min_additional_zoom_eighths;
  uint32_t max_additional_zoom_eighths;
  // A function rather than a descriptor, so the accessor is called only when an operation of this
  // class is converted; null when the row has no such extension.
  const KVTx_ZRCExtensionDescriptor* (*maps_api_extension)();
};

// Finds the row by exact class identity. The pointer refers to a static table, so it stays valid
// after return; null means a class with no row.
const OpFields* FieldsOf(const KVTx_ZRCMessage& op) {
  using Root = KVTx_LQVCClientVectorTileExtensionsRoot;
  // The same quantity has different numbers in different classes: z_grade is field 4 in an area, 6
  // in a point and 9 in a label, so each class needs its own row.
  static const OpFields kOps[] = {
      {&KVTx_LQVCAreaRenderOp::kZRCClass, 4, 5, 11, 12, &Root::mapsApiMetadataForArea},
      {&KVTx_LQVCLineRenderOp::kZRCClass, 4, 5, 13, 14, &Root::mapsApiMetadataForLine},
      {&KVTx_LQVCPointRenderOp::kZRCClass, 6, 7, 2, 3, &Root::mapsApiMetadataForPoint},
      {&KVTx_LQVCLabelRenderOp::kZRCClass, 9, 10, 12, 13, nullptr},
      {&KVTx_LQVCVolumeRenderOp::kZRCClass, 4, 5, 9, 10, nullptr},
      {&KVTx_LQVCRasterRenderOp::kZRCClass, 4, 5, 0, 0, nullptr},
  };
  for (const OpFields& fields : kOps) {
    if (op.messageClass() == fields.op_class) return &fields;
  }
  return nullptr;
}

// Looks the number up in the operation's own descriptor, so one reader serves all the classes; a
// number the class lacks gives 0 instead of passing a null field to the getter.
int32_t Int32Field(const KVTx_ZRCMessage& op, uint32_t number) {
  const KVTx_ZRCFieldDescriptor* field = op.descriptor()->fieldWithNumber(number);
  return field == nullptr ? 0 : ZRCGetMessageInt32Field(&op, field);
}

// Unsigned twin of Int32Field: a value above 2147483647, such as 0xFFFFFFF0, stays positive.
uint32_t UInt32Field(const KVTx_ZRCMessage& op, uint32_t number) {
  const KVTx_ZRCFieldDescriptor* field = op.descriptor()->fieldWithNumber(number);
  return field == nullptr ? 0 : ZRCGetMessageUInt32Field(&op, field);
}

// The op's value of an extension of its own class; null when unset or the extension extends
// another class (asking the op about it would raise).
KVTx_ZRCMessage* MessageExtension(const KVTx_ZRCMessage& op,
                                  const KVTx_ZRCExtensionDescriptor* extension) {
  // The order of the tests matters: null is ruled out before the dereference, and class and type
  // before hasExtension, which may be asked only about the operation's own class.
  if (extension == nullptr || extension->containingMessageClass() != op.messageClass() ||
      !ZRCDataTypeIsMessage(extension->dataType()) || !op.hasExtension(extension)) {
    return nullptr;
  }
  return op.getExtension(extension).objectAs<KVTx_ZRCMessage>();
}

ZRCRef<LQVRoutevoFeatureMetadata> FeatureMetadata(const KVTx_ZRCMessage& op,
                                                  const KVTRenderOpExtensionMappings& mappings) {
  ZRCRef<LQVRoutevoFeatureMetadata> metadata;
  for (const KVTRenderOpExtensionMapping& mapping : mappings) {
    KVTx_ZRCMessage* value = MessageExtension(op, mapping.extension);
    if (value == nullptr) continue;
    // Created at the first value found, so an operation with none of the mapped extensions yields
    // null, not an empty message.
    if (!metadata) metadata = LQVRoutevoFeatureMetadata::create();
    const KVTx_ZRCFieldDescriptor* field = metadata->descriptor()->fieldWithName(mapping.key);
    // A key that names no field of the same message class stays out rather than storing a
    // message of the wrong class.
    if (field == nullptr || field->msgClass() != value->messageClass()) continue;
    // Stores a new reference to the operation's own submessage, not a copy, so the two share it.
    ZRCSetMessageMessageField(metadata.get(), field, ZRCRef<KVTx_ZRCMessage>::retain(value));
  }
  return metadata;
}

std::optional<KVTMapsAPIMetadata> MapsAPIMetadata(const KVTx_ZRCMessage& op,
                                                  const OpFields& fields) {
  if (fields.maps_api_extension == nullptr) return std::nullopt;
  // The cast is unchecked and relies on each maps_api_extension in the table carrying a
  // ZJAMapsApiMetadataProto.
  const auto* message = static_cast<const ZJAMapsApiMetadataProto*>(
      MessageExtension(op, fields.maps_api_extension()));
  // An extension that is set but lists no pairs counts as absent, so a returned dictionary has at
  // least one entry.
  if (message == nullptr || message->propertiesArray_Count() == 0) return std::nullopt;
  const ZRCObjectArray* properties = message->propertiesArray();
  KVTMapsAPIMetadata dictionary;
  for (uint64_t i = 0; i < properties->count(); ++i) {
    const auto* pair = properties->objectAtIndexAs<ZJAMapsApiMetadataProto_KeyValue>(i);
    // Overwrites on a repeated key: k=1, other=x, k=2 ends as k=2, other=x. The strings are built
    // anew, so the dictionary does not depend on the message's lifetime.
    dictionary.insert_or_assign(std::string(pair->key()), std::string(pair->value()));
  }
  return dictionary;
}

}  // namespace kvt_wire_context

std::shared_ptr<const KVTWireContext>
KVTWireContext::initWithTileCoords(std::shared_ptr<const KVTTileCoords> tileCoords,
                                   ZRCRef<KVTx_LQVCTileOptions> tileOptions,
                                   std::shared_ptr<KVTStyleTableInternals> styleTable) {
  // The false is clientInjected and the 0 fills the world-based encoding. tileCoords must not be
  // null, since hasWorldBasedCoordinates() tells the two kinds apart by that pointer alone.
  return std::make_shared<const KVTWireContext>(Private{}, false, std::move(tileCoords),
                                                std::move(tileOptions), 0, std::move(styleTable));
}

std::shared_ptr<const KVTWireContext> KVTWireContext::initWithWorldBasedVertexEncoding(
    uint64_t encoding, std::shared_ptr<KVTStyleTableInternals> styleTable) {
  return std::make_shared<const KVTWireContext>(Private{}, true, nullptr, nullptr, encoding,
                                                std::move(styleTable));
}

KVTWireContext::KVTWireContext(Private, bool clientInjected,
                               std::shared_ptr<const KVTTileCoords> tileCoords,
                               ZRCRef<KVTx_LQVCTileOptions> tileOptions,
                               uint64_t worldBasedVertexEncoding,
                               std::shared_ptr<KVTStyleTableInternals> styleTable)
    : clientInjected_(clientInjected), tileCoords_(std::move(tileCoords)),
      tileOptions_(std::move(tileOptions)), worldBasedVertexEncoding_(worldBasedVertexEncoding),
      styleTable_(std::move(styleTable)) {}

KVTWireContext::~KVTWireContext() = default;

const KVTRenderOpExtensionMappings& KVTWireContext::areaExtensionMappings() {
  using Root = KVTx_LQVCClientVectorTileExtensionsRoot;
  // Built on the first call and never freed, so the returned reference stays valid even while
  // other statics are destroyed.
  static const auto* const mappings = new KVTRenderOpExtensionMappings{
      {"indoorBuildingMetadata", Root::indoorBuildingMetadata()},
      {"indoorRelationMetadata", Root::indoorRelationMetadata()},
  };
  return *mappings;
}

const KVTRenderOpExtensionMappings& KVTWireContext::pointOfInterestExtensionMappings() {
  using Root = KVTx_LQVCClientVectorTileExtensionsRoot;
  static const auto* const mappings = new KVTRenderOpExtensionMappings{
      {"adMetadata", Root::adMetadata()},
      {"incidentMetadata", Root::incidentMetadata()},
      {"indoorRelationMetadata", Root::indoorRelationLabelMetadata()},
      {"entityMetadata", Root::entityMetadataForLabel()},
      {"visualElementMetadata", Root::visualElementMetadata()},
  };
  return *mappings;
}

std::shared_ptr<const KVTRenderOpInfo>
KVTWireContext::renderOpInfoFromProtoRenderOp(const KVTx_ZRCMessage& op,
                                              const KVTRenderOpExtensionMappings* mappings) const {
  using namespace kvt_wire_context;
  ZRCRef<LQVRoutevoFeatureMetadata> metadata;
  if (mappings != nullptr) metadata = FeatureMetadata(op, *mappings);
  const OpFields* fields = FieldsOf(op);
  if (fields == nullptr) {
    return KVTRenderOpInfo::initWithFeatureMetadata(std::move(metadata), nullptr, std::nullopt, 0,
                                                    0, 0, 0, nullptr);
  }
  float min_extra = 0;
  float max_extra = 0;
  // One test covers both zoom fields, since a row has either both or neither; raster has neither
  // and keeps 0 and 0.
  if (fields->min_additional_zoom_eighths != 0) {
    // Eighths of a zoom level are exact in a float for every 32-bit value a tile can hold
    // short of 2^27 eighths.
    min_extra = static_cast<float>(Int32Field(op, fields->min_additional_zoom_eighths)) / 8.0f;
    max_extra = static_cast<float>(Int32Field(op, fields->max_additional_zoom_eighths)) / 8.0f;
  }
  return KVTRenderOpInfo::initWithFeatureMetadata(
      std::move(metadata), nullptr, MapsAPIMetadata(op, *fields), Int32Field(op, fields->z_grade),
      UInt32Field(op, fields->z_within_grade), min_extra, max_extra, nullptr);
}

vuvizar::overlay::WireContext KVTWireContext::overlayWireContext() const {
  vuvizar::overlay::WireContext context;
  // At most one encoding is set here. A tile context without options sets neither.
  if (hasWorldBasedCoordinates()) {
    context.world_based_vertex_encoding =
        static_cast<dive_raved_client::WorldBasedVertexEncoding>(worldBasedVertexEncoding_);
  } else if (tileOptions_) {
    context.vertex_encoding =
        static_cast<dive_raved_client::VertexEncoding>(tileOptions_->vertexEncoding());
  }
  return context;
}
