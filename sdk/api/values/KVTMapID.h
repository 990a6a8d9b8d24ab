#pragma once

// KVTMapID: the identifier of a map configuration the host chose in its cloud console. A value:
// two map IDs with the same identifier are equal and hash alike, so they serve as keys.
//
// Threads: immutable; any thread.

#include "platform/foundation/object.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

class KVTMapID final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTMapID> mapIDWithIdentifier(std::string identifier);
  static std::shared_ptr<KVTMapID> initWithIdentifier(std::string identifier) {
    return mapIDWithIdentifier(std::move(identifier));
  }
  // The one map ID "DEMO_MAP_ID" of the process, made on first use.
  static const std::shared_ptr<KVTMapID>& demoMapID();
  KVTMapID(Private, std::string identifier) : identifier_(std::move(identifier)) {}

  const std::string& identifier() const { return identifier_; }

  // The same object, or another map ID with an equal identifier.
  bool isEqual(const platform::foundation::Object* other) const override;
  // The identifier's hash + 37.
  size_t hash() const override;
  // "KVTMapID 0x...: <identifier>".
  std::string description() const override;

 private:
  const std::string identifier_;
};
