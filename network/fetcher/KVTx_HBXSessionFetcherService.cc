/*
 * Builds fetchers loaded with the service's current defaults and decides when each may run,
 * keeping one running list and one waiting list per host. A fetcher asks
 * fetcherShouldBeginFetching for a slot, gets its URL session from sessionWithCreationBlock, is
 * tied to its task in fetcherDidBeginFetching, and gives the slot back in fetcherDidStop, which
 * moves waiting fetchers into the freed room. The per-host lists, the dispatcher that owns the
 * shared session and the non-atomic defaults all sit behind the monitor. Calls that start or stop
 * a fetcher, or tell an authoriser about its service, are made after the monitor is released,
 * working on copies taken under it.
 */
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"

#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/KVTx_HBXSessionFetcherSessionDelegateDispatcher.h"
#include "network/fetcher/KVTx_HBXUserAgent.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/urlsession/url_session.h"
#include "platform/foundation/urlsession/url_session_configuration.h"
#include "network/fetcher/session_fetcher_interfaces.h"

#include <algorithm>

using platform::dispatch::Queue;
using platform::foundation::RecursiveMutexLock;

namespace {

// Referenced by kClass below, so it needs static storage and constant initialisation.
constexpr std::string_view kServiceProtocols[] = {"KVTx_HBXSessionFetcherServiceProtocol"};

// One provider for the whole process, made on the first call. Initialisation of a function-local
// static is thread-safe, so services constructed on different threads end up sharing the same
// object.
std::shared_ptr<KVTx_HBXUserAgentProvider> SharedStandardUserAgentProvider() {
  static const std::shared_ptr<KVTx_HBXUserAgentProvider> provider =
      KVTx_HBXStandardUserAgentProvider::initWithBundle(nullptr);
  return provider;
}

// The host a fetcher is counted under: its request URL's; "localhost" for a file URL without
// one; "" (not counted) for anything else without one.
std::string HostOfFetcher(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher) {
  const auto request = fetcher->request();
  if (!request.has_value() || !request->url().has_value()) return "";
  std::string host = platform::foundation::URLHost(*request->url());
  if (host.empty() && platform::foundation::URLScheme(*request->url()) == "file") {
    host = "localhost";
  }
  return host;
}

// Compares pointers, not requests: two fetchers for the same URL are different entries.
bool Contains(const std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>>& list,
              const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher) {
  return std::find(list.begin(), list.end(), fetcher) != list.end();
}

}  // namespace

// constinit makes the compiler reject any initialiser that would have to run at startup, so the
// class record can be used during the static initialisation of other files.
constinit const platform::foundation::ObjectClass KVTx_HBXSessionFetcherService::kClass{
    "KVTx_HBXSessionFetcherService", &platform::foundation::Object::kClass, kServiceProtocols};

// Leaves the dispatcher unmade: creating it needs self(), which works only once a shared_ptr owns
// the object, and that is not yet so inside a constructor.
KVTx_HBXSessionFetcherService::KVTx_HBXSessionFetcherService() {
  RecursiveMutexLock lock(monitor_);
  callbackQueue_ = Queue::main();
  delegateQueue_ = Queue::createSerial("com.orbano.HBXSessionFetcher.NSURLSessionDelegateQueue");
  userAgentProvider_ = SharedStandardUserAgentProvider();
}

// Takes the authoriser out under the monitor but detaches it after the release, so the
// authoriser's code is not entered with the monitor held. The detaching compares raw pointers
// because self() is no longer usable in a destructor.
KVTx_HBXSessionFetcherService::~KVTx_HBXSessionFetcherService() {
  std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer;
  {
    RecursiveMutexLock lock(monitor_);
    authorizer = std::move(authorizer_);
    abandonDispatcher();
  }
  if (authorizer != nullptr) detachAuthorizer(authorizer);
}

std::shared_ptr<KVTx_HBXSessionFetcherService> KVTx_HBXSessionFetcherService::init() {
  return std::make_shared<KVTx_HBXSessionFetcherService>();
}

// Requires that a shared_ptr already owns the service, which is why init() and subclasses go
// through std::make_shared.
std::shared_ptr<KVTx_HBXSessionFetcherService> KVTx_HBXSessionFetcherService::self() {
  return std::static_pointer_cast<KVTx_HBXSessionFetcherService>(shared_from_this());
}

// ----- Making fetchers

std::shared_ptr<KVTx_HBXSessionFetcher> KVTx_HBXSessionFetcherService::fetcherWithRequest(
    std::optional<platform::foundation::URLRequest> request) {
  // Supplies the plain fetcher class as the factory. Everything else, including the defaults,
  // comes from the overload below, so both ways of making a fetcher stay in step.
  return fetcherWithRequest(
      std::move(request),
      [](std::optional<platform::foundation::URLRequest> request,
         std::shared_ptr<platform::foundation::URLSessionConfiguration> configuration) {
        return KVTx_HBXSessionFetcher::initWithRequest(std::move(request),
                                                       std::move(configuration));
      });
}

std::shared_ptr<KVTx_HBXSessionFetcher>
KVTx_HBXSessionFetcherService::fetcherWithURL(const platform::foundation::URL& url) {
  return fetcherWithRequest(platform::foundation::URLRequest(url));
}

std::shared_ptr<KVTx_HBXSessionFetcher>
KVTx_HBXSessionFetcherService::fetcherWithURLString(std::string_view string) {
  return fetcherWithRequest(platform::foundation::URLRequest::withURLString(string));
}

// Reads each default through its getter at this moment and sets it on the new fetcher. The
// service's setters do not visit fetchers made earlier, so a changed default reaches only fetchers
// made afterwards. A new default needs a line here to take effect.
std::shared_ptr<KVTx_HBXSessionFetcher> KVTx_HBXSessionFetcherService::fetcherWithRequest(
    std::optional<platform::foundation::URLRequest> request, const FetcherFactory& factory) {
  auto fetcher = factory(std::move(request), configuration());
  // A factory may decline by returning null; the caller then gets null and no list has been
  // touched.
  if (fetcher == nullptr) return nullptr;
  fetcher->setCallbackQueue(serialQueueForNewFetcher(fetcher));
  fetcher->setSessionDelegateQueue(sessionDelegateQueue());
  fetcher->setChallengeBlock(challengeBlock());
  fetcher->setCredential(credential());
  fetcher->setProxyCredential(proxyCredential());
  fetcher->setAuthorizer(authorizer());
  fetcher->setCookieStorage(cookieStorage());
  fetcher->setAllowedInsecureSchemes(allowedInsecureSchemes());
  fetcher->setAllowLocalhostRequest(allowLocalhostRequest());
  fetcher->setAllowInvalidServerCertificates(allowInvalidServerCertificates());
  fetcher->setConfigurationBlock(configurationBlock());
  fetcher->setRetryEnabled(isRetryEnabled());
  // After retryEnabled, which resets the intervals.
  fetcher->setRetryBlock(retryBlock());
  fetcher->setMaxRetryInterval(maxRetryInterval());
  fetcher->setMinRetryInterval(minRetryInterval());
  fetcher->setMetricsCollectionBlock(metricsCollectionBlock());
  fetcher->setStopFetchingTriggersCompletionHandler(stopFetchingTriggersCompletionHandler());
  fetcher->setProperties(properties());
  // The fetcher holds the service, and the service's lists hold the fetcher while it runs or
  // waits. Leaving the lists, in fetcherDidStop or stopAllFetchers, is what ends the service's
  // side of that cycle.
  fetcher->setService(self());
  fetcher->setSkipBackgroundTask(skipBackgroundTask());
  fetcher->setUserAgentProvider(userAgentProvider());
  fetcher->setTestBlock(testBlock());
  return fetcher;
}

// With a serial callback queue all fetchers share that queue itself. With a concurrent one, each
// call returns a new serial queue targeting it: callbacks of one fetcher keep their order, while
// those of two fetchers may overlap.
std::shared_ptr<Queue> KVTx_HBXSessionFetcherService::serialQueueForNewFetcher(
    const std::shared_ptr<KVTx_HBXSessionFetcher>&) const {
  RecursiveMutexLock lock(monitor_);
  if (!callbackQueueIsConcurrent_) return callbackQueue_;
  return Queue::createSerial("com.orbano.HBXSessionFetcher.serialCallbackQueue",
                             platform::foundation::QualityOfService::kUnspecified, callbackQueue_);
}

// ----- Decorators

void KVTx_HBXSessionFetcherService::addDecorator(
    const std::shared_ptr<KVTx_HBXFetcherDecorator>& decorator) {
  RecursiveMutexLock lock(monitor_);
  decoratorsPointerArray_.push_back(decorator);
}

// Removes the first match only, so a decorator added twice is still called once after one removal.
void KVTx_HBXSessionFetcherService::removeDecorator(
    const std::shared_ptr<KVTx_HBXFetcherDecorator>& decorator) {
  RecursiveMutexLock lock(monitor_);
  auto it = std::find_if(decoratorsPointerArray_.begin(), decoratorsPointerArray_.end(),
                         [&](const auto& weak) { return weak.lock() == decorator; });
  if (it != decoratorsPointerArray_.end()) decoratorsPointerArray_.erase(it);
}

// Returns strong references, so the decorators stay alive while the caller works through them
// without the monitor. Entries whose decorator is gone are skipped.
std::vector<std::shared_ptr<KVTx_HBXFetcherDecorator>>
KVTx_HBXSessionFetcherService::decorators() const {
  RecursiveMutexLock lock(monitor_);
  std::vector<std::shared_ptr<KVTx_HBXFetcherDecorator>> live;
  for (const auto& weak : decoratorsPointerArray_) {
    if (auto decorator = weak.lock()) live.push_back(std::move(decorator));
  }
  return live;
}

// ----- Scheduling

size_t KVTx_HBXSessionFetcherService::nonBackgroundCountLocked(const std::string& host) const {
  auto it = runningFetchersByHost_.find(host);
  return it == runningFetchersByHost_.end() ? 0 : numberOfNonBackgroundSessionFetchers(it->second);
}

// Grants or refuses a slot. Fetchers on a background session are admitted without regard to the
// limit and take no slot from others. With a limit of 10 and a host running 10 ordinary and 2
// background fetchers, the ordinary count is 10, so another ordinary fetcher waits while another
// background one starts.
bool KVTx_HBXSessionFetcherService::fetcherShouldBeginFetching(
    const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher) {
  const std::string host = HostOfFetcher(fetcher);
  // Without a host the fetcher is neither listed nor given a service host, so it runs unlimited
  // and fetcherDidStop later returns before touching the lists.
  if (host.empty()) return true;
  bool admitted;
  {
    RecursiveMutexLock lock(monitor_);
    FetcherList& running = runningFetchersByHost_[host];
    // A fetcher taken off the waiting list is put on the running list before it is restarted. If
    // it asks again it must be let through without being listed, and counted, a second time.
    if (Contains(running, fetcher)) return true;
    // The limit is atomic and its setter does not take the monitor; reading it once makes both
    // tests below use the same value.
    const size_t limit = maxRunningFetchersPerHost_;
    admitted =
        fetcher->isUsingBackgroundSession() || limit == 0 || nonBackgroundCountLocked(host) < limit;
    if (admitted) {
      running.push_back(fetcher);
    } else {
      if (running.empty()) runningFetchersByHost_.erase(host);
      delayedFetchersByHost_[host].push_back(fetcher);
    }
  }
  // Remembered for fetcherDidStop, which looks the fetcher up under this host instead of working
  // it out again from the request. Set for waiting fetchers too, since they can be stopped before
  // they start. The monitor is released first because a fetcher's own monitor may be taken here.
  fetcher->setServiceHost(host);
  return admitted;
}

// Ties the task to its fetcher only when the fetcher runs in the current dispatcher's session; a
// fetcher with a session of its own is left alone.
void KVTx_HBXSessionFetcherService::fetcherDidBeginFetching(
    const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher) {
  auto dispatcher = sessionDelegate();
  if (dispatcher == nullptr) return;
  auto task = fetcher->sessionTask();
  if (task != nullptr && fetcher->session() != nullptr &&
      fetcher->session() == dispatcher->session()) {
    dispatcher->setFetcherForTask(fetcher, task);
  }
}

// Does three jobs in order: notes the fetcher for a wait on all fetchers, drops it from its
// dispatcher unless callbacks are pending, then frees its slot and starts waiting fetchers of the
// same host. The first job also runs for fetchers that were never listed.
void KVTx_HBXSessionFetcherService::fetcherDidStop(
    const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher, bool callbacksPending) {
  {
    RecursiveMutexLock lock(monitor_);
    // The deadline is the present moment, so this polls the group and does not block while the
    // monitor is held. An expired fetcher counts as done, because a queued callback would have
    // kept it alive.
    const auto callbacksRan = [](const std::shared_ptr<KVTx_HBXSessionFetcher>& stopped) {
      return stopped == nullptr ||
             stopped->callbackGroup()->wait(platform::foundation::Clock::now());
    };
    // Pruned only while no wait is in progress, so that a running wait keeps its entries.
    if (waitsForAllFetchers_ == 0) {
      std::erase_if(stoppedFetchersToWaitFor_,
                    [&](const auto& stopped) { return callbacksRan(stopped.lock()); });
    }
    if (waitsForAllFetchers_ > 0 || !callbacksRan(fetcher)) {
      stoppedFetchersToWaitFor_.push_back(fetcher);
    }
  }
  // No host means the fetcher was never listed, or that an earlier stop has already finished and
  // cleared it at the end of this method.
  const std::optional<std::string> host = fetcher->serviceHost();
  if (!host.has_value()) return;
  if (!callbacksPending) {
    // Normally the dispatcher drops the task when it completes; this covers the rest.
    if (auto dispatcher = delegateDispatcherForFetcher(fetcher)) dispatcher->removeFetcher(fetcher);
  }
  // Filled under the monitor and started after its release, since starting a fetcher can call back
  // into this service.
  FetcherList toStart;
  {
    RecursiveMutexLock lock(monitor_);
    auto remove = [&](std::map<std::string, FetcherList>& byHost) {
      auto it = byHost.find(*host);
      if (it == byHost.end()) return;
      std::erase(it->second, fetcher);
    };
    // Both lists are searched because a fetcher may be stopped while running or while still
    // waiting. Removing one that is in neither, as after stopAllFetchers, does nothing.
    remove(runningFetchersByHost_);
    remove(delayedFetchersByHost_);
    auto delayed = delayedFetchersByHost_.find(*host);
    const size_t limit = maxRunningFetchersPerHost_;
    // Usually starts one fetcher: with a limit of 10, a stop leaves 9 running, one waiting fetcher
    // makes 10 and the loop ends. It is a loop because the limit may have been raised: at 12, the
    // same stop starts up to three. Setting a higher limit starts nothing by itself; waiting
    // fetchers benefit at the next stop on their host.
    while (delayed != delayedFetchersByHost_.end() && !delayed->second.empty() &&
           (limit == 0 || nonBackgroundCountLocked(*host) < limit)) {
      // The lowest priority value first; the earliest among equals.
      auto next = std::min_element(
          delayed->second.begin(), delayed->second.end(),
          [](const auto& a, const auto& b) { return a->servicePriority() < b->servicePriority(); });
      // Copied before the erase, which destroys the list element that `next` points to.
      std::shared_ptr<KVTx_HBXSessionFetcher> chosen = *next;
      delayed->second.erase(next);
      // Listed as running before the monitor is released, so the slot is taken at once and a
      // fetcher asking on another thread cannot claim it too.
      runningFetchersByHost_[*host].push_back(chosen);
      toStart.push_back(std::move(chosen));
    }
    // Empty entries are dropped so that the maps do not grow with every host ever contacted.
    if (delayed != delayedFetchersByHost_.end() && delayed->second.empty()) {
      delayedFetchersByHost_.erase(delayed);
    }
    auto running = runningFetchersByHost_.find(*host);
    if (running != runningFetchersByHost_.end() && running->second.empty()) {
      runningFetchersByHost_.erase(running);
    }
  }
  for (const auto& next : toStart) next->serviceRestartingFetcher();
  // Marks the fetcher as unlisted, so another stop returns early and a later begin registers it
  // afresh.
  fetcher->setServiceHost(std::nullopt);
}

void KVTx_HBXSessionFetcherService::stopFetcher(
    const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher) {
  fetcher->stopFetching();
}

// Goes by the delegate of the fetcher's own session, not by the current dispatcher, so a fetcher
// still on a session that has since been replaced finds the dispatcher it belongs to. Null when
// the session has some other kind of delegate.
std::shared_ptr<KVTx_HBXSessionFetcherSessionDelegateDispatcher>
KVTx_HBXSessionFetcherService::delegateDispatcherForFetcher(
    const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher) const {
  auto session = fetcher->session();
  if (session == nullptr) return nullptr;
  return std::dynamic_pointer_cast<KVTx_HBXSessionFetcherSessionDelegateDispatcher>(
      session->delegate());
}

// ----- The shared session

std::shared_ptr<KVTx_HBXSessionFetcherSessionDelegateDispatcher>
KVTx_HBXSessionFetcherService::dispatcherLocked() {
  // Null here tells callers that sessions are not shared.
  if (!reuseSession_) return nullptr;
  if (delegateDispatcher_ == nullptr) {
    delegateDispatcher_ = KVTx_HBXSessionFetcherSessionDelegateDispatcher::initWithParentService(
        self(), unusedSessionTimeout_);
  }
  return delegateDispatcher_;
}

std::shared_ptr<platform::foundation::URLSession>
KVTx_HBXSessionFetcherService::sessionWithCreationBlock(
    const std::function<std::shared_ptr<platform::foundation::URLSession>(
        const std::shared_ptr<KVTx_HBXSessionFetcherSessionDelegateDispatcher>&)>& creationBlock) {
  // Checked before the creation lock is taken, so fetchers that each make their own session do not
  // queue up behind one another.
  if (!reuseSession()) return creationBlock(nullptr);
  std::lock_guard<std::mutex> creation(sessionCreationLock_);
  RecursiveMutexLock lock(monitor_);
  auto dispatcher = dispatcherLocked();
  // Session reuse may have been switched off between the first check and taking the monitor, so
  // the answer is checked again.
  if (dispatcher == nullptr) return creationBlock(nullptr);
  dispatcher->startSessionUsage();
  if (auto session = dispatcher->session()) return session;
  // Runs with both locks held, so that two fetchers starting together get one session. The monitor
  // is recursive and the block may read the service's defaults, but the creation lock is a plain
  // std::mutex: the block must not reset the session or ask for a shared one on the same thread.
  auto session = creationBlock(dispatcher);
  dispatcher->setSession(session);
  return session;
}

// Only looks: null until a fetcher has asked for a shared session, and it never creates one.
std::shared_ptr<platform::foundation::URLSession> KVTx_HBXSessionFetcherService::session() const {
  auto dispatcher = sessionDelegate();
  return dispatcher == nullptr ? nullptr : dispatcher->session();
}

std::shared_ptr<KVTx_HBXSessionFetcherSessionDelegateDispatcher>
KVTx_HBXSessionFetcherService::sessionDelegate() const {
  RecursiveMutexLock lock(monitor_);
  return delegateDispatcher_;
}

bool KVTx_HBXSessionFetcherService::reuseSession() const {
  RecursiveMutexLock lock(monitor_);
  return reuseSession_;
}

void KVTx_HBXSessionFetcherService::setReuseSession(bool reuse) {
  RecursiveMutexLock lock(monitor_);
  // Setting the current value again must not throw away a session in use.
  if (reuse == reuseSession_) return;
  abandonDispatcher();
  reuseSession_ = reuse;
}

void KVTx_HBXSessionFetcherService::resetSession() {
  std::lock_guard<std::mutex> creation(sessionCreationLock_);
  RecursiveMutexLock lock(monitor_);
  resetSessionInternal();
}

void KVTx_HBXSessionFetcherService::resetSessionForDispatcherDiscardTimer(
    const platform::foundation::Timer* timer) {
  std::lock_guard<std::mutex> creation(sessionCreationLock_);
  RecursiveMutexLock lock(monitor_);
  // A timer can fire just as its dispatcher is being replaced. Comparing it with the current
  // dispatcher's timer keeps such a late call from discarding the new session.
  if (delegateDispatcher_ != nullptr && delegateDispatcher_->discardTimer() == timer) {
    resetSessionInternal();
  }
}

// Does nothing when there is no dispatcher, so a reset before first use creates nothing. Otherwise
// the old dispatcher is abandoned and a new one takes its place at once; its session is made when
// a fetcher next asks for one.
void KVTx_HBXSessionFetcherService::resetSessionInternal() {
  if (delegateDispatcher_ == nullptr) return;
  abandonDispatcher();
  dispatcherLocked();
}

void KVTx_HBXSessionFetcherService::abandonDispatcher() {
  if (delegateDispatcher_ == nullptr) return;
  delegateDispatcher_->abandon();
  delegateDispatcher_ = nullptr;
}

double KVTx_HBXSessionFetcherService::unusedSessionTimeout() const {
  RecursiveMutexLock lock(monitor_);
  return unusedSessionTimeout_;
}

void KVTx_HBXSessionFetcherService::setUnusedSessionTimeout(double seconds) {
  RecursiveMutexLock lock(monitor_);
  unusedSessionTimeout_ = seconds;
  // A dispatcher receives the timeout when it is made, so an existing one has to be told of the
  // change.
  if (delegateDispatcher_ != nullptr) delegateDispatcher_->setDiscardInterval(seconds);
}

// ----- Counting

size_t KVTx_HBXSessionFetcherService::numberOfFetchers() const {
  return numberOfRunningFetchers() + numberOfDelayedFetchers();
}

size_t KVTx_HBXSessionFetcherService::numberOfRunningFetchers() const {
  RecursiveMutexLock lock(monitor_);
  size_t count = 0;
  for (const auto& [host, list] : runningFetchersByHost_) count += list.size();
  return count;
}

size_t KVTx_HBXSessionFetcherService::numberOfDelayedFetchers() const {
  RecursiveMutexLock lock(monitor_);
  size_t count = 0;
  for (const auto& [host, list] : delayedFetchersByHost_) count += list.size();
  return count;
}

// Copies both lists under a single hold of the monitor. A fetcher moves from waiting to running
// under one hold as well, so it cannot show up in both parts or drop out between them.
std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>>
KVTx_HBXSessionFetcherService::issuedFetchers() const {
  RecursiveMutexLock lock(monitor_);
  FetcherList all;
  for (const auto& [host, list] : runningFetchersByHost_)
    all.insert(all.end(), list.begin(), list.end());
  for (const auto& [host, list] : delayedFetchersByHost_)
    all.insert(all.end(), list.begin(), list.end());
  return all;
}

std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>>
KVTx_HBXSessionFetcherService::issuedFetchersWithRequestURL(
    const platform::foundation::URL& url) const {
  // The comparison below is on the full URL text, so a different query or fragment is no match. It
  // runs on the copied list, which leaves the monitor free while the fetchers are asked for their
  // requests.
  if (platform::foundation::URLHost(url).empty()) return {};
  FetcherList matching;
  for (const auto& fetcher : issuedFetchers()) {
    const auto request = fetcher->request();
    if (request.has_value() && request->url().has_value() &&
        request->url()->absoluteString() == url.absoluteString()) {
      matching.push_back(fetcher);
    }
  }
  return matching;
}

// The host is worked out before the monitor is taken. A fetcher without one is never put on a
// waiting list, so the answer for it is false.
bool KVTx_HBXSessionFetcherService::isDelayingFetcher(
    const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher) const {
  const std::string host = HostOfFetcher(fetcher);
  RecursiveMutexLock lock(monitor_);
  auto it = delayedFetchersByHost_.find(host);
  return it != delayedFetchersByHost_.end() && Contains(it->second, fetcher);
}

size_t KVTx_HBXSessionFetcherService::numberOfNonBackgroundSessionFetchers(
    const std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>>& fetchers) {
  return static_cast<size_t>(
      std::count_if(fetchers.begin(), fetchers.end(),
                    [](const auto& fetcher) { return !fetcher->isUsingBackgroundSession(); }));
}

// Empty until stopAllFetchers is first called, then the time of its latest call.
std::optional<std::chrono::system_clock::time_point>
KVTx_HBXSessionFetcherService::stoppedAllFetchersDate() const {
  RecursiveMutexLock lock(monitor_);
  return stoppedAllFetchersDate_;
}

// ----- Defaults

std::shared_ptr<Queue> KVTx_HBXSessionFetcherService::callbackQueue() const {
  RecursiveMutexLock lock(monitor_);
  return callbackQueue_;
}

void KVTx_HBXSessionFetcherService::setCallbackQueue(std::shared_ptr<Queue> queue,
                                                     bool isConcurrent) {
  RecursiveMutexLock lock(monitor_);
  // The main queue is serial, so falling back to it also clears the concurrent flag; otherwise
  // each new fetcher would get a needless queue of its own.
  if (queue == nullptr) {
    queue = Queue::main();
    isConcurrent = false;
  }
  callbackQueue_ = std::move(queue);
  callbackQueueIsConcurrent_ = isConcurrent;
}

std::shared_ptr<Queue> KVTx_HBXSessionFetcherService::sessionDelegateQueue() const {
  RecursiveMutexLock lock(monitor_);
  return delegateQueue_;
}

void KVTx_HBXSessionFetcherService::setSessionDelegateQueue(std::shared_ptr<Queue> queue) {
  RecursiveMutexLock lock(monitor_);
  delegateQueue_ = queue != nullptr ? std::move(queue) : Queue::main();
}

std::optional<std::string> KVTx_HBXSessionFetcherService::userAgent() const {
  auto provider = userAgentProvider();
  return provider == nullptr ? std::nullopt : provider->userAgent();
}

// An empty string is still a value and yields a provider; only nullopt leaves the service without
// one.
void KVTx_HBXSessionFetcherService::setUserAgent(std::optional<std::string> userAgent) {
  setUserAgentProvider(userAgent.has_value()
                           ? KVTx_HBXUserAgentStringProvider::initWithUserAgentString(*userAgent)
                           : nullptr);
}

std::shared_ptr<KVTx_HBXUserAgentProvider>
KVTx_HBXSessionFetcherService::userAgentProvider() const {
  RecursiveMutexLock lock(monitor_);
  return userAgentProvider_;
}

void KVTx_HBXSessionFetcherService::setUserAgentProvider(
    std::shared_ptr<KVTx_HBXUserAgentProvider> provider) {
  RecursiveMutexLock lock(monitor_);
  userAgentProvider_ = std::move(provider);
}

std::shared_ptr<HBXFetcherAuthorizationProtocol> KVTx_HBXSessionFetcherService::authorizer() const {
  RecursiveMutexLock lock(monitor_);
  return authorizer_;
}

// Swaps the pointer under the monitor, then detaches the old authoriser and attaches the new one
// outside it. Setting the same authoriser again changes nothing and calls neither.
void KVTx_HBXSessionFetcherService::setAuthorizer(
    std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer) {
  std::shared_ptr<HBXFetcherAuthorizationProtocol> old;
  {
    RecursiveMutexLock lock(monitor_);
    if (authorizer == authorizer_) return;
    old = std::move(authorizer_);
    authorizer_ = authorizer;
  }
  if (old != nullptr) detachAuthorizer(old);
  if (authorizer != nullptr) authorizer->setFetcherService(self());
}

void KVTx_HBXSessionFetcherService::detachAuthorizer(
    const std::shared_ptr<HBXFetcherAuthorizationProtocol>& authorizer) {
  auto service = authorizer->fetcherService();
  // Cleared only if the authoriser still points at this service, so one that has meanwhile been
  // given to another service keeps that link. The cast matters: with two base classes, the
  // protocol part may lie at a different address than the object itself.
  if (service != nullptr &&
      service.get() == static_cast<KVTx_HBXSessionFetcherServiceProtocol*>(this)) {
    authorizer->setFetcherService({});
  }
}

// Defines a getter that returns a copy and a setter, both under the monitor. Because blocks are
// copied out, callers run them without holding it. Defaults whose setters do more, such as the
// callback queue and the authoriser, are written out by hand above.
#define KVT_SERVICE_PROPERTY(Type, getter, setter, field)                                          \
  Type KVTx_HBXSessionFetcherService::getter() const {                                             \
    RecursiveMutexLock lock(monitor_);                                                             \
    return field;                                                                                  \
  }                                                                                                \
  void KVTx_HBXSessionFetcherService::setter(Type value) {                                         \
    RecursiveMutexLock lock(monitor_);                                                             \
    field = std::move(value);                                                                      \
  }

KVT_SERVICE_PROPERTY(std::shared_ptr<platform::foundation::HTTPCookieStorage>, cookieStorage,
                     setCookieStorage, cookieStorage_)
KVT_SERVICE_PROPERTY(std::shared_ptr<platform::foundation::URLCredential>, credential,
                     setCredential, credential_)
KVT_SERVICE_PROPERTY(std::shared_ptr<platform::foundation::URLCredential>, proxyCredential,
                     setProxyCredential, proxyCredential_)
KVT_SERVICE_PROPERTY(std::shared_ptr<platform::foundation::URLSessionConfiguration>, configuration,
                     setConfiguration, configuration_)
KVT_SERVICE_PROPERTY(KVTx_HBXSessionFetcherService::ConfigurationBlock, configurationBlock,
                     setConfigurationBlock, configurationBlock_)
KVT_SERVICE_PROPERTY(KVTx_HBXSessionFetcherService::ChallengeBlock, challengeBlock,
                     setChallengeBlock, challengeBlock_)
KVT_SERVICE_PROPERTY(KVTx_HBXSessionFetcherService::RetryBlock, retryBlock, setRetryBlock,
                     retryBlock_)
KVT_SERVICE_PROPERTY(KVTx_HBXSessionFetcherService::MetricsCollectionBlock, metricsCollectionBlock,
                     setMetricsCollectionBlock, metricsCollectionBlock_)
KVT_SERVICE_PROPERTY(std::vector<std::string>, allowedInsecureSchemes, setAllowedInsecureSchemes,
                     allowedInsecureSchemes_)
KVT_SERVICE_PROPERTY(platform::foundation::Dictionary, properties, setProperties, properties_)

#undef KVT_SERVICE_PROPERTY

// ----- Stopping

void KVTx_HBXSessionFetcherService::stopAllFetchers() {
  FetcherList delayed;
  FetcherList running;
  {
    RecursiveMutexLock lock(monitor_);
    // Set under the same hold of the monitor that empties the lists, so the recorded time and the
    // set of fetchers being stopped belong together.
    stoppedAllFetchersDate_ = std::chrono::system_clock::now();
    for (auto& [host, list] : delayedFetchersByHost_) {
      delayed.insert(delayed.end(), list.begin(), list.end());
    }
    for (auto& [host, list] : runningFetchersByHost_) {
      running.insert(running.end(), list.begin(), list.end());
    }
    delayedFetchersByHost_.clear();
    runningFetchersByHost_.clear();
  }
  for (const auto& fetcher : delayed) stopFetcher(fetcher);
  for (const auto& fetcher : running) stopFetcher(fetcher);
}
