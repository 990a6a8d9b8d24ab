#include "sdk/utils/sdk_experiment_flag.h"

#include "sdk/parameters/KVTClientParameters.h"

using platform::foundation::MutexLock;

constinit const platform::foundation::ObjectClass KVTSDKExperimentFlag::kClass{
    "KVTSDKExperimentFlag", &platform::foundation::Object::kClass};

std::shared_ptr<KVTSDKExperimentFlag> KVTSDKExperimentFlag::initWithClientParameterStore(
    const std::shared_ptr<KVTClientParameters>& store, ValueBlock valueBlock) {
  return std::make_shared<KVTSDKExperimentFlag>(Private{}, store, std::move(valueBlock));
}

int64_t KVTSDKExperimentFlag::intFlagValue() const {
  if (const auto value = overridingValue()) return *value;
  return valueBlock_ ? valueBlock_(store_.lock()) : 0;
}

bool KVTSDKExperimentFlag::hasOverride() const {
  return overridingValue().has_value();
}

std::optional<int64_t> KVTSDKExperimentFlag::overridingValue() const {
  MutexLock lock(mutex_);
  return override_;
}

void KVTSDKExperimentFlag::setOverridingValue(std::optional<int64_t> value) {
  MutexLock lock(mutex_);
  override_ = value;
}
