// Event identifiers inside a MessageSet, and what each root registry of the service schemas
// holds.

#include "platform_messages/extension_descriptor.h"
#include "platform_messages/extension_registry.h"
#include "platform_messages/message_set.schema.platform.h"
#include "platform_messages/unknown_fields.h"
#include "schemas/logging_flags/data_element.schema.platform.h"
#include "schemas/logging_flags/eventid.schema.platform.h"
#include "schemas/logging_flags/graft.schema.platform.h"
#include "schemas/logging_flags/tree_ref.schema.platform.h"
#include "schemas/logging_flags/visual_element_lite.schema.platform.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_protocol/layer_description.schema.platform.h"
#include "schemas/paint_protocol/map_copyrights.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "schemas/paint_protocol/pertile.schema.platform.h"
#include "schemas/paint_protocol/spotlight_description.schema.platform.h"
#include "schemas/photo_places/metadataservice.schema.platform.h"
#include "schemas/photo_places/request_context.schema.platform.h"
#include "schemas/tactile_directions/log204.schema.platform.h"
#include "schemas/tactile_directions/logging_params.schema.platform.h"
#include "schemas/tactile_directions/report_data_problem_request.schema.platform.h"
#include "schemas/testdata/fixture_for_test.h"

#include <doctest/doctest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Parses messages with and without an extension registry and checks that the registry alone
// decides whether an extension is typed or stays unknown, while the bytes written back are the
// same in both cases. The fixture loaded here is one message set holding an event id; it is
// constant and shared by the first two tests. A further test asks each listed root registry for a
// fixed group of extension descriptors, which explains why one root can type an item that another
// leaves unknown. The last one applies the same rule to repeated extensions.
const std::string kEventIdItem = zrc_test::Fixture("event_id_message_set.bin");

TEST_CASE("an event id in a message set parses typed with its root's registry") {
  std::optional<platform::foundation::Error> error;
  // The item is matched by its type id, which in a MessageSet is the extension's field number, so
  // the registry passed here must contain the event id's descriptor.
  auto set = KVTx_ZRCMessageSet::parseFromData(kEventIdItem,
                                               KVTx_EIDEventidRoot::extensionRegistry(), &error);
  REQUIRE(set);
  auto* id = set->getExtension(KVTx_EIDEventIdMessage::messageSetExtension())
                 .objectAs<KVTx_EIDEventIdMessage>();
  // A missing extension or one of another type must stop the test here, before the pointer is
  // used.
  REQUIRE(id != nullptr);
  CHECK(id->timeUsec() == 1700000000123456);
  CHECK(id->serverIp() == 0x0A000001u);
  CHECK(id->processId() == 42u);
  // Reading the extension as a typed object must not change how the set is written.
  CHECK(set->data()->view() == kEventIdItem);

  // Built by the classes, the item has the same bytes.
  auto built = KVTx_ZRCMessageSet::create();
  auto made = KVTx_EIDEventIdMessage::create();
  made->setTimeUsec(1700000000123456);
  made->setServerIp(0x0A000001);
  made->setProcessId(42);
  // The value takes over the message through the move, so the fields have to be set before this
  // call and made must not be used after it.
  built->setExtension(KVTx_EIDEventIdMessage::messageSetExtension(),
                      ZRCExtensionValue::ofObject(std::move(made)));
  CHECK(built->data()->view() == kEventIdItem);
}

TEST_CASE("without the registry the item stays unknown and is written back unchanged") {
  std::optional<platform::foundation::Error> error;
  // This overload is given no registry, so the parser has nothing to match the item's type id
  // against.
  auto set = KVTx_ZRCMessageSet::parseFromData(kEventIdItem, &error);
  REQUIRE(set);
  // The item is present in the bytes but not as an extension, so a caller that tests only for the
  // extension cannot tell it from an absent one.
  CHECK_FALSE(set->hasExtension(KVTx_EIDEventIdMessage::messageSetExtension()));
  CHECK(set->data()->view() == kEventIdItem);
  // A registry without the event id (the per-tile root's) keeps it unknown too.
  auto other = KVTx_ZRCMessageSet::parseFromData(kEventIdItem,
                                                 KVTx_LQVPertileRoot::extensionRegistry(), &error);
  REQUIRE(other);
  CHECK(other->data()->view() == kEventIdItem);
}

TEST_CASE("every named root registry holds exactly its own and its merged extensions") {
  const KVTx_ZRCExtensionDescriptor* eventId = KVTx_EIDEventIdMessage::messageSetExtension();
  const KVTx_ZRCExtensionDescriptor* clickTracking =
      KVTx_LOGClickTrackingCGI::messageSetExtension();
  const KVTx_ZRCExtensionDescriptor* mid = KVTx_LOGMidExtension::mid();
  const KVTx_ZRCExtensionDescriptor* identifierBase =
      KVTx_LOGIdentifierBaseExtension::identifierBase();
  const KVTx_ZRCExtensionDescriptor* perTile = KVTx_LQVPerTileMatrixList::messageSetExtension();
  const KVTx_ZRCExtensionDescriptor* copyrights = KVTx_LQVMapCopyrights::messageSetExtension();
  // These six are the only extensions looked for. One that is added to a registry but not to this
  // list goes unnoticed, so a new extension belongs here as well as in the sets of the roots that
  // hold it.
  const std::vector<const KVTx_ZRCExtensionDescriptor*> all = {
      eventId, clickTracking, mid, identifierBase, perTile, copyrights};
  using Set = std::set<const KVTx_ZRCExtensionDescriptor*>;
  // This set is shared by the roots that reach visual elements. Click tracking brings the event id
  // with it, as the entry for its own root shows.
  const Set visualElement = {mid, identifierBase, clickTracking, eventId};
  struct Case {
    const char* root;
    const KVTx_ZRCExtensionRegistry* registry;
    Set holds;
  };
  Set tile = visualElement;
  tile.insert(perTile);
  const Case cases[] = {
      {"EventidRoot", KVTx_EIDEventidRoot::extensionRegistry(), {eventId}},
      {"ClickTrackingCgiRoot",
       KVTx_LOGClickTrackingCgiRoot::extensionRegistry(),
       {clickTracking, eventId}},
      {"VisualElementLiteRoot", KVTx_LOGVisualElementLiteRoot::extensionRegistry(), visualElement},
      {"TreeRefRoot", KVTx_FLOGTreeRefRoot::extensionRegistry(), {eventId}},
      {"DataElementRoot", KVTx_LOGDataElementRoot::extensionRegistry(), {clickTracking, eventId}},
      {"GraftRoot", KVTx_LOGGraftRoot::extensionRegistry(), {clickTracking, eventId}},
      {"MetadataserviceRoot", GPSMetadataserviceRoot::extensionRegistry(), {eventId}},
      {"RequestContextRoot", GPSRequestContextRoot::extensionRegistry(), {eventId}},
      {"LoggingParamsRoot", KVTx_ZJTTLoggingParamsRoot::extensionRegistry(), visualElement},
      {"Log204Root", KVTx_ZJTTLog204Root::extensionRegistry(), visualElement},
      {"ReportDataProblemRequestRoot", KVTx_ZJTTReportDataProblemRequestRoot::extensionRegistry(),
       visualElement},
      {"SpotlightDescriptionRoot", KVTx_KVTLSpotlightDescriptionRoot::extensionRegistry(),
       visualElement},
      {"LayerDescriptionRoot", KVTx_LQVLayerDescriptionRoot::extensionRegistry(), visualElement},
      {"PaintRequestRoot", KVTx_LQVPaintRequestRoot::extensionRegistry(), visualElement},
      {"PaintParametersRoot", KVTx_LQVPaintParametersRoot::extensionRegistry(), visualElement},
      {"PertileRoot", KVTx_LQVPertileRoot::extensionRegistry(), {perTile}},
      {"MapCopyrightsRoot", KVTx_LQVMapCopyrightsRoot::extensionRegistry(), {copyrights}},
      {"TileRoot", KVTx_RNVTileRoot::extensionRegistry(), tile},
  };
  // Eighteen registries are asked for six descriptors each, so 108 lookups check both what a root
  // holds and what it must not hold.
  for (const Case& c : cases) {
    CAPTURE(c.root);
    for (const KVTx_ZRCExtensionDescriptor* x : all) {
      CAPTURE(x->singletonName());
      // A field number is unique only within the message class it extends, so the lookup needs the
      // extended class as well as the number.
      const KVTx_ZRCDescriptor* extended = x->description()->containingMessageClass->descriptor();
      const KVTx_ZRCExtensionDescriptor* found =
          c.registry->extensionForDescriptor(extended, x->fieldNumber());
      // Descriptors are compared by address: a registry must return the very object that the
      // accessor gives, or null when the root does not hold it.
      CHECK(found == (c.holds.count(x) ? x : nullptr));
    }
  }
}

TEST_CASE("repeated extensions of a visual element add one element per occurrence") {
  // Field 260 (mid, "a" then "b") and field 330 (identifierBase 5, written unpacked).
  const std::string bytes("\xA2\x10\x01"
                          "a"
                          "\xA2\x10\x01"
                          "b"
                          "\xD0\x14\x05",
                          11);
  std::optional<platform::foundation::Error> error;
  auto typed = KVTx_LOGVisualElementLiteProto::parseFromData(
      bytes, KVTx_LOGVisualElementLiteRoot::extensionRegistry(), &error);
  REQUIRE(typed);
  const std::vector<ZRCExtensionValue>* mids =
      typed->getRepeatedExtension(KVTx_LOGMidExtension::mid());
  REQUIRE(mids != nullptr);
  REQUIRE(mids->size() == 2);
  // Elements keep the order of the wire, so the second occurrence is the second element.
  CHECK((*mids)[1].objectAs<ZRCString>()->view() == "b");
  const std::vector<ZRCExtensionValue>* bases =
      typed->getRepeatedExtension(KVTx_LOGIdentifierBaseExtension::identifierBase());
  REQUIRE(bases != nullptr);
  CHECK((*bases)[0].int32Value() == 5);
  // The element of field 330 came in unpacked and must go out unpacked, or the bytes would differ.
  CHECK(typed->data()->view() == bytes);
  auto plain = KVTx_LOGVisualElementLiteProto::parseFromData(bytes, &error);
  REQUIRE(plain);
  // Without a registry the result is a null pointer, not an empty list, so callers have to test it
  // before use.
  CHECK(plain->getRepeatedExtension(KVTx_LOGMidExtension::mid()) == nullptr);
  CHECK(plain->data()->view() == bytes);
}

}  // namespace
