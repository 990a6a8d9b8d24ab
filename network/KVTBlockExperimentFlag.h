#pragma once

// A flag whose value is what its block returns, evaluated on every read (nothing is cached):
// enabled when the value is non-zero. The block is copied at creation and may run on any
// thread that reads the flag; the flag itself is immutable. An empty block is refused at
// creation (KVTException "KVTInvalidArgumentException"): every read would fail.

#include "platform/foundation/object.h"
#include "network/experiment_flags.h"

#include <cstdint>
#include <functional>
#include <memory>

class KVTBlockExperimentFlag final : public platform::foundation::Object,
                                     public KVTBoolExperimentFlag,
                                     public KVTIntExperimentFlag {
 public:
  using ValueBlock = std::function<int32_t()>;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTBlockExperimentFlag> initWithBlock(ValueBlock block);
  explicit KVTBlockExperimentFlag(ValueBlock block);

  bool isEnabled() const override { return valueBlock_() != 0; }
  int32_t flagValue() const override { return valueBlock_(); }
  bool hasOverride() const override { return false; }

 private:
  const ValueBlock valueBlock_;
};
