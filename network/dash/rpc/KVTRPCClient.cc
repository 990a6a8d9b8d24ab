/*
 * Routes each call from a client to a transport and brings its result back.
 * callServiceMethodWithDescription asks the provider for a transport and hands the call over,
 * passing the client itself so that the transport can read its host and description. The transport
 * asks header attachments for their values while building the request and reports through
 * KVTRPCScheduleCompletion. The host is the client's only mutable state and is guarded by its
 * mutex.
 */
#include "network/dash/rpc/KVTRPCClient.h"

#include "platform/dispatch/queue.h"
#include "platform_messages/message.h"

using platform::foundation::Error;
using platform::foundation::MutexLock;

constinit const platform::foundation::ObjectClass KVTx_KVTRPCTransportContext::kClass{
    "KVTx_KVTRPCTransportContext", &platform::foundation::Object::kClass};

void KVTx_KVTRPCLoggingRecord::recordStatusFromError(const std::optional<Error>& error) {
  // The exchange sets the flag and reads its old value in one step, so of two racing threads just
  // one goes on. The flag stays set even if the delegate is gone, and that status is then not
  // reported later.
  if (statusRecorded_.exchange(true)) return;
  if (auto delegate = loggingRecordDelegate_.lock())
    delegate->logStatusForFulfilledRPCWithLoggingRecord(*this, error);
}

std::shared_ptr<KVTx_KVTRPCClient>
KVTx_KVTRPCClient::initWithServiceDescription(const KVTRPCServiceDescription* serviceDescription,
                                              std::shared_ptr<KVTRPCTransportProvider> provider) {
  if (serviceDescription == nullptr || provider == nullptr) return nullptr;
  return std::make_shared<KVTx_KVTRPCClient>(Private{}, serviceDescription, std::move(provider));
}

std::string KVTx_KVTRPCClient::host() const {
  // Returns a copy made under the lock, so a later setHost cannot change a string already handed
  // out.
  MutexLock lock(hostMutex_);
  return host_;
}

void KVTx_KVTRPCClient::setHost(std::string host) {
  MutexLock lock(hostMutex_);
  host_ = std::move(host);
}

void KVTx_KVTRPCClient::callServiceMethodWithDescription(
    const KVTRPCServiceMethodDescription* method, ZRCRef<KVTx_ZRCMessage> request,
    std::shared_ptr<const KVTx_KVTRPCOptions> options, KVTRPCCompletion completion) {
  // Needs the client to be owned by a shared_ptr, as the factory ensures; on any other instance
  // shared_from_this throws.
  auto self = shared_from_this();
  // The provider only borrows the options, which are moved to the transport afterwards.
  std::shared_ptr<KVTx_KVTRPCTransport> transport =
      transportProvider_->transportForRPCServiceMethodWithDescription(method, self, options.get());
  if (transport == nullptr) {
    KVTRPCScheduleCompletion(options.get(), completion, nullptr,
                             Error(kKVTRPCProtoOverHTTPErrorDomain, 1503));
    return;
  }
  transport->sendRequest(std::move(request), method, self, std::move(options), nullptr,
                         std::move(completion));
}

std::shared_ptr<KVTx_KVTHTTPHeaderAttachment>
KVTx_KVTHTTPHeaderAttachment::initWithHTTPHeaderField(std::string field, ValueProvider provider) {
  if (field.empty() || provider == nullptr) return nullptr;
  return std::make_shared<KVTx_KVTHTTPHeaderAttachment>(std::move(field), std::move(provider));
}

std::optional<KVTRPCHeaderDictionary> KVTx_KVTHTTPHeaderAttachment::HTTPHeadersForService(
    const KVTx_KVTRPCClient&, const KVTRPCServiceMethodDescription*, const KVTx_KVTRPCOptions&) {
  // The provider is asked anew for each call, so a changed value takes effect on the next one.
  std::string value = HTTPHeaderValueProvider_();
  if (value.empty()) return std::nullopt;
  return KVTRPCHeaderDictionary{{HTTPHeaderField_, std::move(value)}};
}

void KVTRPCScheduleCompletion(const KVTx_KVTRPCOptions* options, const KVTRPCCompletion& completion,
                              ZRCRef<KVTx_ZRCMessage> response, std::optional<Error> error) {
  if (completion == nullptr) return;
  std::shared_ptr<platform::dispatch::Queue> queue =
      options != nullptr ? options->callbackQueue : nullptr;
  if (queue == nullptr) queue = platform::dispatch::Queue::main();
  // The block owns copies of all it needs, since the caller's completion reference and options may
  // be gone when it runs.
  queue->async([completion, response = std::move(response), error = std::move(error)] {
    completion(response, error);
  });
}
