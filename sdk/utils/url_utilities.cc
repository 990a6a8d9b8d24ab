#include "sdk/utils/url_utilities.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <set>

using platform::foundation::URL;
using platform::foundation::URLComponents;

namespace {

bool StaysLiteral(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string KVTPercentEscapeQueryItemValue(std::string_view string) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(string.data());
  const int32_t length = static_cast<int32_t>(string.size());
  if (static_cast<size_t>(length) != string.size()) return std::string(string);
  // Text that is not UTF-8 has no escaped form a server would read back as the same text.
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return std::string(string);
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(string.size());
  for (const uint8_t byte : std::string_view(string)) {
    if (StaysLiteral(byte)) {
      out.push_back(static_cast<char>(byte));
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

URL KVTURLByUpdatingQueryItems(const std::optional<URL>& url, const KVTQueryItems& items) {
  const URL base = url.value_or(*URL::create(""));
  if (items.empty()) return base;
  URLComponents components = URLComponents::create(base);

  // The map is sorted by name, which is the order the missing names are appended in.
  std::set<std::string_view, std::less<>> pending;
  for (const auto& [name, value] : items) pending.insert(name);

  std::string query;
  bool first = true;
  if (const auto& existing = components.percentEncodedQuery()) {
    std::string_view rest = *existing;
    while (true) {
      const size_t amp = rest.find('&');
      const std::string_view part = rest.substr(0, amp);
      const std::string_view name = part.substr(0, part.find('='));
      std::string kept;
      bool keep = true;
      if (const auto it = pending.find(name); it != pending.end()) {
        kept = std::string(name) + "=" + items.find(name)->second;
        pending.erase(it);
      } else if (items.find(name) != items.end()) {
        keep = false;  // a later item of an updated name
      } else {
        kept = std::string(part);
      }
      if (keep) {
        if (!first) query.push_back('&');
        query.append(kept);
        first = false;
      }
      if (amp == std::string_view::npos) break;
      rest.remove_prefix(amp + 1);
    }
  }
  for (std::string_view name : pending) {
    if (!first) query.push_back('&');
    query.append(name).append("=").append(items.find(name)->second);
    first = false;
  }
  if (!components.setPercentEncodedQuery(query)) return base;
  return components.url();
}

std::string KVTURLStringByUpdatingQueryItems(const std::optional<std::string_view>& string,
                                             const KVTQueryItems& items) {
  if (!string) return "";
  const auto url = URL::create(*string);
  if (!url) return std::string(*string);
  return KVTURLByUpdatingQueryItems(url, items).absoluteString();
}

std::optional<std::string>
KVTAddHTTPSIfUnqualifiedURLString(const std::optional<std::string_view>& string) {
  if (!string) return std::nullopt;
  const std::string_view s = *string;
  if (s.starts_with("http:") || s.starts_with("https:") || s.starts_with("data:")) {
    return std::string(s);
  }
  return std::string("https:") + (s.starts_with("//") ? "" : "//") + std::string(s);
}
