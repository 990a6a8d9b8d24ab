/*
 * Turns one fuzzer input into a message and holds it to a chain of properties: written size, round
 * trip, hash, copy, reading, and dropping unknown fields. The first byte indexes a table of
 * classes and the other bytes are the message; a registry built on first use and shared by later
 * calls supplies the extensions. A broken property prints its text and aborts, so a false result
 * means only an empty input or a parse that failed with its error filled. The steps build on each
 * other: the written bytes feed the second parse, whose message is then compared with the first.
 */
#include "platform_messages/fuzz/parse_check.h"

#include "platform/foundation/kvt_exception.h"
#include "platform_messages/extension_registry.h"
#include "platform_messages/message_set.schema.platform.h"
#include "platform_messages/testdata/test_implicit.schema.platform.h"
#include "platform_messages/testdata/test_messages.schema.platform.h"
#include "platform_messages/unknown_fields.h"
#include "schemas/logging_flags/experiments_and_configs.schema.platform.h"
#include "schemas/logging_flags/flag_store.schema.platform.h"
#include "schemas/logging_flags/list_param.schema.platform.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/client_properties.schema.platform.h"
#include "schemas/mobile_protocol/logging_parameters.schema.platform.h"
#include "schemas/mobile_protocol/reverse_geocode.schema.platform.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"
#include "schemas/paint_protocol/map_copyrights.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "schemas/paint_protocol/painted_region.schema.platform.h"
#include "schemas/paint_protocol/spotlight_description.schema.platform.h"
#include "schemas/photo_places/metadataservice.schema.platform.h"
#include "schemas/photo_places/places/place.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.platform.h"
#include "schemas/tactile_directions/directions/directions_common.schema.platform.h"
#include "schemas/tactile_directions/rnv_directions/tactile_directions.schema.platform.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kvt_fuzz {
namespace {

// Aborts instead of throwing, so that no handler on the way up can swallow a broken property.
// Unlike assert, it also works in builds that define NDEBUG.
void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "parse check failed: %s\n", what);
    std::abort();
  }
}

// The runtime's test classes, then the replies of the services (outside input in the kit).
// New classes go at the end, so that the seeds keep choosing the classes they were made for.
const ZRCClass* const kClasses[] = {
    &ZTAllKinds::kZRCClass,
    &ZTMaps::kZRCClass,
    &ZTImplicit::kZRCClass,
    &ZTChild::kZRCClass,
    &ZTExtendable::kZRCClass,
    &ZTMessageSet::kZRCClass,
    &KVTx_RNVMapTileResponseProto::kZRCClass,
    &KVTx_RNVMapPerTileResponseProto::kZRCClass,
    &KVTx_RNVMapTileInfoProto::kZRCClass,
    &KVTx_RNVClientPropertiesResponseProto::kZRCClass,
    &KVTx_RNVReverseGeocodeResponseProto::kZRCClass,
    &KVTx_LQVPaintedRegionList::kZRCClass,
    &KVTx_LQVPaintParameterResponse::kZRCClass,
    &KVTx_KVTLSpotlightDescription::kZRCClass,
    &GPSMetadataResponse::kZRCClass,
    &GPSSingleImageSearchResponse::kZRCClass,
    &KVTx_ZRCMessageSet::kZRCClass,
    // Painted tiles and label groups; cached-tile, log-store and flag-store files; log and sync
    // replies.
    &KVTx_LQVCClientVectorTile::kZRCClass,
    &KVTx_LQVCLabelRenderOpGroup::kZRCClass,
    &KVTx_LQVCLabelRenderOp::kZRCClass,
    &KVTCCachedTile::kZRCClass,
    &KVTCTile::kZRCClass,
    &KVTx_RVQLogContext::kZRCClass,
    &KVTx_RVQUploaderState::kZRCClass,
    &KVTx_RVQBootCount::kZRCClass,
    &KVTx_WZRPLogEvent::kZRCClass,
    &KVTx_WZRPLogResponse::kZRCClass,
    &KVTx_EFQRegistrationData::kZRCClass,
    &KVTx_EFQConfigurationSnapshot::kZRCClass,
    &KVTx_EFQLogSourceMapping::kZRCClass,
    &KVTx_EFQSyncMetadata::kZRCClass,
    &KVTx_EFQCrossExperimentTokens::kZRCClass,
    &KVTx_EFQGlobalData::kZRCClass,
    &KVTx_EFQBreakableLockData::kZRCClass,
    &KVTx_EFQAppWideProperties::kZRCClass,
    &KVTx_EPPStringListParam::kZRCClass,
    &KVTx_EPPInt64ListParam::kZRCClass,
    &KVTx_EZWExperimentsAndConfigsResponse::kZRCClass,
    // Metadata containers, places (open enumerations) and the recursive directions schemas.
    &KVTx_LQVCMapsMetadataContainer::kZRCClass,
    &LQVQW1Place::kZRCClass,
    &KVTx_ZJTTDWaypointQuery::kZRCClass,
    &KVTx_RNVDTactileDirectionsResponseProto::kZRCClass,
    // The client-parameters reply and the logging group, persisted by the services.
    &KVTx_RNVClientParametersResponseProto::kZRCClass,
    &KVTx_RNVLoggingParametersProto::kZRCClass,
};
// One byte picks the class, so an entry past the 256th could not be reached. A longer table also
// moves the modulus: first bytes below the old count keep their class, larger ones may not. With
// 44 entries a byte of 50 picks index 6, with 45 it would pick index 5.
constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

// The test schemas' extensions and those the service replies may carry.
const KVTx_ZRCExtensionRegistry* Registry() {
  // The initialiser of a function-local static runs once, even when several threads arrive
  // together; later calls get the same pointer. The registry is never deleted, so it outlives
  // whatever still refers to it while the process ends.
  static const KVTx_ZRCExtensionRegistry* const registry = [] {
    auto* r = new KVTx_ZRCExtensionRegistry();
    r->addExtensions(ZTTestMessagesRoot::extensionRegistry());
    r->addExtensions(KVTx_RNVTileRoot::extensionRegistry());
    r->addExtensions(KVTx_LQVMapCopyrightsRoot::extensionRegistry());
    r->addExtensions(GPSMetadataserviceRoot::extensionRegistry());
    r->addExtensions(ZJRLClientVectorOpsMetadataRoot::extensionRegistry());
    r->addExtensions(KVTCCachedTileRoot::extensionRegistry());
    r->addExtensions(KVTx_RNVClientParametersRoot::extensionRegistry());
    r->addExtensions(KVTx_LQVCClientVectorTileExtensionsRoot::extensionRegistry());
    r->addExtensions(KVTx_LQVCLegendNamedStyleClientExtensionsRoot::extensionRegistry());
    return r;
  }();
  return registry;
}

// What only reads a parsed message must not raise: its description, the set of its unknown
// fields.
void CheckReading(const KVTx_ZRCMessage& message) {
  // Catches the runtime's own exception type just to print its name and reason before the abort,
  // which would otherwise leave no trace of them.
  try {
    Check(!message.description().empty(), "a description is never empty");
    // The set is thrown away; what counts is that building it from arbitrary unknown bytes raises
    // nothing.
    KVTx_ZRCUnknownFields::initFromMessage(&message);
  } catch (const KVTException& e) {
    std::fprintf(stderr, "%s: %s\n", e.name().c_str(), e.reason().c_str());
    Check(false, "reading a parsed message raises nothing");
  }
}

}  // namespace

bool CheckPlatformParse(const uint8_t* data, size_t size) {
  // Without a first byte there is no class to choose, and size - 1 below would wrap round to a
  // huge length.
  if (size == 0) return false;
  const ZRCClass* messageClass = kClasses[data[0] % kClassCount];
  // An input of one byte leaves an empty view, which goes through the parser like any other
  // message.
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const KVTx_ZRCExtensionRegistry* registry = Registry();
  std::optional<platform::foundation::Error> error;
  ZRCRef<KVTx_ZRCMessage> message = ZRCParseMessageFromData(messageClass, bytes, registry, &error);
  if (!message) {
    // Rejecting the input is a normal outcome, but a null message without an error would leave a
    // caller nothing to report.
    Check(error.has_value(), "a failed parse fills the error");
    return false;
  }
  Check(!error.has_value(), "a successful parse clears the error");
  const ZRCRef<ZRCBytes> written = message->data();
  // The null test comes first, so missing bytes fail the check instead of being dereferenced.
  Check(written && written->length() == message->serializedSize(),
        "the written length is the size");
  // The view points into `written`, which stays in scope throughout this parse. The error is not
  // looked at afterwards, as a null message already tells of the failure.
  ZRCRef<KVTx_ZRCMessage> again =
      ZRCParseMessageFromData(messageClass, written->view(), registry, &error);
  // A null second message fails here, so the lines below can use `again` without another test.
  Check(again && again->isEqual(*message), "what was written parses into an equal message");
  // Hash tables keyed by messages depend on this: equal keys with different hashes would not find
  // each other.
  Check(again->hash() == message->hash(), "equal messages hash alike");
  // Maps of several entries may come out in another order; the size must still agree.
  const ZRCRef<ZRCBytes> rewritten = again->data();
  Check(rewritten && rewritten->length() == written->length(), "written again at the same size");
  Check(message->copy()->isEqual(*message), "a copy is equal");
  // Both answers are acceptable and the result is dropped; the call is made only to run it on
  // arbitrary content.
  message->isInitialized();
  CheckReading(*message);
  // Dropping works in place, so it is done on a copy and the untouched original remains for the
  // size comparison below.
  ZRCRef<KVTx_ZRCMessage> dropped = message->copy();
  ZRCMessageDropUnknownFieldsRecursively(dropped.get());
  // Null is demanded, so an empty string left behind would fail as well.
  Check(dropped->unknownFieldData() == nullptr, "no unknown fields are left");
  // The sizes are equal when there was nothing to drop, hence not a strict comparison.
  Check(dropped->serializedSize() <= message->serializedSize(), "dropping never adds bytes");
  return true;
}

}  // namespace kvt_fuzz
