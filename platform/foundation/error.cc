#include "platform/foundation/error.h"

namespace platform::foundation {

const Value* Error::userInfoValue(std::string_view key) const {
  const auto it = userInfo_.find(key);
  return it == userInfo_.end() ? nullptr : &it->second;
}

std::string Error::localizedDescription() const {
  if (const Value* value = userInfoValue(kLocalizedDescriptionKey)) {
    if (const auto* text = value->getIf<std::string>()) return *text;
  }
  return domain_ + " error " + std::to_string(code_);
}

}  // namespace platform::foundation
