/*
 * Turns one RPC into an HTTP POST and its reply into a message. sendRequest fills in the host and
 * asks fetcherForRequest for a ready fetcher, which in turn builds the URL request, lets the
 * options' transformers change it and attaches the body. When the fetch ends, the response
 * processors see the headers first, then the reply is parsed. Outcomes go through
 * KVTRPCScheduleCompletion, so the completion is queued and not called directly from here.
 */
#include "network/dash/rpc/KVTProtoOverHTTPRPCTransport.h"

#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "platform/foundation/data.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform_messages/descriptor.h"
#include "platform_messages/message.h"

using platform::foundation::Error;
using platform::foundation::URLRequest;

namespace kvt_proto_over_http {

Error RPCError(int64_t code, platform::foundation::Dictionary userInfo = {}) {
  return Error(kKVTRPCProtoOverHTTPErrorDomain, code, std::move(userInfo));
}

}  // namespace kvt_proto_over_http

std::shared_ptr<KVTx_KVTProtoOverHTTPRPCTransport> KVTx_KVTProtoOverHTTPRPCTransport::init() {
  return initWithSessionFetcherService(std::make_shared<KVTx_HBXSessionFetcherService>());
}

std::shared_ptr<KVTx_KVTProtoOverHTTPRPCTransport>
KVTx_KVTProtoOverHTTPRPCTransport::initWithSessionFetcherService(
    std::shared_ptr<KVTx_HBXSessionFetcherService> service) {
  return std::make_shared<KVTx_KVTProtoOverHTTPRPCTransport>(std::move(service));
}

std::optional<URLRequest> KVTx_KVTProtoOverHTTPRPCTransport::URLRequestFromRequest(
    const KVTx_ZRCMessage& request, const KVTRPCServiceMethodDescription* method,
    const KVTx_KVTRPCClient& service, const KVTx_KVTRPCOptions& options) {
  const KVTRPCServiceDescription* description = service.serviceDescription();
  // Names are checked before the path is built because constructing a std::string from a null char
  // pointer is undefined behaviour.
  if (description == nullptr || description->packageName == nullptr ||
      description->serviceName == nullptr || method == nullptr || method->methodName == nullptr) {
    return std::nullopt;
  }
  // Package "a.b", service "C" and method "D" give "/$rpc/a.b.C/D".
  const std::string path = std::string("/$rpc/") + description->packageName + "." +
                           description->serviceName + "/" + method->methodName;
  std::optional<platform::foundation::URL> url =
      platform::foundation::URL::create("https://" + options.host + path);
  if (!url.has_value()) return std::nullopt;
  URLRequest urlRequest(std::move(url));
  urlRequest.setValueForHTTPHeaderField("application/x-protobuf", "Content-Type");
  urlRequest.setHTTPMethod("POST");
  urlRequest.setHTTPBody(platform::foundation::Data::create(std::string(request.data()->view())));
  return urlRequest;
}

std::shared_ptr<KVTx_HBXSessionFetcher> KVTx_KVTProtoOverHTTPRPCTransport::fetcherForRequest(
    const KVTx_ZRCMessage& request, const KVTRPCServiceMethodDescription* method,
    const KVTx_KVTRPCClient& service, const KVTx_KVTRPCOptions& options,
    const KVTx_KVTRPCTransportContext*, std::optional<Error>* error) const {
  // A service set in the call's options wins over the one this transport was created with.
  std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService =
      options.sessionFetcherService != nullptr ? options.sessionFetcherService
                                               : sessionFetcherService_;
  if (fetcherService == nullptr) {
    *error = kvt_proto_over_http::RPCError(1503);
    return nullptr;
  }
  if (method == nullptr) {
    *error = kvt_proto_over_http::RPCError(1505);
    return nullptr;
  }
  if (method->responseDescriptor == nullptr) {
    *error = kvt_proto_over_http::RPCError(1506);
    return nullptr;
  }
  std::optional<URLRequest> urlRequest = URLRequestFromRequest(request, method, service, options);
  if (!urlRequest.has_value()) {
    *error = kvt_proto_over_http::RPCError(1501);
    return nullptr;
  }
  // Headers from the transformers are gathered here and set after the loop. If two transformers
  // name the same field, the later one in the list wins. A transformer's transformURLRequest
  // therefore does not yet see these headers on the request.
  KVTRPCHeaderDictionary headers;
  for (const auto& transformer : options.URLRequestTransformers) {
    if (transformer == nullptr) continue;
    if (auto more = transformer->HTTPHeadersForService(service, method, options)) {
      for (auto& [field, value] : *more) headers[field] = value;
    }
    transformer->transformURLRequest(*urlRequest, service, method, options);
  }
  for (const auto& [field, value] : headers) urlRequest->setValueForHTTPHeaderField(value, field);
  urlRequest->setMaximumBodyBytes(KVT_RPC_MAX_REPLY_BYTES);
  // The body is read after the transformers have run, so a body they replaced is the one sent, and
  // before the request is moved into the fetcher service, after which urlRequest must not be used.
  std::shared_ptr<platform::foundation::Data> body = urlRequest->httpBody();
  std::shared_ptr<KVTx_HBXSessionFetcher> fetcher =
      fetcherService->fetcherWithRequest(std::move(*urlRequest));
  // No error is set on this path; sendRequest reports it as 1504.
  if (fetcher == nullptr) return nullptr;
  fetcher->setRetryEnabled(false);
  // If the URL request has no body at this point, the message is serialised again from the
  // original request.
  fetcher->setBodyData(
      body != nullptr ? body
                      : platform::foundation::Data::create(std::string(request.data()->view())));
  return fetcher;
}

void KVTx_KVTProtoOverHTTPRPCTransport::sendRequest(
    ZRCRef<KVTx_ZRCMessage> request, const KVTRPCServiceMethodDescription* method,
    const std::shared_ptr<KVTx_KVTRPCClient>& client,
    std::shared_ptr<const KVTx_KVTRPCOptions> options,
    std::shared_ptr<KVTx_KVTRPCTransportContext> transportContext, KVTRPCCompletion completion) {
  // Checked before the host is resolved and a fetcher is built. Options may still be null here, in
  // which case the completion goes to the main queue.
  if (method == nullptr || method->responseDescriptor == nullptr) {
    KVTRPCScheduleCompletion(options.get(), completion, nullptr,
                             kvt_proto_over_http::RPCError(method == nullptr ? 1505 : 1506));
    return;
  }
  // The options are shared and const, so the client's host goes into a copy. From here on options
  // is non-null, which the dereferences below rely on, and transformers and processors see the
  // host in use.
  if (options == nullptr || options->host.empty()) {
    std::shared_ptr<KVTx_KVTRPCOptions> copy =
        options != nullptr ? options->copy() : std::make_shared<KVTx_KVTRPCOptions>();
    copy->host = client->host();
    options = std::move(copy);
  }
  std::optional<Error> error;
  std::shared_ptr<KVTx_HBXSessionFetcher> fetcher =
      request != nullptr
          ? fetcherForRequest(*request, method, *client, *options, transportContext.get(), &error)
          : nullptr;
  // A null request also ends here; as no fetcher was tried, error is empty and the completion gets
  // 1504.
  if (fetcher == nullptr) {
    KVTRPCScheduleCompletion(options.get(), completion, nullptr,
                             error.has_value() ? *error : kvt_proto_over_http::RPCError(1504));
    return;
  }
  // The handler is stored with the fetcher, so a strong pointer in its capture could form a cycle
  // that keeps both alive. The client and options are held strongly and last until the reply;
  // method is a bare pointer, so its description must outlive the call.
  std::weak_ptr<KVTx_HBXSessionFetcher> weakFetcher = fetcher;
  fetcher->beginFetchWithCompletionHandler(
      [weakFetcher, client, method, options, completion](
          std::shared_ptr<platform::foundation::Data> data, std::optional<Error> fetchError) {
        std::shared_ptr<KVTx_HBXSessionFetcher> fetcher = weakFetcher.lock();
        if (fetcher != nullptr) {
          // Processors run before the error check, so they also see failed fetches, with an empty
          // field set when there was no response. They are skipped if the fetcher is already gone.
          const platform::foundation::HTTPHeaderFields fields =
              fetcher->responseHeaders().value_or(platform::foundation::HTTPHeaderFields{});
          for (const auto& processor : options->URLResponseProcessors) {
            if (processor != nullptr)
              processor->processHTTPHeaderFields(fields, *client, method, *options);
          }
        }
        if (fetchError.has_value()) {
          KVTRPCScheduleCompletion(options.get(), completion, nullptr, std::move(fetchError));
          return;
        }
        // Without a completion nobody would receive the message, so parsing is skipped; the
        // processors have already run by now.
        if (completion == nullptr) return;
        const KVTx_ZRCDescriptor* descriptor = method->responseDescriptor();
        // sendRequest only checked that the function pointer is set; the function itself may still
        // answer null.
        if (descriptor == nullptr) {
          KVTRPCScheduleCompletion(options.get(), completion, nullptr,
                                   kvt_proto_over_http::RPCError(1506));
          return;
        }
        std::optional<Error> parseError;
        // Missing data is parsed as zero bytes and is not an error of its own. The null response
        // decides failure below, while parseError only supplies the detail.
        ZRCRef<KVTx_ZRCMessage> response = ZRCParseMessageFromData(
            descriptor->messageClass(), data != nullptr ? data->view() : std::string_view(),
            nullptr, &parseError);
        if (response == nullptr) {
          platform::foundation::Dictionary userInfo;
          if (parseError.has_value()) {
            userInfo.emplace(platform::foundation::kUnderlyingErrorKey,
                             platform::foundation::ErrorAsValue(*parseError));
          }
          KVTRPCScheduleCompletion(options.get(), completion, nullptr,
                                   kvt_proto_over_http::RPCError(1502, std::move(userInfo)));
          return;
        }
        KVTRPCScheduleCompletion(options.get(), completion, std::move(response), std::nullopt);
      });
}
