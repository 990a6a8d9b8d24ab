#pragma once

// KVTHybridFetcherImpl: the hybrid fetcher. Every request a caller can start travels in a DASH
// body: a request with a DASH id and a reply class becomes a DASH protobuffer request wrapped
// in a KVTDASHRequestWrapper; one that has only an RPC description gets nothing (null), since
// services that need HTTP use the RPC client directly. KVTNetworkDisabledGRPCRequest is what
// every request would be while connections are disabled: it fails with -1009 when started.
//
// Threads: the fetcher holds no mutable state after creation. A request object is configured
// by one caller before `start`; its handler runs on the response queue.

#include "network/dash/rpc/KVTRetryPolicy.h"
#include "platform/foundation/mutex.h"
#include "platform_messages/scalar_array.h"
#include "sdk/interfaces/network.h"

#include <memory>
#include <optional>
#include <string>

class KVTDASHProtobufferRequestImpl;

// Forwards the caller's settings to its DASH request; `start` sends it on the connection.
class KVTDASHRequestWrapper final : public KVTNetworkFetcherRequest {
 public:
  static std::shared_ptr<KVTDASHRequestWrapper>
  initWithDASHConnection(std::shared_ptr<KVTDASHConnection> connection,
                         std::shared_ptr<KVTDASHProtobufferRequestImpl> request);

  void start() override;
  void setResponseDispatchQueue(std::shared_ptr<platform::dispatch::Queue> queue) override;
  void kvt_addLocationDescriptorOverride(ZRCRef<KVTx_LOCULocationDescriptor> descriptor) override;
  void kvt_setAuthorization(std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer) override;
  bool kvt_removeSideChannelIdentifiers() override { return false; }
  // Not possible over DASH: reported, answers false.
  bool kvt_removeSignedOutStateRequest() override;
  // Ignored for 0 and for a retrying request, whose time-out comes from its back-off.
  void kvt_setRequestTimeout(double seconds) override;
  std::shared_ptr<KVTRetryPolicy> retryPolicy() const override;
  // Null turns retry off and restores the DASH defaults (2 retries, factor 2, random start).
  void setRetryPolicy(std::shared_ptr<KVTRetryPolicy> policy) override;
  bool requireAdSpamEssentialCookie() const override;
  void setRequireAdSpamEssentialCookie(bool require) override;

  const std::shared_ptr<KVTDASHProtobufferRequestImpl>& dashRequest() const { return dashRequest_; }

  KVTDASHRequestWrapper(std::shared_ptr<KVTDASHConnection> connection,
                        std::shared_ptr<KVTDASHProtobufferRequestImpl> request);

 private:
  const std::shared_ptr<KVTDASHConnection> dashConnection_;
  const std::shared_ptr<KVTDASHProtobufferRequestImpl> dashRequest_;
  mutable platform::foundation::Mutex mutex_;
  bool requireAdSpamEssentialCookie_ GUARDED_BY(mutex_) = false;
  std::shared_ptr<KVTRetryPolicy> retryPolicy_ GUARDED_BY(mutex_);
};

// Fails with domain URL error -1009 "Disabled network" when started.
class KVTNetworkDisabledGRPCRequest final
    : public KVTNetworkFetcherRequest,
      public std::enable_shared_from_this<KVTNetworkDisabledGRPCRequest> {
 public:
  static std::shared_ptr<KVTNetworkDisabledGRPCRequest>
  initWithHandler(KVTDASHProtobufferRequest::Handler handler);
  explicit KVTNetworkDisabledGRPCRequest(KVTDASHProtobufferRequest::Handler handler);

  void start() override;
  void setResponseDispatchQueue(std::shared_ptr<platform::dispatch::Queue> queue) override;
  void kvt_addLocationDescriptorOverride(ZRCRef<KVTx_LOCULocationDescriptor>) override {}
  void kvt_setAuthorization(std::shared_ptr<HBXFetcherAuthorizationProtocol>) override {}
  bool kvt_removeSideChannelIdentifiers() override { return false; }
  bool kvt_removeSignedOutStateRequest() override { return false; }
  void kvt_setRequestTimeout(double) override {}
  std::shared_ptr<KVTRetryPolicy> retryPolicy() const override;
  void setRetryPolicy(std::shared_ptr<KVTRetryPolicy> policy) override;
  bool requireAdSpamEssentialCookie() const override;
  void setRequireAdSpamEssentialCookie(bool require) override;

 private:
  const KVTDASHProtobufferRequest::Handler handler_;
  mutable platform::foundation::Mutex mutex_;
  std::shared_ptr<platform::dispatch::Queue> handlerDispatchQueue_ GUARDED_BY(mutex_);
  bool requireAdSpamEssentialCookie_ GUARDED_BY(mutex_) = false;
  std::shared_ptr<KVTRetryPolicy> retryPolicy_ GUARDED_BY(mutex_);
};

class KVTHybridFetcherImpl final : public KVTHybridFetcher {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTHybridFetcherImpl>
  initWithDASHConnection(std::shared_ptr<KVTDASHConnection> connection,
                         std::shared_ptr<KVTDASHClientDescription> clientDescription,
                         std::shared_ptr<KVTDASHClientState> clientState,
                         std::shared_ptr<KVTCellularInfo> cellularInfo,
                         std::optional<std::string> GRPCAPIKey);
  KVTHybridFetcherImpl(Private, std::shared_ptr<KVTDASHConnection> connection,
                       std::shared_ptr<KVTDASHClientDescription> clientDescription,
                       std::shared_ptr<KVTDASHClientState> clientState,
                       std::shared_ptr<KVTCellularInfo> cellularInfo,
                       std::optional<std::string> GRPCAPIKey);
  ~KVTHybridFetcherImpl() override;

  // Always false: no setting of the kit disables connections.
  bool shouldDisableConnections() const override { return false; }
  std::shared_ptr<KVTDASHRequestWrapper>
  createDASHRequestWithProto(ZRCRef<KVTx_ZRCMessage> proto,
                             KVTDASHProtobufferRequest::Handler handler, int32_t DASHRequestID,
                             const ZRCClass* DASHProtoResponseClass) const;
  std::shared_ptr<KVTNetworkFetcherRequest>
  requestWithProto(ZRCRef<KVTx_ZRCMessage> proto, int32_t DASHRequestID,
                   const ZRCClass* DASHProtoResponseClass, std::string GRPCServiceSelector,
                   KVTDASHProtobufferRequest::Handler handler,
                   std::shared_ptr<platform::foundation::Object> GRPCService) override;

  std::shared_ptr<KVTDASHConnection> dashConnection() const override { return dashConnection_; }
  std::shared_ptr<KVTDASHClientDescription> clientDescription() const override {
    return clientDescription_;
  }
  std::shared_ptr<KVTDASHClientState> clientState() const override { return clientState_; }
  std::shared_ptr<KVTRequestAllowlist> GRPCServerAllowlist() const override {
    return GRPCServerAllowlist_;
  }
  std::shared_ptr<KVTRequestAllowlist> GRPCZevAllowlist() const override {
    return GRPCZevAllowlist_;
  }
  const std::optional<std::string>& GRPCAPIKey() const { return GRPCAPIKey_; }
  const std::shared_ptr<KVTCellularInfo>& cellularInfo() const { return cellularInfo_; }
  // Whether a reply may stretch the server time-out of later gRPC calls. Always false: calls
  // of this fetcher travel over DASH or not at all, and keep their own time-outs.
  bool enableUpdateGrpcServerTimeout() const { return enableUpdateGrpcServerTimeout_; }

 private:
  const std::optional<std::string> GRPCAPIKey_;
  const std::shared_ptr<KVTCellularInfo> cellularInfo_;
  const bool enableUpdateGrpcServerTimeout_ = false;
  const ZRCRef<KVTx_ZRCInt32Array> flagoraServerTokenEnabledRequestIDs_;
  const std::shared_ptr<KVTDASHConnection> dashConnection_;
  const std::shared_ptr<KVTDASHClientDescription> clientDescription_;
  const std::shared_ptr<KVTDASHClientState> clientState_;
  const std::shared_ptr<KVTRequestAllowlist> GRPCServerAllowlist_;
  const std::shared_ptr<KVTRequestAllowlist> GRPCZevAllowlist_;
};
