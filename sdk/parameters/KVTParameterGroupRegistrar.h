#pragma once

// The registrars of a map session's parameter group sources and the updater that routes
// accepted groups to them.
//
// - `KVTParameterGroupRegistrar`: group type to source, built from the session's multi-bound
//   `KVTParameterGroupSource` list; a later source of the same type replaces an earlier one.
// - `KVTRelatedParameterGroupRegistrar`: each distinct set of group types to the related sources
//   that declared exactly that set, in list order.
// - `KVTClientParametersUpdater`: hands one group to the source of its type, and after a batch
//   tells every related source whose types intersect the updated ones, once each.
//
// Threads: the registrars never change after construction and may be read from any thread. The
// updater has no lock of its own: it runs on the thread that handles client-parameter replies.

#include "platform/foundation/object.h"
#include "sdk/parameters/KVTParameterGroupSource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

class KVTParameterGroupRegistrar final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The session identifier is not used.
  static std::shared_ptr<KVTParameterGroupRegistrar>
  initWithSessionID(const platform::foundation::Object* sessionID,
                    const std::vector<std::shared_ptr<KVTParameterGroupSource>>& sources);
  // The registry's factory: the session's multi-bound sources.
  static std::shared_ptr<KVTParameterGroupRegistrar>
  makeForSession(const platform::foundation::Object* sessionID);

  const std::unordered_map<int32_t, std::shared_ptr<KVTParameterGroupSource>>&
  parameterGroupSources() const {
    return sources_;
  }
  // The keys of parameterGroupSources(), in ascending order.
  const std::set<int32_t>& groupTypes() const { return groupTypes_; }

  KVTParameterGroupRegistrar(std::unordered_map<int32_t, std::shared_ptr<KVTParameterGroupSource>>,
                             std::set<int32_t>);

 private:
  const std::unordered_map<int32_t, std::shared_ptr<KVTParameterGroupSource>> sources_;
  const std::set<int32_t> groupTypes_;
};

class KVTRelatedParameterGroupRegistrar final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using SourcesByGroupTypes =
      std::map<std::set<int32_t>, std::vector<std::shared_ptr<KVTRelatedParameterGroupSource>>>;

  // The session identifier and the registrar are not used.
  static std::shared_ptr<KVTRelatedParameterGroupRegistrar>
  initWithSessionID(const platform::foundation::Object* sessionID,
                    const std::shared_ptr<KVTParameterGroupRegistrar>& parameterGroupRegistrar,
                    const std::vector<std::shared_ptr<KVTRelatedParameterGroupSource>>& sources);
  static std::shared_ptr<KVTRelatedParameterGroupRegistrar>
  makeForSession(const platform::foundation::Object* sessionID);

  // Empty when no source declared a group type.
  const SourcesByGroupTypes& relatedParameterGroupSources() const { return sources_; }

  explicit KVTRelatedParameterGroupRegistrar(SourcesByGroupTypes sources);

 private:
  const SourcesByGroupTypes sources_;
};

class KVTClientParametersUpdater final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTClientParametersUpdater> initWithParameterGroupRegistrar(
      std::shared_ptr<KVTParameterGroupRegistrar> parameterGroupRegistrar,
      std::shared_ptr<KVTRelatedParameterGroupRegistrar> relatedParameterGroupRegistrar);
  static std::shared_ptr<KVTClientParametersUpdater>
  makeForSession(const platform::foundation::Object* sessionID);

  // The answer of the source registered for the group's type; false when there is none (or
  // the group is null).
  bool updateWithTypedParameterGroupProto(KVTx_RNVParameterGroupProto* proto) const;
  // Tells each related source whose group types include one of `groupTypes`, once, passing the
  // whole list. The order among sources is unspecified.
  void
  updateRelatedParameterGroupsWithUpdatedGroupTypes(const std::vector<int32_t>& groupTypes) const;

  KVTClientParametersUpdater(std::shared_ptr<KVTParameterGroupRegistrar>,
                             std::shared_ptr<KVTRelatedParameterGroupRegistrar>);

 private:
  const std::shared_ptr<KVTParameterGroupRegistrar> parameterGroupRegistrar_;
  const std::shared_ptr<KVTRelatedParameterGroupRegistrar> relatedParameterGroupRegistrar_;
};
