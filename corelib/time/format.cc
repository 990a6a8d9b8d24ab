/*
 * Turns instants into text and back by handing whole seconds and femtoseconds to the engine in
 * time_internal::ktz::detail. The infinite instants never reach the engine, because they are
 * written and matched as fixed words first. The shorter overloads and the flag adapters only fill
 * in a format or a zone before calling the full versions.
 */
#include "corelib/time/format.h"

#include "corelib/time/internal/time_zone_format.h"

#include <cctype>

namespace KVTx_corex {
namespace {

constexpr std::string_view kInfiniteFutureStr = "infinite-future";
constexpr std::string_view kInfinitePastStr = "infinite-past";

// Femtoseconds per quarter-nanosecond tick.
constexpr int64_t kFemtosecondsPerTick = 250'000;

bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view StripLeadingSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

// True when `input` is `word` followed only by white space.
bool IsWord(std::string_view input, std::string_view word) {
  // substr clamps its length, so an input shorter than the word compares unequal instead of
  // throwing.
  if (input.substr(0, word.size()) != word) return false;
  for (char c : input.substr(word.size())) {
    if (!IsSpace(c)) return false;
  }
  return true;
}

}  // namespace

std::string FormatTime(std::string_view format, Time t, TimeZone tz) {
  // An infinite instant is written as its word whatever the format asks for.
  if (t == InfiniteFuture()) return std::string(kInfiniteFutureStr);
  if (t == InfinitePast()) return std::string(kInfinitePastStr);
  // The ticks are widened to 64 bits before scaling: 250 ms is 1,000,000,000 ticks, or
  // 250,000,000,000,000 fs.
  const Duration d = time_internal::ToUnixDuration(t);
  return time_internal::ktz::detail::format(
      std::string(format), time_internal::GetSeconds(d),
      int64_t{time_internal::GetTicks(d)} * kFemtosecondsPerTick, tz);
}

std::string FormatTime(Time t, TimeZone tz) {
  return FormatTime(RFC3339_full, t, tz);
}

std::string FormatTime(Time t) {
  return FormatTime(RFC3339_full, t, LocalTimeZone());
}

bool ParseTime(std::string_view format, std::string_view input, TimeZone tz, Time* t,
               std::string* err) {
  const std::string_view stripped = StripLeadingSpace(input);
  if (IsWord(stripped, kInfiniteFutureStr)) {
    *t = InfiniteFuture();
    return true;
  }
  if (IsWord(stripped, kInfinitePastStr)) {
    *t = InfinitePast();
    return true;
  }

  // The engine fills these locals, and `t` is written only after it succeeds. Digits below a tick
  // are cut off: 0.6 ns is 600,000 fs, which gives 2 ticks, or 0.5 ns.
  int64_t sec = 0;
  int64_t fs = 0;
  std::string error;
  if (!time_internal::ktz::detail::parse(std::string(format), std::string(stripped), tz, &sec, &fs,
                                         &error)) {
    if (err != nullptr) *err = error;
    return false;
  }
  *t = FromUnixSeconds(sec) +
       time_internal::MakeDuration(0, static_cast<uint32_t>(fs / kFemtosecondsPerTick));
  return true;
}

bool ParseTime(std::string_view format, std::string_view input, Time* t, std::string* err) {
  return ParseTime(format, input, UTCTimeZone(), t, err);
}

bool CorexParseFlag(std::string_view text, Time* t, std::string* error) {
  return ParseTime(RFC3339_full, text, UTCTimeZone(), t, error);
}

std::string CorexUnparseFlag(Time t) {
  return FormatTime(RFC3339_full, t, UTCTimeZone());
}

}  // namespace KVTx_corex
