#pragma once

// Two flag kinds beside the block-backed integer flag (network/KVTBlockExperimentFlag.h):
// - `KVTBlockFloatExperimentFlag`: a float computed by its block on every read;
// - `KVTSimpleExperimentFlag`: a block that takes an argument the flag holds weakly (the object
//   whose state the block reads); once the argument is gone the block gets null. Enabled when
//   the value is non-zero.
// No flag caches a value or has an override. Flags are immutable; any thread may read them,
// and the block runs on the reading thread. An empty block is refused at creation (KVTException
// "KVTInvalidArgumentException").

#include "platform/foundation/object.h"
#include "network/experiment_flags.h"

#include <cstdint>
#include <functional>
#include <memory>

class KVTBlockFloatExperimentFlag final : public platform::foundation::Object,
                                          public KVTFloatExperimentFlag {
 public:
  using ValueBlock = std::function<float()>;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTBlockFloatExperimentFlag> initWithBlock(ValueBlock block);
  explicit KVTBlockFloatExperimentFlag(ValueBlock block);

  float floatValue() const override { return valueBlock_(); }
  bool hasOverride() const override { return false; }

 private:
  const ValueBlock valueBlock_;
};

class KVTSimpleExperimentFlag final : public platform::foundation::Object,
                                      public KVTBoolExperimentFlag,
                                      public KVTIntExperimentFlag {
 public:
  using ValueBlock = std::function<int32_t(const std::shared_ptr<platform::foundation::Object>&)>;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTSimpleExperimentFlag>
  initWithArgument(std::weak_ptr<platform::foundation::Object> argument, ValueBlock block);
  KVTSimpleExperimentFlag(std::weak_ptr<platform::foundation::Object> argument, ValueBlock block);

  bool isEnabled() const override { return flagValue() != 0; }
  int32_t flagValue() const override { return valueBlock_(blockArgument_.lock()); }
  bool hasOverride() const override { return false; }

 private:
  const std::weak_ptr<platform::foundation::Object> blockArgument_;
  const ValueBlock valueBlock_;
};
