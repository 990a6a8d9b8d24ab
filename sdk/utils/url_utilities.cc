#include "sdk/utils/url_utilities.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <set>

using platform::foundation::URL;
using platform::foundation::URLComponents;

namespace {

// Letters, marks and numbers of every script.
bool StaysLiteral(UChar32 c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
  }
  const uint32_t mask = U_GET_GC_MASK(c);
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace

std::string KVTPercentEscapeQueryItemValue(std::string_view string) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(string.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(string.data());
  const int32_t length = static_cast<int32_t>(string.size());
  if (static_cast<size_t>(length) != string.size()) return std::string(string);
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return std::string(string);  // not UTF-8: nothing sensible to encode
    if (StaysLiteral(c)) {
      out.append(string.substr(start, i - start));
      continue;
    }
    for (int32_t k = start; k < i; ++k) {
      out.push_back('%');
      out.push_back(kHex[bytes[k] >> 4]);
      out.push_back(kHex[bytes[k] & 0xF]);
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
