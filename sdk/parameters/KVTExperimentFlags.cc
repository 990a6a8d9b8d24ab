/*
 * Defines the class descriptors and construction of two flag kinds that compute their value with a
 * caller's block. Both factories go through the constructors, so an empty block is refused with an
 * exception on either route.
 */
#include "sdk/parameters/KVTExperimentFlags.h"

#include "platform/foundation/kvt_exception.h"

using platform::foundation::Object;
using platform::foundation::ObjectClass;

namespace {
constexpr std::string_view kFloatFlagProtocols[] = {"KVTFloatExperimentFlag", "KVTExperimentFlag"};
constexpr std::string_view kSimpleFlagProtocols[] = {"KVTBoolExperimentFlag",
                                                     "KVTIntExperimentFlag", "KVTExperimentFlag"};
}  // namespace

// Constant initialization makes the descriptor usable from other static initializers, whatever
// order they run in.
constinit const ObjectClass KVTBlockFloatExperimentFlag::kClass{
    "KVTBlockFloatExperimentFlag", &Object::kClass, kFloatFlagProtocols};
constinit const ObjectClass KVTSimpleExperimentFlag::kClass{"KVTSimpleExperimentFlag",
                                                            &Object::kClass, kSimpleFlagProtocols};

std::shared_ptr<KVTBlockFloatExperimentFlag>
KVTBlockFloatExperimentFlag::initWithBlock(ValueBlock block) {
  return std::make_shared<KVTBlockFloatExperimentFlag>(std::move(block));
}

std::shared_ptr<KVTSimpleExperimentFlag>
KVTSimpleExperimentFlag::initWithArgument(std::weak_ptr<Object> argument, ValueBlock block) {
  // The argument stays weak, so a flag stored inside the object it reads does not keep that object
  // alive.
  return std::make_shared<KVTSimpleExperimentFlag>(std::move(argument), std::move(block));
}

KVTBlockFloatExperimentFlag::KVTBlockFloatExperimentFlag(ValueBlock block)
    : valueBlock_(std::move(block)) {
  // Tests the member, because the parameter has already been moved from.
  if (!valueBlock_) {
    throw KVTException(kInvalidArgumentException,
                       "KVTBlockFloatExperimentFlag needs a value block");
  }
}

KVTSimpleExperimentFlag::KVTSimpleExperimentFlag(std::weak_ptr<Object> argument, ValueBlock block)
    : blockArgument_(std::move(argument)), valueBlock_(std::move(block)) {
  if (!valueBlock_) {
    throw KVTException(kInvalidArgumentException, "KVTSimpleExperimentFlag needs a value block");
  }
}
