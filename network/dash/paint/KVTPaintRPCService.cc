/*
 * Sends a serialised message as a signed GET and reports the answer through a completion. A
 * request passes through three stages: its URL is built from the base URL and the message, a
 * signature is computed over the decoded path and query of that URL, and a fetcher is started with
 * the signature as a header. A failure to build the URL travels on as an empty optional, so the
 * sending stage alone decides how to report it. The members are set at construction and not
 * reassigned, so calls share no changing state of this class.
 */
#include "network/dash/paint/KVTPaintRPCService.h"

#include "network/dash/paint/linear_congruential_hasher.h"
#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "platform/additions/string_encoding.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/string_format.h"
#include "platform_messages/message.h"
#include "platform_messages/zrc_string.h"

#include <string>

#ifndef KVT_PAINT_SIGNATURE_MULTIPLIER
#error "KVT_PAINT_SIGNATURE_MULTIPLIER comes from the build (network/CMakeLists.txt)"
#endif

using platform::foundation::Data;
using platform::foundation::Error;
using platform::foundation::URL;
using platform::foundation::URLComponents;

constinit const platform::foundation::ObjectClass KVTPaintRPCServiceResponse::kClass{
    "KVTPaintRPCServiceResponse", &Object::kClass};
constinit const platform::foundation::ObjectClass KVTCancellablePaintRPC::kClass{
    "KVTCancellablePaintRPC", &Object::kClass};
constinit const platform::foundation::ObjectClass KVTPaintRPCService::kClass{"KVTPaintRPCService",
                                                                             &Object::kClass};

KVTPaintRPCServiceResponse::KVTPaintRPCServiceResponse(std::shared_ptr<Data> data,
                                                       std::optional<Error> error)
    : data_(std::move(data)), error_(std::move(error)) {}

KVTPaintRPCServiceResponse::~KVTPaintRPCServiceResponse() = default;

std::shared_ptr<KVTPaintRPCService> KVTPaintRPCService::initWithFetcherService(
    std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService, std::optional<URL> baseURL) {
  return std::make_shared<KVTPaintRPCService>(Private{}, std::move(fetcherService),
                                              std::move(baseURL));
}

// The hasher's parameters are fixed at build time; only the signing key varies from call to call.
// Nothing in this class changes the encoder once the constructor has turned padding off.
KVTPaintRPCService::KVTPaintRPCService(
    Private, std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService,
    std::optional<URL> baseURL)
    : fetcherService_(std::move(fetcherService)),
      linearCongruentialHasher_(std::make_unique<rnv::maps_api::LinearCongruentialHasher>(
          KVT_PAINT_SIGNATURE_MULTIPLIER, KVT_PAINT_SIGNATURE_MODULUS, KVT_PAINT_SIGNATURE_SEED)),
      baseURL_(std::move(baseURL)),
      stringEncoding_(KVTx_HBXStringEncoding::rfc4648Base64WebsafeStringEncoding()) {
  // The query value must stay free of "=", which the server's query parser would split on.
  stringEncoding_->setDoPad(false);
}

KVTPaintRPCService::~KVTPaintRPCService() = default;

std::shared_ptr<KVTCancellablePaintRPC>
KVTPaintRPCService::sendRequest(const ZRCRef<KVTx_ZRCMessage>& request, int32_t requestType,
                                uint32_t signingKey, Completion completionHandler) {
  return sendRequest(request, requestType, signingKey, Headers{}, std::move(completionHandler));
}

// An empty result from the URL step is passed on unchecked; sendRequestWithSigningKey turns it
// into the error completion.
std::shared_ptr<KVTCancellablePaintRPC>
KVTPaintRPCService::sendRequest(const ZRCRef<KVTx_ZRCMessage>& request, int32_t requestType,
                                uint32_t signingKey, const Headers& extraRequestHeaders,
                                Completion completionHandler) {
  return sendRequestWithSigningKey(signingKey, fetchURLComponentsForRequest(request, requestType),
                                   extraRequestHeaders, std::move(completionHandler));
}

std::optional<URLComponents>
KVTPaintRPCService::fetchURLComponentsForRequest(const ZRCRef<KVTx_ZRCMessage>& request,
                                                 int32_t requestType) const {
  if (!baseURL_.has_value() || request == nullptr) return std::nullopt;
  std::optional<URLComponents> base = URLComponents::create(*baseURL_);
  // The URL is put together by hand below and needs both parts, so a base that is only a relative
  // path gives no components.
  if (!base.has_value() || !base->scheme().has_value() || !base->percentEncodedHost().has_value()) {
    return std::nullopt;
  }
  const char* component = requestType == 0 ? "proto" : requestType == 1 ? "params" : "?";
  // Appended as a last path component, never as a directory: no slash after it. "?" is a
  // path character here and must not start the query.
  std::string path = base->percentEncodedPath();
  // Bases with the path "/maps" and "/maps/" both lead to "/maps/proto" for type 0, and an empty
  // path leads to "/proto".
  if (path.empty() || path.back() != '/') path += '/';
  path += requestType == 0 || requestType == 1 ? component : "%3F";
  // Only scheme, user information, host, port and path are carried over; a query or fragment in
  // the base URL is dropped.
  std::string text = *base->scheme() + "://";
  // The parts are copied in their percent-encoded form, so an escaped "@" or ":" in a user name or
  // password is not taken for a separator when the text is parsed again. A password without a user
  // is left out.
  if (base->percentEncodedUser().has_value()) {
    text += *base->percentEncodedUser();
    if (base->percentEncodedPassword().has_value()) text += ":" + *base->percentEncodedPassword();
    text += "@";
  }
  text += *base->percentEncodedHost();
  if (base->port().has_value()) text += ":" + *base->port();
  text += path;
  std::optional<URLComponents> components = URLComponents::create(text);
  if (!components.has_value()) return std::nullopt;
  // The bytes FB FF, for example, become "-_8", where the ordinary alphabet with padding would
  // give "+/8=".
  std::optional<std::string> bpb =
      stringEncoding_->encode(*Data::create(std::string(request->data()->view())), nullptr);
  // The web-safe alphabet has no character that needs escaping in a query, so the value can be set
  // as already encoded.
  if (!bpb.has_value() || !components->setPercentEncodedQuery("bpb=" + *bpb)) return std::nullopt;
  return components;
}

uint32_t KVTPaintRPCService::signatureWithURLComponents(const URLComponents& components,
                                                        uint32_t signingKey) const {
  const std::string text =
      platform::foundation::RemovePercentEncoding(components.percentEncodedPath()) + "?" +
      platform::foundation::RemovePercentEncoding(components.percentEncodedQuery().value_or(""));
  return linearCongruentialHasher_->Obfuscate(text, signingKey);
}

// A null result means that no fetch was started and the error completion has been queued. An empty
// completion is allowed on every path.
std::shared_ptr<KVTCancellablePaintRPC> KVTPaintRPCService::sendRequestWithSigningKey(
    uint32_t signingKey, const std::optional<URLComponents>& components,
    const Headers& extraRequestHeaders, Completion completionHandler) {
  if (!components.has_value()) {
    // Queued even if the caller is already on the main queue, so the completion does not run
    // inside this call and the caller can finish its own bookkeeping first.
    platform::dispatch::Queue::main()->async([completionHandler] {
      if (completionHandler) {
        completionHandler(std::make_shared<KVTPaintRPCServiceResponse>(
            nullptr, Error(kKVTPaintRPCServiceErrorDomain, -1)));
      }
    });
    return nullptr;
  }
  platform::foundation::URLRequest request(components->url());
  request.setHTTPMethod("GET");
  // Computed from the same components that give the request its URL, so signature and address
  // cannot drift apart.
  request.setValueForHTTPHeaderField(
      std::to_string(signatureWithURLComponents(*components, signingKey)), "X-Client-Signature");
  // Applied after the signature, so an extra header of that name takes its place.
  for (const auto& [name, value] : extraRequestHeaders) {
    request.setValueForHTTPHeaderField(value, name);
  }
  request.setMaximumBodyBytes(KVT_PAINT_MAX_REPLY_BYTES);
  // A missing fetcher service is handled like one that returns no fetcher.
  std::shared_ptr<KVTx_HBXSessionFetcher> fetcher =
      fetcherService_ != nullptr ? fetcherService_->fetcherWithRequest(std::move(request))
                                 : nullptr;
  if (fetcher == nullptr) {
    // A fetcher service that makes no fetcher must not leave the caller waiting.
    platform::dispatch::Queue::main()->async([completionHandler] {
      if (completionHandler) {
        completionHandler(std::make_shared<KVTPaintRPCServiceResponse>(
            nullptr, Error(kKVTPaintRPCServiceErrorDomain, -1)));
      }
    });
    return nullptr;
  }
  // The callback captures the completion but not the service, so an answer can still be delivered
  // after the service is gone. Body and error are handed on unchanged.
  fetcher->beginFetchWithCompletionHandler(
      [completionHandler](std::shared_ptr<Data> data, std::optional<Error> error) {
        if (completionHandler) {
          completionHandler(
              std::make_shared<KVTPaintRPCServiceResponse>(std::move(data), std::move(error)));
        }
      });
  // The fetch has already begun, so a completion on another thread may run before the caller has
  // stored this handle.
  return std::make_shared<KVTCancellablePaintRPC>(std::move(fetcher));
}

// Accepts null, so the result of a send that started nothing can be passed in without a check.
void KVTPaintRPCService::cancelRequest(const std::shared_ptr<KVTCancellablePaintRPC>& request) {
  if (request != nullptr && request->fetcher() != nullptr) request->fetcher()->stopFetching();
}
