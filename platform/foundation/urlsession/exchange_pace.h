#pragma once

// The bounds one HTTP exchange is held to once its connection is made (libcurl's connect
// time-out bounds the connection itself, TLS handshake included), each measured by the
// request's time-out T:
//   - the request goes out without a pause of T;
//   - the reply's head is complete within T of the request's having gone out: a silent
//     service and one that sends its head a byte at a time are both given up at T;
//   - the body never pauses for T, and once T has passed since its head, what came of it
//     averages at least kLeastBytesPerSecond. A body of N bytes therefore ends within
//     max(T, N / kLeastBytesPerSecond) of its head, however its service paces it.
// Time the transfer holds the body back (while the delegate decides on the response, or
// catches up with what it was given) counts for none of them, and a pause ends the silence.
//
// A body too slow is judged as its bytes come: one that stops coming is said to have stopped,
// at T after its last byte, not to be slow.
//
// A plain value: its transfer tells it when each thing happened, and `check` says which bound
// was passed and what was measured, so that the error says what the exchange did.
//
// Thread safety: none; the transfer thread owns it.

#include "platform/foundation/clock.h"
#include "platform/foundation/urlsession/url_error.h"

#include <cstdint>
#include <optional>

namespace platform::foundation::urlsession_internal {

class ExchangePace {
 public:
  // The least average rate of a body, once its first T seconds have passed: far below any
  // network a map can be used over, far above a service that trickles.
  static constexpr double kLeastBytesPerSecond = 1024;

  struct Breach {
    URLTimeoutStage stage;
    // Body bytes that came.
    int64_t bodyBytes = 0;
    // For kBelowLeastRate: the seconds the body took to bring them.
    double bodySeconds = 0;
  };

  explicit ExchangePace(double timeoutSeconds);

  // The connection is made and the request begins to go out.
  void requestStarted(TimePoint at);
  // The request's bytes went out as far as `sent`; `all`: the whole request is out.
  void sent(TimePoint at, int64_t sent, bool all);
  // The first byte of the reply came.
  void replyBegan(TimePoint at);
  // The reply's head is complete; its body follows.
  void headComplete(TimePoint at);
  // `total` bytes of the body came so far.
  void received(TimePoint at, int64_t total);
  // The transfer holds the body back (true) or lets it come again (false).
  void hold(TimePoint at, bool held);

  // The bound the exchange passed by `now`, if any.
  std::optional<Breach> check(TimePoint now) const;
  // When `check` will next find a bound passed if nothing happens meanwhile (the distant
  // future when none can be).
  TimePoint nextCheck() const;

 private:
  enum class Stage { kConnecting, kSending, kAwaitingHead, kBody };

  // Seconds of the body's time up to `at`, without the time it was held.
  double bodySecondsAt(TimePoint at) const;

  const Duration timeout_;
  const double timeoutSeconds_;
  Stage stage_ = Stage::kConnecting;
  // Sending: when the last of the request went out. Awaiting the head: when the request had
  // gone out, or the reply began, whichever came first.
  TimePoint since_;
  bool replyBegan_ = false;
  int64_t sentBytes_ = 0;
  // The body.
  TimePoint headAt_;
  TimePoint lastActivity_;  // the last byte, or the end of a hold
  Duration heldTotal_{0};
  std::optional<TimePoint> heldSince_;
  int64_t bodyBytes_ = 0;
  double bodySecondsAtLastByte_ = 0;
};

}  // namespace platform::foundation::urlsession_internal
