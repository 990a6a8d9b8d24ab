#include "platform/foundation/value.h"

namespace platform::foundation {

bool operator==(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  if (a.type() == Value::Type::kData) {
    return **a.getIf<std::shared_ptr<Data>>() == **b.getIf<std::shared_ptr<Data>>();
  }
  return a.v_ == b.v_;
}

}  // namespace platform::foundation
