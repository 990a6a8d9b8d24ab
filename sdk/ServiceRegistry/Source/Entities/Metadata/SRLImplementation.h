#pragma once

// The registry's view of one implementation record once bound: its identifier, instance
// type, scope, lifetime, configuration and the factory block that makes (or finds) its
// instance for a tag set. Immutable value objects: equal when all of these but the block are
// equal; copying returns the object itself.
//
// Thread safety: immutable; the factory block may be called from any thread.

#include "platform/foundation/object.h"
#include "sdk/ServiceRegistry/Source/Entities/InstanceType/SRLInstanceType.h"
#include "sdk/ServiceRegistry/Source/SRLScopeTagSet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Makes or finds the instance for `tags` (the API's tags); sets `*instanceCreated` when this
// call made it.
using SRLFactoryBlock = std::function<std::shared_ptr<platform::foundation::Object>(
    const SRLScopeTagSet& tags, bool* instanceCreated)>;

class KVTx_SRLImplementationConfiguration final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Null (reported) without an instance type.
  static std::shared_ptr<KVTx_SRLImplementationConfiguration>
  initWithInstanceType(std::shared_ptr<KVTx_SRLInstanceType> instanceType, bool isRequired);
  KVTx_SRLImplementationConfiguration(Private, std::shared_ptr<KVTx_SRLInstanceType> instanceType,
                                      bool isRequired)
      : instanceType_(std::move(instanceType)), isRequired_(isRequired) {}

  const std::shared_ptr<KVTx_SRLInstanceType>& instanceType() const { return instanceType_; }
  bool isRequired() const { return isRequired_; }

  bool isEqual(const platform::foundation::Object* other) const override;
  size_t hash() const override;
  std::string description() const override;

 private:
  const std::shared_ptr<KVTx_SRLInstanceType> instanceType_;
  const bool isRequired_;
};

struct SRLImplementationRegistrationData;

class KVTx_SRLImplementation final : public platform::foundation::Object {
  struct Private {};

 public:
  // How a one-instance-per-scope implementation's block memoises: under `record` in the
  // scope of the API's tags narrowed from `apiScope` to `implScope`. Lets an injection that
  // finds its instance skip the block.
  struct Memoization {
    const SRLImplementationRegistrationData* record;
    SRLScopeType apiScope;
    SRLScopeType implScope;
  };

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // `identifier` is a record's static string, not copied.
  static std::shared_ptr<KVTx_SRLImplementation>
  make(std::string_view identifier, std::shared_ptr<KVTx_SRLInstanceType> instanceType,
       uint8_t lifetime, SRLScopeType scopeType, SRLFactoryBlock factoryBlock,
       std::shared_ptr<KVTx_SRLImplementationConfiguration> configuration,
       std::optional<Memoization> memoization = std::nullopt);
  KVTx_SRLImplementation(Private, std::string_view identifier,
                         std::shared_ptr<KVTx_SRLInstanceType> instanceType, uint8_t lifetime,
                         SRLScopeType scopeType, SRLFactoryBlock factoryBlock,
                         std::shared_ptr<KVTx_SRLImplementationConfiguration> configuration,
                         std::optional<Memoization> memoization);

  std::string_view identifier() const { return identifier_; }
  const std::shared_ptr<KVTx_SRLInstanceType>& instanceType() const { return instanceType_; }
  SRLScopeType scopeType() const { return scopeType_; }
  uint8_t lifetime() const { return lifetime_; }
  const SRLFactoryBlock& factoryBlock() const { return factoryBlock_; }
  const std::shared_ptr<KVTx_SRLImplementationConfiguration>& configuration() const {
    return configuration_;
  }
  const std::optional<Memoization>& memoization() const { return memoization_; }

  bool isEqual(const platform::foundation::Object* other) const override;
  size_t hash() const override;
  std::string description() const override;

 private:
  const std::string_view identifier_;
  const std::shared_ptr<KVTx_SRLInstanceType> instanceType_;
  const uint8_t lifetime_;
  const SRLScopeType scopeType_;
  const SRLFactoryBlock factoryBlock_;
  const std::shared_ptr<KVTx_SRLImplementationConfiguration> configuration_;
  const std::optional<Memoization> memoization_;
};
