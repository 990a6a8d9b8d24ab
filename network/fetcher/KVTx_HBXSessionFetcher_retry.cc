// Retry and back-off of the session fetcher: which failures are worth another attempt, how
// long to wait (growing from a randomised minimum, or as the server asks with "Retry-After"),
// and the timer that runs the next attempt on the same fetcher.

#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/foundation/urlsession/url_response.h"
#include "platform/foundation/urlsession/url_session.h"
#include "network/fetcher/session_fetcher_interfaces.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <climits>

using platform::dispatch::Queue;
using platform::foundation::RecursiveMutexLock;

namespace kvt_fetcher_retry {

// "Wed, 21 Oct 2015 07:28:00 GMT": a day name, day, month name, year, time and a zone
// ("GMT", "UTC" or a numeric offset). Nullopt for anything else.
std::optional<std::chrono::system_clock::time_point> ParseHTTPDate(std::string_view text) {
  // The position in the table becomes the index that name() reports, so the order must stay the
  // calendar order.
  static constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu",
                                                            "Fri", "Sat", "Sun"};
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  size_t at = 0;
  auto skipSpaces = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  // Reads up to maxDigits digits and succeeds if at least minDigits were there. On failure the
  // digits already read stay consumed, which does no harm because each caller then gives up on the
  // whole text.
  auto number = [&](size_t minDigits, size_t maxDigits, int* value) {
    size_t digits = 0;
    int result = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) &&
           digits < maxDigits) {
      result = result * 10 + (text[at++] - '0');
      ++digits;
    }
    *value = result;
    return digits >= minDigits;
  };
  auto literal = [&](char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  // Matches exactly three characters, case-sensitively, so "oct" is rejected. The length check
  // comes first so that a short tail never matches.
  auto name = [&](const auto& names, int* index) {
    if (at + 3 > text.size()) return false;
    for (size_t i = 0; i < names.size(); ++i) {
      if (text.substr(at, 3) == names[i]) {
        *index = static_cast<int>(i);
        at += 3;
        return true;
      }
    }
    return false;
  };

  int weekday, day, month, year, hour, minute, second;
  skipSpaces();
  if (!name(kDays, &weekday) || !literal(',')) return std::nullopt;
  skipSpaces();
  if (!number(1, 2, &day)) return std::nullopt;
  skipSpaces();
  if (!name(kMonths, &month)) return std::nullopt;
  skipSpaces();
  if (!number(4, 4, &year)) return std::nullopt;
  skipSpaces();
  // The short-circuiting || keeps the reads in text order, since each helper moves the shared
  // position "at" forward.
  if (!number(2, 2, &hour) || !literal(':') || !number(2, 2, &minute) || !literal(':') ||
      !number(2, 2, &second)) {
    return std::nullopt;
  }
  skipSpaces();
  // The zone is all the remaining text, so anything after it, even a trailing space, makes the
  // parse fail.
  const std::string_view zone = text.substr(at);
  int offsetMinutes = 0;
  if (zone == "GMT" || zone == "UTC" || zone == "Z") {
    offsetMinutes = 0;
  } else if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-') &&
             std::all_of(zone.begin() + 1, zone.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    const int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
    const int minutes = (zone[3] - '0') * 10 + (zone[4] - '0');
    if (hours > 23 || minutes > 59) return std::nullopt;
    // An offset is signed minutes east of UTC: "+0530" gives 5 * 60 + 30 = 330 and "-0800" gives
    // -480.
    offsetMinutes = (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
  } else {
    return std::nullopt;
  }
  // Second 60 is let through for leap seconds; the addition below simply carries it into the next
  // minute.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // The month index counts from 0 while std::chrono::month counts from 1, so "Oct" at index 9
  // becomes month 10. ok() then rejects days the month does not have, such as 31 Feb.
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month + 1)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  // The text holds local time in its zone, so the offset is subtracted to reach UTC: 07:28:00
  // +0200 becomes 05:28:00.
  return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second) - std::chrono::minutes(offsetMinutes);
}

// The leading integer of the text as a number of seconds, 0 without one (like reading an
// integer value of a string: blanks, a sign, digits; the rest ignored).
int64_t LeadingInteger(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int64_t value = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
    // Clamping after every digit keeps the value at or below INT_MAX, so the next multiplication
    // by 10 cannot overflow 64 bits however long the digit run is.
    value = std::min<int64_t>(value * 10 + (text[at++] - '0'), INT_MAX);
  }
  return negative ? -value : value;
}

}  // namespace kvt_fetcher_retry

bool KVTx_HBXSessionFetcher::isRetryEnabled() const {
  RecursiveMutexLock lock(monitor_);
  return isRetryEnabledUnsynchronized();
}

void KVTx_HBXSessionFetcher::setRetryEnabled(bool enabled) {
  RecursiveMutexLock lock(monitor_);
  // Only the change from off to on resets the back-off. Enabling again while already on keeps the
  // current intervals, and custom intervals or a factor set before the first enabling are
  // overwritten here.
  if (enabled && !isRetryEnabled_) {
    minRetryInterval_ = RandomMinimumRetryInterval();
    maxRetryInterval_ = -1.0;
    retryFactor_ = 2.0;
    lastRetryInterval_ = 0;
  }
  isRetryEnabled_ = enabled;
}

double KVTx_HBXSessionFetcher::maxRetryInterval() const {
  RecursiveMutexLock lock(monitor_);
  return maxRetryInterval_;
}

void KVTx_HBXSessionFetcher::setMaxRetryInterval(double seconds) {
  RecursiveMutexLock lock(monitor_);
  // Zero and negative values are all stored as -1, which the delay and time calculations read as
  // "no cap" through their > 0 tests.
  maxRetryInterval_ = seconds > 0 ? seconds : -1.0;
}

double KVTx_HBXSessionFetcher::minRetryInterval() const {
  RecursiveMutexLock lock(monitor_);
  return minRetryInterval_;
}

void KVTx_HBXSessionFetcher::setMinRetryInterval(double seconds) {
  RecursiveMutexLock lock(monitor_);
  // A value of zero or less asks for a new random minimum, so the stored minimum is not simply
  // what the caller passed.
  minRetryInterval_ = seconds > 0 ? seconds : RandomMinimumRetryInterval();
}

double KVTx_HBXSessionFetcher::retryFactor() const {
  RecursiveMutexLock lock(monitor_);
  return retryFactor_;
}

void KVTx_HBXSessionFetcher::setRetryFactor(double factor) {
  RecursiveMutexLock lock(monitor_);
  retryFactor_ = factor;
}

uint64_t KVTx_HBXSessionFetcher::retryCount() const {
  RecursiveMutexLock lock(monitor_);
  return retryCount_;
}

double KVTx_HBXSessionFetcher::lastRetryInterval() const {
  RecursiveMutexLock lock(monitor_);
  return lastRetryInterval_;
}

std::shared_ptr<platform::foundation::Timer> KVTx_HBXSessionFetcher::retryTimer() const {
  RecursiveMutexLock lock(monitor_);
  return retryTimer_;
}

double KVTx_HBXSessionFetcher::nextRetryInterval() const {
  RecursiveMutexLock lock(monitor_);
  return nextRetryIntervalUnsynchronized();
}

// Reads several retry fields together, so callers hold monitor_. With a minimum of 1.5, a factor
// of 2 and a maximum of 10, successive results are 1.5, 3, 6 and then 10, as 12 is capped. The
// first comes from the minimum because the last interval is still 0.
double KVTx_HBXSessionFetcher::nextRetryIntervalUnsynchronized() const {
  // The server's wait counts only for a 503, and it is returned without applying the minimum or
  // the maximum; beginRetryTimer() applies the maximum later.
  if (statusCode() == 503 && hasRetryAfterInterval()) return retryAfterInterval();
  double delay = lastRetryInterval_ * retryFactor_;
  if (maxRetryInterval_ > 0) delay = std::min(delay, maxRetryInterval_);
  return std::max(delay, minRetryInterval_);
}

bool KVTx_HBXSessionFetcher::hasRetryAfterInterval() const {
  const auto headers = responseHeaders();
  return headers.has_value() && headers->contains("Retry-After");
}

// The header is tried as a date first and as a number second. "120" fails the date parse at the
// day name and then reads as 120 seconds. Text that is neither gives 0, as does a missing header.
double KVTx_HBXSessionFetcher::retryAfterInterval() const {
  const auto headers = responseHeaders();
  const std::string* value = headers.has_value() ? headers->find("Retry-After") : nullptr;
  if (value == nullptr) return 0;
  double seconds;
  if (auto date = kvt_fetcher_retry::ParseHTTPDate(*value)) {
    seconds = std::chrono::duration<double>(*date - std::chrono::system_clock::now()).count();
  } else {
    seconds = static_cast<double>(kvt_fetcher_retry::LeadingInteger(*value));
  }
  // A date already past or a negative number means no wait rather than a negative one.
  return std::max(seconds, 0.0);
}

// Accepts only failures that are likely to pass: request timeout, bad gateway, service unavailable
// and gateway timeout, plus a timed-out or lost connection. Others, such as 404 or 500, are not
// suggested for a retry, though the retry block can still decide otherwise.
bool KVTx_HBXSessionFetcher::isRetryError(const Error& error) {
  if (error.domain() == KVTx_kHBXSessionFetcherStatusDomain) {
    const int64_t code = error.code();
    return code == 408 || code == 502 || code == 503 || code == 504;
  }
  if (error.domain() == platform::foundation::kURLErrorDomain) {
    return error.code() == platform::foundation::kURLErrorTimedOut ||
           error.code() == platform::foundation::kURLErrorNetworkConnectionLost;
  }
  return false;
}

// Decides in stages and reports through response, either directly or by way of the retry block. A
// forced retry skips the enabled and time checks, but the block still has the last word.
void KVTx_HBXSessionFetcher::shouldRetryNowForStatus(int status, const std::optional<Error>& error,
                                                     bool forceAssumeRetry,
                                                     std::function<void(bool)> response) {
  bool forced = forceAssumeRetry;
  // 1. One refresh of the authoriser's credential after a 401.
  std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer;
  bool attempted;
  {
    RecursiveMutexLock lock(monitor_);
    authorizer = authorizer_;
    attempted = hasAttemptedAuthRefresh_;
  }
  // The authoriser is called without monitor_ held, on the copy taken above. The flag is set only
  // after priming succeeds, and while it is set another 401 gets no further refresh.
  if (authorizer != nullptr && status == 401 && !attempted &&
      authorizer->supportsPrimeForRefresh() && authorizer->primeForRefresh()) {
    RecursiveMutexLock lock(monitor_);
    hasAttemptedAuthRefresh_ = true;
    // Passing nullopt removes the header, so the rejected credential is not left on the request
    // for the next attempt.
    if (request_.has_value()) request_->setValueForHTTPHeaderField(std::nullopt, "Authorization");
    forced = true;
  }

  // 2-3. Retry enabled, with time left.
  bool allowed = false;
  Error statusError(KVTx_kHBXSessionFetcherStatusDomain, status);
  RetryBlock block;
  {
    RecursiveMutexLock lock(monitor_);
    if (isRetryEnabledUnsynchronized()) {
      bool inTime = true;
      if (maxRetryInterval_ > 0 && initialRequestDate_.has_value()) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::system_clock::now() - *initialRequestDate_)
                .count();
        // With a maximum interval of 60, retries end once more than 180 seconds have passed since
        // the first request.
        inTime = elapsed <= 3 * maxRetryInterval_;
      }
      // The server's "Retry-After" replaces the growing delay but not the total time: a server
      // that asks again and again for an immediate retry must not keep the fetcher looping.
      allowed = inTime &&
                (hasRetryAfterInterval() || nextRetryIntervalUnsynchronized() < maxRetryInterval_);
    }
    statusError = statusErrorLocked(status);
    block = retryBlock_;
  }
  if (!forced && !allowed) {
    response(false);
    return;
  }

  // 4-5. The suggestion.
  const Error judged = error.has_value() ? *error : statusError;
  // The error passed in may hide a retryable status. If it is not retryable itself but the status
  // is 503, the second test still suggests a retry. Without an error both are the same and the
  // second test is skipped.
  const bool statusDiffers =
      statusError.domain() != judged.domain() || statusError.code() != judged.code();
  const bool suggested =
      forced || isRetryError(judged) || (statusDiffers && isRetryError(statusError));

  // 6. The caller's block may overrule it.
  if (block == nullptr) {
    response(suggested);
    return;
  }
  // The block receives the suggestion and answers through response, so the decision may come later
  // than this call returns.
  invokeOnCallbackQueueUnlessStopped([block, suggested, judged, response = std::move(response)] {
    block(suggested, judged, response);
  });
}

// Timer set-up runs on the main thread; a call from elsewhere queues itself there, with self
// keeping the fetcher alive meanwhile.
void KVTx_HBXSessionFetcher::beginRetryTimer() {
  if (!platform::foundation::Thread::isMainThread()) {
    callbackGroup_->async(Queue::main(), [self = self()] { self->beginRetryTimer(); });
    return;
  }
  // An earlier timer is dropped first, so at most one retry is pending.
  destroyRetryTimer();
  endBackgroundTask();
  double delay;
  {
    RecursiveMutexLock lock(monitor_);
    delay = nextRetryIntervalUnsynchronized();
    // This second cap matters when the server's wait or the minimum exceeds the maximum: a
    // "Retry-After" of 300 with a maximum of 60 waits 60. The capped value is stored and is what
    // the next delay grows from.
    if (maxRetryInterval_ > 0) delay = std::min(delay, maxRetryInterval_);
    lastRetryInterval_ = delay;
  }
  // The one-shot timer holds the fetcher strongly while the fetcher holds the timer, so
  // destroyRetryTimer() must run to break that cycle.
  auto timer = platform::foundation::Timer::create(
      std::chrono::duration_cast<platform::foundation::Duration>(
          std::chrono::duration<double>(delay)),
      false, [self = self()](platform::foundation::Timer&) { self->retryTimerFired(); });
  {
    RecursiveMutexLock lock(monitor_);
    retryTimer_ = timer;
  }
  platform::foundation::RunLoop::main()->addTimer(timer);
  postNotificationOnMainThreadWithName(kHBXSessionFetcherRetryDelayStartedNotification);
}

void KVTx_HBXSessionFetcher::retryTimerFired() {
  // Clearing the timer also posts the "stopped" notification, so a delay that runs out is reported
  // just like one that is cancelled.
  destroyRetryTimer();
  std::shared_ptr<Queue> queue;
  {
    RecursiveMutexLock lock(monitor_);
    ++retryCount_;
    queue = delegateQueue_ != nullptr ? delegateQueue_ : Queue::main();
  }
  queue->async([self = self()] { self->retryFetch(); });
}

void KVTx_HBXSessionFetcher::destroyRetryTimer() {
  std::shared_ptr<platform::foundation::Timer> timer;
  {
    RecursiveMutexLock lock(monitor_);
    // Taking the timer out under the lock means only one of several concurrent callers gets it, so
    // each timer is invalidated and announced as stopped once. Both steps then run without the
    // lock.
    timer = std::move(retryTimer_);
    retryTimer_ = nullptr;
  }
  if (timer == nullptr) return;
  timer->invalidate();
  postNotificationOnMainThreadWithName(kHBXSessionFetcherRetryDelayStoppedNotification);
}

void KVTx_HBXSessionFetcher::retryFetch() {
  // The finished attempt is stopped before its session state is cleared below and the next one
  // begins.
  stopFetchReleasingCallbacks(false);
  {
    RecursiveMutexLock lock(monitor_);
    // Each attempt in a background session runs under a fresh identifier.
    if (didCreateSessionIdentifier_) {
      forgetSessionIdentifierForFetcherWithoutSyncCheck();
      configuration_ = nullptr;
    }
    // Dropping a shareable session makes the next attempt obtain one again instead of reusing this
    // pointer.
    if (canShareSession_) session_ = nullptr;
  }
  beginFetchForRetry();
}

void KVTx_HBXSessionFetcher::beginFetchForRetry() {
  // A retry passes the service's host gate, the authoriser and the decorators again.
  beginFetchMayDelay(true, true, true);
}
