/*
 * Implements the map ID value: creation, equality, hash and description all rest on one constant
 * identifier string, so no locking is needed.
 */
#include "sdk/api/values/KVTMapID.h"

#include "platform/foundation/string_format.h"

#include <functional>

constinit const platform::foundation::ObjectClass KVTMapID::kClass{
    "KVTMapID", &platform::foundation::Object::kClass};

std::shared_ptr<KVTMapID> KVTMapID::mapIDWithIdentifier(std::string identifier) {
  return std::make_shared<KVTMapID>(Private{}, std::move(identifier));
}

bool KVTMapID::isEqual(const platform::foundation::Object* other) const {
  if (other == this) return true;
  // The cast gives null for a null argument and for an object of another class, so both compare
  // unequal.
  const auto* mapID = dynamic_cast<const KVTMapID*>(other);
  return mapID != nullptr && mapID->identifier_ == identifier_;
}

const std::shared_ptr<KVTMapID>& KVTMapID::demoMapID() {
  // The pointer is never deleted, so the reference stays usable even while the process shuts down.
  static const auto* demo = new std::shared_ptr<KVTMapID>(mapIDWithIdentifier("DEMO_MAP_ID"));
  return *demo;
}

size_t KVTMapID::hash() const {
  return std::hash<std::string>()(identifier_) + 37;
}

std::string KVTMapID::description() const {
  return platform::foundation::StringWithFormat("%@ %p: %@", className(),
                                                static_cast<const void*>(this), identifier_);
}
