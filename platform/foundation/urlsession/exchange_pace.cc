/*
 * Tracks one exchange through four stages that only move forward, and measures silence and body
 * rate against a single time-out. The event methods record times and counts; check and nextCheck
 * only read them, so the caller supplies the clock and decides when to ask. Events that come late
 * or twice are ignored by testing the stage first.
 */
#include "platform/foundation/urlsession/exchange_pace.h"

#include <algorithm>
#include <chrono>

namespace platform::foundation::urlsession_internal {

namespace {

// Past this a time-out is no bound at all, and its duration would overflow the clock's.
constexpr double kLongestTimeoutSeconds = 1e9;

}  // namespace

// The cap is applied before duration_cast, since converting too large a double to the clock's
// integer ticks would overflow. Both members get the same capped value, so silence and rate use
// one bound.
ExchangePace::ExchangePace(double timeoutSeconds)
    : timeout_(std::chrono::duration_cast<Duration>(
          std::chrono::duration<double>(std::min(timeoutSeconds, kLongestTimeoutSeconds)))),
      timeoutSeconds_(std::min(timeoutSeconds, kLongestTimeoutSeconds)) {}

void ExchangePace::requestStarted(TimePoint at) {
  if (stage_ != Stage::kConnecting) return;
  stage_ = Stage::kSending;
  since_ = at;
}

void ExchangePace::sent(TimePoint at, int64_t sent, bool all) {
  // Progress implies a start, so a caller that reports bytes first still leaves kConnecting, where
  // nothing is bounded.
  requestStarted(at);
  if (stage_ != Stage::kSending) return;
  // Only a higher count restarts the silence; repeating the same count does not.
  if (sent > sentBytes_) {
    sentBytes_ = sent;
    since_ = at;
  }
  if (all) {
    stage_ = Stage::kAwaitingHead;
    since_ = at;
  }
}

void ExchangePace::replyBegan(TimePoint at) {
  if (replyBegan_) return;
  replyBegan_ = true;
  // A service may answer before it took the whole request (a refusal, as a rule): its head is
  // then bounded from its first byte.
  if (stage_ == Stage::kConnecting || stage_ == Stage::kSending) {
    stage_ = Stage::kAwaitingHead;
    since_ = at;
  }
}

void ExchangePace::headComplete(TimePoint at) {
  if (stage_ == Stage::kBody) return;
  replyBegan_ = true;
  stage_ = Stage::kBody;
  headAt_ = lastActivity_ = at;
}

void ExchangePace::received(TimePoint at, int64_t total) {
  // The total is cumulative, so a repeated or lower one is no activity.
  if (stage_ != Stage::kBody || total <= bodyBytes_) return;
  bodyBytes_ = total;
  lastActivity_ = std::max(lastActivity_, at);
  // Frozen at the last byte, so that later silence does not lower the measured rate.
  bodySecondsAtLastByte_ = bodySecondsAt(at);
}

void ExchangePace::hold(TimePoint at, bool held) {
  if (stage_ != Stage::kBody) return;
  // A second hold keeps the first start, and a release without a hold does nothing.
  if (held && !heldSince_.has_value()) {
    heldSince_ = at;
  } else if (!held && heldSince_.has_value()) {
    heldTotal_ += std::max(Duration(0), at - *heldSince_);
    heldSince_.reset();
    lastActivity_ = std::max(lastActivity_, at);
  }
}

double ExchangePace::bodySecondsAt(TimePoint at) const {
  // With the head at 0 s and a hold from 0.1 to 10.1, a byte at 10.6 gives 10.6 - 10 = 0.6 s.
  Duration body = at - headAt_ - heldTotal_;
  if (heldSince_.has_value() && at > *heldSince_) body -= at - *heldSince_;
  return std::max(0.0, std::chrono::duration<double>(body).count());
}

std::optional<ExchangePace::Breach> ExchangePace::check(TimePoint now) const {
  switch (stage_) {
  case Stage::kConnecting:
    return std::nullopt;
  case Stage::kSending:
    if (now - since_ < timeout_) return std::nullopt;
    return Breach{URLTimeoutStage::kSendingRequest};
  case Stage::kAwaitingHead:
    if (now - since_ < timeout_) return std::nullopt;
    return Breach{replyBegan_ ? URLTimeoutStage::kReceivingHead : URLTimeoutStage::kAwaitingReply};
  case Stage::kBody:
    if (heldSince_.has_value()) return std::nullopt;
    // Silence is tested before rate, so a body that stopped is reported as stopped even if it was
    // also slow.
    if (now - lastActivity_ >= timeout_) return Breach{URLTimeoutStage::kReceiving, bodyBytes_};
    if (bodySecondsAtLastByte_ > timeoutSeconds_ &&
        static_cast<double>(bodyBytes_) < kLeastBytesPerSecond * bodySecondsAtLastByte_) {
      return Breach{URLTimeoutStage::kBelowLeastRate, bodyBytes_, bodySecondsAtLastByte_};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

TimePoint ExchangePace::nextCheck() const {
  switch (stage_) {
  case Stage::kConnecting:
    return kDistantFuture;
  case Stage::kSending:
  case Stage::kAwaitingHead:
    return AddSaturating(since_, timeout_);
  case Stage::kBody:
    // A rate breach is not foreseen here because only a new byte can cause it, so check must also
    // run after received.
    return heldSince_.has_value() ? kDistantFuture : AddSaturating(lastActivity_, timeout_);
  }
  return kDistantFuture;
}

}  // namespace platform::foundation::urlsession_internal
