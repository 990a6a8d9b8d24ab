#include "base/class_name.h"

#include <string_view>

namespace kvtcore {
namespace KVTx_base {
namespace detail {

std::string FullClassName(const char* signature) {
  const std::string_view text = signature == nullptr ? std::string_view() : signature;
  const size_t paren = text.rfind('(');
  if (text.empty() || paren == std::string_view::npos) return "<UnknownClassMemberFormat>";
  // Only what precedes the parameter list: the return type, then the qualified name.
  const std::string_view name = text.substr(0, paren);
  const size_t blank = name.rfind(' ');
  const size_t start = blank == std::string_view::npos ? 0 : blank + 1;
  const size_t end = name.rfind("::");
  if (end == std::string_view::npos) return "";
  // When the last "::" belongs to the return type ("std::string Free"), the length wraps
  // around and the name runs to the end: the bare function name.
  return std::string(name.substr(start, end - start));
}

std::string ShortClassName(const char* signature) {
  const std::string full = FullClassName(signature);
  const size_t separator = full.rfind("::");
  return separator == std::string::npos ? full : full.substr(separator + 2);
}

}  // namespace detail
}  // namespace KVTx_base
}  // namespace kvtcore
