#pragma once

// Extension points of the client parameters, multi-bound in the registry (the kit binds none):
// - `KVTClientParametersRequestInfoUpdater`: adds to the request information of every
//   client-parameters request; only updaters whose `isIncluded` answers true are asked.
// - `KVTClientParametersOverriding`: rewrites a server reply before it is applied; each
//   overriding gets what the previous one returned.
// Both are called on the main thread.

#include "platform_messages/zrc_object.h"

class KVTx_RNVClientParametersRequestInfoProto;
class KVTx_RNVClientParametersResponseProto;

class KVTClientParametersRequestInfoUpdater {
 public:
  virtual ~KVTClientParametersRequestInfoUpdater() = default;
  virtual bool isIncluded() const { return true; }
  virtual void updateRequestInfo(KVTx_RNVClientParametersRequestInfoProto* requestInfo) = 0;
};

class KVTClientParametersOverriding {
 public:
  virtual ~KVTClientParametersOverriding() = default;
  // The reply to use in place of `reply` (which may be returned as it is); never null.
  virtual ZRCRef<KVTx_RNVClientParametersResponseProto>
  applyOverridesToClientParameters(ZRCRef<KVTx_RNVClientParametersResponseProto> reply) = 0;
};
