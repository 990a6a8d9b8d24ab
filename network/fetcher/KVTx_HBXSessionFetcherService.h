#pragma once

// The session fetcher service: makes HTTP session fetchers (KVTx_HBXSessionFetcher.h) that
// share one configuration, one URL session and one delegate queue, and schedules them: at most
// maxRunningFetchersPerHost run at once per host (10 by default, 0: no limit), the others wait
// in a per-host list and start lowest servicePriority first (earliest among equals) as slots
// free up. It hands every new fetcher its defaults (callback queue, credentials, authoriser,
// cookie storage, retry settings, user agent ...), keeps the decorators every fetcher passes
// its request through, stops all its fetchers at once, and discards its shared URL session
// unusedSessionTimeout seconds (60 by default) after the session's last task ended.
//
// Lock order: the session-creation lock, then the service's monitor, then a fetcher's or the
// dispatcher's monitor. The service never calls a fetcher to start or stop it while holding
// its monitor; fetchers never call the service while holding theirs.
//
// Threads: every member may be called from any thread. Delegate calls of the shared session
// arrive on the service's delegate queue, one at a time.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/object.h"
#include "platform/foundation/recursive_mutex.h"
#include "platform/foundation/urlsession/url_request.h"
#include "platform/foundation/value.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class HBXFetcherAuthorizationProtocol;
class KVTx_HBXSessionFetcher;
class KVTx_HBXSessionFetcherSessionDelegateDispatcher;
class KVTx_HBXUserAgentProvider;
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch
namespace platform::foundation {
class Error;
class HTTPCookieStorage;
class Data;
class URLAuthenticationChallenge;
class URLCredential;
class URLSession;
class URLSessionConfiguration;
class URLSessionTaskMetrics;
class URLResponse;
class Timer;
enum class URLSessionAuthChallengeDisposition;
}  // namespace platform::foundation

// Posted when the shared session became invalid, with the service as object and the session
// under kHBXSessionFetcherServiceSessionKey (the session as an opaque pointer value).
inline constexpr char kHBXSessionFetcherServiceSessionBecameInvalidNotification[] =
    "kHBXSessionFetcherServiceSessionBecameInvalidNotification";
inline constexpr char kHBXSessionFetcherServiceSessionKey[] = "kHBXSessionFetcherServiceSessionKey";

// What a fetcher's user knows of the service that made it.
class KVTx_HBXSessionFetcherServiceProtocol {
 public:
  virtual ~KVTx_HBXSessionFetcherServiceProtocol() = default;
  virtual std::shared_ptr<KVTx_HBXSessionFetcher>
  fetcherWithRequest(std::optional<platform::foundation::URLRequest> request) = 0;
  virtual std::shared_ptr<platform::dispatch::Queue> callbackQueue() const = 0;
  // Always null: the service's sessions use sessionDelegateQueue.
  virtual std::shared_ptr<platform::dispatch::Queue> delegateQueue() const = 0;
  virtual bool reuseSession() const = 0;
  virtual void setReuseSession(bool reuse) = 0;
};

// Sees every fetcher of a service before it starts and after it finished. The handlers may be
// called on any thread; a decorator may replace the request before the start.
class KVTx_HBXFetcherDecorator {
 public:
  virtual ~KVTx_HBXFetcherDecorator() = default;
  // `handler`: a replacement request (nullopt: keep it) and an error that fails the begin.
  virtual void fetcherWillStart(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher,
                                std::function<void(std::optional<platform::foundation::URLRequest>,
                                                   std::optional<platform::foundation::Error>)>
                                    handler) = 0;
  // Observes the outcome; cannot change it.
  virtual void fetcherDidFinish(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher,
                                const std::shared_ptr<platform::foundation::Data>& data,
                                const std::optional<platform::foundation::Error>& error,
                                std::function<void()> handler) = 0;
};

class KVTx_HBXSessionFetcherService : public platform::foundation::Object,
                                      public KVTx_HBXSessionFetcherServiceProtocol {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using FetcherFactory = std::function<std::shared_ptr<KVTx_HBXSessionFetcher>(
      std::optional<platform::foundation::URLRequest> request,
      std::shared_ptr<platform::foundation::URLSessionConfiguration> configuration)>;
  using ConfigurationBlock =
      std::function<void(const std::shared_ptr<KVTx_HBXSessionFetcher>&,
                         const std::shared_ptr<platform::foundation::URLSessionConfiguration>&)>;
  using ChallengeBlock = std::function<void(
      const std::shared_ptr<KVTx_HBXSessionFetcher>&,
      std::shared_ptr<const platform::foundation::URLAuthenticationChallenge>,
      std::function<void(platform::foundation::URLSessionAuthChallengeDisposition,
                         std::shared_ptr<platform::foundation::URLCredential>)>)>;
  using RetryBlock = std::function<void(bool suggestedWillRetry,
                                        const std::optional<platform::foundation::Error>& error,
                                        std::function<void(bool)> response)>;
  using MetricsCollectionBlock =
      std::function<void(std::shared_ptr<const platform::foundation::URLSessionTaskMetrics>)>;

  static std::shared_ptr<KVTx_HBXSessionFetcherService> init();
  // Subclasses are made with std::make_shared; the shared session is set up on first use.
  KVTx_HBXSessionFetcherService();
  ~KVTx_HBXSessionFetcherService() override;

  // ----- Making fetchers
  std::shared_ptr<KVTx_HBXSessionFetcher>
  fetcherWithRequest(std::optional<platform::foundation::URLRequest> request) override;
  std::shared_ptr<KVTx_HBXSessionFetcher> fetcherWithURL(const platform::foundation::URL& url);
  std::shared_ptr<KVTx_HBXSessionFetcher> fetcherWithURLString(std::string_view string);
  // Makes the fetcher with `factory` (a fetcher class's initWithRequest:configuration:) and
  // hands it the service's defaults.
  std::shared_ptr<KVTx_HBXSessionFetcher>
  fetcherWithRequest(std::optional<platform::foundation::URLRequest> request,
                     const FetcherFactory& factory);

  // ----- Decorators, held weakly, in the order added.
  void addDecorator(const std::shared_ptr<KVTx_HBXFetcherDecorator>& decorator);
  void removeDecorator(const std::shared_ptr<KVTx_HBXFetcherDecorator>& decorator);
  std::vector<std::shared_ptr<KVTx_HBXFetcherDecorator>> decorators() const;

  // ----- Scheduling, called by the fetchers.
  // Whether the fetcher may start now; a refused fetcher waits in its host's list and is
  // restarted (serviceRestartingFetcher) when a slot frees up.
  bool fetcherShouldBeginFetching(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher);
  void fetcherDidBeginFetching(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher);
  void fetcherDidStop(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher) {
    fetcherDidStop(fetcher, false);
  }
  void fetcherDidStop(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher,
                      bool callbacksPending);
  void stopFetcher(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher);
  std::shared_ptr<KVTx_HBXSessionFetcherSessionDelegateDispatcher>
  delegateDispatcherForFetcher(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher) const;

  // ----- The shared session
  // The session a sharing fetcher must use: the dispatcher's, made by `creationBlock` (given
  // the dispatcher as the session's delegate) when there is none; without session reuse, the
  // block's own session (given no dispatcher).
  std::shared_ptr<platform::foundation::URLSession> sessionWithCreationBlock(
      const std::function<std::shared_ptr<platform::foundation::URLSession>(
          const std::shared_ptr<KVTx_HBXSessionFetcherSessionDelegateDispatcher>&)>& creationBlock);
  std::shared_ptr<platform::foundation::URLSession> session() const;
  std::shared_ptr<KVTx_HBXSessionFetcherSessionDelegateDispatcher> sessionDelegate() const;
  bool reuseSession() const override;
  void setReuseSession(bool reuse) override;
  void resetSession();
  // Called by the dispatcher when its idle timer fired: resets only while that timer is the
  // current dispatcher's.
  void resetSessionForDispatcherDiscardTimer(const platform::foundation::Timer* timer);
  double unusedSessionTimeout() const;
  void setUnusedSessionTimeout(double seconds);

  // ----- Counting
  size_t numberOfFetchers() const;
  size_t numberOfRunningFetchers() const;
  size_t numberOfDelayedFetchers() const;
  // Running fetchers then delayed ones; empty when there are none.
  std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>> issuedFetchers() const;
  std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>>
  issuedFetchersWithRequestURL(const platform::foundation::URL& url) const;
  bool isDelayingFetcher(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher) const;
  static size_t numberOfNonBackgroundSessionFetchers(
      const std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>>& fetchers);
  std::optional<std::chrono::system_clock::time_point> stoppedAllFetchersDate() const;

  // ----- Defaults for new fetchers
  // Null: the main queue.
  std::shared_ptr<platform::dispatch::Queue> callbackQueue() const override;
  void setCallbackQueue(std::shared_ptr<platform::dispatch::Queue> queue) {
    setCallbackQueue(std::move(queue), false);
  }
  // Each fetcher then gets a serial queue of its own targeting it, so its callbacks stay in
  // order.
  void setConcurrentCallbackQueue(std::shared_ptr<platform::dispatch::Queue> queue) {
    setCallbackQueue(std::move(queue), true);
  }
  void setCallbackQueue(std::shared_ptr<platform::dispatch::Queue> queue, bool isConcurrent);
  std::shared_ptr<platform::dispatch::Queue>
  serialQueueForNewFetcher(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher) const;
  std::shared_ptr<platform::dispatch::Queue> delegateQueue() const override { return nullptr; }
  std::shared_ptr<platform::dispatch::Queue> sessionDelegateQueue() const;
  // Null: the main queue.
  void setSessionDelegateQueue(std::shared_ptr<platform::dispatch::Queue> queue);

  std::optional<std::string> userAgent() const;
  // Null leaves new fetchers without a provider (no "User-Agent" unless the request has one).
  void setUserAgent(std::optional<std::string> userAgent);
  std::shared_ptr<KVTx_HBXUserAgentProvider> userAgentProvider() const;
  void setUserAgentProvider(std::shared_ptr<KVTx_HBXUserAgentProvider> provider);

  std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer() const;
  // Null removes the authoriser; the old one is detached from this service.
  virtual void setAuthorizer(std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer);

  std::shared_ptr<platform::foundation::HTTPCookieStorage> cookieStorage() const;
  void setCookieStorage(std::shared_ptr<platform::foundation::HTTPCookieStorage> storage);
  std::shared_ptr<platform::foundation::URLCredential> credential() const;
  void setCredential(std::shared_ptr<platform::foundation::URLCredential> credential);
  std::shared_ptr<platform::foundation::URLCredential> proxyCredential() const;
  void setProxyCredential(std::shared_ptr<platform::foundation::URLCredential> credential);
  std::shared_ptr<platform::foundation::URLSessionConfiguration> configuration() const;
  void setConfiguration(std::shared_ptr<platform::foundation::URLSessionConfiguration> value);
  ConfigurationBlock configurationBlock() const;
  void setConfigurationBlock(ConfigurationBlock block);
  ChallengeBlock challengeBlock() const;
  void setChallengeBlock(ChallengeBlock block);
  RetryBlock retryBlock() const;
  void setRetryBlock(RetryBlock block);
  MetricsCollectionBlock metricsCollectionBlock() const;
  void setMetricsCollectionBlock(MetricsCollectionBlock block);
  std::vector<std::string> allowedInsecureSchemes() const;
  void setAllowedInsecureSchemes(std::vector<std::string> schemes);
  platform::foundation::Dictionary properties() const;
  void setProperties(platform::foundation::Dictionary properties);

  size_t maxRunningFetchersPerHost() const { return maxRunningFetchersPerHost_; }
  void setMaxRunningFetchersPerHost(size_t count) { maxRunningFetchersPerHost_ = count; }
  bool allowLocalhostRequest() const { return allowLocalhostRequest_; }
  void setAllowLocalhostRequest(bool allow) { allowLocalhostRequest_ = allow; }
  bool allowInvalidServerCertificates() const { return allowInvalidServerCertificates_; }
  void setAllowInvalidServerCertificates(bool allow) { allowInvalidServerCertificates_ = allow; }
  bool isRetryEnabled() const { return retryEnabled_; }
  void setRetryEnabled(bool enabled) { retryEnabled_ = enabled; }
  bool stopFetchingTriggersCompletionHandler() const {
    return stopFetchingTriggersCompletionHandler_;
  }
  void setStopFetchingTriggersCompletionHandler(bool triggers) {
    stopFetchingTriggersCompletionHandler_ = triggers;
  }
  bool skipBackgroundTask() const { return skipBackgroundTask_; }
  void setSkipBackgroundTask(bool skip) { skipBackgroundTask_ = skip; }
  double maxRetryInterval() const { return maxRetryInterval_; }
  void setMaxRetryInterval(double seconds) { maxRetryInterval_ = seconds; }
  double minRetryInterval() const { return minRetryInterval_; }
  void setMinRetryInterval(double seconds) { minRetryInterval_ = seconds; }

  // ----- Test hooks
  // Given to every new fetcher (see KVTx_HBXSessionFetcher::setTestBlock).
  std::function<void(const std::shared_ptr<KVTx_HBXSessionFetcher>&,
                     std::function<void(std::shared_ptr<const platform::foundation::URLResponse>,
                                        std::shared_ptr<platform::foundation::Data>,
                                        std::optional<platform::foundation::Error>)>)>
  testBlock() const;
  void setTestBlock(
      std::function<void(const std::shared_ptr<KVTx_HBXSessionFetcher>&,
                         std::function<void(std::shared_ptr<const platform::foundation::URLResponse>,
                                            std::shared_ptr<platform::foundation::Data>,
                                            std::optional<platform::foundation::Error>)>)>
          block);
  // A service whose fetchers never reach the network: each gets a 200 (500 when `error` is
  // given) "HTTP/1.1" response without headers, `data` and `error`. Plain http is allowed.
  static std::shared_ptr<KVTx_HBXSessionFetcherService>
  mockFetcherServiceWithFakedData(std::shared_ptr<platform::foundation::Data> data,
                                  std::optional<platform::foundation::Error> error);
  static std::shared_ptr<KVTx_HBXSessionFetcherService>
  mockFetcherServiceWithFakedData(std::shared_ptr<platform::foundation::Data> data,
                                  std::shared_ptr<const platform::foundation::URLResponse> response,
                                  std::optional<platform::foundation::Error> error);
  // Waits until no fetcher runs or waits and every fetcher stopped meanwhile, or stopped
  // earlier with callbacks still queued, ran its callbacks; runs the main run loop meanwhile
  // when called on the main thread. False when `seconds` passed first.
  bool waitForCompletionOfAllFetchersWithTimeout(double seconds);

  // ----- Stopping
  // Stops every delayed and running fetcher; queued callbacks of fetchers begun before this
  // moment are dropped (unless a fetcher triggers its completion handler on stop).
  void stopAllFetchers();

 private:
  using FetcherList = std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>>;

  std::shared_ptr<KVTx_HBXSessionFetcherService> self();
  // The current dispatcher, made when session reuse is on and there is none yet.
  std::shared_ptr<KVTx_HBXSessionFetcherSessionDelegateDispatcher> dispatcherLocked()
      EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  void abandonDispatcher() EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  void resetSessionInternal() EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  size_t nonBackgroundCountLocked(const std::string& host) const EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  void detachAuthorizer(const std::shared_ptr<HBXFetcherAuthorizationProtocol>& authorizer);

  // Taken before the monitor, so that a session is never created while another thread
  // discards it.
  std::mutex sessionCreationLock_;
  mutable platform::foundation::RecursiveMutex monitor_;

  std::map<std::string, FetcherList> delayedFetchersByHost_ GUARDED_BY(monitor_);
  std::map<std::string, FetcherList> runningFetchersByHost_ GUARDED_BY(monitor_);
  std::atomic<size_t> maxRunningFetchersPerHost_{10};
  bool reuseSession_ GUARDED_BY(monitor_) = true;
  std::shared_ptr<KVTx_HBXSessionFetcherSessionDelegateDispatcher>
      delegateDispatcher_ GUARDED_BY(monitor_);
  double unusedSessionTimeout_ GUARDED_BY(monitor_) = 60;
  std::shared_ptr<platform::dispatch::Queue> callbackQueue_ GUARDED_BY(monitor_);
  bool callbackQueueIsConcurrent_ GUARDED_BY(monitor_) = false;
  std::shared_ptr<platform::dispatch::Queue> delegateQueue_ GUARDED_BY(monitor_);
  std::shared_ptr<platform::foundation::HTTPCookieStorage> cookieStorage_ GUARDED_BY(monitor_);
  std::shared_ptr<KVTx_HBXUserAgentProvider> userAgentProvider_ GUARDED_BY(monitor_);
  std::shared_ptr<platform::foundation::URLCredential> credential_ GUARDED_BY(monitor_);
  std::shared_ptr<platform::foundation::URLCredential> proxyCredential_ GUARDED_BY(monitor_);
  std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer_ GUARDED_BY(monitor_);
  std::optional<std::chrono::system_clock::time_point> stoppedAllFetchersDate_ GUARDED_BY(monitor_);
  std::atomic<bool> allowLocalhostRequest_{false};
  std::atomic<bool> allowInvalidServerCertificates_{false};
  std::atomic<bool> retryEnabled_{false};
  std::atomic<bool> stopFetchingTriggersCompletionHandler_{false};
  std::atomic<bool> skipBackgroundTask_{false};
  std::shared_ptr<platform::foundation::URLSessionConfiguration>
      configuration_ GUARDED_BY(monitor_);
  ConfigurationBlock configurationBlock_ GUARDED_BY(monitor_);
  ChallengeBlock challengeBlock_ GUARDED_BY(monitor_);
  RetryBlock retryBlock_ GUARDED_BY(monitor_);
  MetricsCollectionBlock metricsCollectionBlock_ GUARDED_BY(monitor_);
  std::vector<std::string> allowedInsecureSchemes_ GUARDED_BY(monitor_);
  std::atomic<double> maxRetryInterval_{0};
  std::atomic<double> minRetryInterval_{0};
  platform::foundation::Dictionary properties_ GUARDED_BY(monitor_);
  std::vector<std::weak_ptr<KVTx_HBXFetcherDecorator>> decoratorsPointerArray_ GUARDED_BY(monitor_);
  std::function<void(const std::shared_ptr<KVTx_HBXSessionFetcher>&,
                     std::function<void(std::shared_ptr<const platform::foundation::URLResponse>,
                                        std::shared_ptr<platform::foundation::Data>,
                                        std::optional<platform::foundation::Error>)>)>
      testBlock_ GUARDED_BY(monitor_);
  // Stopped fetchers a wait for all fetchers must still see finish: every fetcher that stopped
  // while such a wait runs, and any that stopped with callbacks still queued (a mock answers on
  // another thread, so its fetcher can stop just before a wait begins). Pruned as their
  // callbacks run. Weak: a queued callback holds its fetcher, and a strong hold here would close
  // a cycle with the fetcher's hold on this service.
  std::vector<std::weak_ptr<KVTx_HBXSessionFetcher>> stoppedFetchersToWaitFor_ GUARDED_BY(monitor_);
  int waitsForAllFetchers_ GUARDED_BY(monitor_) = 0;
};
