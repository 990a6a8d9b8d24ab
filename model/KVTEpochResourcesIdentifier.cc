#include "model/KVTEpochResourcesIdentifier.h"

#include <functional>

using platform::foundation::Object;
using platform::foundation::ObjectClass;

constinit const ObjectClass KVTEpochResourcesIdentifier::kClass{"KVTEpochResourcesIdentifier",
                                                                &Object::kClass};

std::shared_ptr<KVTEpochResourcesIdentifier> KVTEpochResourcesIdentifier::init() {
  return std::make_shared<KVTEpochResourcesIdentifier>();
}

bool KVTEpochResourcesIdentifier::isEqual(const Object* other) const {
  if (other == this) return true;
  if (other == nullptr || !other->isKindOfClass(kClass)) return false;
  const auto* identifier = static_cast<const KVTEpochResourcesIdentifier*>(other);
  return identifier->epoch_ == epoch_ && identifier->consistencyKey_ == consistencyKey_;
}

size_t KVTEpochResourcesIdentifier::hash() const {
  const auto epoch = static_cast<size_t>(static_cast<int64_t>(epoch_));
  const size_t key = consistencyKey_ ? std::hash<std::string>()(*consistencyKey_) : 0;
  return epoch ^ key;
}
