/*
 * Replays scripted exchanges into ExchangePace and checks each on both sides of its deadline. A
 * table row gives the events, a moment when nothing may be reported yet and, if a bound is to be
 * passed, the moment and the expected report. Times are offsets in seconds from one start point
 * and nothing sleeps, so the run does not depend on real time passing.
 */
#include "platform/foundation/urlsession/exchange_pace.h"

#include <doctest/doctest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace kvt_exchange_pace_test {

using platform::foundation::TimePoint;
using platform::foundation::URLTimeoutStage;
using platform::foundation::urlsession_internal::ExchangePace;

// What the transfer tells the pace, at seconds after the exchange began.
struct Event {
  // Events must be listed in rising order of time, since the replay stops at the first one that
  // lies past its limit.
  double at;
  enum Kind { kStarted, kSent, kSentAll, kReplyBegan, kHead, kBody, kHold, kRelease } kind;
  // Both counts are running totals, not the size of one chunk.
  int64_t bytes = 0;  // kSent: the request's bytes out; kBody: the body's bytes in
};

TEST_CASE("an exchange is given up at the first bound it passes, and says which and how far") {
  constexpr double kTimeout = 2;
  struct Case {
    const char* what;
    std::vector<Event> events;
    // Nothing is passed when checked then; a bound is passed from `breachAt` on, if given.
    double quietAt;
    // Without a value the row ends after the quiet check, and the fields below go unused.
    std::optional<double> breachAt;
    URLTimeoutStage stage = URLTimeoutStage::kConnecting;
    int64_t bodyBytes = 0;
    double bodySeconds = 0;
  };
  // The head comes at 0.2 s and one byte every 0.5 s after it. The fourth byte, at 2.2 s, brings
  // the body to 2 s, which is not yet past the time-out. The fifth, at 2.7 s, makes it 5 bytes in
  // 2.5 s, where 1024 * 2.5 = 2560 are needed.
  std::vector<Event> twoBytesASecond = {
      {0, Event::kStarted}, {0, Event::kSentAll}, {0.2, Event::kHead}};
  for (int i = 1; i <= 8; ++i) twoBytesASecond.push_back({0.2 + 0.5 * i, Event::kBody, i});
  std::vector<Event> aboveTheLeastRate = {
      {0, Event::kStarted}, {0, Event::kSentAll}, {0, Event::kHead}};
  // 512 bytes each quarter second is 2048 a second, twice the least rate: at 10 s 20480 bytes have
  // come and 10240 would do.
  for (int i = 1; i <= 40; ++i) aboveTheLeastRate.push_back({0.25 * i, Event::kBody, 512 * i});
  // In the last row the hold takes 10 s out of the body's time, so the byte at 11.0 s counts as 1
  // s into the body and the rate is not judged yet. Silence then runs from 11.0 to 13.0.
  const Case cases[] = {
      {"connecting is bounded by libcurl alone", {}, 100, std::nullopt},
      {"a service that takes the request and sends nothing",
       {{0.05, Event::kStarted}, {0.1, Event::kSentAll}},
       2.099,
       2.1,
       URLTimeoutStage::kAwaitingReply},
      {"a head that comes a byte at a time is bounded as a whole",
       {{0, Event::kStarted}, {0, Event::kSentAll}, {0.5, Event::kReplyBegan}},
       1.999,
       2.0,
       URLTimeoutStage::kReceivingHead},
      {"a head begun before the whole request went out is bounded from its first byte",
       {{0, Event::kStarted}, {0.1, Event::kSent, 100}, {0.3, Event::kReplyBegan}},
       2.299,
       2.3,
       URLTimeoutStage::kReceivingHead},
      {"a request the service stops taking",
       {{0, Event::kStarted}, {0.1, Event::kSent, 100}, {1.0, Event::kSent, 200}},
       2.999,
       3.0,
       URLTimeoutStage::kSendingRequest},
      {"a body that stops after one byte stopped, and is not slow",
       {{0, Event::kStarted}, {0, Event::kSentAll}, {0.2, Event::kHead}, {0.21, Event::kBody, 1}},
       2.209,
       2.21,
       URLTimeoutStage::kReceiving,
       1},
      {"a body at two bytes a second is too slow at its first byte past the time-out",
       twoBytesASecond, 2.699, 2.7, URLTimeoutStage::kBelowLeastRate, 5, 2.5},
      {"a body above the least rate passes however long it lasts", aboveTheLeastRate, 10,
       std::nullopt},
      {"time the body is held back counts for nothing, and its end restarts the silence",
       {{0, Event::kStarted},
        {0, Event::kSentAll},
        {0, Event::kHead},
        {0.1, Event::kHold},
        {10.1, Event::kRelease},
        {10.6, Event::kBody, 1500},
        {11.0, Event::kBody, 3000}},
       12.999,
       13.0,
       URLTimeoutStage::kReceiving,
       3000},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const TimePoint start = platform::foundation::Clock::now();
    // Quiet, breach and event times all go through this one conversion, so equal offsets give
    // equal time points and the comparison with nextCheck can be exact.
    const auto at = [&](double seconds) {
      return start + std::chrono::duration_cast<platform::foundation::Duration>(
                         std::chrono::duration<double>(seconds));
    };
    ExchangePace pace(kTimeout);
    size_t next = 0;
    // The index lives outside the lambda, so a second call goes on where the first stopped and
    // feeds no event twice. An event at exactly the limit is included.
    const auto replay = [&](double until) {
      for (; next < c.events.size() && c.events[next].at <= until; ++next) {
        const Event& event = c.events[next];
        switch (event.kind) {
        case Event::kStarted:
          pace.requestStarted(at(event.at));
          break;
        case Event::kSent:
          pace.sent(at(event.at), event.bytes, false);
          break;
        case Event::kSentAll:
          // The count of 0 is no progress, but the flag alone ends the sending stage and starts
          // the wait for the head.
          pace.sent(at(event.at), 0, true);
          break;
        case Event::kReplyBegan:
          pace.replyBegan(at(event.at));
          break;
        case Event::kHead:
          pace.headComplete(at(event.at));
          break;
        case Event::kBody:
          pace.received(at(event.at), event.bytes);
          break;
        case Event::kHold:
        case Event::kRelease:
          pace.hold(at(event.at), event.kind == Event::kHold);
          break;
        }
      }
    };
    // Feeds only what has happened by the quiet moment, so the check sees the state just short of
    // the bound.
    replay(c.quietAt);
    CHECK_FALSE(pace.check(at(c.quietAt)).has_value());
    if (!c.breachAt.has_value()) continue;
    // A silence is due exactly when it passes its bound: the transfer thread wakes then.
    if (c.stage != URLTimeoutStage::kBelowLeastRate) CHECK(pace.nextCheck() == at(*c.breachAt));
    // For the slow body this delivers the fifth byte, which causes the breach. Before it,
    // nextCheck gives 4.2 s, the byte at 2.2 plus the time-out, which is why that row is left out
    // of the comparison above.
    replay(*c.breachAt);
    const std::optional<ExchangePace::Breach> breach = pace.check(at(*c.breachAt));
    REQUIRE(breach.has_value());
    CHECK(breach->stage == c.stage);
    CHECK(breach->bodyBytes == c.bodyBytes);
    // Approximate, because the seconds have gone through clock ticks and back.
    CHECK(breach->bodySeconds == doctest::Approx(c.bodySeconds));
  }
}

}  // namespace kvt_exchange_pace_test
