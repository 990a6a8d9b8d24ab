/*
 * Converts between floating-point seconds or system clock times and the timestamp and duration
 * messages, and packs messages into and out of an Any. The clock conversions go through the
 * double-based ones, so they share their rounding and saturation. A timestamp keeps its nanos
 * non-negative, while a duration gives both parts the same sign. Packing stores a type URL beside
 * the serialized bytes, and unpacking compares the name after the last slash with the wanted class
 * before it parses.
 */
#include "platform_messages/well_known/well_known_types.h"

#include "platform_messages/descriptor.h"

#include <cmath>
#include <string>

namespace {

constexpr int32_t kNanosPerSecond = 1000000000;

// Truncation toward zero; NaN and numbers beyond int64 (a conversion C++ leaves undefined)
// saturate instead, NaN to 0.
int64_t TruncatedSeconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  // As a double this literal is 2^63, one more than int64 holds, so equality must saturate too.
  // The next smaller double is 2^63 - 1024, which fits.
  if (seconds >= 9223372036854775807.0) return INT64_MAX;
  if (seconds <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(seconds);
}

platform::foundation::Error WellKnownTypesError(ZRCWellKnownTypesErrorCode code) {
  return platform::foundation::Error(ZRCWellKnownTypesErrorDomain, code);
}

// Gets the name from the class alone, for unpacking, where no message instance exists yet.
std::string FullNameOf(const ZRCClass* messageClass) {
  return messageClass->descriptor()->fullName();
}

}  // namespace

// Rounds seconds down, so that nanos count forward even before the epoch: -1.25 splits into -1 and
// -0.25 and is stored as seconds -2, nanos 750000000.
void ZRCTimestampSetTimeIntervalSince1970(KVTx_ZRCTimestamp* timestamp, double t) {
  double whole = 0;
  const double fraction = std::modf(t, &whole);
  // NaN gives 0 seconds here and fails both fraction tests below, so it is stored as the epoch. An
  // infinity has a zero fraction and saturates.
  int64_t seconds = TruncatedSeconds(whole);
  int32_t nanos = 0;
  if (fraction < 0) {
    // The guard keeps the subtraction from overflowing at the lowest value.
    seconds = seconds == INT64_MIN ? seconds : seconds - 1;
    nanos = static_cast<int32_t>((fraction + 1) * kNanosPerSecond);
  } else if (fraction > 0) {
    nanos = static_cast<int32_t>(fraction * kNanosPerSecond);
  }
  // A fraction within 1e-16 of zero below it rounds (fraction + 1) up to exactly one second:
  // carry it, so that nanos stay below one second.
  if (nanos >= kNanosPerSecond) {
    // For t = -1e-17, seconds has become -1 and nanos 1000000000; the carry turns them into 0 and
    // 0.
    nanos -= kNanosPerSecond;
    seconds += 1;
  }
  timestamp->setSeconds(seconds);
  timestamp->setNanos(nanos);
}

ZRCRef<KVTx_ZRCTimestamp> ZRCTimestampWithTimeIntervalSince1970(double t) {
  ZRCRef<KVTx_ZRCTimestamp> timestamp = KVTx_ZRCTimestamp::create();
  ZRCTimestampSetTimeIntervalSince1970(timestamp.get(), t);
  return timestamp;
}

// A double has 53 significant bits. For seconds near 1.7e9 that leaves steps of about 2.4e-7, so
// nanos do not survive a round trip exactly.
double ZRCTimestampTimeIntervalSince1970(const KVTx_ZRCTimestamp& timestamp) {
  return static_cast<double>(timestamp.seconds()) +
         static_cast<double>(timestamp.nanos()) / kNanosPerSecond;
}

void ZRCTimestampSetDate(KVTx_ZRCTimestamp* timestamp, std::chrono::system_clock::time_point date) {
  const std::chrono::duration<double> sinceEpoch = date.time_since_epoch();
  ZRCTimestampSetTimeIntervalSince1970(timestamp, sinceEpoch.count());
}

ZRCRef<KVTx_ZRCTimestamp> ZRCTimestampWithDate(std::chrono::system_clock::time_point date) {
  ZRCRef<KVTx_ZRCTimestamp> timestamp = KVTx_ZRCTimestamp::create();
  ZRCTimestampSetDate(timestamp.get(), date);
  return timestamp;
}

std::chrono::system_clock::time_point ZRCTimestampDate(const KVTx_ZRCTimestamp& timestamp) {
  using Clock = std::chrono::system_clock;
  // The clock counts in ticks of 64 bits: seconds beyond what they hold (some 9.2e12 for
  // microseconds) saturate to the clock's ends instead of overflowing.
  const double ticks =
      ZRCTimestampTimeIntervalSince1970(timestamp) * Clock::period::den / Clock::period::num;
  if (ticks >= 9223372036854775807.0) return Clock::time_point::max();
  if (ticks <= -9223372036854775808.0) return Clock::time_point::min();
  // The cast truncates toward zero, and the range checks above must come first, since converting a
  // double out of range is undefined. With a microsecond clock, 1.5 seconds becomes 1500000 ticks.
  return Clock::time_point(Clock::duration(static_cast<Clock::rep>(ticks)));
}

// Both parts keep the sign of t, unlike in a timestamp: -1.25 is stored as seconds -1, nanos
// -250000000.
void ZRCDurationSetTimeInterval(KVTx_ZRCDuration* duration, double t) {
  double whole = 0;
  const double fraction = std::modf(t, &whole);
  int64_t seconds = TruncatedSeconds(whole);
  // Converting NaN to an integer is undefined, hence the test before the cast; a NaN interval
  // becomes zero.
  int32_t nanos = std::isnan(fraction) ? 0 : static_cast<int32_t>(fraction * kNanosPerSecond);
  if (nanos >= kNanosPerSecond || nanos <= -kNanosPerSecond) {
    seconds += nanos > 0 ? 1 : -1;
    nanos %= kNanosPerSecond;
  }
  duration->setSeconds(seconds);
  duration->setNanos(nanos);
}

ZRCRef<KVTx_ZRCDuration> ZRCDurationWithTimeInterval(double t) {
  ZRCRef<KVTx_ZRCDuration> duration = KVTx_ZRCDuration::create();
  ZRCDurationSetTimeInterval(duration.get(), t);
  return duration;
}

double ZRCDurationTimeInterval(const KVTx_ZRCDuration& duration) {
  return static_cast<double>(duration.seconds()) +
         static_cast<double>(duration.nanos()) / kNanosPerSecond;
}

// Both checks that can fail come before the first setter, so a failed call leaves `any` as it was.
bool ZRCAnyPackWithMessage(KVTx_ZRCAny* any, const KVTx_ZRCMessage& message,
                           std::string_view prefix,
                           std::optional<platform::foundation::Error>* error) {
  const std::string fullName = message.descriptor()->fullName();
  if (fullName.empty()) {
    platform::foundation::SetError(error,
                                   WellKnownTypesError(ZRCWellKnownTypesErrorFullNameMissing));
    return false;
  }
  // A message over the size limit writes no bytes: nothing is packed.
  const ZRCRef<ZRCBytes> bytes = message.data();
  if (!bytes) {
    platform::foundation::SetError(error, platform::foundation::Error(ZRCMessageErrorDomain, -100));
    return false;
  }
  // Clears an error left by an earlier call, so that after success the caller finds none.
  if (error != nullptr) error->reset();
  std::string typeURL;
  // The prefix is joined with exactly one slash if it has none at its end: "x" and "x/" both give
  // "x/a.B" for a message named a.B. An empty prefix adds no slash.
  if (prefix.empty()) {
    typeURL = fullName;
  } else if (prefix.back() == '/') {
    typeURL = std::string(prefix) + fullName;
  } else {
    typeURL = std::string(prefix) + "/" + fullName;
  }
  any->setTypeURL(typeURL);
  any->setValue(bytes->view());
  return true;
}

bool ZRCAnyPackWithMessage(KVTx_ZRCAny* any, const KVTx_ZRCMessage& message,
                           std::optional<platform::foundation::Error>* error) {
  return ZRCAnyPackWithMessage(any, message, ZRCDefaultTypeURLPrefix, error);
}

ZRCRef<KVTx_ZRCAny> ZRCAnyWithMessage(const KVTx_ZRCMessage& message, std::string_view prefix,
                                      std::optional<platform::foundation::Error>* error) {
  ZRCRef<KVTx_ZRCAny> any = KVTx_ZRCAny::create();
  // On failure the new Any is released with its reference and the caller gets null, with the
  // reason in `error`.
  if (!ZRCAnyPackWithMessage(any.get(), message, prefix, error)) return nullptr;
  return any;
}

ZRCRef<KVTx_ZRCAny> ZRCAnyWithMessage(const KVTx_ZRCMessage& message,
                                      std::optional<platform::foundation::Error>* error) {
  return ZRCAnyWithMessage(message, ZRCDefaultTypeURLPrefix, error);
}

// Answers null with an error unless the URL names exactly this class; the value bytes are not
// parsed before that is settled.
ZRCRef<KVTx_ZRCMessage>
ZRCAnyUnpackMessageClass(const KVTx_ZRCAny& any, const ZRCClass* messageClass,
                         const KVTx_ZRCExtensionRegistry* registry,
                         std::optional<platform::foundation::Error>* error) {
  const std::string fullName = FullNameOf(messageClass);
  if (fullName.empty()) {
    platform::foundation::SetError(error,
                                   WellKnownTypesError(ZRCWellKnownTypesErrorFullNameMissing));
    return nullptr;
  }
  const std::string_view typeURL = any.typeURL();
  // The last slash counts, because a prefix may contain slashes itself: "x/y/a.B" names a.B.
  const size_t slash = typeURL.rfind('/');
  // The test for npos must stay first: npos + 1 wraps to 0, and the comparison would then accept a
  // bare name without any slash. The second test refuses a URL that ends in its slash.
  if (slash == std::string_view::npos || slash + 1 == typeURL.size() ||
      typeURL.substr(slash + 1) != fullName) {
    platform::foundation::SetError(error,
                                   WellKnownTypesError(ZRCWellKnownTypesErrorTypeURLMismatch));
    return nullptr;
  }
  return ZRCParseMessageFromData(messageClass, any.value(), registry, error);
}
