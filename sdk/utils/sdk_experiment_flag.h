#pragma once

// A server-controlled experiment flag of the SDK with a local override: its value comes from a
// block that reads the client parameters store, unless an override is set.
//
// The store is held weakly; once it is gone the block is asked with none.
//
// Thread safety: any thread; the block runs on the reading thread, outside the flag's lock.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class KVTClientParameters;

class KVTSDKExperimentFlag final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using ValueBlock = std::function<int64_t(const std::shared_ptr<KVTClientParameters>& store)>;

  static std::shared_ptr<KVTSDKExperimentFlag>
  initWithClientParameterStore(const std::shared_ptr<KVTClientParameters>& store,
                               ValueBlock valueBlock);
  KVTSDKExperimentFlag(Private, std::weak_ptr<KVTClientParameters> store, ValueBlock valueBlock)
      : store_(std::move(store)), valueBlock_(std::move(valueBlock)) {}

  // The override when set, else the block's answer for the store.
  int64_t intFlagValue() const;
  int64_t flagValue() const { return intFlagValue(); }
  bool isEnabled() const { return intFlagValue() != 0; }

  bool hasOverride() const;
  std::optional<int64_t> overridingValue() const;
  // None clears the override.
  void setOverridingValue(std::optional<int64_t> value);

 private:
  const std::weak_ptr<KVTClientParameters> store_;
  const ValueBlock valueBlock_;
  mutable platform::foundation::Mutex mutex_;
  std::optional<int64_t> override_ GUARDED_BY(mutex_);
};
