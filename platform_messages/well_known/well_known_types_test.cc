/*
 * Checks the time conversions and the any message packing against tables of literal fields, URLs
 * and bytes. Timestamps and durations are built from an interval and compared field by field, then
 * read back; any messages are packed from a small message and unpacked through type URLs of
 * several shapes. The intervals read back are small multiples of a quarter, which a double holds
 * exactly, so they are compared with plain equality.
 */
#include "platform_messages/testdata/pkg_msg.schema.platform.h"
#include "platform_messages/well_known/well_known_types.h"

#include <doctest/doctest.h>

#include <limits>
#include <string>

namespace {

TEST_CASE("time intervals become timestamps with nanoseconds that are never negative") {
  struct Case {
    double interval;
    int64_t seconds;
    int32_t nanos;
  };
  // For -1.5 the integer part is -1 and the fraction -0.5; borrowing a second gives -2 and
  // 500000000.
  const Case cases[] = {
      {0.25, 0, 250000000},
      {-0.25, -1, 750000000},
      {-1.5, -2, 500000000},
      {1700000000.5, 1700000000, 500000000},
      {0, 0, 0},
      // (fraction + 1) rounds to a whole second: it carries into the seconds.
      {-1e-17, 0, 0},
      // Intervals no 64-bit number of seconds holds saturate instead of overflowing.
      {1e300, INT64_MAX, 0},
      {-1e300, INT64_MIN, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.interval);
    ZRCRef<KVTx_ZRCTimestamp> timestamp = ZRCTimestampWithTimeIntervalSince1970(c.interval);
    CHECK(timestamp->seconds() == c.seconds);
    CHECK(timestamp->nanos() == c.nanos);
    CHECK(timestamp->nanos() < 1000000000);
  }
  // Reading back adds the two fields: -1 + 0.75 is -0.25.
  ZRCRef<KVTx_ZRCTimestamp> timestamp = KVTx_ZRCTimestamp::create();
  timestamp->setSeconds(-1);
  timestamp->setNanos(750000000);
  CHECK(ZRCTimestampTimeIntervalSince1970(*timestamp) == -0.25);
}

TEST_CASE("dates convert through seconds since 1970") {
  const auto date = std::chrono::system_clock::time_point(std::chrono::milliseconds(-1500));
  ZRCRef<KVTx_ZRCTimestamp> timestamp = ZRCTimestampWithDate(date);
  CHECK(timestamp->seconds() == -2);
  CHECK(timestamp->nanos() == 500000000);
  CHECK(ZRCTimestampDate(*timestamp) == date);

  // Timestamps beyond what the clock holds give its ends.
  using Clock = std::chrono::system_clock;
  // 64-bit ticks of a nanosecond reach about 9.22e9 s from 1970, ticks of a microsecond about
  // 9.22e12 s: 1e13 lies beyond both, 9000000000 within both.
  const struct {
    int64_t seconds;
    Clock::time_point date;
  } extremes[] = {
      {INT64_MAX, Clock::time_point::max()},
      {INT64_MIN, Clock::time_point::min()},
      {10000000000000, Clock::time_point::max()},  // 1e13 s
      {-10000000000000, Clock::time_point::min()},
      {9000000000, Clock::time_point(std::chrono::seconds(9000000000))},
  };
  for (const auto& e : extremes) {
    CAPTURE(e.seconds);
    timestamp->setSeconds(e.seconds);
    // The message still holds 500000000 from the date above, which would shift the last row by
    // half a second.
    timestamp->setNanos(0);
    CHECK(ZRCTimestampDate(*timestamp) == e.date);
  }
}

TEST_CASE("durations keep one sign for seconds and nanoseconds") {
  struct Case {
    double interval;
    int64_t seconds;
    int32_t nanos;
  };
  // Nothing is borrowed here: -1.5 stays -1 and -500000000, where a timestamp has -2 and
  // 500000000.
  const Case cases[] = {{-2.75, -2, -750000000}, {-1.5, -1, -500000000}, {2.25, 2, 250000000}};
  for (const Case& c : cases) {
    CAPTURE(c.interval);
    ZRCRef<KVTx_ZRCDuration> duration = ZRCDurationWithTimeInterval(c.interval);
    CHECK(duration->seconds() == c.seconds);
    CHECK(duration->nanos() == c.nanos);
    CHECK(ZRCDurationTimeInterval(*duration) == c.interval);
  }
}

TEST_CASE("packing forms the type URL from the prefix and the full name") {
  ZRCRef<PKGMsg> message = PKGMsg::create();
  message->setCount(7);
  struct Case {
    const char* prefix;
    const char* typeURL;
  };
  // The empty prefix leaves a URL without a slash, a form that unpacking refuses.
  const Case cases[] = {{"abc", "abc/pkg.Msg"}, {"abc/", "abc/pkg.Msg"}, {"", "pkg.Msg"}};
  for (const Case& c : cases) {
    CAPTURE(c.prefix);
    std::optional<platform::foundation::Error> error;
    ZRCRef<KVTx_ZRCAny> any = ZRCAnyWithMessage(*message, c.prefix, &error);
    REQUIRE(any);
    CHECK_FALSE(error);
    CHECK(any->typeURL() == c.typeURL);
    // 0x08 is the tag of field 1 as a varint, (1 << 3) | 0, and 0x07 is the count.
    CHECK(any->value() == std::string("\x08\x07", 2));
  }
  std::optional<platform::foundation::Error> error;
  ZRCRef<KVTx_ZRCAny> any = ZRCAnyWithMessage(*message, &error);
  REQUIRE(any);
  CHECK(any->typeURL() == "type.kvt/pkg.Msg");
}

TEST_CASE("unpacking compares only the text after the last slash with the full name") {
  ZRCRef<KVTx_ZRCAny> any = KVTx_ZRCAny::create();
  any->setValue(std::string("\x08\x07", 2));
  struct Case {
    const char* typeURL;
    int64_t error;  // 0: unpacks
  };
  // A slash is required even when the name is right: "/pkg.Msg" unpacks with nothing before it,
  // "pkg.Msg" does not.
  const Case cases[] = {
      {"type.kvt/pkg.Msg", 0},
      {"another.host/x/pkg.Msg", 0},
      {"/pkg.Msg", 0},
      {"pkg.Msg", ZRCWellKnownTypesErrorTypeURLMismatch},
      {"x/", ZRCWellKnownTypesErrorTypeURLMismatch},
      {"x/pkg.Other", ZRCWellKnownTypesErrorTypeURLMismatch},
      {"", ZRCWellKnownTypesErrorTypeURLMismatch},
  };
  for (const Case& c : cases) {
    CAPTURE(c.typeURL);
    // Only the URL changes between rows; the value stays parseable, so a refusal comes from the
    // URL alone.
    any->setTypeURL(c.typeURL);
    // Fresh for each row, so that an error left by an earlier one cannot satisfy the check.
    std::optional<platform::foundation::Error> error;
    ZRCRef<PKGMsg> message = ZRCAnyUnpack<PKGMsg>(*any, nullptr, &error);
    if (c.error == 0) {
      REQUIRE(message);
      CHECK(message->count() == 7);
    } else {
      CHECK_FALSE(message);
      REQUIRE(error);
      CHECK(error->domain() == ZRCWellKnownTypesErrorDomain);
      CHECK(error->code() == c.error);
    }
  }
  // Value bytes that do not parse report the parser's error.
  any->setTypeURL("type.kvt/pkg.Msg");
  // The tag of field 1 with its varint missing.
  any->setValue(std::string("\x08", 1));
  std::optional<platform::foundation::Error> error;
  CHECK_FALSE(ZRCAnyUnpack<PKGMsg>(*any, nullptr, &error));
  REQUIRE(error);
  CHECK(error->code() == -100);
}

}  // namespace
