/*
 * Compares the keys by which requests are grouped and describes a group for logs.
 */
#include "network/dash/KVTDASHRequestGroup.h"

#include "sdk/interfaces/network.h"

using platform::foundation::Object;
using platform::foundation::ObjectClass;

constinit const ObjectClass KVTDASHRequestGroupID::kClass{"KVTDASHRequestGroupID", &Object::kClass};
constinit const ObjectClass KVTDASHRequestGroup::kClass{"KVTDASHRequestGroup", &Object::kClass};

bool KVTDASHRequestGroupID::isEqual(const Object* other) const {
  if (other == this) return true;
  if (other == nullptr || !other->isKindOfClass(kClass)) return false;
  const auto& id = static_cast<const KVTDASHRequestGroupID&>(*other);
  // Authorisers are compared as pointers, so two objects for the same user give different ids. The
  // version is the whole hash, so ids that are equal here hash alike, and ids that differ only in
  // authoriser share a hash.
  return id.authorizer_ == authorizer_ && id.xGeoVersion_ == xGeoVersion_;
}

std::string KVTDASHRequestGroup::description() const {
  const auto& authorizer = groupID_->authorizer();
  const std::string email = authorizer != nullptr ? authorizer->userEmail() : std::string();
  return std::string(className()) + " " + platform::foundation::PointerString(this) + ": auth " +
         platform::foundation::PointerString(authorizer.get()) + " (" +
         (email.empty() ? std::string("none") : email) + "), " + std::to_string(requests_.size()) +
         " requests";
}
