/*
 * Builds, splits and matches the type URLs that label packed messages. Packing stores the URL and
 * then the serialised bytes; unpacking compares the URL's tail with the expected name before it
 * parses anything. No state is kept between calls.
 */
#include "messages/any.h"

#include "corelib/strings/cord.h"
#include "corelib/strings/str_cat.h"
#include "messages/message_lite.h"
#include "messages/string_piece_field.h"

namespace KVTx_proto2 {
namespace internal {

std::string GetTypeUrl(KVTx_corex::string_view message_name,
                       KVTx_corex::string_view type_url_prefix) {
  // The emptiness test must come first, since back() needs at least one character.
  if (!type_url_prefix.empty() && type_url_prefix.back() == '/') {
    return KVTx_corex::StrCat(type_url_prefix, message_name);
  }
  return KVTx_corex::StrCat(type_url_prefix, "/", message_name);
}

bool EndsWithTypeName(KVTx_corex::string_view type_url, KVTx_corex::string_view type_name) {
  // The strict size test keeps the subtractions below from wrapping. For "x/a.B" and "a.B" the
  // sizes are 5 and 3, so the slash is expected at index 1.
  return type_url.size() > type_name.size() &&
         type_url[type_url.size() - type_name.size() - 1] == '/' &&
         type_url.substr(type_url.size() - type_name.size()) == type_name;
}

bool ParseAnyTypeUrl(KVTx_corex::string_view type_url, std::string* url_prefix,
                     std::string* full_type_name) {
  const size_t pos = type_url.rfind('/');
  if (pos == KVTx_corex::string_view::npos || pos + 1 == type_url.size()) return false;
  // Only url_prefix may be null. For "x/y/a.B" pos is 3: the prefix takes 4 characters, the name
  // the last 3.
  if (url_prefix != nullptr) url_prefix->assign(type_url.data(), pos + 1);
  full_type_name->assign(type_url.data() + pos + 1, type_url.size() - pos - 1);
  return true;
}

bool ParseAnyTypeUrl(KVTx_corex::string_view type_url, std::string* full_type_name) {
  return ParseAnyTypeUrl(type_url, nullptr, full_type_name);
}

bool InternalPackFromLite(const KVTx_MessageLite& message, KVTx_corex::string_view type_url_prefix,
                          KVTx_corex::string_view type_name, StringPieceField* type_url,
                          KVTx_corex::Cord* value) {
  // Written before serialising, so type_url has changed even when the result is false.
  type_url->CopyFrom(GetTypeUrl(type_name, type_url_prefix));
  return message.SerializeToString(value);
}

bool InternalUnpackToLite(KVTx_corex::string_view type_name, KVTx_corex::string_view type_url,
                          const KVTx_corex::Cord& value, KVTx_MessageLite* message) {
  if (!InternalIsLite(type_name, type_url)) return false;
  return message->ParseFromString(value);
}

bool InternalIsLite(KVTx_corex::string_view type_name, KVTx_corex::string_view type_url) {
  return EndsWithTypeName(type_url, type_name);
}

}  // namespace internal
}  // namespace KVTx_proto2
