#pragma once

// URLs built from server templates and host input: percent escaping of query values, query
// items replaced or added by name, and "https" put in front of URLs written without a scheme.
//
// Every function takes untrusted text: invalid UTF-8 or a string that is not a URL is handed
// back unchanged (as each function says), never a crash.
//
// Thread safety: stateless.

#include "platform/foundation/url_components.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

// Names mapped to values already escaped for a query (see KVTPercentEscapeQueryItemValue).
using KVTQueryItems = std::map<std::string, std::string, std::less<>>;

// `string` with every character percent-encoded (its UTF-8 bytes, upper-case hexadecimal)
// except ASCII letters and digits and "-._~"; the input itself when it is not valid UTF-8.
// Letters of other scripts are encoded too: left literal they would make the query invalid,
// and the URL could not take the value.
std::string KVTPercentEscapeQueryItemValue(std::string_view string);

// The URL with its query items updated: the first item of each given name takes the given
// value ("name=value"), later items of that name are dropped, other items stay as they are,
// and names the query lacks are appended in sorted order. Values go in as given. No URL stands
// for the empty one; no items leave the URL unchanged; a query that the values would make
// invalid also leaves it unchanged.
platform::foundation::URL
KVTURLByUpdatingQueryItems(const std::optional<platform::foundation::URL>& url,
                           const KVTQueryItems& items);
// The same on text: "" for none, the text unchanged when it is not a URL.
std::string KVTURLStringByUpdatingQueryItems(const std::optional<std::string_view>& string,
                                             const KVTQueryItems& items);

// None, and text starting with "http:", "https:" or "data:", unchanged; "https:" before text
// starting with "//"; "https://" before anything else.
std::optional<std::string>
KVTAddHTTPSIfUnqualifiedURLString(const std::optional<std::string_view>& string);
