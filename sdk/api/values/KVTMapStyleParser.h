#pragma once

// KVTMapStyleParser: translates the host's map style JSON into the compact style text of tile
// requests.
//
// The JSON is an array of rules; a rule is an object with optional "featureType" and
// "elementType" strings and a "stylers" array of objects mapping styler names to strings or
// numbers. Names and types match case-insensitively against fixed tables; unknown ones are left
// out without error. A rule becomes "s.t:<feature code>|s.e:<element code>|p.<styler>:<value>..."
// (the pieces it has), rules are joined with ",", and a rule without a usable styler adds
// nothing. Objects keep the document's key order, which is the order of the styler entries.
//
// Bad input (not JSON, nesting deeper than 64 containers, wrong types) gives no text and an
// error; the input's size bounds the work and memory.
//
// Threads: stateless; any thread.

#include "platform/foundation/error.h"

#include <optional>
#include <string>
#include <string_view>

inline constexpr char kKVTMapStyleParserErrorDomain[] =
    "com.orbano.maps.sdk.MapStyleParser.ErrorDomain";

class KVTMapStyleParser {
 public:
  // The style text, or nullopt with the error (when `error` is not null). Null or empty JSON
  // fails; an empty array gives the empty text.
  static std::optional<std::string>
  convertToPaintStyleFromBaseMapJson(std::optional<std::string_view> json,
                                     std::optional<platform::foundation::Error>* error);
};
