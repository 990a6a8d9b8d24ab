#pragma once

// One generation of the style resources that vector tiles are painted with: a paint epoch and
// the consistency key of that epoch's style table (none when unknown). Two identifiers are
// equal when their epochs are equal and their keys are both absent or equal as strings, so the
// client parameters can keep the identifiers they already asked the server for in a hashed set.
//
// Thread safety: a plain mutable value. Its owner sets it up right after creating it and must
// not change it while it is a member of a set; reads from several threads are fine.

#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KVTEpochResourcesIdentifier : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Epoch 0, no key.
  static std::shared_ptr<KVTEpochResourcesIdentifier> init();

  int32_t epoch() const { return epoch_; }
  void setEpoch(int32_t epoch) { epoch_ = epoch; }
  const std::optional<std::string>& consistencyKey() const { return consistencyKey_; }
  void setConsistencyKey(std::optional<std::string> key) { consistencyKey_ = std::move(key); }

  // Another identifier (or subclass) with the same epoch and equal or both absent keys; an
  // absent key never equals a present one.
  bool isEqual(const platform::foundation::Object* other) const override;
  // The epoch sign-extended to 64 bits, XOR the key's string hash (0 without a key).
  size_t hash() const override;

 private:
  int32_t epoch_ = 0;
  std::optional<std::string> consistencyKey_;
};
