#pragma once

// How the DASH connection sorts requests into bodies. One HTTP request carries one
// authoriser, one set of location headers and one cellular-access setting, so requests that
// share an authoriser and a location-header version (KVTDASHRequestGroupID) wait in one group
// until bodies draw them, in arrival order.
//
// Threads: groups are read and changed only under the connection's monitor; an id never
// changes after creation.

#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVTDASHConnectionRequest;
class HBXFetcherAuthorizationProtocol;

class KVTDASHRequestGroupID : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  KVTDASHRequestGroupID(std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer,
                        int64_t xGeoVersion)
      : authorizer_(std::move(authorizer)), xGeoVersion_(xGeoVersion) {}

  const std::shared_ptr<HBXFetcherAuthorizationProtocol>& authorizer() const { return authorizer_; }
  int64_t xGeoVersion() const { return xGeoVersion_; }

  // Another group id with the same authoriser object (by identity) and the same version.
  bool isEqual(const platform::foundation::Object* other) const override;
  size_t hash() const override { return static_cast<size_t>(xGeoVersion_); }

 private:
  const std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer_;
  const int64_t xGeoVersion_;
};

class KVTDASHRequestGroup : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  explicit KVTDASHRequestGroup(std::shared_ptr<KVTDASHRequestGroupID> groupID)
      : groupID_(std::move(groupID)) {}

  const std::shared_ptr<KVTDASHRequestGroupID>& groupID() const { return groupID_; }
  std::vector<std::shared_ptr<KVTDASHConnectionRequest>>& requests() { return requests_; }
  // Connections started for this group whose bodies have not drawn their requests yet.
  uint64_t prePostConnectionCount() const { return prePostConnectionCount_; }
  void setPrePostConnectionCount(uint64_t count) { prePostConnectionCount_ = count; }

  // "<class> <address>: auth <address> (<user e-mail or none>), <n> requests".
  std::string description() const override;

 private:
  const std::shared_ptr<KVTDASHRequestGroupID> groupID_;
  std::vector<std::shared_ptr<KVTDASHConnectionRequest>> requests_;
  uint64_t prePostConnectionCount_ = 0;
};
