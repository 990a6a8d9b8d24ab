#pragma once

// The HTTP session fetcher: performs one HTTP request over a URL session and hands the caller
// the body, or an error, through a completion handler on a callback queue. Nearly every
// request of the kit goes through it.
//
// A fetcher is used once: made (directly or by a KVTx_HBXSessionFetcherService), configured,
// begun with beginFetchWithCompletionHandler, and ended by exactly one completion call, or by
// none when the caller stopped it without stopFetchingTriggersCompletionHandler. A failed fetch
// may be retried with back-off (retryEnabled); a retry reuses the same object.
//
// Before its task starts the fetcher runs a begin pipeline that may pause: its service may hold
// it back (per-host limit), the "User-Agent" may be computed off the caller's thread, the
// authoriser may sign the request, the service's decorators may replace it. startingState says
// where it waits:
//   0 not in the pipeline (not begun, or the task runs)   1 held back by the service
//   2 waiting for the user agent                           3 waiting for the authoriser
//   4 running the decorators                               5 inside the begin routine
// A stopFetching on any thread is handled exactly once whatever the state.
//
// Lifecycle: created -> begun (initialBeginFetchDate set) -> running -> [waiting for a retry
// -> running ...] -> ended (hasStoppedFetching, never cleared).
//
// Errors: kHBXSessionFetcherErrorDomain codes below; HTTP statuses above 299 in
// KVTx_kHBXSessionFetcherStatusDomain with the status as code and the body under
// KVTx_kHBXSessionFetcherStatusDataKey (no user info for an empty body); transport errors as
// the URL session reports them.
//
// Threads: every member may be called from any thread. The fetcher's monitor (recursive) is
// held only for short field updates, never while it calls its service, authoriser, decorators,
// user-agent provider, caller blocks or the URL session. Caller blocks all run on the callback
// queue (the main queue by default) inside the callback group, never synchronously on the
// session's delegate queue; only configurationBlock runs on the thread of the begin routine.
// Notifications are posted on the main thread in the order they were issued.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/error.h"
#include "platform/foundation/object.h"
#include "platform/foundation/recursive_mutex.h"
#include "platform/foundation/urlsession/url_request.h"
#include "platform/foundation/urlsession/url_session_delegate.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HBXFetcherAuthorizationProtocol;
class KVTx_HBXSessionFetcherService;
class KVTx_HBXSessionFetcherSessionDelegateDispatcher;
class KVTx_HBXUserAgentProvider;
namespace platform::dispatch {
class Group;
class Queue;
}  // namespace platform::dispatch
namespace platform::foundation {
class HTTPCookieStorage;
class Timer;
class URLSessionConfiguration;
class UserDefaults;
}  // namespace platform::foundation
namespace platform::uikit {
class Application;
}  // namespace platform::uikit

inline constexpr char kHBXSessionFetcherErrorDomain[] = "com.orbano.HBXSessionFetcher";
// The user-defaults key of the background-session identifiers to reconnect at launch.
inline constexpr char kHBXSessionFetcherPersistedDownloadsKey[] =
    "com.orbano.HBXSessionFetcher.downloads";

enum HBXSessionFetcherError : int64_t {
  // Nothing to fetch, or a begin while the task still runs.
  kHBXSessionFetcherErrorDownloadFailed = -1,
  kHBXSessionFetcherErrorUploadChunkUnavailable = -2,
  kHBXSessionFetcherErrorBackgroundFetchFailed = -4,
  // An insecure request refused.
  kHBXSessionFetcherErrorInsecureRequest = -5,
  // The URL session refused to make the task.
  kHBXSessionFetcherErrorTaskCreationFailed = -6,
  // Stopped with stopFetchingTriggersCompletionHandler set.
  kHBXSessionFetcherErrorUserCancelled = -7,
};

// User-info keys of status errors: the response body, and its "Content-Type".
inline constexpr char KVTx_kHBXSessionFetcherStatusDataKey[] = "data";
inline constexpr char kHBXSessionFetcherStatusDataContentTypeKey[] = "data_content_type";
// Added to the error of a fetch that failed after retries: seconds since the first request
// (a double) and the number of retries (an unsigned number).
inline constexpr char kHBXSessionFetcherElapsedIntervalWithRetriesKey[] =
    "kHBXSessionFetcherElapsedIntervalWithRetriesKey";
inline constexpr char kHBXSessionFetcherNumberOfRetriesDoneKey[] =
    "kHBXSessionFetcherNumberOfRetriesDoneKey";

// Notifications, posted on the main thread with the fetcher as object.
inline constexpr char kHBXSessionFetcherStartedNotification[] =
    "kHBXSessionFetcherStartedNotification";
inline constexpr char kHBXSessionFetcherStoppedNotification[] =
    "kHBXSessionFetcherStoppedNotification";
inline constexpr char kHBXSessionFetcherRetryDelayStartedNotification[] =
    "kHBXSessionFetcherRetryDelayStartedNotification";
inline constexpr char kHBXSessionFetcherRetryDelayStoppedNotification[] =
    "kHBXSessionFetcherRetryDelayStoppedNotification";
inline constexpr char kHBXSessionFetcherCompletionInvokedNotification[] =
    "kHBXSessionFetcherCompletionInvokedNotification";
// User info of the completion notification: the data, and the error (as ErrorAsValue makes
// it), each only when present.
inline constexpr char kHBXSessionFetcherCompletionDataKey[] = "data";
inline constexpr char kHBXSessionFetcherCompletionErrorKey[] = "error";

class KVTx_HBXSessionFetcher : public platform::foundation::Object,
                               public platform::foundation::URLSessionDelegate {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Data = platform::foundation::Data;
  using Error = platform::foundation::Error;
  using URL = platform::foundation::URL;
  using URLRequest = platform::foundation::URLRequest;
  using URLResponse = platform::foundation::URLResponse;
  using Queue = platform::dispatch::Queue;
  using Date = std::chrono::system_clock::time_point;

  using CompletionHandler =
      std::function<void(std::shared_ptr<Data> data, std::optional<Error> error)>;
  using DidFinishHandler = std::function<void(const std::shared_ptr<KVTx_HBXSessionFetcher>&,
                                              std::shared_ptr<Data>, std::optional<Error>)>;
  using BodyStreamProvider =
      std::function<void(std::function<void(std::shared_ptr<platform::foundation::InputStream>)>)>;
  using ConfigurationBlock =
      std::function<void(const std::shared_ptr<KVTx_HBXSessionFetcher>&,
                         const std::shared_ptr<platform::foundation::URLSessionConfiguration>&)>;
  using AccumulateDataBlock = std::function<void(std::shared_ptr<Data>)>;
  using ReceivedProgressBlock =
      std::function<void(int64_t bytesWritten, int64_t totalBytesWritten)>;
  using DownloadProgressBlock =
      std::function<void(int64_t bytesWritten, int64_t totalBytesWritten, int64_t totalExpected)>;
  using SendProgressBlock =
      std::function<void(int64_t bytesSent, int64_t totalBytesSent, int64_t totalExpected)>;
  using ResumeDataBlock = std::function<void(std::shared_ptr<Data>)>;
  using DidReceiveResponseBlock =
      std::function<void(std::shared_ptr<const URLResponse>,
                         std::function<void(platform::foundation::URLSessionResponseDisposition)>)>;
  using ChallengeBlock = std::function<void(
      const std::shared_ptr<KVTx_HBXSessionFetcher>&,
      std::shared_ptr<const platform::foundation::URLAuthenticationChallenge>, ChallengeHandler)>;
  using WillRedirectBlock =
      std::function<void(std::shared_ptr<const platform::foundation::HTTPURLResponse>, URLRequest,
                         std::function<void(std::optional<URLRequest>)>)>;
  using WillCacheURLResponseBlock = std::function<void(
      std::shared_ptr<platform::foundation::CachedURLResponse>,
      std::function<void(std::shared_ptr<platform::foundation::CachedURLResponse>)>)>;
  using RetryBlock = std::function<void(bool suggestedWillRetry, const std::optional<Error>& error,
                                        std::function<void(bool)> response)>;
  using MetricsCollectionBlock =
      std::function<void(std::shared_ptr<const platform::foundation::URLSessionTaskMetrics>)>;

  // ----- Making
  static std::shared_ptr<KVTx_HBXSessionFetcher> init();
  static std::shared_ptr<KVTx_HBXSessionFetcher> initWithRequest(std::optional<URLRequest> request);
  static std::shared_ptr<KVTx_HBXSessionFetcher>
  initWithRequest(std::optional<URLRequest> request,
                  std::shared_ptr<platform::foundation::URLSessionConfiguration> configuration);
  static std::shared_ptr<KVTx_HBXSessionFetcher>
  fetcherWithRequest(std::optional<URLRequest> request);
  static std::shared_ptr<KVTx_HBXSessionFetcher> fetcherWithURL(const URL& url);
  // A request without a URL when the text is not one.
  static std::shared_ptr<KVTx_HBXSessionFetcher> fetcherWithURLString(std::string_view string);
  static std::shared_ptr<KVTx_HBXSessionFetcher>
  fetcherWithDownloadResumeData(std::shared_ptr<Data> resumeData);

  // For std::make_shared and subclasses; use the makers above.
  KVTx_HBXSessionFetcher(
      std::optional<URLRequest> request,
      std::shared_ptr<platform::foundation::URLSessionConfiguration> configuration);
  ~KVTx_HBXSessionFetcher() override;

  // ----- Fetching
  virtual void beginFetchWithCompletionHandler(CompletionHandler handler);
  // `didFinish` gets the fetcher, the data and the error.
  void beginFetchWithDelegate(DidFinishHandler didFinish);
  CompletionHandler completionHandlerWithTarget(DidFinishHandler didFinish);
  virtual void stopFetching();
  // From the first begin until the first stop, failure or finish.
  virtual bool isFetching() const;

  // ----- Request and state
  std::optional<URLRequest> request() const;
  // Ignored while fetching.
  void setRequest(std::optional<URLRequest> request);
  void setRequestValue(std::optional<std::string_view> value, std::string_view field);
  // Used by the fetcher itself at any time.
  void updateRequestValue(std::optional<std::string_view> value, std::string_view field);
  void updateMutableRequest(std::optional<URLRequest> request);
  std::optional<URLRequest> mutableRequestForTesting() const { return request(); }
  // The task's response, else the last one kept.
  std::shared_ptr<const URLResponse> response() const;
  // The HTTP status, 0 when the response is not an HTTP one (or there is none).
  int statusCode() const;
  std::optional<platform::foundation::HTTPHeaderFields> responseHeaders() const;
  std::shared_ptr<Data> downloadedData() const;
  void setDownloadedData(std::shared_ptr<Data> data);
  int64_t downloadedLength() const;
  // Computed when unknown: bodyData's length, else the body file's size; -1 when unknown.
  int64_t bodyLength() const;
  bool userStoppedFetching() const;
  bool hasStoppedFetching() const;
  std::optional<Date> initialBeginFetchDate() const;
  std::optional<Date> initialRequestDate() const;
  std::shared_ptr<platform::foundation::URLSessionTask> sessionTask() const;
  std::shared_ptr<platform::foundation::URLSession> session() const;
  bool canShareSession() const;
  uint64_t startingState() const;
  std::optional<Error> downloadFinishedError() const;
  std::shared_ptr<Data> downloadTaskErrorData() const;

  // ----- Configuration (set before the begin)
  std::shared_ptr<platform::foundation::URLSessionConfiguration> configuration() const;
  void setConfiguration(std::shared_ptr<platform::foundation::URLSessionConfiguration> value);
  std::shared_ptr<Data> bodyData() const;
  void setBodyData(std::shared_ptr<Data> data);
  std::optional<URL> bodyFileURL() const;
  void setBodyFileURL(std::optional<URL> url);
  BodyStreamProvider bodyStreamProvider() const;
  void setBodyStreamProvider(BodyStreamProvider provider);
  bool useUploadTask() const;
  void setUseUploadTask(bool use);
  std::optional<URL> destinationFileURL() const;
  void setDestinationFileURL(std::optional<URL> url);
  std::shared_ptr<Data> downloadResumeData() const;
  void setDownloadResumeData(std::shared_ptr<Data> data);
  std::string taskDescription() const;
  void setTaskDescription(std::string description);
  float taskPriority() const;
  void setTaskPriority(float priority);
  std::shared_ptr<platform::foundation::URLCredential> credential() const;
  void setCredential(std::shared_ptr<platform::foundation::URLCredential> credential);
  std::shared_ptr<platform::foundation::URLCredential> proxyCredential() const;
  void setProxyCredential(std::shared_ptr<platform::foundation::URLCredential> credential);
  // Null: the main queue.
  std::shared_ptr<Queue> callbackQueue() const;
  void setCallbackQueue(std::shared_ptr<Queue> queue);
  const std::shared_ptr<platform::dispatch::Group>& callbackGroup() const { return callbackGroup_; }
  // The delegate queue of sessions the fetcher makes (null: the main queue).
  std::shared_ptr<Queue> sessionDelegateQueue() const;
  void setSessionDelegateQueue(std::shared_ptr<Queue> queue);
  std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer() const;
  // Ignored while fetching.
  void setAuthorizer(std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer);
  std::shared_ptr<KVTx_HBXSessionFetcherService> service() const;
  void setService(std::shared_ptr<KVTx_HBXSessionFetcherService> service);
  std::optional<std::string> serviceHost() const;
  void setServiceHost(std::optional<std::string> host);
  // Lower starts first among a host's delayed fetchers; the minimum bypasses the limit.
  int64_t servicePriority() const;
  void setServicePriority(int64_t priority);
  static constexpr int64_t kServicePriorityBypassLimit = std::numeric_limits<int64_t>::min();
  std::shared_ptr<platform::foundation::HTTPCookieStorage> cookieStorage() const;
  void setCookieStorage(std::shared_ptr<platform::foundation::HTTPCookieStorage> storage);
  std::shared_ptr<KVTx_HBXUserAgentProvider> userAgentProvider() const;
  void setUserAgentProvider(std::shared_ptr<KVTx_HBXUserAgentProvider> provider);
  std::vector<std::string> allowedInsecureSchemes() const;
  void setAllowedInsecureSchemes(std::vector<std::string> schemes);
  bool allowLocalhostRequest() const;
  void setAllowLocalhostRequest(bool allow);
  bool allowInvalidServerCertificates() const;
  void setAllowInvalidServerCertificates(bool allow);
  bool stopFetchingTriggersCompletionHandler() const;
  // Only before the first begin.
  void setStopFetchingTriggersCompletionHandler(bool triggers);
  bool skipBackgroundTask() const;
  void setSkipBackgroundTask(bool skip);
  // The caller asks for a background session; here it is an ordinary session that keeps a
  // session identifier. The upload fetcher answers for its chunk fetchers instead.
  virtual bool useBackgroundSession() const;
  virtual void setUseBackgroundSession(bool use);
  bool isUsingBackgroundSession() const;
  virtual bool canFetchWithBackgroundSession() const { return true; }
  std::optional<std::string> sessionIdentifier() const;

  // ----- Caller blocks
  CompletionHandler completionHandler() const;
  void setCompletionHandler(CompletionHandler handler);
  ConfigurationBlock configurationBlock() const;
  void setConfigurationBlock(ConfigurationBlock block);
  SendProgressBlock sendProgressBlock() const;
  RetryBlock retryBlock() const;
  void setAccumulateDataBlock(AccumulateDataBlock block);
  void setReceivedProgressBlock(ReceivedProgressBlock block);
  void setDownloadProgressBlock(DownloadProgressBlock block);
  void setSendProgressBlock(SendProgressBlock block);
  void setResumeDataBlock(ResumeDataBlock block);
  void setDidReceiveResponseBlock(DidReceiveResponseBlock block);
  void setChallengeBlock(ChallengeBlock block);
  void setWillRedirectBlock(WillRedirectBlock block);
  void setWillCacheURLResponseBlock(WillCacheURLResponseBlock block);
  void setRetryBlock(RetryBlock block);
  void setMetricsCollectionBlock(MetricsCollectionBlock block);

  // ----- Caller data
  std::shared_ptr<void> userData() const;
  void setUserData(std::shared_ptr<void> data);
  platform::foundation::Dictionary properties() const;
  void setProperties(platform::foundation::Dictionary properties);
  // A null value removes the key.
  void setProperty(std::optional<platform::foundation::Value> value, std::string_view key);
  std::optional<platform::foundation::Value> propertyForKey(std::string_view key) const;
  void addPropertiesFromDictionary(const platform::foundation::Dictionary& dictionary);
  std::string comment() const;
  void setComment(std::string comment);
  std::string log() const;
  // Logging hooks that do nothing: this fetcher keeps no log of its own (`comment` is what a
  // caller's log reads), so a formatted comment, turning logging on and logging now all fall
  // through.
  void setCommentWithFormat(const char* /*format*/, ...) {}
  void setLoggingEnabled(bool) {}
  bool isLoggingEnabled() const { return false; }
  void logNowWithError(const std::optional<Error>& error) { logFetchWithError(error); }
  // "KVTx_HBXSessionFetcher 0x... (<url>)".
  std::string description() const override;

  // ----- Retry and back-off
  bool isRetryEnabled() const;
  // The same for a caller that holds the monitor.
  bool isRetryEnabledUnsynchronized() const EXCLUSIVE_LOCKS_REQUIRED(monitor_) {
    return isRetryEnabled_;
  }
  // Turning retry on resets the intervals (a random minimum of 1 to 2 seconds, no maximum,
  // factor 2).
  void setRetryEnabled(bool enabled);
  double maxRetryInterval() const;
  // A value not above 0 leaves the maximum unset (-1): the begin then picks 60 seconds for a
  // GET without body or a HEAD, 600 for the rest.
  void setMaxRetryInterval(double seconds);
  double minRetryInterval() const;
  // A value not above 0 picks a fresh random minimum.
  void setMinRetryInterval(double seconds);
  double retryFactor() const;
  void setRetryFactor(double factor);
  uint64_t retryCount() const;
  double lastRetryInterval() const;
  std::shared_ptr<platform::foundation::Timer> retryTimer() const;
  // The delay the next retry would wait.
  double nextRetryInterval() const;
  bool hasRetryAfterInterval() const;
  // The server's "Retry-After" (seconds or an HTTP date) as seconds from now, never below 0.
  double retryAfterInterval() const;
  // Whether the error is one worth retrying: HTTP 408, 502, 503, 504; URL errors -1001, -1005.
  static bool isRetryError(const Error& error);
  // Decides whether to retry a failed attempt and calls `response` once with the answer
  // (unless a retry block keeps it).
  void shouldRetryNowForStatus(int status, const std::optional<Error>& error, bool forceAssumeRetry,
                               std::function<void(bool)> response);

  // ----- Class-wide
  // Whether the main bundle allows arbitrary loads (decided once).
  static bool appAllowsInsecureRequests();
  // The process-wide in-memory cookie store.
  static std::shared_ptr<platform::foundation::HTTPCookieStorage> staticCookieStorage();
  static void setSubstituteUIApplication(std::shared_ptr<platform::uikit::Application> application);
  static std::shared_ptr<platform::uikit::Application> substituteUIApplication();
  static std::shared_ptr<platform::uikit::Application> fetcherUIApplication();
  // An https URL stays https across a redirect: the redirect's URL, with its scheme replaced by
  // the original's unless equal or an upgrade from http to https.
  static std::optional<URL> redirectURLWithOriginalRequestURL(const std::optional<URL>& original,
                                                              const std::optional<URL>& redirect);
  // The status error of a response: the body under "data" and the "Content-Type" under
  // "data_content_type"; no user info for an empty body.
  static platform::foundation::Dictionary
  HBXErrorUserInfoForData(const std::shared_ptr<Data>& data,
                          const std::optional<platform::foundation::HTTPHeaderFields>& headers);

  // ----- Background sessions and session identifiers
  // A fetch that asked for a background session runs here in an ordinary session (there is
  // no system daemon to carry it across a relaunch) under an identifier of the form
  // "com.orbano.HBXSessionFetcher_<UUID>[_<metadata as one line of JSON>]". Running
  // identifiers are kept in the fetcher user defaults under
  // kHBXSessionFetcherPersistedDownloadsKey; at the next launch a fetcher is re-created for
  // each, finds no task to reconnect to and fails one second later with -4, dropping the entry.
  // Who writes the list: every fetcher with an identifier, at each task start (adds its own)
  // and at each stop, finish or end of events (removes its own); each rewrite keeps only the
  // identifiers of live fetchers of this process, under the defaults' own file lock.
  using SystemCompletionHandler = std::function<void()>;
  static constexpr char kSessionIdentifierPrefix[] = "com.orbano.HBXSessionFetcher";
  // A new identifier with the fetcher's metadata: sessionUserInfo's string entries (keys not
  // starting with "_"), then `metadata`, then sessionIdentifierDefaultMetadata.
  std::string createSessionIdentifierWithMetadata(
      const std::optional<platform::foundation::Dictionary>& metadata);
  // Adopts an identifier (a fetcher re-created for a background session): background use,
  // no shared session, and the destination file, body file and reconnect flag it carries.
  void setSessionIdentifier(std::string identifier);
  void setSessionIdentifierInternal(std::optional<std::string> identifier);
  // The identifier's metadata; nullopt when it has none or it does not parse.
  std::optional<platform::foundation::Dictionary> sessionIdentifierMetadata() const;
  std::optional<platform::foundation::Dictionary> sessionIdentifierMetadataUnsynchronized() const {
    return sessionIdentifierMetadata();
  }
  // The fetcher's own metadata: "_destURL", "_bodyURL", "_clientWillReconnect" ("YES").
  virtual std::optional<platform::foundation::Dictionary> sessionIdentifierDefaultMetadata() const;
  virtual void restoreDefaultStateForSessionIdentifierMetadata();
  std::optional<std::string> sessionIdentifierUUID() const;
  bool wasCreatedFromBackgroundSession() const;
  bool didCreateSessionIdentifier() const;
  bool clientWillReconnectBackgroundSession() const;
  void setClientWillReconnectBackgroundSession(bool reconnect);
  // String keys and values. Unset: the identifier metadata's own string entries, when any.
  std::optional<platform::foundation::Dictionary> sessionUserInfo() const;
  // Throws KVTException (kInvalidArgumentException) for a key starting with "_" or a value
  // that is not a string; nothing is changed then.
  void setSessionUserInfo(std::optional<platform::foundation::Dictionary> info);
  void addPersistedBackgroundSessionToDefaults();
  void removePersistedBackgroundSessionFromDefaults();
  void forgetSessionIdentifierForFetcher();
  // The same for a caller that holds the monitor (a retry, the destructor).
  void forgetSessionIdentifierForFetcherWithoutSyncCheck() EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  SystemCompletionHandler systemCompletionHandler() const;
  void setSystemCompletionHandler(SystemCompletionHandler handler);
  // The fetcher's session delivered all its events: calls the stored events-finished handler
  // and, when there was one, lets the session go.
  void URLSessionDidFinishEventsForBackgroundURLSession(
      const std::shared_ptr<platform::foundation::URLSession>& session);

  // The live fetcher of the identifier, else a new fetcher without request for an identifier
  // with kSessionIdentifierPrefix, else null.
  static std::shared_ptr<KVTx_HBXSessionFetcher>
  fetcherWithSessionIdentifier(std::string_view identifier);
  // The persisted identifiers that have a live fetcher; nullopt when none.
  static std::optional<std::vector<std::string>> activePersistedBackgroundSessions();
  // A fetcher for every persisted identifier; new ones are begun without a completion handler
  // unless they carry clientWillReconnectBackgroundSession.
  static std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>> fetchersForBackgroundSessions();
  // Runs on kApplicationDidFinishLaunchingNotification: fetchersForBackgroundSessions on the
  // main queue.
  static void reconnectFetchersForBackgroundSessionsOnAppLaunch();
  // For the application delegate to forward the system's events handler of a session.
  static void applicationHandleEventsForBackgroundURLSession(std::string_view identifier,
                                                             SystemCompletionHandler handler);
  // A null handler removes the entry; a null identifier only logs.
  static void setSystemCompletionHandlerForSessionIdentifier(
      SystemCompletionHandler handler, const std::optional<std::string>& identifier);
  static SystemCompletionHandler
  systemCompletionHandlerForSessionIdentifier(std::string_view identifier);
  static std::map<std::string, std::weak_ptr<KVTx_HBXSessionFetcher>, std::less<>>
  sessionIdentifierToFetcherMap();
  // The defaults that keep the persisted list: the factory's when one is set before the first
  // use, else the standard defaults; decided once.
  static std::shared_ptr<platform::foundation::UserDefaults> fetcherUserDefaults();
  static void setFetcherUserDefaultsFactory(
      std::function<std::shared_ptr<platform::foundation::UserDefaults>()> factory);

  // ----- Test and simulation hooks
  // A test block answers fetches in place of the network: it gets the fetcher and a handler to
  // call once with a response, body and error. The fetcher then replays the callbacks a real
  // transfer would make (redirect, challenge, response, progress, data, cache) on the callback
  // queue and finishes as a real fetch would, retry decision included. A handler called with
  // three nulls declines: the real request goes out. Nothing in the kit installs one.
  using TestResponseHandler = std::function<void(std::shared_ptr<const URLResponse> response,
                                                 std::shared_ptr<Data> data,
                                                 std::optional<Error> error)>;
  using TestBlock = std::function<void(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher,
                                       TestResponseHandler handler)>;
  TestBlock testBlock() const;
  void setTestBlock(TestBlock block);
  // Taken at task start by every fetcher without a test block of its own.
  static void setGlobalTestBlock(TestBlock block);
  bool isUsingTestBlock() const;
  // How many pieces a simulated body is delivered in (values below 2: one).
  uint64_t testBlockAccumulateDataChunkCount() const;
  void setTestBlockAccumulateDataChunkCount(uint64_t count);
  // Reports a transfer of `length` bytes in three steps of length / 3 + 1 (the last shorter)
  // as (chunk, total so far, length), each through the callback queue.
  void simulateByteTransferReportWithDataLength(int64_t length, SendProgressBlock block);
  // Delivers `data` in testBlockAccumulateDataChunkCount pieces as (piece, piece length, total
  // so far, length), each through the callback queue.
  void simulateByteTransferWithData(
      std::shared_ptr<Data> data,
      std::function<void(std::shared_ptr<Data> piece, int64_t length, int64_t total,
                         int64_t expected)>
          block);
  // Reads a stream to its end in reads of at most 512 bytes; null with the stream's error in
  // `error` when it fails.
  static std::shared_ptr<Data> HBXDataFromInputStream(platform::foundation::InputStream& stream,
                                                      std::optional<Error>* error);
  // Waits until the task is gone or completed, the completion handler has been called and the
  // queued callbacks ran. On the main thread with the main queue as callback queue it runs the
  // run loop meanwhile. False when `seconds` passed first.
  virtual bool waitForCompletionWithTimeout(double seconds);

  // ----- Service hooks
  // The service admitted a delayed fetcher: begin again.
  void serviceRestartingFetcher();

  // ----- URL session delegate (on the session's delegate queue)
  void sessionDidBecomeInvalid(const Session& session, const std::optional<Error>& error) override;
  void taskWillPerformHTTPRedirection(
      const Session& session, const Task& task,
      std::shared_ptr<const platform::foundation::HTTPURLResponse> response, URLRequest newRequest,
      std::function<void(std::optional<URLRequest>)> completion) override;
  // Only a fetcher with a challenge block or one that allows invalid certificates judges a
  // server itself; any other takes the certificate store's verdict without a question.
  bool wantsServerTrustChallengeForTask(const Task& task) override;
  void taskDidReceiveChallenge(
      const Session& session, const Task& task,
      std::shared_ptr<const platform::foundation::URLAuthenticationChallenge> challenge,
      ChallengeHandler completion) override;
  void taskNeedNewBodyStream(
      const Session& session, const Task& task,
      std::function<void(std::shared_ptr<platform::foundation::InputStream>)> completion) override;
  void taskDidSendBodyData(const Session& session, const Task& task, int64_t bytesSent,
                           int64_t totalBytesSent, int64_t totalBytesExpectedToSend) override;
  void taskDidFinishCollectingMetrics(
      const Session& session, const Task& task,
      std::shared_ptr<const platform::foundation::URLSessionTaskMetrics> metrics) override;
  void taskDidComplete(const Session& session, const Task& task,
                       const std::optional<Error>& error) override;
  void dataTaskDidReceiveResponse(
      const Session& session, const DataTask& task, std::shared_ptr<const URLResponse> response,
      std::function<void(platform::foundation::URLSessionResponseDisposition)> completion) override;
  void dataTaskDidBecomeDownloadTask(const Session& session, const DataTask& task,
                                     const DownloadTask& downloadTask) override;
  void dataTaskDidReceiveData(const Session& session, const DataTask& task,
                              std::shared_ptr<Data> data) override;
  void dataTaskWillCacheResponse(
      const Session& session, const DataTask& task,
      std::shared_ptr<platform::foundation::CachedURLResponse> proposed,
      std::function<void(std::shared_ptr<platform::foundation::CachedURLResponse>)> completion)
      override;
  void downloadTaskDidFinishDownloading(const Session& session, const DownloadTask& task,
                                        const std::filesystem::path& location) override;
  void downloadTaskDidWriteData(const Session& session, const DownloadTask& task,
                                int64_t bytesWritten, int64_t totalBytesWritten,
                                int64_t totalBytesExpectedToWrite) override;
  void downloadTaskDidResume(const Session& session, const DownloadTask& task, int64_t fileOffset,
                             int64_t expectedTotalBytes) override;

 protected:
  // What a logging subclass writes for a fetch; this class writes nothing.
  virtual void logFetchWithError(const std::optional<Error>& /*error*/) {}
  std::shared_ptr<KVTx_HBXSessionFetcher> self();

 private:
  // Begin pipeline.
  void beginFetchMayDelay(bool mayDelay, bool mayAuthorize, bool mayDecorate);
  // Enters `state` unless the caller stopped, in which case it completes the stop and answers
  // false.
  bool enterStartingState(uint64_t state);
  // Computes the "User-Agent" off the caller's thread and sets it on the fetcher's request,
  // then begins again.
  void updateUserAgentAsynchronouslyForRequest(
      std::shared_ptr<KVTx_HBXUserAgentProvider> userAgentProvider, bool mayAuthorize,
      bool mayDecorate);
  void authorizeRequest();
  void authorizerFinished(const std::shared_ptr<URLRequest>& request,
                          const std::optional<Error>& error);
  void applyDecoratorsAtRequestWillStart(size_t index);
  std::shared_ptr<platform::foundation::URLSession> createSessionWithDelegate(
      const std::shared_ptr<platform::foundation::URLSessionDelegate>& delegate);
  void failToBeginFetchWithError(std::optional<Error> error);
  Error beginErrorWithCode(int64_t code) const;
  // Whether the final callback lets the caller blocks go (an upload keeps them for its chunks).
  virtual bool shouldReleaseCallbacksUponCompletion() const { return true; }

  // Finishing and callbacks.
  void finishWithError(std::optional<Error> error, bool shouldRetry);
  void stopFetchReleasingCallbacks(bool shouldReleaseCallbacks);
  void invokeFetchCallbacksOnCallbackQueueWithData(std::shared_ptr<Data> data,
                                                   std::optional<Error> error, bool mayDecorate,
                                                   bool shouldReleaseCallbacks);
  void invokeDecoratorsFinished(size_t index, std::shared_ptr<Data> data,
                                std::optional<Error> error, bool shouldReleaseCallbacks);
  void releaseCallbacks();
  // Runs `block` on the callback queue in the callback group, dropped when it runs after a
  // user stop (or a service's stopAllFetchers after this fetcher began) unless
  // `afterUserStopped` or stopFetchingTriggersCompletionHandler is set.
  void invokeOnCallbackQueue(const std::shared_ptr<Queue>& queue, bool afterUserStopped,
                             std::function<void()> block);
  void invokeOnCallbackQueueUnlessStopped(std::function<void()> block);
  void invokeOnCallbackQueueAfterUserStopped(std::function<void()> block);
  // The same for a caller that does not hold the monitor.
  void invokeOnCallbackUnsynchronizedQueueAfterUserStopped(std::function<void()> block);
  void postNotificationOnMainThreadWithName(const char* name,
                                            platform::foundation::Dictionary userInfo = {});
  // A started fetch owes its observers a stopped notification.
  void setStopNotificationNeeded(bool needed);
  void sendStopNotificationIfNeeded();
  void endBackgroundTask();
  void setSessionTask(const std::shared_ptr<platform::foundation::URLSessionTask>& task);
  void respondToChallenge(
      const std::shared_ptr<const platform::foundation::URLAuthenticationChallenge>& challenge,
      ChallengeHandler completion);
  static void evaluateServerTrust(std::shared_ptr<const platform::foundation::ServerTrust> trust,
                                  std::function<void(bool trusted)> completion);
  void
  acceptResponse(platform::foundation::URLSessionResponseDisposition disposition,
                 const std::function<void(platform::foundation::URLSessionResponseDisposition)>&
                     systemHandler);
  Error statusErrorLocked(int status) const EXCLUSIVE_LOCKS_REQUIRED(monitor_);

  // Background sessions.
  // Registers the fetcher under its identifier in the process-wide map.
  void registerSessionIdentifierLocked() EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  // Restoring a fetcher re-created for a background session: looks for the session's task.
  void restoreBackgroundSessionTask(const std::shared_ptr<platform::foundation::URLSession>& session);

  // Test hooks.
  // Takes the global test block when the fetcher has none; answers whether one is in use.
  bool adoptTestBlockAtTaskStart();
  void simulateFetchForTestBlock();
  void simulateDataCallbacksForTestBlockWithBodyData(std::shared_ptr<Data> bodyData,
                                                     std::shared_ptr<const URLResponse> response,
                                                     std::shared_ptr<Data> responseData,
                                                     std::optional<Error> error);
  void resumeRealTask();

  // Retry.
  double nextRetryIntervalUnsynchronized() const EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  void beginRetryTimer();
  void retryTimerFired();
  void destroyRetryTimer();
  void retryFetch();
  void beginFetchForRetry();
  static double RandomMinimumRetryInterval();

  mutable platform::foundation::RecursiveMutex monitor_;

  std::optional<URLRequest> request_ GUARDED_BY(monitor_);
  bool useUploadTask_ GUARDED_BY(monitor_) = false;
  std::optional<URL> bodyFileURL_ GUARDED_BY(monitor_);
  BodyStreamProvider bodyStreamProvider_ GUARDED_BY(monitor_);
  std::shared_ptr<platform::foundation::URLSession> session_ GUARDED_BY(monitor_);
  bool shouldInvalidateSession_ GUARDED_BY(monitor_) = false;
  std::shared_ptr<platform::foundation::URLSession>
      sessionNeedingInvalidation_ GUARDED_BY(monitor_);
  std::shared_ptr<platform::foundation::URLSessionConfiguration>
      configuration_ GUARDED_BY(monitor_);
  std::shared_ptr<platform::foundation::URLSessionTask> sessionTask_ GUARDED_BY(monitor_);
  std::string taskDescription_ GUARDED_BY(monitor_);
  float taskPriority_ GUARDED_BY(monitor_) = -1.0f;
  std::shared_ptr<const URLResponse> response_ GUARDED_BY(monitor_);
  std::optional<std::string> sessionIdentifier_ GUARDED_BY(monitor_);
  bool userRequestedBackgroundSession_ GUARDED_BY(monitor_) = false;
  bool usingBackgroundSession_ GUARDED_BY(monitor_) = false;
  std::shared_ptr<platform::foundation::MutableData> downloadedData_ GUARDED_BY(monitor_);
  std::optional<Error> downloadFinishedError_ GUARDED_BY(monitor_);
  std::shared_ptr<Data> downloadResumeData_ GUARDED_BY(monitor_);
  std::shared_ptr<Data> downloadTaskErrorData_ GUARDED_BY(monitor_);
  std::optional<URL> destinationFileURL_ GUARDED_BY(monitor_);
  int64_t downloadedLength_ GUARDED_BY(monitor_) = 0;
  std::shared_ptr<platform::foundation::URLCredential> credential_ GUARDED_BY(monitor_);
  std::shared_ptr<platform::foundation::URLCredential> proxyCredential_ GUARDED_BY(monitor_);
  bool isStopNotificationNeeded_ GUARDED_BY(monitor_) = false;
  std::shared_ptr<void> userData_ GUARDED_BY(monitor_);
  platform::foundation::Dictionary properties_ GUARDED_BY(monitor_);
  std::shared_ptr<Queue> callbackQueue_ GUARDED_BY(monitor_);
  const std::shared_ptr<platform::dispatch::Group> callbackGroup_;
  std::shared_ptr<Queue> delegateQueue_ GUARDED_BY(monitor_);
  std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer_ GUARDED_BY(monitor_);
  std::shared_ptr<KVTx_HBXSessionFetcherService> service_ GUARDED_BY(monitor_);
  std::optional<std::string> serviceHost_ GUARDED_BY(monitor_);
  int64_t servicePriority_ GUARDED_BY(monitor_) = 0;
  bool hasStoppedFetching_ GUARDED_BY(monitor_) = false;
  bool userStoppedFetching_ GUARDED_BY(monitor_) = false;
  bool isRetryEnabled_ GUARDED_BY(monitor_) = false;
  std::shared_ptr<platform::foundation::Timer> retryTimer_ GUARDED_BY(monitor_);
  uint64_t retryCount_ GUARDED_BY(monitor_) = 0;
  double maxRetryInterval_ GUARDED_BY(monitor_) = -1.0;
  double minRetryInterval_ GUARDED_BY(monitor_);
  double retryFactor_ GUARDED_BY(monitor_) = 2.0;
  double lastRetryInterval_ GUARDED_BY(monitor_) = 0;
  std::optional<Date> initialBeginFetchDate_ GUARDED_BY(monitor_);
  std::optional<Date> initialRequestDate_ GUARDED_BY(monitor_);
  bool hasAttemptedAuthRefresh_ GUARDED_BY(monitor_) = false;
  uint64_t startingState_ GUARDED_BY(monitor_) = 0;
  uint64_t pendingNotifications_ GUARDED_BY(monitor_) = 0;
  std::string comment_ GUARDED_BY(monitor_);
  std::string log_ GUARDED_BY(monitor_);
  bool canShareSession_ GUARDED_BY(monitor_) = false;
  bool allowLocalhostRequest_ GUARDED_BY(monitor_) = false;
  bool allowInvalidServerCertificates_ GUARDED_BY(monitor_) = false;
  bool stopFetchingTriggersCompletionHandler_ GUARDED_BY(monitor_) = false;
  bool skipBackgroundTask_ GUARDED_BY(monitor_) = false;
  ConfigurationBlock configurationBlock_ GUARDED_BY(monitor_);
  CompletionHandler completionHandler_ GUARDED_BY(monitor_);
  std::shared_ptr<Data> bodyData_ GUARDED_BY(monitor_);
  int64_t bodyLength_ GUARDED_BY(monitor_) = -1;
  AccumulateDataBlock accumulateDataBlock_ GUARDED_BY(monitor_);
  ReceivedProgressBlock receivedProgressBlock_ GUARDED_BY(monitor_);
  DownloadProgressBlock downloadProgressBlock_ GUARDED_BY(monitor_);
  ResumeDataBlock resumeDataBlock_ GUARDED_BY(monitor_);
  DidReceiveResponseBlock didReceiveResponseBlock_ GUARDED_BY(monitor_);
  ChallengeBlock challengeBlock_ GUARDED_BY(monitor_);
  WillRedirectBlock willRedirectBlock_ GUARDED_BY(monitor_);
  SendProgressBlock sendProgressBlock_ GUARDED_BY(monitor_);
  WillCacheURLResponseBlock willCacheURLResponseBlock_ GUARDED_BY(monitor_);
  RetryBlock retryBlock_ GUARDED_BY(monitor_);
  MetricsCollectionBlock metricsCollectionBlock_ GUARDED_BY(monitor_);
  std::vector<std::string> allowedInsecureSchemes_ GUARDED_BY(monitor_);
  std::shared_ptr<platform::foundation::HTTPCookieStorage> cookieStorage_ GUARDED_BY(monitor_);
  std::shared_ptr<KVTx_HBXUserAgentProvider> userAgentProvider_ GUARDED_BY(monitor_);
  uint64_t backgroundTaskIdentifier_ GUARDED_BY(monitor_) = 0;
  // The provider gave no user agent: the request goes without one instead of asking again.
  bool userAgentUnavailable_ GUARDED_BY(monitor_) = false;
  bool didCreateSessionIdentifier_ GUARDED_BY(monitor_) = false;
  bool wasCreatedFromBackgroundSession_ GUARDED_BY(monitor_) = false;
  bool clientWillReconnectBackgroundSession_ GUARDED_BY(monitor_) = false;
  mutable std::optional<std::string> sessionIdentifierUUID_ GUARDED_BY(monitor_);
  mutable std::optional<platform::foundation::Dictionary> sessionUserInfo_ GUARDED_BY(monitor_);
  TestBlock testBlock_ GUARDED_BY(monitor_);
  bool isUsingTestBlock_ GUARDED_BY(monitor_) = false;
  uint64_t testBlockAccumulateDataChunkCount_ GUARDED_BY(monitor_) = 1;
};

// The local path of a file URL ("" for any other URL).
std::string HBXFileURLPath(const platform::foundation::URL& url);
