/*
 * Walks the list one space-delimited token at a time and compares each with the name, without
 * copying or allocating.
 */
#include "renderer/gl/extension_list.h"

#include <cstring>

namespace kvtcore {
namespace renderer {

bool ExtensionListContains(const char* extensions, const char* name) {
  if (name == nullptr || extensions == nullptr) return false;
  const size_t length = std::strlen(name);
  const char* token = extensions;
  while (*token != '\0') {
    const char* end = std::strchr(token, ' ');
    const size_t token_length =
        end != nullptr ? static_cast<size_t>(end - token) : std::strlen(token);
    // The length test comes first, so memcmp never reads past the token and a mere prefix cannot
    // match.
    if (token_length == length && std::memcmp(token, name, length) == 0) return true;
    if (end == nullptr) break;
    token = end + 1;
  }
  return false;
}

}  // namespace renderer
}  // namespace kvtcore
