#pragma once

// Type URLs of the well-known Any message: a prefix (normally ending in "/") followed by the
// full type name of the packed message, and packing a message into (or unpacking it from) an
// Any's type-URL and value fields.

#include "corelib/strings/string_view.h"

#include <string>

namespace KVTx_corex {
class Cord;
}  // namespace KVTx_corex

namespace KVTx_proto2 {

class KVTx_MessageLite;

namespace internal {

class StringPieceField;

// The prefix used when a message is packed without one.
inline constexpr char kDefaultTypeUrlPrefix[] = "type.kvt/";

// prefix + message_name, with exactly one "/" between them (an empty prefix gives "/" + name).
std::string GetTypeUrl(KVTx_corex::string_view message_name,
                       KVTx_corex::string_view type_url_prefix);

// Whether type_url ends with "/" followed by type_name.
bool EndsWithTypeName(KVTx_corex::string_view type_url, KVTx_corex::string_view type_name);

// Splits at the last "/": the prefix keeps the "/". False, writing nothing, when there is no
// "/" or nothing follows it.
bool ParseAnyTypeUrl(KVTx_corex::string_view type_url, std::string* url_prefix,
                     std::string* full_type_name);
bool ParseAnyTypeUrl(KVTx_corex::string_view type_url, std::string* full_type_name);

// Packs message into an Any's fields; the result is whether serialising succeeded.
bool InternalPackFromLite(const KVTx_MessageLite& message, KVTx_corex::string_view type_url_prefix,
                          KVTx_corex::string_view type_name, StringPieceField* type_url,
                          KVTx_corex::Cord* value);
// Parses value into message when type_url names type_name; false otherwise, leaving message
// untouched.
bool InternalUnpackToLite(KVTx_corex::string_view type_name, KVTx_corex::string_view type_url,
                          const KVTx_corex::Cord& value, KVTx_MessageLite* message);
bool InternalIsLite(KVTx_corex::string_view type_name, KVTx_corex::string_view type_url);

}  // namespace internal
}  // namespace KVTx_proto2
