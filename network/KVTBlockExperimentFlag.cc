#include "network/KVTBlockExperimentFlag.h"

#include "platform/foundation/kvt_exception.h"

namespace {
constexpr std::string_view kProtocols[] = {"KVTBoolExperimentFlag", "KVTIntExperimentFlag",
                                           "KVTExperimentFlag"};
}  // namespace

constinit const platform::foundation::ObjectClass KVTBlockExperimentFlag::kClass{
    "KVTBlockExperimentFlag", &platform::foundation::Object::kClass, kProtocols};

std::shared_ptr<KVTBlockExperimentFlag> KVTBlockExperimentFlag::initWithBlock(ValueBlock block) {
  return std::make_shared<KVTBlockExperimentFlag>(std::move(block));
}

KVTBlockExperimentFlag::KVTBlockExperimentFlag(ValueBlock block) : valueBlock_(std::move(block)) {
  if (!valueBlock_) {
    throw KVTException(kInvalidArgumentException, "KVTBlockExperimentFlag needs a value block");
  }
}
