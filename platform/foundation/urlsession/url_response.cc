/*
 * Turns the header fields of an HTTP reply into the values a response object carries: MIME type,
 * charset and body length. Both parsers answer a missing header with a neutral value (-1, or an
 * empty MIME type and no charset) instead of an error. HTTPURLResponse runs them while its base
 * class is built, and StatusCodeOf tells the two response types apart at run time.
 */
#include "platform/foundation/urlsession/url_response.h"

#include "platform/foundation/urlsession/http_text.h"

#include <charconv>

namespace platform::foundation {

using http_text::LowerASCII;
using http_text::TrimSpace;

namespace {

// The number must fill the whole trimmed text: "120" gives 120, while "12a", "-5", an empty value
// or one too large for int64_t gives -1.
int64_t ResponseContentLength(const HTTPHeaderFields& fields) {
  const std::string* text = fields.find("Content-Length");
  if (text == nullptr) return -1;
  const std::string_view digits = TrimSpace(*text);
  int64_t value = -1;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value < 0) return -1;
  return value;
}

// "text/html; charset=UTF-8" gives the MIME type "text/html" and the encoding "utf-8".
std::pair<std::string, std::optional<std::string>> SplitContentType(const std::string* value) {
  if (value == nullptr) return {"", std::nullopt};
  std::string_view rest = *value;
  size_t semicolon = rest.find(';');
  std::string mime = LowerASCII(TrimSpace(rest.substr(0, semicolon)));
  std::optional<std::string> charset;
  while (semicolon != std::string_view::npos) {
    // `semicolon` moves on before the checks below, so their `continue` cannot repeat a parameter.
    // A later charset replaces an earlier one.
    rest.remove_prefix(semicolon + 1);
    semicolon = rest.find(';');
    const std::string_view parameter = TrimSpace(rest.substr(0, semicolon));
    const size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (LowerASCII(TrimSpace(parameter.substr(0, equals))) != "charset") continue;
    std::string_view text = TrimSpace(parameter.substr(equals + 1));
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
      text = text.substr(1, text.size() - 2);
    }
    charset = LowerASCII(text);
  }
  return {std::move(mime), std::move(charset)};
}

}  // namespace

URLResponse::URLResponse(URL url, std::string mimeType, int64_t expectedContentLength,
                         std::optional<std::string> textEncodingName)
    : url_(std::move(url)), mimeType_(std::move(mimeType)),
      expectedContentLength_(expectedContentLength),
      textEncodingName_(std::move(textEncodingName)) {}

// The base class is initialised before the members, so the headers are read before `headerFields`
// is moved from.
HTTPURLResponse::HTTPURLResponse(URL url, int statusCode, std::string httpVersion,
                                 HTTPHeaderFields headerFields)
    : URLResponse(std::move(url), SplitContentType(headerFields.find("Content-Type")).first,
                  ResponseContentLength(headerFields),
                  SplitContentType(headerFields.find("Content-Type")).second),
      statusCode_(statusCode), httpVersion_(std::move(httpVersion)),
      headerFields_(std::move(headerFields)) {}

int StatusCodeOf(const URLResponse* response) {
  // A null `response` casts to null as well, so it needs no check of its own.
  const auto* http = dynamic_cast<const HTTPURLResponse*>(response);
  return http == nullptr ? 0 : http->statusCode();
}

}  // namespace platform::foundation
