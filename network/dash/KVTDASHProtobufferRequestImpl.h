#pragma once

// KVTDASHProtobufferRequestImpl: the DASH request that carries one message and decodes its
// reply as a message of a given class, used for almost everything the kit asks of the
// map-data service. The handler is called exactly once, on the handler queue (the main queue
// when none is given), unless the request is abandoned, which ends it without a call.
//
// Retry: with retry enabled, a failure with a retryable error (HTTP 408, 502, 503, 504; URL
// time-out and lost connection) sends the same request again after a back-off of s, s·f, ...
// seconds (s random in [1, 2], f = 2, two retries by default); a retry block may veto or force
// a retry. The back-off runs on the kit's task scheduler.
//
// Response hooks are process-wide: each sees every reply and may replace the response or the
// error before the handler does. They may be added and removed from any thread, also while
// replies are dispatched; a hook runs without the table's lock, so it may add or remove hooks.
//
// Threads: handler, response class and retry block live under the request's monitor, because
// the reply is read on the connection's reply thread while `abandon` and retries happen
// elsewhere.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "sdk/interfaces/network.h"

#include <functional>
#include <memory>
#include <string>

class KVTx_ZRCExtensionRegistry;

class KVTDASHProtobufferRequestImpl : public KVTDASHProtobufferRequest {
 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // May replace the response or the error.
  using ResponseHook =
      std::function<void(KVTDASHProtobufferRequest& request, ZRCRef<KVTx_ZRCMessage>* response,
                         std::optional<platform::foundation::Error>* error)>;
  // (retryable, error) -> retry?
  using RetryBlock =
      std::function<bool(bool retryable, const std::optional<platform::foundation::Error>& error)>;

  static std::shared_ptr<KVTDASHProtobufferRequestImpl>
  requestWithID(int32_t requestID, ZRCRef<KVTx_ZRCMessage> protobuffer,
                const ZRCClass* responseProtoClass,
                std::shared_ptr<platform::foundation::Object> transportContext,
                std::shared_ptr<platform::dispatch::Queue> handlerQueue, Handler handler);
  KVTDASHProtobufferRequestImpl(Private, int32_t requestID, ZRCRef<KVTx_ZRCMessage> protobuffer,
                                const ZRCClass* responseProtoClass,
                                std::shared_ptr<platform::foundation::Object> transportContext,
                                std::shared_ptr<platform::dispatch::Queue> handlerQueue,
                                Handler handler);

  // Ends the request without a call: its reply part is skipped, retries do nothing.
  void abandon();

  // Called on the thread that dispatches the reply (the connection's reply thread), with the
  // response as the response hooks left it, before the handler is queued. For what must be
  // known before the next part of the same reply is read.
  using ReadObserver = std::function<void(const ZRCRef<KVTx_ZRCMessage>& response)>;
  void setReadObserver(ReadObserver observer);

  // The body and reply side.
  void asyncSerializeRequestData(kvtcore::utils::JavaDataOutput& output,
                                 const std::shared_ptr<KVTDASHConnection>& connection) override;
  bool asyncReadResponse(kvtcore::utils::JavaDataInput& input,
                         const std::shared_ptr<KVTDASHConnection>& connection) override;
  void asyncRequestFailed(const platform::foundation::Error& error,
                          const std::shared_ptr<KVTDASHConnection>& connection) override;
  // Where a debugging build would dump the decoded reply (null when it did not decode); this
  // kit keeps replies out of its logs, so it does nothing.
  void logResponsePayload(const KVTx_ZRCMessage* /*response*/) const {}

  // Runs the response hooks, then on the handler queue retries or completes.
  void dispatchHandlerWithResponse(ZRCRef<KVTx_ZRCMessage> response,
                                   std::optional<platform::foundation::Error> error,
                                   const std::shared_ptr<KVTDASHConnection>& connection);
  // Sends the request again unless it completed or was abandoned meanwhile.
  void retryRequestNow(const std::weak_ptr<KVTDASHConnection>& connection);
  double nextRetryInterval() const override;
  static bool isRetryableError(const platform::foundation::Error& error);

  // Adds only when no hook has that id.
  static void addResponseHookWithID(const std::string& hookID, ResponseHook hook);
  static void removeResponseHookWithID(const std::string& hookID);
  static void removeAllResponseHooks();

  ZRCRef<KVTx_ZRCMessage> protobuffer() const override;
  // For requests whose message is built only when the body is (tile batches).
  void setProtobuffer(ZRCRef<KVTx_ZRCMessage> protobuffer);
  bool isRetryEnabled() const override;
  void setRetryEnabled(bool enabled);
  bool bypassRequestHooks() const;
  void setBypassRequestHooks(bool bypass);
  bool bypassResponseHooks() const;
  void setBypassResponseHooks(bool bypass);
  bool requireAdSpamEssentialCookie() const;
  void setRequireAdSpamEssentialCookie(bool require);
  uint64_t retryCount() const;
  double startingRetryInterval() const;
  // A value not above 0 draws a random interval in [1, 2] seconds.
  void setStartingRetryInterval(double seconds);
  double retryFactor() const;
  void setRetryFactor(double factor);
  uint64_t maxRetries() const;
  void setMaxRetries(uint64_t retries);
  void setRetryBlock(RetryBlock block);
  const KVTx_ZRCExtensionRegistry* extensionRegistry() const;
  void setExtensionRegistry(const KVTx_ZRCExtensionRegistry* registry);
  const ZRCClass* responseProtoClass() const;
  std::shared_ptr<platform::dispatch::Queue> handlerQueue() const;
  // Set before the request is sent; null: the main queue.
  void setHandlerQueue(std::shared_ptr<platform::dispatch::Queue> queue);

  // "<class> <address>: protobuf:<message description>".
  std::string description() const override;

 private:
  void scheduleRetryIfApplicableForResponse(ZRCRef<KVTx_ZRCMessage> response,
                                            std::optional<platform::foundation::Error> error,
                                            const std::shared_ptr<KVTDASHConnection>& connection);
  double nextRetryIntervalLocked() const EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  static double RandomStartingRetryInterval();

  mutable platform::foundation::Mutex monitor_;
  ZRCRef<KVTx_ZRCMessage> protobuffer_ GUARDED_BY(monitor_);
  std::shared_ptr<platform::dispatch::Queue> handlerQueue_ GUARDED_BY(monitor_);
  bool bypassRequestHooks_ GUARDED_BY(monitor_) = false;
  bool bypassResponseHooks_ GUARDED_BY(monitor_) = false;
  bool retryEnabled_ GUARDED_BY(monitor_) = false;
  bool requireAdSpamEssentialCookie_ GUARDED_BY(monitor_) = false;
  uint64_t retryCount_ GUARDED_BY(monitor_) = 0;
  double startingRetryInterval_ GUARDED_BY(monitor_);
  double retryFactor_ GUARDED_BY(monitor_) = 2.0;
  uint64_t maxRetries_ GUARDED_BY(monitor_) = 2;
  RetryBlock retryBlock_ GUARDED_BY(monitor_);
  const KVTx_ZRCExtensionRegistry* extensionRegistry_ GUARDED_BY(monitor_) = nullptr;
  const ZRCClass* responseProtoClass_ GUARDED_BY(monitor_);
  Handler handler_ GUARDED_BY(monitor_);
  ReadObserver readObserver_ GUARDED_BY(monitor_);
};
