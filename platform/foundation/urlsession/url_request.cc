/*
 * Implements header storage, the either-or rule for request bodies, and the reduction of URLs to
 * comparable origins. Header lookups and changes all match names through EqualsIgnoringCase, and
 * set and add search before they append, which keeps one entry per name. URLOrigin::of takes its
 * host from URLHost, so both normalize hosts alike.
 */
#include "platform/foundation/urlsession/url_request.h"

#include "platform/foundation/object.h"
#include "platform/foundation/urlsession/http_text.h"

#include <algorithm>
#include <charconv>

namespace platform::foundation {

using http_text::LowerASCII;
using http_text::ToLowerASCII;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The size check also keeps b[i] in bounds below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerASCII(a[i]) != ToLowerASCII(b[i])) return false;
  }
  return true;
}

HTTPHeaderFields::HTTPHeaderFields(std::initializer_list<Field> fields) {
  // Going through add joins repeated names: {"Accept", "a"}, {"accept", "b"} becomes the one field
  // "Accept" with "a, b".
  for (const Field& field : fields) add(field.first, field.second);
}

std::vector<HTTPHeaderFields::Field>::iterator HTTPHeaderFields::findField(std::string_view name) {
  return std::find_if(fields_.begin(), fields_.end(),
                      [&](const Field& field) { return EqualsIgnoringCase(field.first, name); });
}

const std::string* HTTPHeaderFields::find(std::string_view name) const {
  for (const Field& field : fields_) {
    // Points into fields_, so a later set or add may leave the pointer dangling.
    if (EqualsIgnoringCase(field.first, name)) return &field.second;
  }
  return nullptr;
}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
  const std::string* found = find(name);
  if (found == nullptr) return std::nullopt;
  return *found;
}

void HTTPHeaderFields::set(std::string_view name, std::optional<std::string_view> value) {
  auto it = findField(name);
  if (!value.has_value()) {
    // Removing a name that is not there does nothing.
    if (it != fields_.end()) fields_.erase(it);
    return;
  }
  if (it != fields_.end()) {
    // Only the value changes; the field keeps its place and first spelling.
    it->second.assign(*value);
  } else {
    fields_.emplace_back(std::string(name), std::string(*value));
  }
}

void HTTPHeaderFields::add(std::string_view name, std::string_view value) {
  auto it = findField(name);
  if (it == fields_.end()) {
    fields_.emplace_back(std::string(name), std::string(value));
    return;
  }
  it->second.append(", ");
  it->second.append(value);
}

URLRequest URLRequest::withURLString(std::string_view string) {
  return URLRequest(URL::create(string));
}

void URLRequest::setHTTPBody(std::shared_ptr<Data> body) {
  body_ = std::move(body);
  // Setting a null body leaves an existing stream in place; only a real body displaces it.
  if (body_ != nullptr) bodyStream_ = nullptr;
}

void URLRequest::setHTTPBodyStream(std::shared_ptr<InputStream> stream) {
  bodyStream_ = std::move(stream);
  if (bodyStream_ != nullptr) body_ = nullptr;
}

std::string URLRequest::description() const {
  return "<URLRequest: " + PointerString(this) +
         "> { URL: " + (url_.has_value() ? url_->absoluteString() : std::string("(null)")) + " }";
}

URLOrigin URLOrigin::of(const URL& url) {
  URLOrigin origin;
  const URLComponents components = URLComponents::create(url);
  origin.scheme = LowerASCII(components.scheme().value_or(""));
  origin.host = URLHost(url);
  const std::string& port = components.port().value_or("");
  int value = -1;
  if (!port.empty()) {
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole text must be a number: "80x" stops early and "70000" is over the limit, so both
    // give -1 and not the scheme's default port.
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535) value = -1;
  } else if (origin.scheme == "http") {
    value = 80;
  } else if (origin.scheme == "https") {
    value = 443;
  }
  origin.port = value;
  return origin;
}

std::string URLScheme(const URL& url) {
  return LowerASCII(URLComponents::create(url).scheme().value_or(""));
}

std::string URLHost(const URL& url) {
  std::string host =
      RemovePercentEncoding(URLComponents::create(url).percentEncodedHost().value_or(""));
  // The size test keeps a lone "[" from underflowing the length; "[::1]" becomes "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // Lower-casing comes after decoding, so that an escaped capital such as "%41" also ends up as
  // "a".
  return LowerASCII(host);
}

}  // namespace platform::foundation
