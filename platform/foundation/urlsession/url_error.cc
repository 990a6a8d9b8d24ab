/*
 * Builds URL-loading errors and turns any error into a plain dictionary value and back, so that
 * one error can be kept inside another's user info. The two conversions must agree on the three
 * key names and on the value types.
 */
#include "platform/foundation/urlsession/url_error.h"

namespace platform::foundation {

Error URLError(int code, std::string_view description, std::optional<std::string_view> failingURL) {
  Dictionary info;
  info[kLocalizedDescriptionKey] = std::string(description);
  // Without a URL the key stays absent, not empty.
  if (failingURL.has_value()) info[kURLErrorFailingURLStringKey] = std::string(*failingURL);
  return Error(kURLErrorDomain, code, std::move(info));
}

Value ErrorAsValue(const Error& error) {
  return Value(Dictionary{{"domain", Value(error.domain())},
                          {"code", Value(error.code())},
                          {"userInfo", Value(error.userInfo())}});
}

std::optional<Error> ErrorFromValue(const Value& value) {
  const auto* fields = value.getIf<Dictionary>();
  if (fields == nullptr) return std::nullopt;
  const auto domain = fields->find("domain");
  const auto code = fields->find("code");
  if (domain == fields->end() || code == fields->end()) return std::nullopt;
  const auto* domainText = domain->second.getIf<std::string>();
  // The code must be held as an int64_t; one stored as text or a double makes the whole conversion
  // fail.
  const auto* codeValue = code->second.getIf<int64_t>();
  if (domainText == nullptr || codeValue == nullptr) return std::nullopt;
  Dictionary userInfo;
  // Unlike domain and code, user info is optional: when missing or not a dictionary, the error
  // comes back with empty info.
  if (const auto info = fields->find("userInfo"); info != fields->end()) {
    if (const auto* dictionary = info->second.getIf<Dictionary>()) userInfo = *dictionary;
  }
  return Error(*domainText, *codeValue, std::move(userInfo));
}

}  // namespace platform::foundation
