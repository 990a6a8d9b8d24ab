#pragma once

// The RPC layer: a client holds the static description of one remote service; each call names
// the static description of a method, the request message, call options and a completion. A
// transport provider picks the transport per call (protocol-buffer over HTTP, or the DASH
// connection), and header attachments add HTTP headers to every call.
//
// Descriptions are plain structures the layer never copies or frees. Options are values:
// copying one shares its strong members and copies the rest, so a transport that needs other
// options works on a copy and never changes the caller's.
//
// Completions run once, asynchronously, on the options' callback queue (the main queue when
// none is set); a call without a completion runs nothing.

#include "platform/foundation/error.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTx_HBXSessionFetcherService;
class KVTx_KVTRPCClient;
class KVTx_KVTRPCOptions;
class KVTx_ZRCDescriptor;
class KVTx_ZRCMessage;
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch
namespace platform::foundation {
class URLRequest;
class HTTPHeaderFields;
}  // namespace platform::foundation

// The error domain of RPCs over HTTP: 1501 no URL request (service or method names missing),
// 1502 the reply did not parse (the parse error under the underlying-error key), 1503 no
// fetcher service or no transport, 1504 no fetcher and no error, 1505 no method description,
// 1506 no response descriptor.
inline constexpr char kKVTRPCProtoOverHTTPErrorDomain[] = "com.orbano.Maps.x-protobuf";

// What a caller's RPC logger adopts. The layer asks nothing of it: options only carry it to
// the caller's own transports and transformers, which know what they gave.
class KVTRPCLogging {
 public:
  virtual ~KVTRPCLogging() = default;
};

// What hands out the per-call logging records of a caller's RPCs; carried like the logger.
class KVTRPCLoggingRecordProvider {
 public:
  virtual ~KVTRPCLoggingRecordProvider() = default;
};

struct KVTRPCServiceDescription {
  const char* packageName;
  const char* serviceName;
};

struct KVTRPCServiceMethodDescription {
  const char* methodName;
  // The descriptor of the response message (its class is `messageClass()`), or null.
  const KVTx_ZRCDescriptor* (*responseDescriptor)();
};

using KVTRPCHeaderDictionary = std::map<std::string, std::string>;
using KVTRPCCompletion = std::function<void(
    ZRCRef<KVTx_ZRCMessage> response, const std::optional<platform::foundation::Error>& error)>;

// Adds headers to, or changes, the URL request of each call. Both members are optional: the
// defaults add nothing and change nothing.
class KVTx_KVTRPCURLRequestTransformer {
 public:
  virtual ~KVTx_KVTRPCURLRequestTransformer() = default;
  virtual void transformURLRequest(platform::foundation::URLRequest& request,
                                   const KVTx_KVTRPCClient& service,
                                   const KVTRPCServiceMethodDescription* method,
                                   const KVTx_KVTRPCOptions& options) {}
  virtual std::optional<KVTRPCHeaderDictionary>
  HTTPHeadersForService(const KVTx_KVTRPCClient& service,
                        const KVTRPCServiceMethodDescription* method,
                        const KVTx_KVTRPCOptions& options) {
    return std::nullopt;
  }
};

// Sees the response headers of each call before its completion.
class KVTx_KVTRPCURLResponseProcessor {
 public:
  virtual ~KVTx_KVTRPCURLResponseProcessor() = default;
  virtual void processHTTPHeaderFields(const platform::foundation::HTTPHeaderFields& fields,
                                       const KVTx_KVTRPCClient& service,
                                       const KVTRPCServiceMethodDescription* method,
                                       const KVTx_KVTRPCOptions& options) = 0;
};

class KVTx_KVTRPCLoggingRecord;

// Told once per call when its status is known.
class KVTx_KVTRPCLoggingRecordDelegate {
 public:
  virtual ~KVTx_KVTRPCLoggingRecordDelegate() = default;
  virtual void logStatusForFulfilledRPCWithLoggingRecord(
      KVTx_KVTRPCLoggingRecord& record,
      const std::optional<platform::foundation::Error>& error) = 0;
};

// Records the status of one call at most once.
class KVTx_KVTRPCLoggingRecord {
 public:
  KVTx_KVTRPCLoggingRecord(const KVTRPCServiceMethodDescription* serviceMethodDescription,
                           std::weak_ptr<KVTx_KVTRPCLoggingRecordDelegate> delegate)
      : serviceMethodDescription_(serviceMethodDescription),
        loggingRecordDelegate_(std::move(delegate)) {}
  virtual ~KVTx_KVTRPCLoggingRecord() = default;

  // Only the first call tells the delegate.
  void recordStatusFromError(const std::optional<platform::foundation::Error>& error);
  const KVTRPCServiceMethodDescription* serviceMethodDescription() const {
    return serviceMethodDescription_;
  }

 private:
  const KVTRPCServiceMethodDescription* const serviceMethodDescription_;
  const std::weak_ptr<KVTx_KVTRPCLoggingRecordDelegate> loggingRecordDelegate_;
  std::atomic<bool> statusRecorded_{false};
};

class KVTx_KVTRPCTransportContext final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  explicit KVTx_KVTRPCTransportContext(std::shared_ptr<KVTx_KVTRPCLoggingRecord> loggingRecord)
      : loggingRecord_(std::move(loggingRecord)) {}
  const std::shared_ptr<KVTx_KVTRPCLoggingRecord>& loggingRecord() const { return loggingRecord_; }

 private:
  const std::shared_ptr<KVTx_KVTRPCLoggingRecord> loggingRecord_;
};

// The transport option that sends a call over the DASH connection.
inline constexpr char KVTx_KVTForceDASHTransportOption[] = "FORCE_DASH_TRANSPORT";

class KVTx_KVTRPCOptions {
 public:
  // Null: the transport's own.
  std::shared_ptr<KVTx_HBXSessionFetcherService> sessionFetcherService;
  // Empty: the client's host.
  std::string host;
  // KVTx_KVTForceDASHTransportOption (compared by value) selects the DASH transport.
  std::optional<std::string> transportOption;
  // Null: the main queue.
  std::shared_ptr<platform::dispatch::Queue> callbackQueue;
  std::vector<std::shared_ptr<KVTx_KVTRPCURLRequestTransformer>> URLRequestTransformers;
  std::vector<std::shared_ptr<KVTx_KVTRPCURLResponseProcessor>> URLResponseProcessors;
  // Carried for the callers' own logging; this layer does not use them.
  std::shared_ptr<KVTRPCLogging> logger;
  std::shared_ptr<KVTRPCLoggingRecordProvider> loggingRecordProvider;

  std::shared_ptr<KVTx_KVTRPCOptions> copy() const {
    return std::make_shared<KVTx_KVTRPCOptions>(*this);
  }
};

class KVTx_KVTRPCTransport {
 public:
  virtual ~KVTx_KVTRPCTransport() = default;
  // `options` may be null.
  virtual void sendRequest(ZRCRef<KVTx_ZRCMessage> request,
                           const KVTRPCServiceMethodDescription* method,
                           const std::shared_ptr<KVTx_KVTRPCClient>& client,
                           std::shared_ptr<const KVTx_KVTRPCOptions> options,
                           std::shared_ptr<KVTx_KVTRPCTransportContext> transportContext,
                           KVTRPCCompletion completion) = 0;
};

class KVTRPCTransportProvider {
 public:
  virtual ~KVTRPCTransportProvider() = default;
  // Null when no transport can carry the call.
  virtual std::shared_ptr<KVTx_KVTRPCTransport>
  transportForRPCServiceMethodWithDescription(const KVTRPCServiceMethodDescription* method,
                                              const std::shared_ptr<KVTx_KVTRPCClient>& client,
                                              const KVTx_KVTRPCOptions* options) = 0;
};

// Something that names the service its calls belong to.
class KVTx_KVTRPCService {
 public:
  virtual ~KVTx_KVTRPCService() = default;
  virtual const KVTRPCServiceDescription* serviceDescription() const = 0;
};

// Something that calls methods of a service.
class KVTx_KVTRPCServiceInterface {
 public:
  virtual ~KVTx_KVTRPCServiceInterface() = default;
  virtual void callServiceMethodWithDescription(const KVTRPCServiceMethodDescription* method,
                                                ZRCRef<KVTx_ZRCMessage> request,
                                                std::shared_ptr<const KVTx_KVTRPCOptions> options,
                                                KVTRPCCompletion completion) = 0;
};

class KVTx_KVTRPCClient : public KVTx_KVTRPCService,
                          public KVTx_KVTRPCServiceInterface,
                          public std::enable_shared_from_this<KVTx_KVTRPCClient> {
  struct Private {};

 public:
  // Null unless both are given.
  static std::shared_ptr<KVTx_KVTRPCClient>
  initWithServiceDescription(const KVTRPCServiceDescription* serviceDescription,
                             std::shared_ptr<KVTRPCTransportProvider> transportProvider);
  KVTx_KVTRPCClient(Private, const KVTRPCServiceDescription* serviceDescription,
                    std::shared_ptr<KVTRPCTransportProvider> transportProvider)
      : serviceDescription_(serviceDescription), transportProvider_(std::move(transportProvider)) {}

  const KVTRPCServiceDescription* serviceDescription() const override {
    return serviceDescription_;
  }
  std::string host() const;
  void setHost(std::string host);

  // Sends through the transport the provider picks. Without one the completion gets error
  // 1503 of the HTTP domain, on the callback queue, so that no call is left unanswered.
  void callServiceMethodWithDescription(const KVTRPCServiceMethodDescription* method,
                                        ZRCRef<KVTx_ZRCMessage> request,
                                        std::shared_ptr<const KVTx_KVTRPCOptions> options,
                                        KVTRPCCompletion completion) override;

 private:
  const KVTRPCServiceDescription* const serviceDescription_;
  const std::shared_ptr<KVTRPCTransportProvider> transportProvider_;
  mutable platform::foundation::Mutex hostMutex_;
  std::string host_ GUARDED_BY(hostMutex_);
};

// Adds one header whose value the provider gives at each call (none when empty).
class KVTx_KVTHTTPHeaderAttachment final : public KVTx_KVTRPCURLRequestTransformer {
 public:
  using ValueProvider = std::function<std::string()>;
  // Null unless the field name is non-empty and a provider is given.
  static std::shared_ptr<KVTx_KVTHTTPHeaderAttachment>
  initWithHTTPHeaderField(std::string field, ValueProvider provider);
  KVTx_KVTHTTPHeaderAttachment(std::string field, ValueProvider provider)
      : HTTPHeaderField_(std::move(field)), HTTPHeaderValueProvider_(std::move(provider)) {}

  std::optional<KVTRPCHeaderDictionary>
  HTTPHeadersForService(const KVTx_KVTRPCClient& service,
                        const KVTRPCServiceMethodDescription* method,
                        const KVTx_KVTRPCOptions& options) override;
  const std::string& HTTPHeaderField() const { return HTTPHeaderField_; }
  const ValueProvider& HTTPHeaderValueProvider() const { return HTTPHeaderValueProvider_; }

 private:
  const std::string HTTPHeaderField_;
  const ValueProvider HTTPHeaderValueProvider_;
};

// Completes asynchronously on the options' callback queue (the main queue when none); nothing
// without a completion. Shared by the transports.
void KVTRPCScheduleCompletion(const KVTx_KVTRPCOptions* options, const KVTRPCCompletion& completion,
                              ZRCRef<KVTx_ZRCMessage> response,
                              std::optional<platform::foundation::Error> error);
