/*
 * Stores the latest message of each parameter group and hands it to readers on any thread. The
 * template base owns the lock and the message pointer; each concrete source adds the one-of field
 * it accepts and a typed way to read the result. An update picks the member out of the group,
 * swaps it in under the lock and reports the group as accepted. Two sources differ: logging keeps
 * its old message when the group carries another member, and the trigger-experiment source also
 * forwards its identifiers to the connection.
 */
#include "sdk/parameters/KVTParameterGroups.h"

#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/interfaces/network.h"
#include "sdk/parameters/KVTParameterGroupMember.h"

#include <optional>
#include <utility>
#include <vector>

using platform::foundation::MutexLock;
using platform::foundation::Object;
using platform::foundation::ObjectClass;

// ----- KVTParameterGroup

template <typename Message>
KVTParameterGroup<Message>::KVTParameterGroup() = default;

template <typename Message>
KVTParameterGroup<Message>::~KVTParameterGroup() = default;

// The returned reference is taken while the lock is held, so a concurrent replaceMessage cannot
// drop the last reference between reading the pointer and counting it.
template <typename Message>
ZRCRef<Message> KVTParameterGroup<Message>::currentMessage() const {
  MutexLock lock(mutex_);
  return message_;
}

// Stores whatever it is given, null included; after a null, readers see the same state as before
// the first update.
template <typename Message>
void KVTParameterGroup<Message>::replaceMessage(ZRCRef<Message> message) {
  {
    // The lock covers only the pointer swap. The old message ends up in the parameter, which
    // outlives this scope, so freeing a large message never makes readers wait.
    MutexLock lock(mutex_);
    std::swap(message_, message);
  }
  // The previous message is released outside the lock.
}

// The template's members are defined in this file rather than in the header, so other files link
// against these instantiations. A source with a new message type needs its own line here, or the
// build fails at link time.
template class KVTParameterGroup<KVTx_RNVNavigationParametersProto>;
template class KVTParameterGroup<KVTx_RNVLoggingParametersProto>;
template class KVTParameterGroup<KVTx_RNVNetworkParameters>;
template class KVTParameterGroup<KVTx_RNVImageryViewerParametersProto>;
template class KVTParameterGroup<KVTx_RNVSatelliteParametersProto>;
template class KVTParameterGroup<KVTx_RNVDirectionsExperimentsParametersProto>;
template class KVTParameterGroup<KVTx_RNVTriggerExperimentIdParameters>;
template class KVTParameterGroup<KVTx_RNVCPMapContentParameters>;
template class KVTParameterGroup<KVTx_RNVCPIndoorParameters>;
template class KVTParameterGroup<KVTx_RNVCPVuvIzarParameters>;
template class KVTParameterGroup<KVTx_RNVCPNavigation2Parameters>;

namespace {
// Each list names the source's own interface and the shared KVTParameterGroupSource one.
constexpr std::string_view kKVTNavigationParametersProtocols[] = {"KVTNavigationParameters",
                                                                  "KVTParameterGroupSource"};
constexpr std::string_view kKVTLoggingParametersProtocols[] = {"KVTLoggingParameters",
                                                               "KVTParameterGroupSource"};
constexpr std::string_view kKVTNetworkParametersProtocols[] = {"KVTNetworkParameters",
                                                               "KVTParameterGroupSource"};
constexpr std::string_view kKVTPavoraParametersProtocols[] = {"KVTPavoraParameters",
                                                              "KVTParameterGroupSource"};
constexpr std::string_view kKVTSatelliteParametersProtocols[] = {"KVTSatelliteParameters",
                                                                 "KVTParameterGroupSource"};
constexpr std::string_view kKVTDExperimentsParametersProtocols[] = {"KVTDExperimentsParameters",
                                                                    "KVTParameterGroupSource"};
constexpr std::string_view kKVTTriggerExperimentIdParametersProtocols[] = {
    "KVTTriggerExperimentIdParameters", "KVTParameterGroupSource"};
constexpr std::string_view kAZMapContentParametersProtocols[] = {"KVTx_AZMapContentParameters",
                                                                 "KVTParameterGroupSource"};
constexpr std::string_view kKVTIndoorParametersProtocols[] = {"KVTIndoorParameters",
                                                              "KVTParameterGroupSource"};
constexpr std::string_view kKVTVuvIzarParametersProtocols[] = {"KVTVuvIzarParameters",
                                                               "KVTParameterGroupSource"};
constexpr std::string_view kKVTNavigation2ParametersProtocols[] = {"KVTNavigation2Parameters",
                                                                   "KVTParameterGroupSource"};
}  // namespace

// ----- KVTNavigationParameters

constinit const ObjectClass KVTNavigationParameters::kClass{
    "KVTNavigationParameters", &Object::kClass, kKVTNavigationParametersProtocols};

// A new source holds no message, so its reader returns null until an update arrives.
std::shared_ptr<KVTNavigationParameters> KVTNavigationParameters::init() {
  return std::make_shared<KVTNavigationParameters>();
}

// Two different numbers are involved. The updater finds this source by group type 1, while 3 is
// the number of the one-of field that must be set. A group of type 1 with case 3 stores its
// navigation member; the same type with case 18 stores a fresh empty message. The caller must pass
// a non-null group, as it is dereferenced at once.
bool KVTNavigationParameters::updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) {
  replaceMessage(KVTParameterGroupMember(*proto, 3, &KVTx_RNVParameterGroupProto::navigation));
  return true;
}

// ----- KVTLoggingParameters

constinit const ObjectClass KVTLoggingParameters::kClass{"KVTLoggingParameters", &Object::kClass,
                                                         kKVTLoggingParametersProtocols};

std::shared_ptr<KVTLoggingParameters> KVTLoggingParameters::init() {
  return std::make_shared<KVTLoggingParameters>();
}

// Routed by group type 16, filled from field 18. True is returned even when the group is ignored,
// so the caller cannot tell from the answer whether the message changed.
bool KVTLoggingParameters::updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) {
  // A group whose one-of holds another member leaves the logging parameters as they were.
  if (proto->groupOneOfCase() == 18) {
    // The case check above has to come first: reading the member of an unset one-of would give a
    // placeholder tied to the group, and that must not be kept.
    replaceMessage(ZRCRef<KVTx_RNVLoggingParametersProto>::retain(proto->logging()));
  }
  return true;
}

// ----- KVTNetworkParameters

constinit const ObjectClass KVTNetworkParameters::kClass{"KVTNetworkParameters", &Object::kClass,
                                                         kKVTNetworkParametersProtocols};

std::shared_ptr<KVTNetworkParameters> KVTNetworkParameters::init() {
  return std::make_shared<KVTNetworkParameters>();
}

// Group type 40 brings the source here; field 42 has to be set for its content to be kept.
bool KVTNetworkParameters::updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) {
  replaceMessage(KVTParameterGroupMember(*proto, 42, &KVTx_RNVParameterGroupProto::network));
  return true;
}

// ----- KVTPavoraParameters

constinit const ObjectClass KVTPavoraParameters::kClass{"KVTPavoraParameters", &Object::kClass,
                                                        kKVTPavoraParametersProtocols};

std::shared_ptr<KVTPavoraParameters> KVTPavoraParameters::init() {
  return std::make_shared<KVTPavoraParameters>();
}

// Goes through the setter, so server updates and direct calls share one path into the locked
// store.
bool KVTPavoraParameters::updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) {
  setImageryViewParameters(
      KVTParameterGroupMember(*proto, 47, &KVTx_RNVParameterGroupProto::imageryViewer));
  return true;
}

// Takes over the caller's reference without checking it, and the next server update of this group
// overwrites it.
void KVTPavoraParameters::setImageryViewParameters(
    ZRCRef<KVTx_RNVImageryViewerParametersProto> parameters) {
  replaceMessage(std::move(parameters));
}

// ----- KVTSatelliteParameters

constinit const ObjectClass KVTSatelliteParameters::kClass{
    "KVTSatelliteParameters", &Object::kClass, kKVTSatelliteParametersProtocols};

std::shared_ptr<KVTSatelliteParameters> KVTSatelliteParameters::init() {
  return std::make_shared<KVTSatelliteParameters>();
}

// Type 60 selects the source, field 62 the member; a mismatch resets the readers to declared
// defaults instead of keeping the earlier values.
bool KVTSatelliteParameters::updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) {
  replaceMessage(
      KVTParameterGroupMember(*proto, 62, &KVTx_RNVParameterGroupProto::satelliteParameters));
  return true;
}

// ----- KVTDExperimentsParameters

constinit const ObjectClass KVTDExperimentsParameters::kClass{
    "KVTDExperimentsParameters", &Object::kClass, kKVTDExperimentsParametersProtocols};

std::shared_ptr<KVTDExperimentsParameters> KVTDExperimentsParameters::init() {
  return std::make_shared<KVTDExperimentsParameters>();
}

// Each call makes a separate object and records nothing about the session. Sharing one instance
// between readers and the registrar is therefore up to whoever calls this.
std::shared_ptr<KVTDExperimentsParameters>
KVTDExperimentsParameters::initWithSessionID(const Object*) {
  return init();
}

// Type 73 is matched by the updater, field 76 by the member helper.
bool KVTDExperimentsParameters::updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) {
  replaceMessage(
      KVTParameterGroupMember(*proto, 76, &KVTx_RNVParameterGroupProto::directionsExperiments));
  return true;
}

// ----- KVTTriggerExperimentIdParameters

constinit const ObjectClass KVTTriggerExperimentIdParameters::kClass{
    "KVTTriggerExperimentIdParameters", &Object::kClass,
    kKVTTriggerExperimentIdParametersProtocols};

std::shared_ptr<KVTTriggerExperimentIdParameters> KVTTriggerExperimentIdParameters::init() {
  return std::make_shared<KVTTriggerExperimentIdParameters>();
}

// Stores the message first, then tells the connection, so readers can already see the new message
// when the connection is called. Without a connection the identifiers stay only in the stored
// message, and the group still counts as accepted.
bool KVTTriggerExperimentIdParameters::updateParameterGroupWithProto(
    KVTx_RNVParameterGroupProto* proto) {
  auto parameters =
      KVTParameterGroupMember(*proto, 107, &KVTx_RNVParameterGroupProto::triggerExperimentId);
  // Passed by copy on purpose: the local reference is still needed below and keeps the message and
  // its array alive, even if another update replaces the stored one meanwhile.
  replaceMessage(parameters);
  // The connection sends the identifiers with its client properties; an empty list clears them.
  if (const auto connection = InjectKVTDASHConnection()) {
    // Stays without a value when there are no identifiers, which differs from holding an empty
    // list. An array of 7 and 9 gives {7, 9}; a count of 0 gives no value. A group whose one-of is
    // not field 107 yields an empty message and so takes the second path too.
    std::optional<std::vector<int32_t>> identifiers;
    const KVTx_ZRCInt32Array* array = parameters->triggerExperimentIdArray();
    if (array->count() > 0) {
      identifiers.emplace();
      identifiers->reserve(array->count());
      for (uint64_t i = 0; i < array->count(); ++i) identifiers->push_back(array->valueAtIndex(i));
    }
    connection->setTriggerExperimentIDs(std::move(identifiers));
  }
  return true;
}

// ----- AZMapContentParameters

constinit const ObjectClass AZMapContentParameters::kClass{
    "AZMapContentParameters", &Object::kClass, kAZMapContentParametersProtocols};

std::shared_ptr<AZMapContentParameters> AZMapContentParameters::init() {
  return std::make_shared<AZMapContentParameters>();
}

// Type 172 routes here and field 176 supplies the message.
bool AZMapContentParameters::updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) {
  replaceMessage(
      KVTParameterGroupMember(*proto, 176, &KVTx_RNVParameterGroupProto::mapContentParameters));
  return true;
}

// ----- KVTIndoorParameters

constinit const ObjectClass KVTIndoorParameters::kClass{"KVTIndoorParameters", &Object::kClass,
                                                        kKVTIndoorParametersProtocols};

std::shared_ptr<KVTIndoorParameters> KVTIndoorParameters::init() {
  return std::make_shared<KVTIndoorParameters>();
}

// Equivalent to init(); the parameter only fits the session-taking form of factory.
std::shared_ptr<KVTIndoorParameters> KVTIndoorParameters::initWithSessionID(const Object*) {
  return init();
}

// Type 207 and field 210 belong together; changing one number without the other would leave
// readers with defaults or no updates.
bool KVTIndoorParameters::updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) {
  replaceMessage(
      KVTParameterGroupMember(*proto, 210, &KVTx_RNVParameterGroupProto::indoorParameters));
  return true;
}

// ----- KVTVuvIzarParameters

constinit const ObjectClass KVTVuvIzarParameters::kClass{"KVTVuvIzarParameters", &Object::kClass,
                                                         kKVTVuvIzarParametersProtocols};

std::shared_ptr<KVTVuvIzarParameters> KVTVuvIzarParameters::init() {
  return std::make_shared<KVTVuvIzarParameters>();
}

std::shared_ptr<KVTVuvIzarParameters> KVTVuvIzarParameters::initWithSessionID(const Object*) {
  return init();
}

// Routed by type 237, read from field 240. Readers holding the previous message keep it unchanged,
// as the update swaps the pointer and does not edit the message.
bool KVTVuvIzarParameters::updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) {
  replaceMessage(
      KVTParameterGroupMember(*proto, 240, &KVTx_RNVParameterGroupProto::vuvIzarParameters));
  return true;
}

// ----- KVTNavigation2Parameters

constinit const ObjectClass KVTNavigation2Parameters::kClass{
    "KVTNavigation2Parameters", &Object::kClass, kKVTNavigation2ParametersProtocols};

std::shared_ptr<KVTNavigation2Parameters> KVTNavigation2Parameters::init() {
  return std::make_shared<KVTNavigation2Parameters>();
}

// Calling this twice gives two independent sources, and an update to one is not seen through the
// other.
std::shared_ptr<KVTNavigation2Parameters>
KVTNavigation2Parameters::initWithSessionID(const Object*) {
  return init();
}

// Type 247 is the routing key and 250 the one-of field. The stored reference is counted on its
// own, so the message can outlive the caller's use of the group.
bool KVTNavigation2Parameters::updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) {
  replaceMessage(
      KVTParameterGroupMember(*proto, 250, &KVTx_RNVParameterGroupProto::navigation2Parameters));
  return true;
}
