/*
 * Builds and compares the records that describe a bound implementation and its configuration. Only
 * the configuration's factory validates its input; make passes on what it is given, so comparing,
 * hashing and describing allow for null members. isEqual and hash in each class draw on the same
 * fields, which keeps the objects usable as hash keys.
 */
#include "sdk/ServiceRegistry/Source/Entities/Metadata/SRLImplementation.h"

#include "platform/foundation/string_format.h"
#include "sdk/ServiceRegistry/Source/Private/SRLReport.h"

using platform::foundation::Object;
using platform::foundation::ObjectClass;
using platform::foundation::ObjectsEqual;
using platform::foundation::StringWithFormat;

constinit const ObjectClass KVTx_SRLImplementationConfiguration::kClass{
    "KVTx_SRLImplementationConfiguration", &Object::kClass};
constinit const ObjectClass KVTx_SRLImplementation::kClass{"KVTx_SRLImplementation",
                                                           &Object::kClass};

namespace {

// Null counts as 0, so a record without a configuration or instance type can still be hashed.
size_t HashOf(const Object* object) {
  return object != nullptr ? object->hash() : 0;
}

}  // namespace

std::shared_ptr<KVTx_SRLImplementationConfiguration>
KVTx_SRLImplementationConfiguration::initWithInstanceType(
    std::shared_ptr<KVTx_SRLInstanceType> instanceType, bool isRequired) {
  if (instanceType == nullptr) {
    SRL_REPORT("SRLImplementationConfiguration requires a non-nil instanceType.");
    return nullptr;
  }
  return std::make_shared<KVTx_SRLImplementationConfiguration>(Private{}, std::move(instanceType),
                                                               isRequired);
}

bool KVTx_SRLImplementationConfiguration::isEqual(const Object* other) const {
  if (other == this) return true;
  // An exact class match is required before the cast.
  if (other == nullptr || &other->objectClass() != &kClass) return false;
  const auto* o = static_cast<const KVTx_SRLImplementationConfiguration*>(other);
  // Instance types are compared by content, so two configurations holding separately made but
  // equal types are equal.
  return o->isRequired_ == isRequired_ && ObjectsEqual(o->instanceType_.get(), instanceType_.get());
}

size_t KVTx_SRLImplementationConfiguration::hash() const {
  // The flag fills the gap left by the factor: an instance type hashing to 10 gives 410 when
  // optional and 411 when required.
  return HashOf(instanceType_.get()) * 41 + (isRequired_ ? 1 : 0);
}

std::string KVTx_SRLImplementationConfiguration::description() const {
  return StringWithFormat("%@<instanceType: %@, required: %d>", className(), instanceType_,
                          isRequired_);
}

std::shared_ptr<KVTx_SRLImplementation>
KVTx_SRLImplementation::make(std::string_view identifier,
                             std::shared_ptr<KVTx_SRLInstanceType> instanceType, uint8_t lifetime,
                             SRLScopeType scopeType, SRLFactoryBlock factoryBlock,
                             std::shared_ptr<KVTx_SRLImplementationConfiguration> configuration,
                             std::optional<Memoization> memoization) {
  return std::make_shared<KVTx_SRLImplementation>(Private{}, identifier, std::move(instanceType),
                                                  lifetime, scopeType, std::move(factoryBlock),
                                                  std::move(configuration), memoization);
}

// identifier_ stays a view of the caller's characters, so these must outlive the object.
KVTx_SRLImplementation::KVTx_SRLImplementation(
    Private, std::string_view identifier, std::shared_ptr<KVTx_SRLInstanceType> instanceType,
    uint8_t lifetime, SRLScopeType scopeType, SRLFactoryBlock factoryBlock,
    std::shared_ptr<KVTx_SRLImplementationConfiguration> configuration,
    std::optional<Memoization> memoization)
    : identifier_(identifier), instanceType_(std::move(instanceType)), lifetime_(lifetime),
      scopeType_(scopeType), factoryBlock_(std::move(factoryBlock)),
      configuration_(std::move(configuration)), memoization_(memoization) {}

bool KVTx_SRLImplementation::isEqual(const Object* other) const {
  if (other == this) return true;
  if (other == nullptr || &other->objectClass() != &kClass) return false;
  const auto* o = static_cast<const KVTx_SRLImplementation*>(other);
  // The factory block and the memoization are left out; two std::function objects cannot be
  // compared for equal targets. Two records may thus be equal and yet make their instances
  // differently.
  return o->identifier_ == identifier_ &&
         ObjectsEqual(o->instanceType_.get(), instanceType_.get()) && o->lifetime_ == lifetime_ &&
         o->scopeType_ == scopeType_ && ObjectsEqual(o->configuration_.get(), configuration_.get());
}

size_t KVTx_SRLImplementation::hash() const {
  // The weights are powers of 41 (41, 1681, 68921, 2825761), one per field, so equal values in
  // different fields add different amounts: a lifetime of 1 adds 68921, a scope type of 1 adds
  // 1681. The size_t constants make the products wrap as unsigned. A field added to isEqual may be
  // left out here, but one used here must also be compared there.
  return std::hash<std::string_view>()(identifier_) + HashOf(instanceType_.get()) * 2825761 +
         lifetime_ * size_t{68921} + scopeType_ * size_t{1681} + HashOf(configuration_.get()) * 41;
}

std::string KVTx_SRLImplementation::description() const {
  // The configuration may be null, so its text is made before formatting.
  const std::string configuration =
      configuration_ != nullptr ? configuration_->description() : "None";
  // The address is printed too, so two equal records still give different descriptions.
  return StringWithFormat(
      "%@<%p, identifier: %s, instanceType: %@, lifetime: %lu, scopeType: %llu, "
      "configuration: %@>",
      className(), static_cast<const void*>(this), identifier_, instanceType_, lifetime_,
      scopeType_, configuration);
}
