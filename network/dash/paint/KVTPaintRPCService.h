#pragma once

// KVTPaintRPCService: one signed GET to the paint (vector-tile) server. The serialised request
// travels in the query item "bpb" (web-safe base64, no padding) of <base URL>/proto (request
// type 0) or <base URL>/params (type 1); the header "X-Client-Signature" carries, in decimal,
// the fold of the server's signing key and the decoded "<path>?<query>" (see
// linear_congruential_hasher.h). The answer's body and error reach the completion on the
// fetcher's callback queue; a request that cannot be addressed completes on the main queue with
// error -1 of "com.orbano.maps.KVTPaintRPCService" and sends nothing.
//
// Threads: any thread; the service keeps no state besides what it was made with.

#include "platform/foundation/error.h"
#include "platform/foundation/object.h"
#include "platform/foundation/url_components.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class KVTx_HBXSessionFetcher;
class KVTx_HBXSessionFetcherService;
class KVTx_HBXStringEncoding;
class KVTx_ZRCMessage;

namespace platform::foundation {
class Data;
}  // namespace platform::foundation

namespace rnv::maps_api {
class LinearCongruentialHasher;
}  // namespace rnv::maps_api

inline constexpr char kKVTPaintRPCServiceErrorDomain[] = "com.orbano.maps.KVTPaintRPCService";

// What one paint RPC answered: the body (null when none) and the error (none on success).
class KVTPaintRPCServiceResponse final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  KVTPaintRPCServiceResponse(std::shared_ptr<platform::foundation::Data> data,
                             std::optional<platform::foundation::Error> error);
  ~KVTPaintRPCServiceResponse() override;

  const std::shared_ptr<platform::foundation::Data>& data() const { return data_; }
  const std::optional<platform::foundation::Error>& error() const { return error_; }

 private:
  const std::shared_ptr<platform::foundation::Data> data_;
  const std::optional<platform::foundation::Error> error_;
};

// A paint RPC under way; cancelling it stops its fetcher.
class KVTCancellablePaintRPC final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  explicit KVTCancellablePaintRPC(std::shared_ptr<KVTx_HBXSessionFetcher> fetcher)
      : fetcher_(std::move(fetcher)) {}
  const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher() const { return fetcher_; }

 private:
  const std::shared_ptr<KVTx_HBXSessionFetcher> fetcher_;
};

class KVTPaintRPCService final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Completion = std::function<void(std::shared_ptr<KVTPaintRPCServiceResponse>)>;
  // Extra request headers; one replaces a header of the same name.
  using Headers = std::map<std::string, std::string>;

  static std::shared_ptr<KVTPaintRPCService>
  initWithFetcherService(std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService,
                         std::optional<platform::foundation::URL> baseURL);
  KVTPaintRPCService(Private, std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService,
                     std::optional<platform::foundation::URL> baseURL);
  ~KVTPaintRPCService() override;

  // Null when nothing was sent (the completion still runs, with error -1).
  std::shared_ptr<KVTCancellablePaintRPC> sendRequest(const ZRCRef<KVTx_ZRCMessage>& request,
                                                      int32_t requestType, uint32_t signingKey,
                                                      Completion completionHandler);
  std::shared_ptr<KVTCancellablePaintRPC> sendRequest(const ZRCRef<KVTx_ZRCMessage>& request,
                                                      int32_t requestType, uint32_t signingKey,
                                                      const Headers& extraRequestHeaders,
                                                      Completion completionHandler);

  // <base URL>/proto (type 0), /params (type 1) or /? (any other) with the single query item
  // "bpb"; none without a base URL or a request.
  std::optional<platform::foundation::URLComponents>
  fetchURLComponentsForRequest(const ZRCRef<KVTx_ZRCMessage>& request, int32_t requestType) const;
  // The fold of `signingKey` and the UTF-8 bytes of "<decoded path>?<decoded query>".
  uint32_t signatureWithURLComponents(const platform::foundation::URLComponents& components,
                                      uint32_t signingKey) const;
  std::shared_ptr<KVTCancellablePaintRPC>
  sendRequestWithSigningKey(uint32_t signingKey,
                            const std::optional<platform::foundation::URLComponents>& components,
                            const Headers& extraRequestHeaders, Completion completionHandler);
  void cancelRequest(const std::shared_ptr<KVTCancellablePaintRPC>& request);

  const std::optional<platform::foundation::URL>& baseURL() const { return baseURL_; }

 private:
  const std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService_;
  const std::unique_ptr<rnv::maps_api::LinearCongruentialHasher> linearCongruentialHasher_;
  const std::optional<platform::foundation::URL> baseURL_;
  const std::shared_ptr<KVTx_HBXStringEncoding> stringEncoding_;
};
