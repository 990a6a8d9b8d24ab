#pragma once

// Hand-written additions to three well-known types: time conversions of timestamps and
// durations, and packing and unpacking of the any message. A time interval is a double number
// of seconds; a date is a std::chrono::system_clock::time_point.
//
// Threads: like every accessor, each function acts on one message that the caller uses from one
// thread at a time. Bad input: a class without a full name fails with
// ZRCWellKnownTypesErrorFullNameMissing, an any message naming another class (or nothing after
// its last "/") with ZRCWellKnownTypesErrorTypeURLMismatch, and value bytes that do not parse
// with the parser's own error; no function raises for them.

#include "platform_messages/well_known/any.schema.platform.h"
#include "platform_messages/well_known/duration.schema.platform.h"
#include "platform_messages/well_known/timestamp.schema.platform.h"

#include <chrono>
#include <optional>
#include <string_view>

inline constexpr char ZRCWellKnownTypesErrorDomain[] = "ZRCWellKnownTypesErrorDomain";
enum ZRCWellKnownTypesErrorCode : int32_t {
  // The message class's descriptor has an empty full name: no type URL can be formed.
  ZRCWellKnownTypesErrorFullNameMissing = -100,
  // The any message's type URL does not name the requested class.
  ZRCWellKnownTypesErrorTypeURLMismatch = -101,
};

// What packing without an explicit prefix puts in front of the full name.
inline constexpr char ZRCDefaultTypeURLPrefix[] = "type.kvt/";

// ----- Timestamp: seconds since 1970 and nanoseconds in [0, 1e9).

// Replaces both fields: the integer part of `t` as seconds and the fraction as nanoseconds,
// borrowing one second for a negative fraction so that the nanoseconds are never negative.
void ZRCTimestampSetTimeIntervalSince1970(KVTx_ZRCTimestamp* timestamp, double t);
ZRCRef<KVTx_ZRCTimestamp> ZRCTimestampWithTimeIntervalSince1970(double t);
double ZRCTimestampTimeIntervalSince1970(const KVTx_ZRCTimestamp& timestamp);
void ZRCTimestampSetDate(KVTx_ZRCTimestamp* timestamp, std::chrono::system_clock::time_point date);
ZRCRef<KVTx_ZRCTimestamp> ZRCTimestampWithDate(std::chrono::system_clock::time_point date);
std::chrono::system_clock::time_point ZRCTimestampDate(const KVTx_ZRCTimestamp& timestamp);

// ----- Duration: seconds and nanoseconds of the same sign.

void ZRCDurationSetTimeInterval(KVTx_ZRCDuration* duration, double t);
ZRCRef<KVTx_ZRCDuration> ZRCDurationWithTimeInterval(double t);
double ZRCDurationTimeInterval(const KVTx_ZRCDuration& duration);

// ----- Any: a message's bytes under the URL of its type.

// Stores `message` in `any` under `prefix` + "/" + its full name (no "/" added when the prefix
// is empty or ends in one). Answers false with `error` filled, `any` unchanged, when the
// message's class has no full name (ZRCWellKnownTypesErrorFullNameMissing) or the message is
// too large to write (ZRCMessageErrorDomain, -100).
bool ZRCAnyPackWithMessage(KVTx_ZRCAny* any, const KVTx_ZRCMessage& message,
                           std::string_view prefix,
                           std::optional<platform::foundation::Error>* error);
bool ZRCAnyPackWithMessage(KVTx_ZRCAny* any, const KVTx_ZRCMessage& message,
                           std::optional<platform::foundation::Error>* error);
// A new any message packed from `message`, or null with `error` filled.
ZRCRef<KVTx_ZRCAny> ZRCAnyWithMessage(const KVTx_ZRCMessage& message, std::string_view prefix,
                                      std::optional<platform::foundation::Error>* error);
ZRCRef<KVTx_ZRCAny> ZRCAnyWithMessage(const KVTx_ZRCMessage& message,
                                      std::optional<platform::foundation::Error>* error);

// A new message of `messageClass` parsed from the value, or null with `error` filled. Only the
// text after the last "/" of the type URL is compared with the class's full name.
ZRCRef<KVTx_ZRCMessage> ZRCAnyUnpackMessageClass(const KVTx_ZRCAny& any,
                                                 const ZRCClass* messageClass,
                                                 const KVTx_ZRCExtensionRegistry* registry,
                                                 std::optional<platform::foundation::Error>* error);
template <typename T>
ZRCRef<T> ZRCAnyUnpack(const KVTx_ZRCAny& any, const KVTx_ZRCExtensionRegistry* registry,
                       std::optional<platform::foundation::Error>* error) {
  return ZRCRef<T>::adopt(
      static_cast<T*>(ZRCAnyUnpackMessageClass(any, &T::kZRCClass, registry, error).leak()));
}
