/*
 * Turns a Set-Cookie header into a cookie bound to the URL that sent it, and joins cookies into
 * the value of a request header. Parsing first collects the attributes, then settles expiry,
 * domain and path, because these depend on which attributes came and on the request's host. A
 * malformed attribute is mostly skipped, while a missing name or a domain the host does not belong
 * to rejects the whole cookie. Dates go through a tolerant token scanner that does not expect a
 * fixed layout.
 */
#include "platform/foundation/urlsession/http_cookie.h"

#include "platform/foundation/urlsession/http_text.h"
#include "platform/foundation/urlsession/url_request.h"

#include <array>
#include <charconv>

namespace platform::foundation {

using http_text::LowerASCII;
using http_text::TrimSpace;

namespace {

// The ranges leave out ":" (0x3A), so a time such as 08:49:37 stays one token.
bool IsCookieDateDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads 1 to `maxDigits` digits at the start of `token` into `value`; returns how many, 0
// when there are none or too many.
size_t LeadingDigits(std::string_view token, size_t maxDigits, int* value) {
  size_t n = 0;
  int result = 0;
  while (n < token.size() && IsDigit(token[n])) {
    // Too long a run fails instead of being cut, and leaves the output untouched. This is how
    // "1994" is kept from being read as a day with a limit of 2.
    if (++n > maxDigits) return 0;
    result = result * 10 + (token[n - 1] - '0');
  }
  *value = result;
  return n;
}

// hh:mm:ss with one or two digits each, anything after the seconds allowed.
bool ParseCookieTime(std::string_view token, int* hour, int* minute, int* second) {
  int* parts[3] = {hour, minute, second};
  for (int i = 0; i < 3; ++i) {
    // Parts are written as they are read, so a token such as "12" sets the hour before it fails.
    // The outputs mean something only when the function returns true.
    const size_t n = LeadingDigits(token, 2, parts[i]);
    if (n == 0) return false;
    token.remove_prefix(n);
    if (i < 2) {
      if (token.empty() || token.front() != ':') return false;
      token.remove_prefix(1);
    } else if (!token.empty() && IsDigit(token.front())) {
      return false;
    }
  }
  return true;
}

// Goes by shape alone: any colon, or exactly four dotted groups of one to three digits.
bool IsIPAddress(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;  // IPv6
  int parts = 0;
  size_t start = 0;
  // Equality is allowed so that a trailing dot yields one more, empty part and is refused.
  while (start <= host.size()) {
    const size_t dot = host.find('.', start);
    const std::string_view part =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 3) return false;
    for (char c : part) {
      if (!IsDigit(c)) return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// 1 to 12 for a token starting with a month's three-letter name, else 0.
int CookieMonth(std::string_view token) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  if (token.size() < 3) return 0;
  // Only three letters are compared, in lower case, so "Nov" and "NOVEMBER" both give 11.
  const std::string lower = LowerASCII(token.substr(0, 3));
  for (size_t m = 0; m < kMonths.size(); ++m) {
    if (lower == kMonths[m]) return static_cast<int>(m) + 1;
  }
  return 0;
}

// RFC 6265 section 5.1.4.
std::string DefaultCookiePath(const URL& url) {
  const std::string path = URLComponents::create(url).percentEncodedPath();
  if (path.empty() || path.front() != '/') return "/";
  // Cuts at the last slash: "/a/b" and "/a/" give "/a", while "/a" gives "/".
  const size_t last = path.rfind('/');
  if (last == 0) return "/";
  return path.substr(0, last);
}

}  // namespace

// Each token goes to the first field still open that accepts it. In "Sun, 06 Nov 1994 08:49:37
// GMT", "Sun" and "GMT" fit nothing and are dropped, "06" is the day, and "1994" fails as a time
// and becomes the year. All four fields must be found.
std::optional<HTTPCookie::WallTime> ParseCookieDate(std::string_view text) {
  bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsCookieDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    const size_t start = i;
    while (i < text.size() && !IsCookieDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    const std::string_view token = text.substr(start, i - start);
    if (token.empty()) continue;
    int value = 0;
    if (!foundTime && ParseCookieTime(token, &hour, &minute, &second)) {
      foundTime = true;
    } else if (!foundDay && LeadingDigits(token, 2, &value) > 0) {
      day = value;
      // A failed match sets month to 0, which is harmless because this branch is not evaluated
      // once a month is found.
      foundDay = true;
    } else if (!foundMonth && (month = CookieMonth(token)) > 0) {
      foundMonth = true;
    } else if (!foundYear && LeadingDigits(token, 4, &value) >= 2) {
      year = value;
      foundYear = true;
    }
  }
  if (!foundTime || !foundDay || !foundMonth || !foundYear) return std::nullopt;
  // Two-digit years: 94 becomes 1994 and 37 becomes 2037. This has to come before the lower limit
  // of 1601 is tested.
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // Catches days the month does not have, such as 30 February, which pass the range test above.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second);
}

bool CookieDomainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  if (domain.empty() || host.size() <= domain.size()) return false;
  if (host.substr(host.size() - domain.size()) != domain) return false;
  if (host[host.size() - domain.size() - 1] != '.') return false;
  return !IsIPAddress(host);
}

std::shared_ptr<HTTPCookie> HTTPCookie::create(Properties properties) {
  return std::make_shared<HTTPCookie>(std::move(properties));
}

std::shared_ptr<HTTPCookie> HTTPCookie::parseSetCookie(std::string_view header,
                                                       const URL& requestURL, WallTime now) {
  // Section 5.2: the name-value pair, then the attributes, the last of each name winning.
  const size_t semicolon = header.find(';');
  // Without a semicolon the position is npos, and substr then takes the whole header.
  const std::string_view pair = header.substr(0, semicolon);
  const size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return nullptr;
  Properties cookie;
  cookie.name = std::string(TrimSpace(pair.substr(0, equals)));
  cookie.value = std::string(TrimSpace(pair.substr(equals + 1)));
  if (cookie.name.empty()) return nullptr;

  std::optional<WallTime> expires;
  std::optional<WallTime> maxAgeExpiry;
  std::optional<std::string> domainAttribute;
  std::optional<std::string> pathAttribute;
  std::string_view rest =
      semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
  while (!rest.empty()) {
    const size_t next = rest.find(';');
    const std::string_view av = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    const size_t avEquals = av.find('=');
    const std::string name = LowerASCII(TrimSpace(av.substr(0, avEquals)));
    const std::string_view value = avEquals == std::string_view::npos
                                       ? std::string_view()
                                       : TrimSpace(av.substr(avEquals + 1));
    if (name == "expires") {
      // An unreadable date leaves an earlier readable one in force.
      if (auto date = ParseCookieDate(value)) expires = date;
    } else if (name == "max-age") {
      if (value.empty() || !(IsDigit(value.front()) || value.front() == '-')) continue;
      int64_t seconds = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      // from_chars consumes all the digits even when the number overflows, so this test drops only
      // trailing text or a lone "-". Overflow is then handled by its sign.
      if (end != value.data() + value.size()) continue;
      if (ec == std::errc::result_out_of_range)
        seconds = value.front() == '-' ? -1 : INT32_MAX;
      else if (ec != std::errc())
        continue;
      // A century is as good as forever and keeps the arithmetic far from overflow.
      constexpr int64_t kLongest = int64_t{100} * 365 * 24 * 3600;
      // Zero or a negative age puts the expiry at the earliest time there is, so the cookie has
      // already expired.
      maxAgeExpiry =
          seconds <= 0 ? WallTime::min() : now + std::chrono::seconds(std::min(seconds, kLongest));
    } else if (name == "domain") {
      if (value.empty()) continue;
      std::string_view domain = value;
      // The dot is put back when the domain is stored. A value of just "." becomes empty here and
      // later counts as no domain at all.
      if (domain.front() == '.') domain.remove_prefix(1);
      domainAttribute = LowerASCII(domain);
    } else if (name == "path") {
      if (value.empty() || value.front() != '/') {
        // A path that is not absolute is not skipped: it replaces an earlier Path attribute with
        // the default.
        pathAttribute = DefaultCookiePath(requestURL);
      } else {
        pathAttribute = std::string(value);
      }
    } else if (name == "secure") {
      // Presence is enough; any value given is ignored.
      cookie.secure = true;
    } else if (name == "httponly") {
      cookie.httpOnly = true;
    }
  }

  // Section 5.3.
  if (maxAgeExpiry.has_value()) {
    // Max-Age beats Expires whatever their order in the header. With neither, expiresDate stays
    // unset.
    cookie.expiresDate = maxAgeExpiry;
  } else if (expires.has_value()) {
    cookie.expiresDate = expires;
  }
  const std::string host = URLHost(requestURL);
  if (host.empty()) return nullptr;
  if (domainAttribute.has_value() && !domainAttribute->empty()) {
    // Without a list of public suffixes, a single label (a top-level domain) may only name
    // the host itself.
    if (domainAttribute->find('.') == std::string::npos && *domainAttribute != host) {
      // For the host example.org, "org" is refused here; a host named localhost may still name
      // itself.
      return nullptr;
    }
    if (!CookieDomainMatches(host, *domainAttribute)) return nullptr;
    // The leading dot tells a cookie set with a Domain attribute from one bound to the bare host
    // below. Addresses have no subdomains and get no dot.
    cookie.domain = IsIPAddress(*domainAttribute) ? *domainAttribute : "." + *domainAttribute;
  } else {
    cookie.domain = host;
  }
  cookie.path = pathAttribute.has_value() ? *pathAttribute : DefaultCookiePath(requestURL);
  return create(std::move(cookie));
}

std::string
HTTPCookie::requestHeaderValue(const std::vector<std::shared_ptr<HTTPCookie>>& cookies) {
  std::string value;
  for (const auto& cookie : cookies) {
    if (cookie == nullptr) continue;
    // The text is non-empty after the first cookie, since "=" is added even when name and value
    // are empty, so this test places separators correctly around skipped null entries.
    if (!value.empty()) value += "; ";
    value += cookie->name();
    value += '=';
    value += cookie->value();
  }
  return value;
}

// Leaves out the cookie's value, so it does not end up wherever this text is printed.
std::string HTTPCookie::description() const {
  return "<HTTPCookie " + name() + "; domain " + domain() + "; path " + path() + ">";
}

}  // namespace platform::foundation
