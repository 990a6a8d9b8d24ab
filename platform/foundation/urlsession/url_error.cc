#include "platform/foundation/urlsession/url_error.h"

namespace platform::foundation {

Error URLError(int code, std::string_view description, std::optional<std::string_view> failingURL) {
  Dictionary info;
  info[kLocalizedDescriptionKey] = std::string(description);
  if (failingURL.has_value()) info[kURLErrorFailingURLStringKey] = std::string(*failingURL);
  return Error(kURLErrorDomain, code, std::move(info));
}

}  // namespace platform::foundation
