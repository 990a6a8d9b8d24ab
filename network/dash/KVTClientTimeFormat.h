#pragma once

// The "X-Client-Time-Format" header's content: whether the user's locale shows a 12- or a
// 24-hour clock, as a serialised time-format context message (the connection encodes it).
//
// Thread safety: stateless; any thread.

#include <memory>
#include <string>

namespace platform::foundation {
class Locale;
}  // namespace platform::foundation

// True when the locale's preferred hour format (the skeleton "j") has no AM/PM marker. A
// locale the formatter does not know reads as the formatter's root locale.
bool KVTLocaleIs24HourTimeFormat(const platform::foundation::Locale& locale);

// Serialised context: 2 for a 24-hour clock, 1 otherwise.
std::string KVTHTTPHeaderClientTimeFormatContextDataFor24Hour(bool is24Hour);
// The same for the current locale.
std::string KVTHTTPHeaderClientTimeFormatContextData();
