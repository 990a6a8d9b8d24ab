#pragma once

// KVTHybridGRPCService: the hybrid fetcher seen as a service object. Services of the kit (the
// photo service) derive from it and ask for requests with their DASH description, their RPC
// description or both; what comes back is the fetcher's request object (null when the fetcher
// cannot carry the request).
//
// Threads: holds no mutable state; any thread.

#include "sdk/interfaces/network.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KVTHybridGRPCService {
 public:
  KVTHybridGRPCService(std::shared_ptr<KVTNetworkFetcher> fetcher,
                       std::shared_ptr<platform::foundation::Object> GRPCService)
      : fetcher_(std::move(fetcher)), GRPCService_(std::move(GRPCService)) {}
  virtual ~KVTHybridGRPCService() = default;

  std::shared_ptr<KVTDASHClientDescription> clientDescription() const;
  std::shared_ptr<KVTDASHConnection> dashConnection() const;
  // The connection's (0 / none when it has none).
  int64_t connectionIdleTimeMS() const;
  std::optional<std::string> legalCountry() const;

  std::shared_ptr<KVTNetworkFetcherRequest>
  requestWithProto(ZRCRef<KVTx_ZRCMessage> proto, int32_t requestID, const ZRCClass* responseClass,
                   std::string sourceSelector, KVTDASHProtobufferRequest::Handler handler);
  std::shared_ptr<KVTNetworkFetcherRequest>
  DASHRequestWithProto(ZRCRef<KVTx_ZRCMessage> proto, int32_t requestID,
                       const ZRCClass* responseClass, KVTDASHProtobufferRequest::Handler handler);
  std::shared_ptr<KVTNetworkFetcherRequest>
  GRPCRequestWithProto(ZRCRef<KVTx_ZRCMessage> proto, int32_t requestID, std::string sourceSelector,
                       KVTDASHProtobufferRequest::Handler handler);
  std::shared_ptr<KVTNetworkFetcherRequest>
  switchedRequestWithProto(ZRCRef<KVTx_ZRCMessage> proto, int32_t requestID,
                           const ZRCClass* responseClass, std::string sourceSelector,
                           KVTDASHProtobufferRequest::Handler handler);
  // The host comes from the connection's configuration.
  void kvt_updateHost(const std::string&) {}

  const std::shared_ptr<KVTNetworkFetcher>& fetcher() const { return fetcher_; }
  const std::shared_ptr<platform::foundation::Object>& GRPCService() const { return GRPCService_; }

 private:
  const std::shared_ptr<KVTNetworkFetcher> fetcher_;
  const std::shared_ptr<platform::foundation::Object> GRPCService_;
};
