#pragma once

// The service registry: the kit's dependency-injection container. Services are named by API
// records; bindings modules (static records, see SRLRegistrationData.h) say which
// implementation serves each API, with which scope and lifetime. An API is bound lazily, on its
// first injection, by binary search in every module; its factory runs outside the registry's
// lock (so factories may inject other services), and the instance is memoised in the scope
// named by the narrowed tag set (one instance per map session for most services).
//
// Errors are reported at fault level through the logging facade (after registering the error
// handler) and give nil, NO or an empty array; registering modules twice, or records of an
// unknown type, report and abort the process.
//
// There is one shared registry per process; tests install a copy of it with overriding
// bindings (sdk/testing/scoped_test_registry.h).
//
// Thread safety: injection may happen on any thread. One lock guards the tables; functions
// marked as requiring it expect the caller to hold lock(). Scopes are dropped outside the lock
// and the lifecycle delegate is called outside it. A registry destroyed off the main thread
// hands its tables to the main queue, which destroys them.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "platform/foundation/object.h"
#include "sdk/ServiceRegistry/Source/Entities/InstanceType/SRLInstanceType.h"
#include "sdk/ServiceRegistry/Source/Entities/Metadata/SRLImplementation.h"
#include "sdk/ServiceRegistry/Source/Entities/Metadata/SRLRegistrationData.h"
#include "sdk/ServiceRegistry/Source/SRLMemoizingScope.h"
#include "sdk/ServiceRegistry/Source/SRLScopeTagSet.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class KVTx_SRLScopeTagSetCodableWrapper;

// Told which scopes were dropped and which instances they held.
class KVTx_SRLScopeLifecycleDelegate {
 public:
  virtual ~KVTx_SRLScopeLifecycleDelegate() = default;
  virtual void didRemoveScopesWithTag(
      const platform::foundation::Object& tag,
      const std::vector<std::weak_ptr<platform::foundation::Object>>& serviceInstances) = 0;
};

// Called with the API record at the start of every resolution; does nothing by default.
using SRLWillInjectAPIFunction = void (*)(const SRLAPIRegistrationData* api);
extern std::atomic<SRLWillInjectAPIFunction> gSRLWillInjectAPIWithIdentifierFunc;

// A boxed number: what a selector of a selected implementation returns.
class KVTx_SRLNumber final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
  explicit KVTx_SRLNumber(int64_t value) : value_(value) {}
  int64_t value() const { return value_; }
  std::string description() const override { return std::to_string(value_); }

 private:
  const int64_t value_;
};

class KVTx_SRLRegistry final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The process's registry. Made on first use, which also collects the announced bindings
  // modules and registers them with it. Valid until replaced.
  static KVTx_SRLRegistry* sharedInstance();
  // Installs `registry` (null is ignored) and returns the one it replaces.
  static std::shared_ptr<KVTx_SRLRegistry>
  setSharedInstance(std::shared_ptr<KVTx_SRLRegistry> registry);
  // A registry of its own, with no modules.
  static std::shared_ptr<KVTx_SRLRegistry> initPrivate();

  explicit KVTx_SRLRegistry(Private);
  ~KVTx_SRLRegistry() override;

  // --- Injection (any thread)

  // A required single-bound service; nil (reported) when nothing is bound or the factory
  // gave nil.
  std::shared_ptr<platform::foundation::Object> internalService(const SRLAPIRegistrationData* api,
                                                                const SRLScopeTagSet* tags);
  // An optional single-bound service: nil without a report when nothing is bound.
  std::shared_ptr<platform::foundation::Object>
  internalOptionalService(const SRLAPIRegistrationData* api, const SRLScopeTagSet* tags);
  // The instances of a multi-bound service (possibly none); nullopt for "nil".
  std::optional<std::vector<std::shared_ptr<platform::foundation::Object>>>
  internalMultiBoundService(const SRLAPIRegistrationData* api, const SRLScopeTagSet* tags);
  // Whether a single-bound service has an implementation (NO for multi-bound ones).
  bool internalHasImplementationForService(const SRLAPIRegistrationData* api);

  // --- Scopes

  // The scope of exactly this tag set, made on first request.
  std::shared_ptr<KVTx_SRLMemoizingScope> scopeWithTags(const SRLScopeTagSet& tags);
  // Drops every scope whose tag set holds `tag` (by value), with their instances.
  void removeScopesWithTag(const platform::foundation::Object* tag);
  std::shared_ptr<KVTx_SRLScopeLifecycleDelegate> scopeLifecycleDelegate() const;
  void setScopeLifecycleDelegate(std::weak_ptr<KVTx_SRLScopeLifecycleDelegate> delegate);

  // The block that makes an implementation's instance: a new one on each call (lifetime 1), or
  // the one memoised in the shared registry's scope of the narrowed tags (lifetime 0).
  SRLFactoryBlock scopedBlockForFactory(SRLImplementationFactory factory,
                                        const SRLImplementationRegistrationData* implementation,
                                        SRLScopeType apiScope, SRLScopeType implScope,
                                        uint8_t lifetime);
  // The configuration a module's provider makes for the implementation, made once; nil
  // without a provider.
  std::shared_ptr<platform::foundation::Object> internalImplementationConfigForIdentifier(
      const SRLImplementationRegistrationData* implementation);

  // --- Registration

  // Registers the modules (once: a second call reports and aborts). Binds nothing.
  void internalRegisterBindings(std::span<const SRLBindingsRegistrationData* const> modules);
  void registerBindings(const SRLBindingEntry& entry) EXCLUSIVE_LOCKS_REQUIRED(lock_);
  bool lazilyRegisterBindingsForAPI(const SRLAPIRegistrationData* api)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  std::vector<const SRLBindingEntry*> registrationDatasForAPI(const SRLAPIRegistrationData* api)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void internalRegisterServiceAPI(const SRLAPIRegistrationData* api,
                                  std::shared_ptr<KVTx_SRLImplementation> implementation)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void internalRegisterImplementationForSingleboundAPI(
      std::shared_ptr<KVTx_SRLImplementation> implementation, const SRLAPIRegistrationData* api,
      bool allowOverridingExistingBinding) EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void internalRegisterImplementationForMultiboundAPI(
      std::shared_ptr<KVTx_SRLImplementation> implementation, const SRLAPIRegistrationData* api)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  // The bound implementation, binding lazily; null when none. Bound implementations live as
  // long as the registry, also when a test binding replaces them.
  const KVTx_SRLImplementation*
  implementationForSingleBoundService(const SRLAPIRegistrationData* api)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);

  // Instance types of records; class names are looked up among the modules' classes.
  std::shared_ptr<KVTx_SRLInstanceType>
  SRLAPIRegistrationDataInstanceType(const SRLAPIRegistrationData* api)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  std::shared_ptr<KVTx_SRLInstanceType> SRLImplementationRegistrationDataInstanceType(
      const SRLImplementationRegistrationData* implementation) EXCLUSIVE_LOCKS_REQUIRED(lock_);
  // Null when the record's configuration kind names no type.
  std::shared_ptr<KVTx_SRLInstanceType> SRLImplementationRegistrationDataConfigInstanceType(
      const SRLImplementationRegistrationData* implementation) EXCLUSIVE_LOCKS_REQUIRED(lock_);

  // --- Introspection

  KVTx_corex::Mutex& lock() LOCK_RETURNED(lock_) { return lock_; }
  const std::shared_ptr<KVTx_SRLMemoizingScope>& configScope() const { return configScope_; }
  // The AND of the modules' flags, computed once per process.
  bool multipleBindingsModulesAllowed();
  // The API typed by the protocol alone with this name, among all modules.
  const SRLAPIRegistrationData* apiIdentifierForProtocol(std::string_view protocol)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  std::set<std::string> registeredAPIIdentifiers();
  // The API with this identifier; nullopt reports and gives null.
  const SRLAPIRegistrationData* apiIdentifierFromString(std::optional<std::string_view> identifier);
  // A new registry with copies of the bindings, modules and state; no scopes.
  std::shared_ptr<KVTx_SRLRegistry> mutableCopy();
  std::string description() const override;

  // --- By identifier string, for UI-test processes

  std::shared_ptr<platform::foundation::Object>
  tb_internalService(std::optional<std::string_view> identifier,
                     const KVTx_SRLScopeTagSetCodableWrapper* tags);
  std::shared_ptr<platform::foundation::Object>
  tb_internalOptionalService(std::optional<std::string_view> identifier,
                             const KVTx_SRLScopeTagSetCodableWrapper* tags);
  std::optional<std::vector<std::shared_ptr<platform::foundation::Object>>>
  tb_internalMultiBoundService(std::optional<std::string_view> identifier,
                               const KVTx_SRLScopeTagSetCodableWrapper* tags);
  bool tb_internalHasImplementationForService(std::optional<std::string_view> identifier);

 private:
  struct Tables;
  std::shared_ptr<platform::foundation::Object>
  resolveSingle(const SRLAPIRegistrationData* api, const SRLScopeTagSet* tags, bool required);
  const platform::foundation::ObjectClass* classNamed(const char* name)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);

  mutable KVTx_corex::Mutex lock_;
  std::unique_ptr<Tables> tables_ PT_GUARDED_BY(lock_);
  const std::shared_ptr<KVTx_SRLMemoizingScope> configScope_;
  mutable KVTx_corex::Mutex delegate_lock_;
  std::weak_ptr<KVTx_SRLScopeLifecycleDelegate> delegate_ GUARDED_BY(delegate_lock_);
};

// What generated injectors call: the shared registry.
KVTx_SRLRegistry* KVTx_SRLRegistrySharedInstanceForProviders();

// The factory of a selected implementation: asks `selector` (memoised once per process) for a
// number and makes the instance of alternative 0 or 1 (any other number: none).
std::shared_ptr<platform::foundation::Object>
SRLSelectImplementation(const SRLImplementationRegistrationData* selector,
                        const SRLImplementationRegistrationData* alternative0,
                        const SRLImplementationRegistrationData* alternative1);
