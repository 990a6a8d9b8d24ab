#pragma once

// How an RPC of the kit travels. The transport registry sends it over HTTP (the proto-over-HTTP
// transport) unless its options force the DASH connection, where KVTDASHRPCTransport wraps it
// in a DASH protobuffer request under the method's DASH request id. KVTXGeoHTTPHeaderAttachment
// tells the server where the device is: the connection's location descriptors, with the
// attachment's per-producer overrides, in the "X-Geo-bin" header of an HTTP call, or as
// overrides of the DASH request.
//
// Threads: registries, transports and attachments may be used from any thread; the attachment
// reads the connection's descriptors through its locked accessor and works on copies.

#include "network/dash/rpc/KVTRPCClient.h"
#include "platform/foundation/mutex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class KVTDASHConnection;
class KVTx_HBXSessionFetcherService;
class KVTx_LOCULocationDescriptor;

// The error domain of RPCs over DASH: 1501 no method description, 1502 no response class,
// 1503 no request-id lookup, 1504 no DASH request id, 1505 the DASH request failed (its error
// under the underlying-error key).
inline constexpr char kKVTRPCOverDASHErrorDomain[] = "com.orbano.Maps.networking.DASH";

// The DASH request id of a method; 0 when it has none.
using KVTRPCRequestIDLookup = int32_t (*)(const KVTRPCServiceMethodDescription* method);

class KVTXGeoHTTPHeaderAttachment final : public KVTx_KVTRPCURLRequestTransformer {
 public:
  using Overrides = std::map<int32_t, ZRCRef<KVTx_LOCULocationDescriptor>>;

  static std::shared_ptr<KVTXGeoHTTPHeaderAttachment>
  initWithDASHConnection(std::shared_ptr<KVTDASHConnection> connection);
  // No connection: no header.
  static std::shared_ptr<KVTXGeoHTTPHeaderAttachment> init() {
    return initWithDASHConnection(nullptr);
  }
  KVTXGeoHTTPHeaderAttachment(std::shared_ptr<KVTDASHConnection> connection,
                              std::optional<Overrides> overrides)
      : DASHConnection_(std::move(connection)),
        locationDescriptorOverridesByProducer_(std::move(overrides)) {}

  // A new attachment for the same connection with a copy of `overrides` (which replace, and
  // do not add to, this one's).
  std::shared_ptr<KVTXGeoHTTPHeaderAttachment>
  attachmentWithLocationDescriptorOverrides(const Overrides& overrides) const;
  const std::optional<Overrides>& locationDescriptorOverridesByProducer() const {
    return locationDescriptorOverridesByProducer_;
  }

  // {"X-Geo-bin": standard base64 of the descriptor set}, or none when there are no descriptors.
  std::optional<KVTRPCHeaderDictionary>
  HTTPHeadersForService(const KVTx_KVTRPCClient& service,
                        const KVTRPCServiceMethodDescription* method,
                        const KVTx_KVTRPCOptions& options) override;

 private:
  const std::shared_ptr<KVTDASHConnection> DASHConnection_;
  const std::optional<Overrides> locationDescriptorOverridesByProducer_;
};

class KVTDASHRPCTransport final : public KVTx_KVTRPCTransport {
 public:
  // Null unless both are given.
  static std::shared_ptr<KVTDASHRPCTransport>
  initWithDASHConnection(std::shared_ptr<KVTDASHConnection> connection,
                         KVTRPCRequestIDLookup requestIDLookup);
  KVTDASHRPCTransport(std::shared_ptr<KVTDASHConnection> connection,
                      KVTRPCRequestIDLookup requestIDLookup)
      : DASHConnection_(std::move(connection)), requestIDLookup_(requestIDLookup) {}

  void sendRequest(ZRCRef<KVTx_ZRCMessage> request, const KVTRPCServiceMethodDescription* method,
                   const std::shared_ptr<KVTx_KVTRPCClient>& client,
                   std::shared_ptr<const KVTx_KVTRPCOptions> options,
                   std::shared_ptr<KVTx_KVTRPCTransportContext> transportContext,
                   KVTRPCCompletion completion) override;

 private:
  const std::shared_ptr<KVTDASHConnection> DASHConnection_;
  const KVTRPCRequestIDLookup requestIDLookup_;
};

class KVTRPCTransportRegistry final : public KVTRPCTransportProvider {
 public:
  // With a new session fetcher service.
  static std::shared_ptr<KVTRPCTransportRegistry> init();
  static std::shared_ptr<KVTRPCTransportRegistry>
  initWithSessionFetcherService(std::shared_ptr<KVTx_HBXSessionFetcherService> service);
  explicit KVTRPCTransportRegistry(std::shared_ptr<KVTx_HBXSessionFetcherService> service)
      : sessionFetcherService_(std::move(service)) {}

  std::shared_ptr<KVTx_KVTRPCTransport>
  transportForRPCServiceMethodWithDescription(const KVTRPCServiceMethodDescription* method,
                                              const std::shared_ptr<KVTx_KVTRPCClient>& client,
                                              const KVTx_KVTRPCOptions* options) override;
  bool shouldUseProtoOverHTTPForRPCServiceMethodWithDescription(
      const KVTRPCServiceMethodDescription* method,
      const std::shared_ptr<KVTx_KVTRPCClient>& client, const KVTx_KVTRPCOptions* options) const;

  KVTRPCRequestIDLookup requestIDLookup() const;
  void setRequestIDLookup(KVTRPCRequestIDLookup lookup);
  std::shared_ptr<KVTDASHConnection> DASHConnection() const;
  void setDASHConnection(std::shared_ptr<KVTDASHConnection> connection);

 private:
  const std::shared_ptr<KVTx_HBXSessionFetcherService> sessionFetcherService_;
  mutable platform::foundation::Mutex mutex_;
  KVTRPCRequestIDLookup requestIDLookup_ GUARDED_BY(mutex_) = nullptr;
  std::shared_ptr<KVTDASHConnection> DASHConnection_ GUARDED_BY(mutex_);
};
