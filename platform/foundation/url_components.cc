/*
 * Splits a URI reference into its parts in one pass from left to right and joins them again. Each
 * step cuts its part off the front of the remaining text, checks it against a table of character
 * classes and stores it still percent-encoded; decoding waits until query items are asked for.
 * Absent and empty parts are kept apart, so joining gives back the delimiters that were there. A
 * URL is text that passed this parse, and is split again when its components are wanted.
 */
#include "platform/foundation/url_components.h"

#include <cstdint>

namespace platform::foundation {
namespace {

// Character classes of URI references.
constexpr uint8_t kUnreserved = 1;  // letters, digits, "-._~"
constexpr uint8_t kSubDelim = 2;    // "!$&'()*+,;="
constexpr uint8_t kPathExtra = 4;   // ":@", which a path segment adds
constexpr uint8_t kQueryExtra = 8;  // "/?", which a query or fragment adds to a segment

// Filled at compile time. Bytes from 0x80 up stay zero and so fail every class, as do '%', '#',
// '[' and ']'. Index it with an unsigned byte, since char may be signed.
struct CharTable {
  uint8_t bits[256] = {};
  constexpr CharTable() {
    for (int c = 'a'; c <= 'z'; ++c) bits[c] |= kUnreserved;
    for (int c = 'A'; c <= 'Z'; ++c) bits[c] |= kUnreserved;
    for (int c = '0'; c <= '9'; ++c) bits[c] |= kUnreserved;
    for (char c : std::string_view("-._~")) bits[static_cast<uint8_t>(c)] |= kUnreserved;
    for (char c : std::string_view("!$&'()*+,;=")) bits[static_cast<uint8_t>(c)] |= kSubDelim;
    for (char c : std::string_view(":@")) bits[static_cast<uint8_t>(c)] |= kPathExtra;
    for (char c : std::string_view("/?")) bits[static_cast<uint8_t>(c)] |= kQueryExtra;
  }
};
constexpr CharTable kChars;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that IsHexDigit accepted; anything else falls through to the last line and
// gives a meaningless number.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// True when every character of `text` is in one of the classes of `allowed` or starts a
// well-formed percent escape.
bool IsValid(std::string_view text, uint8_t allowed) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: in "a%4" the '%' is at 1 and 1 + 2 reaches the size
      // 3, so it is refused.
      if (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) {
        return false;
      }
      i += 2;
      continue;
    }
    if ((kChars.bits[static_cast<uint8_t>(c)] & allowed) == 0) return false;
  }
  return true;
}

constexpr uint8_t kSegmentChars = kUnreserved | kSubDelim | kPathExtra;
constexpr uint8_t kQueryChars = kSegmentChars | kQueryExtra;

bool IsValidPath(std::string_view path) {
  // "/" separates segments; it is the one character a path adds to its segments.
  size_t start = 0;
  // The <= lets a path that ends in '/' have its last, empty segment: for "a/" the second round
  // starts at 2, the size, and checks an empty piece.
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (!IsValid(path.substr(start, end - start), kSegmentChars)) return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

bool IsValidScheme(std::string_view scheme) {
  if (scheme.empty()) return false;
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(scheme[0])) return false;
  for (char c : scheme.substr(1)) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool IsValidHost(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    // An IP literal: an IPv6 address or a future form, both made of these characters.
    if (host.size() < 2 || host.back() != ']') return false;
    const std::string_view inside = host.substr(1, host.size() - 2);
    if (inside.empty()) return false;
    for (char c : inside) {
      if (c == '%' || (kChars.bits[static_cast<uint8_t>(c)] & (kUnreserved | kSubDelim)) == 0) {
        // ':' is allowed by hand because its class also holds '@', which must stay out of the
        // brackets.
        if (c != ':') return false;
      }
    }
    return true;
  }
  return IsValid(host, kUnreserved | kSubDelim);
}

// True for empty text, so "host:" has an empty port. The number's range is not checked.
bool IsDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Copies a malformed escape as it stands and decodes just once: "%2541" becomes "%41". The result
// may hold any byte, NUL included.
std::string RemovePercentEncoding(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) &&
        IsHexDigit(text[i + 2])) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<URL> URL::create(std::string_view string) {
  // The parse serves only as a check; the URL keeps the text exactly as given.
  if (!URLComponents::create(string)) return std::nullopt;
  return URL(std::string(string));
}

URLComponents URLComponents::create(const URL& url) {
  // A URL's text was checked when it was made.
  return *create(url.absoluteString());
}

std::optional<URLComponents> URLComponents::create(std::string_view string) {
  URLComponents parts;
  std::string_view rest = string;

  // Whichever delimiter comes first decides: in "a/b:c" it is '/', so the colon belongs to the
  // path, while ":x" has an empty scheme and is refused.
  const size_t delimiter = rest.find_first_of(":/?#");
  if (delimiter != std::string_view::npos && rest[delimiter] == ':') {
    // A colon before any other delimiter ends a scheme; in a relative reference the first
    // segment may not hold one, so a bad scheme is a bad reference.
    const std::string_view scheme = rest.substr(0, delimiter);
    if (!IsValidScheme(scheme)) return std::nullopt;
    parts.scheme_ = std::string(scheme);
    rest.remove_prefix(delimiter + 1);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(authority.size());
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      // The class that admits ':' admits '@' too, so a second '@' has to be looked for separately.
      if (!IsValid(userinfo, kUnreserved | kSubDelim | kPathExtra) ||
          userinfo.find('@') != std::string_view::npos) {
        return std::nullopt;
      }
      const size_t colon = userinfo.find(':');
      // The first colon splits, so "u:p:q" is user "u" with password "p:q". Without a colon the
      // password stays absent, which differs from an empty one.
      parts.user_ = std::string(userinfo.substr(0, colon));
      if (colon != std::string_view::npos)
        parts.password_ = std::string(userinfo.substr(colon + 1));
      authority.remove_prefix(at + 1);
    }
    // The port follows the last colon that is not inside an IP literal.
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    std::string_view host = authority;
    // In "[::1]:80" the last colon, at 5, lies behind the bracket at 4 and starts a port; in
    // "[::1]" it lies at 2 and belongs to the address.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
      const std::string_view port = authority.substr(colon + 1);
      if (!IsDigits(port)) return std::nullopt;
      parts.port_ = std::string(port);
      host = authority.substr(0, colon);
    }
    if (!IsValidHost(host)) return std::nullopt;
    parts.host_ = std::string(host);
  }

  const size_t path_end = rest.find_first_of("?#");
  const std::string_view path = rest.substr(0, path_end);
  if (!IsValidPath(path)) return std::nullopt;
  parts.path_ = std::string(path);
  // What is left is empty or starts with '?' or '#', since the path ran up to the first of them.
  rest.remove_prefix(path.size());

  if (rest.starts_with('?')) {
    rest.remove_prefix(1);
    const std::string_view query = rest.substr(0, rest.find('#'));
    if (!IsValid(query, kQueryChars)) return std::nullopt;
    parts.query_ = std::string(query);
    rest.remove_prefix(query.size());
  }
  if (rest.starts_with('#')) {
    rest.remove_prefix(1);
    // The fragment takes all the rest. A second '#' is in no class and makes the reference
    // invalid.
    if (!IsValid(rest, kQueryChars)) return std::nullopt;
    parts.fragment_ = std::string(rest);
  }
  return parts;
}

// Takes text that is already encoded. On false the old query stays; nullopt removes the query,
// while empty text leaves a bare "?".
bool URLComponents::setPercentEncodedQuery(std::optional<std::string_view> query) {
  if (query && !IsValid(*query, kQueryChars)) return false;
  if (query) {
    query_ = std::string(*query);
  } else {
    query_.reset();
  }
  return true;
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
  if (!query_) return std::nullopt;
  std::vector<URLQueryItem> items;
  // Without this return the loop would report one item with an empty name for a bare "?".
  if (query_->empty()) return items;
  std::string_view rest = *query_;
  while (true) {
    const size_t amp = rest.find('&');
    const std::string_view item = rest.substr(0, amp);
    const size_t eq = item.find('=');
    // Splitting comes before decoding, so an escaped "%26" or "%3D" stays part of its name or
    // value. "a=1&b&c=" gives a with "1", b with no value and c with an empty one.
    URLQueryItem parsed{RemovePercentEncoding(item.substr(0, eq)), std::nullopt};
    if (eq != std::string_view::npos) parsed.value = RemovePercentEncoding(item.substr(eq + 1));
    items.push_back(std::move(parsed));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return items;
}

std::string URLComponents::string() const {
  std::string out;
  if (scheme_) out.append(*scheme_).push_back(':');
  // User, password and port are written only along with a host, as create sets them only inside an
  // authority.
  if (host_) {
    out.append("//");
    if (user_) {
      out.append(*user_);
      if (password_) out.append(":").append(*password_);
      out.push_back('@');
    }
    out.append(*host_);
    if (port_) out.append(":").append(*port_);
  }
  out.append(path_);
  if (query_) out.append("?").append(*query_);
  if (fragment_) out.append("#").append(*fragment_);
  return out;
}

}  // namespace platform::foundation
