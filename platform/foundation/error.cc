/*
 * Looks up and words the details an Error carries, and builds errors from errno values with their
 * description already composed in the user info.
 */
#include "platform/foundation/error.h"

#include <system_error>

namespace platform::foundation {

const Value* Error::userInfoValue(std::string_view key) const {
  const auto it = userInfo_.find(key);
  return it == userInfo_.end() ? nullptr : &it->second;
}

std::string Error::localizedDescription() const {
  // A description that is absent or not a string falls through to the generic text, such as
  // "platform.foundation.POSIX error 2".
  if (const Value* value = userInfoValue(kLocalizedDescriptionKey)) {
    if (const auto* text = value->getIf<std::string>()) return *text;
  }
  return domain_ + " error " + std::to_string(code_);
}

Error POSIXError(int errno_value, std::string_view what, std::string_view path) {
  Dictionary info;
  std::string description(what);
  if (!path.empty()) {
    description += " " + std::string(path);
    info[kFilePathErrorKey] = std::string(path);
  }
  // ENOENT for "/a" ends up as "Cannot open the file /a: No such file or directory".
  description += ": ";
  description += std::generic_category().message(errno_value);
  info[kLocalizedDescriptionKey] = std::move(description);
  return Error(kPOSIXErrorDomain, errno_value, std::move(info));
}

}  // namespace platform::foundation
