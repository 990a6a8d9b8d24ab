#pragma once

// KVTx_KVTProtoOverHTTPRPCTransport: sends an RPC as one POST of the serialised request to
// "https://<host>/$rpc/<package>.<service>/<method>" ("Content-Type: application/x-protobuf")
// through a session fetcher with retry off, and parses the reply body as the method's response
// message. Every failure reaches the completion as an error of kKVTRPCProtoOverHTTPErrorDomain,
// or, for HTTP failures, as the fetcher's own error.
//
// Threads: calls may start on any thread; response processors run on the fetcher's callback
// queue, the completion on the options' callback queue (the main queue when none).

#include "network/dash/rpc/KVTRPCClient.h"
#include "platform/foundation/urlsession/url_request.h"

#include <memory>
#include <optional>

class KVTx_HBXSessionFetcher;

class KVTx_KVTProtoOverHTTPRPCTransport final : public KVTx_KVTRPCTransport {
 public:
  // With a new fetcher service.
  static std::shared_ptr<KVTx_KVTProtoOverHTTPRPCTransport> init();
  static std::shared_ptr<KVTx_KVTProtoOverHTTPRPCTransport>
  initWithSessionFetcherService(std::shared_ptr<KVTx_HBXSessionFetcherService> service);
  explicit KVTx_KVTProtoOverHTTPRPCTransport(std::shared_ptr<KVTx_HBXSessionFetcherService> service)
      : sessionFetcherService_(std::move(service)) {}

  // Nullopt when the service or method names are missing.
  static std::optional<platform::foundation::URLRequest>
  URLRequestFromRequest(const KVTx_ZRCMessage& request,
                        const KVTRPCServiceMethodDescription* method,
                        const KVTx_KVTRPCClient& service, const KVTx_KVTRPCOptions& options);
  std::shared_ptr<KVTx_HBXSessionFetcher>
  fetcherForRequest(const KVTx_ZRCMessage& request, const KVTRPCServiceMethodDescription* method,
                    const KVTx_KVTRPCClient& service, const KVTx_KVTRPCOptions& options,
                    const KVTx_KVTRPCTransportContext* transportContext,
                    std::optional<platform::foundation::Error>* error) const;

  void sendRequest(ZRCRef<KVTx_ZRCMessage> request, const KVTRPCServiceMethodDescription* method,
                   const std::shared_ptr<KVTx_KVTRPCClient>& client,
                   std::shared_ptr<const KVTx_KVTRPCOptions> options,
                   std::shared_ptr<KVTx_KVTRPCTransportContext> transportContext,
                   KVTRPCCompletion completion) override;

  const std::shared_ptr<KVTx_HBXSessionFetcherService>& sessionFetcherService() const {
    return sessionFetcherService_;
  }

 private:
  const std::shared_ptr<KVTx_HBXSessionFetcherService> sessionFetcherService_;
};
