/*
 * Sorts a session's parameter group sources into two lookup tables and routes incoming groups
 * through them. One table maps a group type to a single source; the other maps a set of group
 * types to the sources that declared that set. The factories take the sources from the registry's
 * injection functions, build each table once and move it into an object that keeps it const. A
 * caller hands each group to the updater first and reports the changed types afterwards, so that
 * related sources are told once the new messages are in place.
 */
#include "sdk/parameters/KVTParameterGroupRegistrar.h"

#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"

#include <unordered_set>
#include <utility>

using platform::foundation::Object;
using platform::foundation::ObjectClass;

namespace {
// The descriptors below are constinit, so the lists they are built from must be constants with
// static storage.
constexpr std::string_view kRegistrarProtocols[] = {"KVTParameterGroupRegistrar"};
constexpr std::string_view kRelatedRegistrarProtocols[] = {"KVTRelatedParameterGroupRegistrar"};
constexpr std::string_view kUpdaterProtocols[] = {"KVTClientParametersUpdater"};
}  // namespace

constinit const ObjectClass KVTParameterGroupRegistrar::kClass{
    "KVTParameterGroupRegistrar", &Object::kClass, kRegistrarProtocols};
constinit const ObjectClass KVTRelatedParameterGroupRegistrar::kClass{
    "KVTRelatedParameterGroupRegistrar", &Object::kClass, kRelatedRegistrarProtocols};
constinit const ObjectClass KVTClientParametersUpdater::kClass{"KVTClientParametersUpdater",
                                                               &Object::kClass, kUpdaterProtocols};

// ----- KVTParameterGroupRegistrar

KVTParameterGroupRegistrar::KVTParameterGroupRegistrar(
    std::unordered_map<int32_t, std::shared_ptr<KVTParameterGroupSource>> sources,
    std::set<int32_t> groupTypes)
    : sources_(std::move(sources)), groupTypes_(std::move(groupTypes)) {}

// Builds the table by asking each source for its type once; null entries are skipped. Sources of
// types 1, 16 and 1 leave two entries: the third source under 1 and the second under 16.
std::shared_ptr<KVTParameterGroupRegistrar> KVTParameterGroupRegistrar::initWithSessionID(
    const Object*, const std::vector<std::shared_ptr<KVTParameterGroupSource>>& sources) {
  std::unordered_map<int32_t, std::shared_ptr<KVTParameterGroupSource>> byType;
  for (const auto& source : sources) {
    if (!source) continue;
    byType[source->groupType()] = source;  // a later source of the same type wins
  }
  // Filled from the finished map, so it holds exactly the map's keys. This has to happen before
  // the map is moved away in the return statement.
  std::set<int32_t> types;
  for (const auto& [type, source] : byType) types.insert(type);
  return std::make_shared<KVTParameterGroupRegistrar>(std::move(byType), std::move(types));
}

std::shared_ptr<KVTParameterGroupRegistrar>
KVTParameterGroupRegistrar::makeForSession(const Object* sessionID) {
  // Every session tag is the process's one identifier, so its injection reaches the same scope.
  return initWithSessionID(sessionID, InjectKVTParameterGroupSources(KVTMapSessionIDMake()));
}

// ----- KVTRelatedParameterGroupRegistrar

KVTRelatedParameterGroupRegistrar::KVTRelatedParameterGroupRegistrar(SourcesByGroupTypes sources)
    : sources_(std::move(sources)) {}

// Groups the sources by what they declare. Null sources and those with an empty type list get no
// entry, so every key built here has at least one type.
std::shared_ptr<KVTRelatedParameterGroupRegistrar>
KVTRelatedParameterGroupRegistrar::initWithSessionID(
    const Object*, const std::shared_ptr<KVTParameterGroupRegistrar>&,
    const std::vector<std::shared_ptr<KVTRelatedParameterGroupSource>>& sources) {
  SourcesByGroupTypes byTypes;
  for (const auto& source : sources) {
    if (!source) continue;
    const std::vector<int32_t> types = source->groupTypes();
    if (types.empty()) continue;
    // Turning the list into a set drops order and duplicates: sources declaring {5, 3, 5} and {3,
    // 5} share the key {3, 5}.
    byTypes[std::set<int32_t>(types.begin(), types.end())].push_back(source);
  }
  return std::make_shared<KVTRelatedParameterGroupRegistrar>(std::move(byTypes));
}

std::shared_ptr<KVTRelatedParameterGroupRegistrar>
KVTRelatedParameterGroupRegistrar::makeForSession(const Object* sessionID) {
  const auto& session = KVTMapSessionIDMake();
  return initWithSessionID(sessionID, InjectKVTParameterGroupRegistrar(session),
                           InjectKVTRelatedParameterGroupSources(session));
}

// ----- KVTClientParametersUpdater

KVTClientParametersUpdater::KVTClientParametersUpdater(
    std::shared_ptr<KVTParameterGroupRegistrar> parameterGroupRegistrar,
    std::shared_ptr<KVTRelatedParameterGroupRegistrar> relatedParameterGroupRegistrar)
    : parameterGroupRegistrar_(std::move(parameterGroupRegistrar)),
      relatedParameterGroupRegistrar_(std::move(relatedParameterGroupRegistrar)) {}

// Either registrar may be null: the update methods check for that and then do nothing.
std::shared_ptr<KVTClientParametersUpdater>
KVTClientParametersUpdater::initWithParameterGroupRegistrar(
    std::shared_ptr<KVTParameterGroupRegistrar> parameterGroupRegistrar,
    std::shared_ptr<KVTRelatedParameterGroupRegistrar> relatedParameterGroupRegistrar) {
  return std::make_shared<KVTClientParametersUpdater>(std::move(parameterGroupRegistrar),
                                                      std::move(relatedParameterGroupRegistrar));
}

std::shared_ptr<KVTClientParametersUpdater>
KVTClientParametersUpdater::makeForSession(const Object*) {
  const auto& session = KVTMapSessionIDMake();
  return initWithParameterGroupRegistrar(InjectKVTParameterGroupRegistrar(session),
                                         InjectKVTRelatedParameterGroupRegistrar(session));
}

// Looks up the source by the group's type and passes its answer through. A false result therefore
// means either that no source was reached or that the source itself refused the group.
bool KVTClientParametersUpdater::updateWithTypedParameterGroupProto(
    KVTx_RNVParameterGroupProto* proto) const {
  if (proto == nullptr || !parameterGroupRegistrar_) return false;
  const auto& sources = parameterGroupRegistrar_->parameterGroupSources();
  const auto it = sources.find(static_cast<int32_t>(proto->type()));
  if (it == sources.end()) return false;
  return it->second->updateParameterGroupWithProto(proto);
}

// Works in two passes: it first collects the matching sources, then calls them. With updated types
// {1, 40}, a source filed under {1, 40} matches twice but is called once.
void KVTClientParametersUpdater::updateRelatedParameterGroupsWithUpdatedGroupTypes(
    const std::vector<int32_t>& groupTypes) const {
  if (!relatedParameterGroupRegistrar_) return;
  const auto& byTypes = relatedParameterGroupRegistrar_->relatedParameterGroupSources();
  if (byTypes.empty()) return;
  // A source is told once however many of its types changed.
  std::vector<KVTRelatedParameterGroupSource*> told;
  // Guards against repeats by object identity, which also covers one source listed twice under the
  // same key. The raw pointers stay valid because the registrar's const table owns the sources.
  std::unordered_set<KVTRelatedParameterGroupSource*> seen;
  for (int32_t type : groupTypes) {
    for (const auto& [types, sources] : byTypes) {
      if (!types.contains(type)) continue;
      for (const auto& source : sources) {
        if (seen.insert(source.get()).second) told.push_back(source.get());
      }
    }
  }
  // Every source receives the full list, including types it did not declare, so it has to pick out
  // its own.
  for (KVTRelatedParameterGroupSource* source : told) {
    source->didUpdateParameterGroupDataForGroupTypes(groupTypes);
  }
}
