/*
 * Hands all work to the one fetcher given at construction and changes no state of its own. The
 * request variants funnel into requestWithProto, which adds the stored service object and calls
 * the fetcher; they differ only in whether a response class, a selector or both go along. Without
 * a fetcher the getters answer null, 0 or nullopt and no request is made.
 */
#include "network/dash/rpc/KVTHybridGRPCService.h"

#include "network/dash/KVTDASHConnectionImpl.h"
#include "platform_messages/message.h"

std::shared_ptr<KVTDASHClientDescription> KVTHybridGRPCService::clientDescription() const {
  return fetcher_ != nullptr ? fetcher_->clientDescription() : nullptr;
}

std::shared_ptr<KVTDASHConnection> KVTHybridGRPCService::dashConnection() const {
  return fetcher_ != nullptr ? fetcher_->dashConnection() : nullptr;
}

int64_t KVTHybridGRPCService::connectionIdleTimeMS() const {
  // The idle time is read from the concrete connection class, so a connection of another class
  // gives 0, just as no connection does. A caller cannot tell these cases from a real idle time of
  // 0.
  auto connection = std::dynamic_pointer_cast<KVTDASHConnectionImpl>(dashConnection());
  return connection != nullptr ? connection->connectionIdleTimeMS() : 0;
}

std::optional<std::string> KVTHybridGRPCService::legalCountry() const {
  std::shared_ptr<KVTDASHConnection> connection = dashConnection();
  return connection != nullptr ? connection->legalCountry() : std::nullopt;
}

std::shared_ptr<KVTNetworkFetcherRequest>
KVTHybridGRPCService::requestWithProto(ZRCRef<KVTx_ZRCMessage> proto, int32_t requestID,
                                       const ZRCClass* responseClass, std::string sourceSelector,
                                       KVTDASHProtobufferRequest::Handler handler) {
  // With a null result the handler is dropped without having run, so callers must test the result
  // before starting it.
  if (fetcher_ == nullptr) return nullptr;
  return fetcher_->requestWithProto(std::move(proto), requestID, responseClass,
                                    std::move(sourceSelector), std::move(handler), GRPCService_);
}

std::shared_ptr<KVTNetworkFetcherRequest>
KVTHybridGRPCService::DASHRequestWithProto(ZRCRef<KVTx_ZRCMessage> proto, int32_t requestID,
                                           const ZRCClass* responseClass,
                                           KVTDASHProtobufferRequest::Handler handler) {
  return requestWithProto(std::move(proto), requestID, responseClass, "", std::move(handler));
}

std::shared_ptr<KVTNetworkFetcherRequest>
KVTHybridGRPCService::GRPCRequestWithProto(ZRCRef<KVTx_ZRCMessage> proto, int32_t requestID,
                                           std::string sourceSelector,
                                           KVTDASHProtobufferRequest::Handler handler) {
  // The null response class leaves the fetcher no DASH reply type to parse into, although the
  // request id still goes along.
  return requestWithProto(std::move(proto), requestID, nullptr, std::move(sourceSelector),
                          std::move(handler));
}

std::shared_ptr<KVTNetworkFetcherRequest> KVTHybridGRPCService::switchedRequestWithProto(
    ZRCRef<KVTx_ZRCMessage> proto, int32_t requestID, const ZRCClass* responseClass,
    std::string sourceSelector, KVTDASHProtobufferRequest::Handler handler) {
  // Both descriptions are passed on, which leaves the choice of route to the fetcher.
  return requestWithProto(std::move(proto), requestID, responseClass, std::move(sourceSelector),
                          std::move(handler));
}
