/*
 * Resolves API records to instances through bindings that are taken from the registered modules
 * when an API is first looked up. A lookup finds the implementation in the tables under the
 * registry's lock, then runs its block with the lock released; the block narrows the caller's tags
 * and either calls the factory or asks the matching scope for a memoised instance. Single-bound
 * lookups on the shared registry try the scope's memo first. Modules go in through one call per
 * registry, and until then lookups find no module bindings. The entry points that take strings
 * translate them to API records and join the same paths.
 */
#include "sdk/ServiceRegistry/Source/SRLRegistry.h"

#include "corelib/container/flat_hash_map.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/thread.h"
#include "sdk/ServiceRegistry/Source/Private/SRLReport.h"
#include "sdk/ServiceRegistry/Source/Profiling/SRLProfiling.h"
#include "sdk/ServiceRegistry/Source/SRLScopeTagSetCodableWrapper.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

using KVTx_corex::MutexLock;
using platform::foundation::Object;
using platform::foundation::ObjectClass;

constinit const ObjectClass KVTx_SRLRegistry::kClass{"KVTx_SRLRegistry", &Object::kClass};
constinit const ObjectClass KVTx_SRLNumber::kClass{"KVTx_SRLNumber", &Object::kClass};

namespace {

void InjectNothing(const SRLAPIRegistrationData*) {}

// The state moves forward through these three values. A lookup that finds nothing uses it to tell
// a missing binding from one asked for too early.
constexpr uint8_t kNotRegistered = 0;
constexpr uint8_t kRegistering = 1;
constexpr uint8_t kRegistered = 2;

// A view into the record without a copy, so the record must outlive it.
std::string_view Identifier(const SRLAPIRegistrationData* api) {
  return std::string_view(api->identifier, api->identifierLength);
}

bool IsMultiBound(const SRLAPIRegistrationData* api) {
  return (api->flags & kSRLAPIFlagMultiBound) != 0;
}

// resolveSingle calls this before it tests the API for null, so an installed hook has to accept a
// null record.
void WillInject(const SRLAPIRegistrationData* api) {
  gSRLWillInjectAPIWithIdentifierFunc.load(std::memory_order_acquire)(api);
}

void ReportPriorToRegistration(const SRLAPIRegistrationData* api) {
  SRL_REPORT("A service injector was called prior to service bindings being registered.\n\n"
             "Service: %@",
             Identifier(api));
}

// The shared registry: installed under a global lock, read with one atomic load.
std::mutex& SharedLock() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<KVTx_SRLRegistry>& SharedOwner() {
  // Allocated and never deleted: the pointer is not torn down with the static objects, and an
  // injection made during their destruction still finds a live registry.
  static auto* owner = new std::shared_ptr<KVTx_SRLRegistry>();
  return *owner;
}
// Written with SharedLock held, together with SharedOwner. Readers take no reference through it,
// so whoever owns the registry must keep it alive while they use it.
std::atomic<KVTx_SRLRegistry*> shared_registry{nullptr};

// The registry class's one-time initialisation: the shared registry, with the discovered
// modules registered.
std::once_flag class_initialized;

}  // namespace

// WillInject calls through this pointer without a null test, so switching a hook off means storing
// a function that does nothing, as the initial value does.
std::atomic<SRLWillInjectAPIFunction> gSRLWillInjectAPIWithIdentifierFunc{&InjectNothing};

// The state guarded by the registry's lock, held behind one pointer so that the destructor can
// detach it as a whole and hand it to another thread.
struct KVTx_SRLRegistry::Tables {
  struct ScopeEntry {
    std::shared_ptr<KVTx_SRLMemoizingScope> scope;
    SRLScopeTagSetRefs tags;  // the key's tags, kept alive with the entry
  };

  // A key with a null value is an API already looked up or declared without a usable
  // implementation; a missing key means that the modules still have to be searched.
  KVTx_corex::flat_hash_map<const SRLAPIRegistrationData*, std::shared_ptr<KVTx_SRLImplementation>>
      single;
  KVTx_corex::flat_hash_map<const SRLAPIRegistrationData*,
                            std::vector<std::shared_ptr<KVTx_SRLImplementation>>>
      multi;
  // Their order matters: searches by class name, protocol or identifier stop at the first match,
  // so an earlier module wins.
  std::vector<const SRLBindingsRegistrationData*> modules;
  KVTx_corex::flat_hash_map<const SRLImplementationRegistrationData*, SRLConfigurationProvider>
      configProviders;
  uint8_t state = kNotRegistered;
  // Bindings a test replaced: their blocks may still be running.
  std::vector<std::shared_ptr<KVTx_SRLImplementation>> retired;
  KVTx_corex::flat_hash_map<SRLScopeTagSet, ScopeEntry, SRLScopeTagSetHasher, SRLScopeTagSetEq>
      scopes;

  // The tags of the scope keys go first.
  ~Tables() { scopes.clear(); }
};

KVTx_SRLRegistry::KVTx_SRLRegistry(Private)
    : tables_(std::make_unique<Tables>()),
      configScope_(std::make_shared<KVTx_SRLMemoizingScope>()) {}

KVTx_SRLRegistry::~KVTx_SRLRegistry() {
  std::unique_ptr<Tables> tables;
  {
    MutexLock lock(&lock_);
    // Only the pointer moves under the lock. On the main thread the tables die with the local at
    // the end of the destructor, after the lock is released, so destructors of instances do not
    // run while it is held.
    tables = std::move(tables_);
  }
  // Instances held by scopes may expect to die on the main thread.
  if (tables != nullptr && !platform::foundation::Thread::isMainThread()) {
    std::shared_ptr<Tables> handed(std::move(tables));
    platform::dispatch::Queue::main()->async([handed] {});
  }
}

KVTx_SRLRegistry* KVTx_SRLRegistry::sharedInstance() {
  // Other threads arriving during the first call wait here until the discovered modules are
  // registered. What is returned comes from the atomic load below and not from the registry made
  // here, since setSharedInstance may have put another in its place.
  std::call_once(class_initialized, [] {
    auto registry = std::make_shared<KVTx_SRLRegistry>(Private{});
    {
      std::lock_guard<std::mutex> lock(SharedLock());
      SharedOwner() = registry;
      shared_registry.store(registry.get(), std::memory_order_release);
    }
    registry->internalRegisterBindings(SRLDiscoveredBindingsModules());
  });
  return shared_registry.load(std::memory_order_acquire);
}

// Installs `registry` as the shared one and returns the one before it; null changes nothing and
// just returns the current one. The caller should hold on to the returned registry while other
// code may still use a raw pointer got from sharedInstance, because the shared owner no longer
// keeps it alive.
std::shared_ptr<KVTx_SRLRegistry>
KVTx_SRLRegistry::setSharedInstance(std::shared_ptr<KVTx_SRLRegistry> registry) {
  // Runs the one-time setup first; otherwise a later first call of sharedInstance would overwrite
  // the registry installed here.
  sharedInstance();
  std::lock_guard<std::mutex> lock(SharedLock());
  std::shared_ptr<KVTx_SRLRegistry> previous = SharedOwner();
  if (registry != nullptr) {
    SharedOwner() = std::move(registry);
    // Read from the owner, since `registry` is empty after the move.
    shared_registry.store(SharedOwner().get(), std::memory_order_release);
  }
  return previous;
}

// The result starts unregistered and without bindings; it needs internalRegisterBindings, or the
// tables that mutableCopy gives it, before it can resolve anything.
std::shared_ptr<KVTx_SRLRegistry> KVTx_SRLRegistry::initPrivate() {
  sharedInstance();
  return std::make_shared<KVTx_SRLRegistry>(Private{});
}

KVTx_SRLRegistry* KVTx_SRLRegistrySharedInstanceForProviders() {
  return KVTx_SRLRegistry::sharedInstance();
}

// ---------------------------------------------------------------------------------------------
// Registration

void KVTx_SRLRegistry::internalRegisterBindings(
    std::span<const SRLBindingsRegistrationData* const> modules) {
  {
    MutexLock lock(&lock_);
    // Any state but the first ends the process, so a registry takes all its modules in a single
    // call.
    if (tables_->state != kNotRegistered) {
      SRL_REPORT("%@", std::string_view(SRLWithHelpPagePointer(
                           "Trying to register bindings module data twice. This is likely caused "
                           "by loading multiple bindings modules in the same app or test.")));
      std::abort();
    }
    // Set under the same lock as the test above: of two threads registering at once, one goes on
    // and the other aborts.
    tables_->state = kRegistering;
  }
  // The providers' functions run outside the lock: an injection from one of them finds the
  // registry still registering.
  SRLConfigurationProviderTable providers;
  for (const SRLBindingsRegistrationData* module : modules) {
    SRLConfigurationProviderTable table;
    if (module->configurationProviders != nullptr) module->configurationProviders(table);
    for (auto& entry : table) providers.push_back(std::move(entry));
  }
  MutexLock lock(&lock_);
  for (auto& [implementation, provider] : providers) {
    // try_emplace keeps the first provider of an implementation record, so when two modules supply
    // one, the module earlier in the span wins.
    tables_->configProviders.try_emplace(implementation, std::move(provider));
  }
  tables_->modules.assign(modules.begin(), modules.end());
  // Changed under the same lock as the module list, so a lookup that reads this state has also had
  // the whole list to search.
  tables_->state = kRegistered;
}

// Collects at most one entry from each module by binary search, which needs the module's entries
// sorted in the order of SRLIdentifierLess. It reads the module list without locking, so the
// caller must hold lock_.
std::vector<const SRLBindingEntry*>
KVTx_SRLRegistry::registrationDatasForAPI(const SRLAPIRegistrationData* api) {
  std::vector<const SRLBindingEntry*> found;
  const size_t length = api->identifierLength;
  for (const SRLBindingsRegistrationData* module : tables_->modules) {
    const SRLBindingEntry* it = std::lower_bound(
        module->begin, module->end, api, [](const SRLBindingEntry& entry, const auto* wanted) {
          return SRLIdentifierLess(entry.api->identifier, entry.api->identifierLength, *wanted);
        });
    // lower_bound gives the first entry that is not less than the wanted one, which may be another
    // API: in alphabetical order, a search for B among A and C lands on C. Comparing the lengths
    // first keeps memcmp within both strings.
    if (it != module->end && it->api->identifierLength == length &&
        std::memcmp(it->api->identifier, api->identifier, length) == 0) {
      found.push_back(it);
    }
  }
  return found;
}

// True means that some module lists the API, not that a usable implementation was stored: each one
// may have been refused with a report on the way. If two modules bind the same single-bound API,
// the first binding stays and the second is reported.
bool KVTx_SRLRegistry::lazilyRegisterBindingsForAPI(const SRLAPIRegistrationData* api) {
  const auto entries = registrationDatasForAPI(api);
  for (const SRLBindingEntry* entry : entries) registerBindings(*entry);
  return !entries.empty();
}

const ObjectClass* KVTx_SRLRegistry::classNamed(const char* name) {
  if (name == nullptr) return nullptr;
  for (const SRLBindingsRegistrationData* module : tables_->modules) {
    for (const ObjectClass* cls : module->classes) {
      if (cls->name == name) return cls;
    }
  }
  return nullptr;
}

std::shared_ptr<KVTx_SRLInstanceType>
KVTx_SRLRegistry::SRLAPIRegistrationDataInstanceType(const SRLAPIRegistrationData* api) {
  // The kind in the flags decides which member of `protocol` is read, so a record must fill the
  // one that fits its flags.
  switch (api->flags & kSRLAPIFlagTypeKindMask) {
  case kSRLTypeKindNames:
    // A class name no module knows reads as no class.
    return SRLMakeInstanceTypeContainer(
        classNamed(api->className),
        api->protocol.protocolName != nullptr ? api->protocol.protocolName : "");
  case kSRLTypeKindFunction:
    return api->protocol.instanceTypeFunction();
  case kSRLTypeKindInvalid:
    SRL_REPORT("APIs cannot be of an unknown type");
    std::abort();
  // Without an API type, internalRegisterServiceAPI refuses any implementation that is described
  // by a class.
  default:
    return nullptr;
  }
}

std::shared_ptr<KVTx_SRLInstanceType>
KVTx_SRLRegistry::SRLImplementationRegistrationDataInstanceType(
    const SRLImplementationRegistrationData* implementation) {
  switch (implementation->flags & kSRLImplFlagTypeKindMask) {
  case kSRLTypeKindNames:
    return KVTx_SRLClassType::initWithClass(classNamed(implementation->instanceType.className));
  case kSRLTypeKindFunction:
    return implementation->instanceType.instanceTypeFunction();
  // An invalid kind ends here too and gives null instead of aborting. internalRegisterServiceAPI
  // then has no class to compare with the API and skips that check.
  default:
    return nullptr;
  }
}

std::shared_ptr<KVTx_SRLInstanceType>
KVTx_SRLRegistry::SRLImplementationRegistrationDataConfigInstanceType(
    const SRLImplementationRegistrationData* implementation) {
  // The kind of the configuration is a two-bit field in the same flags word. If the shift were 4,
  // flags of 0x25 would give 2: 0x25 >> 4 is 2, and the mask drops whatever lies above the two
  // bits.
  switch ((implementation->flags >> kSRLImplFlagConfigKindShift) & 0x3) {
  case kSRLTypeKindNames:
    return KVTx_SRLClassType::initWithClass(
        classNamed(implementation->configurationType.className));
  case kSRLTypeKindFunction:
    return implementation->configurationType.instanceTypeFunction();
  case kSRLTypeKindInvalid:
    SRL_REPORT("Configurations cannot be of an unknown type");
    std::abort();
  default:
    return nullptr;
  }
}

// Moves one module entry into the tables; the caller must hold lock_. The implementation list ends
// with a null pointer.
void KVTx_SRLRegistry::registerBindings(const SRLBindingEntry& entry) {
  const SRLAPIRegistrationData* api = entry.api;
  // An absent or empty list still records the API, so the next lookup finds its key and does not
  // search the modules again. try_emplace leaves a binding that is already there untouched.
  if (entry.implementations == nullptr || entry.implementations[0] == nullptr) {
    if (IsMultiBound(api)) {
      tables_->multi.try_emplace(api);
    } else {
      tables_->single.try_emplace(api);
    }
    return;
  }
  for (SRLImplementationList it = entry.implementations; *it != nullptr; ++it) {
    const SRLImplementationRegistrationData* record = *it;
    std::shared_ptr<KVTx_SRLImplementationConfiguration> configuration;
    if ((record->flags & kSRLImplFlagHasConfiguration) != 0) {
      configuration = KVTx_SRLImplementationConfiguration::initWithInstanceType(
          SRLImplementationRegistrationDataConfigInstanceType(record),
          (record->flags & kSRLImplFlagConfigurationRequired) != 0);
    }
    // 1 calls the factory for each injection, 0 memoises the instance in a scope.
    const uint8_t lifetime = (record->flags & kSRLImplFlagLifetime) != 0 ? 1 : 0;
    std::optional<KVTx_SRLImplementation::Memoization> memoization;
    // Gives resolveSingle what it needs to find a memoised instance without running the block: the
    // record is the key inside the scope, and the two scope masks lead to the scope's tags. These
    // values must stay the same as those passed to scopedBlockForFactory below, or the shortcut
    // would look in a different place from where the block stores.
    if (lifetime == 0) memoization = {record, api->scope, record->scope};
    internalRegisterServiceAPI(
        api,
        KVTx_SRLImplementation::make(
            record->identifier, SRLImplementationRegistrationDataInstanceType(record), lifetime,
            record->scope,
            scopedBlockForFactory(record->factory, record, api->scope, record->scope, lifetime),
            std::move(configuration), memoization));
  }
}

// Each failed check reports and returns before a table is touched, so a refused implementation
// leaves earlier bindings as they were.
void KVTx_SRLRegistry::internalRegisterServiceAPI(
    const SRLAPIRegistrationData* api, std::shared_ptr<KVTx_SRLImplementation> implementation) {
  if (api == nullptr) {
    SRL_REPORT("apiData cannot be nil!");
    return;
  }
  if (implementation == nullptr) {
    SRL_REPORT("implMetadata cannot be nil!");
    return;
  }
  // Only an implementation described by a class can be compared with the API's type here; other
  // kinds of instance type go on unchecked.
  if (const auto* classType =
          dynamic_cast<const KVTx_SRLClassType*>(implementation->instanceType().get())) {
    const auto apiType = SRLAPIRegistrationDataInstanceType(api);
    if (apiType == nullptr || !apiType->doesRepresentSupertypeOfClass(classType->concreteClass())) {
      SRL_REPORT("Implementation %@ should conform to %@", classType,
                 static_cast<const Object*>(apiType.get()));
      return;
    }
  }
  // Each scope bit of the implementation must also be set in the API, because a lookup brings tags
  // for the API's scopes only. With API scopes 0b011, an implementation scope of 0b001 passes, as
  // the AND gives 0b001 back; 0b100 gives 0 and is refused.
  if ((api->scope & implementation->scopeType()) != implementation->scopeType()) {
    SRL_REPORT("Cannot bind a implementation to APIs that require a superset of scopes:\n"
               "Implementation: %@,\nService API: %@",
               static_cast<const Object*>(implementation.get()), Identifier(api));
    return;
  }
  if (IsMultiBound(api)) {
    internalRegisterImplementationForMultiboundAPI(std::move(implementation), api);
  } else {
    internalRegisterImplementationForSingleboundAPI(std::move(implementation), api, false);
  }
}

void KVTx_SRLRegistry::internalRegisterImplementationForSingleboundAPI(
    std::shared_ptr<KVTx_SRLImplementation> implementation, const SRLAPIRegistrationData* api,
    bool allowOverridingExistingBinding) {
  if (IsMultiBound(api)) {
    SRL_REPORT("Incorrect binding type for %@", Identifier(api));
    return;
  }
  // Creates a null slot for an API seen for the first time. A null slot counts as free, also one
  // left by an entry without implementations, and is filled without a report.
  auto& slot = tables_->single[api];
  if (slot != nullptr && !allowOverridingExistingBinding) {
    SRL_REPORT(
        "Service API is already registered\nService API: %@\nExisting binding implementation: "
        "%@\nNew binding implementation: %@",
        Identifier(api), static_cast<const Object*>(slot.get()),
        static_cast<const Object*>(implementation.get()));
    return;
  }
  // Kept and not released, because resolveSingle goes on using a raw pointer to the implementation
  // after it has let go of the lock.
  if (slot != nullptr) tables_->retired.push_back(std::move(slot));
  slot = std::move(implementation);
}

void KVTx_SRLRegistry::internalRegisterImplementationForMultiboundAPI(
    std::shared_ptr<KVTx_SRLImplementation> implementation, const SRLAPIRegistrationData* api) {
  if (!IsMultiBound(api)) {
    SRL_REPORT("Incorrect binding type for %@", Identifier(api));
    return;
  }
  auto& set = tables_->multi[api];
  // An equal implementation is dropped without a report. The others keep the order of their
  // registration, which is also the order of the instances that internalMultiBoundService returns.
  for (const auto& existing : set) {
    if (existing->isEqual(implementation.get())) return;
  }
  set.push_back(std::move(implementation));
}

// The caller must hold lock_, since a first lookup changes the tables. Null stands for an unknown
// API as well as for one without an implementation, and the returned pointer is used after the
// lock is released.
const KVTx_SRLImplementation*
KVTx_SRLRegistry::implementationForSingleBoundService(const SRLAPIRegistrationData* api) {
  if (api == nullptr) {
    SRL_REPORT("|apiIdentifier| cannot be nil!");
    return nullptr;
  }
  if (auto it = tables_->single.find(api); it != tables_->single.end()) return it->second.get();
  // Nothing is stored for an API that no module lists, so a lookup made before registration does
  // not hide a binding that arrives with the modules later.
  if (!lazilyRegisterBindingsForAPI(api)) return nullptr;
  // If the implementation was refused during registration, there may be no key yet. Storing a null
  // one here means that the refusal is not repeated and reported again at the next lookup.
  return tables_->single.try_emplace(api).first->second.get();
}

// ---------------------------------------------------------------------------------------------
// Injection

namespace {

// Runs an implementation's block for an injection, measured when profiling is on.
std::shared_ptr<Object> RunFactoryBlock(const KVTx_SRLImplementation* implementation,
                                        const SRLAPIRegistrationData* api,
                                        const SRLScopeTagSet& tags) {
  bool created = false;
  if (!SRLPIsProfilingEnabledMemoized()) return implementation->factoryBlock()(tags, &created);
  const SRLPPartialMeasurement partial = SRLPCaptureInjectionBegin(implementation);
  std::shared_ptr<Object> instance = implementation->factoryBlock()(tags, &created);
  // Stays false when the block found a memoised instance or waited for another thread's, so a
  // measurement is kept only for the caller whose factory ran.
  if (created) {
    SRLPCaptureInjectionEnd(partial, api, implementation);
  } else {
    SRLPCaptureInjectionCancel();
  }
  return instance;
}

}  // namespace

// Wraps a factory in the block that an injection runs. The block holds no registry: the memoising
// kind asks for the shared one at each run, so an implementation carried into another registry by
// mutableCopy still uses the scopes of whichever registry is shared at that moment.
SRLFactoryBlock KVTx_SRLRegistry::scopedBlockForFactory(
    SRLImplementationFactory factory, const SRLImplementationRegistrationData* implementation,
    SRLScopeType apiScope, SRLScopeType implScope, uint8_t lifetime) {
  if (lifetime == 1) {
    return [factory, apiScope, implScope](const SRLScopeTagSet& tags, bool* instanceCreated) {
      if (instanceCreated != nullptr) *instanceCreated = true;
      return factory(SRLScopeTagSetMaskingWithScopes(tags, apiScope, implScope));
    };
  }
  return [factory, implementation, apiScope, implScope](const SRLScopeTagSet& tags,
                                                        bool* instanceCreated) {
    // Cuts the tags down to the implementation's scopes. With API scopes 0b11 and implementation
    // scope 0b01, callers that differ only in the tag of the second scope reach the same memo and
    // share an instance.
    const SRLScopeTagSet narrowed = SRLScopeTagSetMaskingWithScopes(tags, apiScope, implScope);
    const auto scope = KVTx_SRLRegistry::sharedInstance()->scopeWithTags(narrowed);
    // The record's address is the key, so several APIs bound to one record share its instance when
    // their narrowed tags agree. The lambda refers to locals of this block, which is enough
    // because the scope runs it before this call returns.
    return scope->instanceForIdentifier(implementation, instanceCreated,
                                        [&] { return factory(narrowed); });
  };
}

// `required` affects only what is reported; the caller gets null in both cases when there is no
// instance.
std::shared_ptr<Object> KVTx_SRLRegistry::resolveSingle(const SRLAPIRegistrationData* api,
                                                        const SRLScopeTagSet* tags, bool required) {
  WillInject(api);
  // Null tags count as an empty set.
  const SRLScopeTagSet copy = tags != nullptr ? *tags : SRLScopeTagSet{};
  const KVTx_SRLImplementation* implementation;
  uint8_t state;
  {
    MutexLock lock(&lock_);
    implementation = implementationForSingleBoundService(api);
    // Read under the same lock as the lookup, so the report at the end judges the result by the
    // state in which the search took place.
    state = tables_->state;
    // An instance already memoised is found here, under the one lock, without running the
    // block (whose scopes live in the shared registry).
    if (implementation != nullptr && implementation->memoization() &&
        shared_registry.load(std::memory_order_acquire) == this) {
      const auto& memo = *implementation->memoization();
      // The shortcut needs one tag for each scope bit of the API: scopes 0b101 call for two. Any
      // other count is left to the block.
      if (SRLScopeTagSetGetCount(copy) == static_cast<size_t>(std::popcount(memo.apiScope))) {
        // Most implementations share their API's scope: the tags are already the key.
        const auto it = tables_->scopes.find(
            memo.implScope == memo.apiScope
                ? copy
                : SRLScopeTagSetMaskingWithScopes(copy, memo.apiScope, memo.implScope));
        // A scope that does not exist yet is not made here; the block does that through
        // scopeWithTags.
        if (it != tables_->scopes.end()) {
          // The optional says whether anything is memoised, the pointer inside it may still be
          // null. This takes the scope's lock while the registry's is held, an order that works
          // because a scope releases its own lock before it runs a factory, which may come back to
          // the registry.
          if (auto found = it->second.scope->memoisedInstance(memo.record)) {
            // A memoised nil is reported as when the block gives it.
            if (*found != nullptr || !required) return std::move(*found);
          }
        }
      }
    }
  }
  if (implementation != nullptr && implementation->factoryBlock()) {
    // Runs without the registry's lock, since a factory may inject further services and so take
    // that lock itself.
    std::shared_ptr<Object> instance = RunFactoryBlock(implementation, api, copy);
    if (instance == nullptr && required) {
      const std::string message = SRLWithHelpPagePointer(
          "Implementation of %@, bound to required service %@, returned nil.\n"
          "Implementation metadata: %@");
      SRL_REPORT(message, static_cast<const Object*>(implementation->instanceType().get()),
                 Identifier(api), static_cast<const Object*>(implementation));
    }
    return instance;
  }
  if (api != nullptr) {
    // A required service without a binding is reported in any state, with wording that depends on
    // whether registration had finished. An optional one is reported only while registration is
    // under way. A null API is left out because the lookup has already reported it.
    if (required && state == kRegistered) {
      SRL_REPORT("No binding was found for required, single-bound service: %@", Identifier(api));
    } else if (required || state == kRegistering) {
      ReportPriorToRegistration(api);
    }
  }
  return nullptr;
}

std::shared_ptr<Object> KVTx_SRLRegistry::internalService(const SRLAPIRegistrationData* api,
                                                          const SRLScopeTagSet* tags) {
  return resolveSingle(api, tags, true);
}

std::shared_ptr<Object> KVTx_SRLRegistry::internalOptionalService(const SRLAPIRegistrationData* api,
                                                                  const SRLScopeTagSet* tags) {
  return resolveSingle(api, tags, false);
}

// No value means that the API was null or that its bindings were still being registered. A service
// for which nothing is bound gives an empty vector instead.
std::optional<std::vector<std::shared_ptr<Object>>>
KVTx_SRLRegistry::internalMultiBoundService(const SRLAPIRegistrationData* api,
                                            const SRLScopeTagSet* tags) {
  if (api == nullptr) {
    SRL_REPORT("|apiIdentifier| cannot be nil!");
    return std::nullopt;
  }
  WillInject(api);
  std::vector<const KVTx_SRLImplementation*> implementations;
  bool found = false;
  uint8_t state;
  {
    MutexLock lock(&lock_);
    auto it = tables_->multi.find(api);
    if (it == tables_->multi.end() && lazilyRegisterBindingsForAPI(api)) {
      // Searched again because `it` still points to the end from before the registration. It may
      // stay there if the implementations were all refused.
      it = tables_->multi.find(api);
    }
    if (it != tables_->multi.end()) {
      found = true;
      // Members of a set are never removed: the pointers stay valid.
      for (const auto& implementation : it->second) implementations.push_back(implementation.get());
    }
    state = tables_->state;
  }
  if (!found && state == kRegistering) {
    ReportPriorToRegistration(api);
    return std::nullopt;
  }
  const SRLScopeTagSet copy = tags != nullptr ? *tags : SRLScopeTagSet{};
  std::vector<std::shared_ptr<Object>> instances;
  for (const KVTx_SRLImplementation* implementation : implementations) {
    auto instance = RunFactoryBlock(implementation, api, copy);
    if (instance == nullptr) {
      const std::string message = SRLWithHelpPagePointer(
          "Implementation of %@, bound to multi-bound service %@, returned nil.\n"
          "Implementation metadata: %@");
      SRL_REPORT(message, static_cast<const Object*>(implementation->instanceType().get()),
                 Identifier(api), static_cast<const Object*>(implementation));
      // A null instance is reported and left out, so the result can be shorter than the list of
      // implementations.
      continue;
    }
    instances.push_back(std::move(instance));
  }
  return instances;
}

// Runs no factory, so true does not promise that an injection gives an instance. The question can
// itself register the API's bindings in the tables.
bool KVTx_SRLRegistry::internalHasImplementationForService(const SRLAPIRegistrationData* api) {
  if (api == nullptr) {
    SRL_REPORT("|apiIdentifier| cannot be nil!");
    return false;
  }
  WillInject(api);
  MutexLock lock(&lock_);
  return implementationForSingleBoundService(api) != nullptr;
}

std::shared_ptr<Object> KVTx_SRLRegistry::internalImplementationConfigForIdentifier(
    const SRLImplementationRegistrationData* implementation) {
  SRLConfigurationProvider provider;
  {
    MutexLock lock(&lock_);
    auto it = tables_->configProviders.find(implementation);
    if (it == tables_->configProviders.end()) return nullptr;
    // Copied so that the provider runs after the lock is released and may use the registry itself.
    provider = it->second;
  }
  // The registry's own configuration scope memoises by implementation record: a null configuration
  // is kept like any other, while a provider that throws runs again at the next request.
  return configScope_->instanceForIdentifier(implementation, nullptr, provider);
}

// Lets the number made by the selector's factory choose between two implementations: 0 takes the
// first alternative, 1 the second, and a different number or another kind of object gives null.
std::shared_ptr<Object>
SRLSelectImplementation(const SRLImplementationRegistrationData* selector,
                        const SRLImplementationRegistrationData* alternative0,
                        const SRLImplementationRegistrationData* alternative1) {
  KVTx_SRLRegistry* registry = KVTx_SRLRegistry::sharedInstance();
  const SRLScopeTagSet none;
  bool created = false;
  // Lifetime 0 with no scopes memoises the choice in the shared registry's scope without tags, so
  // later calls there follow the first decision.
  const auto choice =
      registry->scopedBlockForFactory(selector->factory, selector, 0, 0, 0)(none, &created);
  const auto* number = dynamic_cast<const KVTx_SRLNumber*>(choice.get());
  if (number == nullptr || (number->value() != 0 && number->value() != 1)) return nullptr;
  const SRLImplementationRegistrationData* chosen =
      number->value() == 0 ? alternative0 : alternative1;
  const uint8_t lifetime = (chosen->flags & kSRLImplFlagLifetime) != 0 ? 1 : 0;
  return registry->scopedBlockForFactory(chosen->factory, chosen, 0, chosen->scope,
                                         lifetime)(none, &created);
}

// ---------------------------------------------------------------------------------------------
// Scopes

std::shared_ptr<KVTx_SRLMemoizingScope>
KVTx_SRLRegistry::scopeWithTags(const SRLScopeTagSet& tags) {
  MutexLock lock(&lock_);
  // Lookup and insertion are one step under the lock, so threads that ask with equal tags get the
  // same scope.
  auto [it, inserted] = tables_->scopes.try_emplace(tags);
  if (inserted) {
    // Retained before the lock is released, because the key stays in the table after the caller's
    // tags may have gone.
    it->second.tags = SRLScopeTagSetRetainRefs(tags);
    it->second.scope = std::make_shared<KVTx_SRLMemoizingScope>();
  }
  // The caller shares ownership, so a scope dropped by removeScopesWithTag meanwhile still works
  // for it; an instance made there is not found by later lookups.
  return it->second.scope;
}

void KVTx_SRLRegistry::removeScopesWithTag(const Object* tag) {
  if (tag == nullptr) {
    SRL_REPORT("tag cannot be nil!");
    return;
  }
  // Fetched once, so that collecting the instances and the final call agree on whether there is a
  // delegate, and held so that it lives until it is told.
  const auto delegate = scopeLifecycleDelegate();
  // Weak, so that this list does not keep the instances alive. When the delegate receives it after
  // the scopes are released, a pointer that still locks shows an instance that is held elsewhere.
  std::vector<std::weak_ptr<Object>> instances;
  std::vector<Tables::ScopeEntry> dropped;
  {
    MutexLock lock(&lock_);
    KVTx_corex::erase_if(tables_->scopes, [&](auto& entry) {
      if (!SRLScopeTagSetContainsTag(entry.first, tag)) return false;
      if (delegate != nullptr) {
        for (auto& instance : entry.second.scope->instances()) instances.push_back(instance);
      }
      // Moved out because the key refers to tags that this entry keeps alive, and they have to
      // last until the erase is over.
      dropped.push_back(std::move(entry.second));
      return true;
    });
  }
  // Scopes, their instances and the keys' tags go outside the lock.
  dropped.clear();
  if (delegate != nullptr) delegate->didRemoveScopesWithTag(*tag, instances);
}

std::shared_ptr<KVTx_SRLScopeLifecycleDelegate> KVTx_SRLRegistry::scopeLifecycleDelegate() const {
  MutexLock lock(&delegate_lock_);
  // The registry does not own its delegate; once that is destroyed, this gives null and removals
  // go on without a call.
  return delegate_.lock();
}

void KVTx_SRLRegistry::setScopeLifecycleDelegate(
    std::weak_ptr<KVTx_SRLScopeLifecycleDelegate> delegate) {
  MutexLock lock(&delegate_lock_);
  delegate_ = std::move(delegate);
}

// ---------------------------------------------------------------------------------------------
// Introspection

bool KVTx_SRLRegistry::multipleBindingsModulesAllowed() {
  // Worked out at the first call and then kept. One module that does not allow others makes it
  // false, and an empty module list gives true.
  static const bool allowed = [this] {
    MutexLock lock(&lock_);
    bool all = true;
    for (const auto* module : tables_->modules) all = all && module->multipleModulesAllowed != 0;
    return all;
  }();
  return allowed;
}

const SRLAPIRegistrationData*
KVTx_SRLRegistry::apiIdentifierForProtocol(std::string_view protocol) {
  for (const SRLBindingsRegistrationData* module : tables_->modules) {
    for (const SRLBindingEntry* entry = module->begin; entry != module->end; ++entry) {
      const SRLAPIRegistrationData* api = entry->api;
      // Finds only APIs declared by a protocol name alone, not those that also name a class or
      // give their type through a function. The kind is tested first because it decides which
      // member of `protocol` holds a value.
      if ((api->flags & kSRLAPIFlagTypeKindMask) == kSRLTypeKindNames &&
          api->className == nullptr && api->protocol.protocolName != nullptr &&
          api->protocol.protocolName == protocol) {
        return api;
      }
    }
  }
  return nullptr;
}

// Reads the modules and not the binding tables: APIs that have not been looked up yet are
// included, while one bound directly without a module entry is missing. Identifiers listed by
// several modules appear once.
std::set<std::string> KVTx_SRLRegistry::registeredAPIIdentifiers() {
  MutexLock lock(&lock_);
  std::set<std::string> identifiers;
  for (const SRLBindingsRegistrationData* module : tables_->modules) {
    for (const SRLBindingEntry* entry = module->begin; entry != module->end; ++entry) {
      identifiers.emplace(Identifier(entry->api));
    }
  }
  return identifiers;
}

// Walks through the entries of each module in turn. A missing string is reported here, an unknown
// one gives null without a report and leaves that decision to the caller. The lock is free again
// on return, so callers can go straight on to a lookup.
const SRLAPIRegistrationData*
KVTx_SRLRegistry::apiIdentifierFromString(std::optional<std::string_view> identifier) {
  if (!identifier) {
    SRL_REPORT("apiIdentifierString must not be nil");
    return nullptr;
  }
  MutexLock lock(&lock_);
  for (const SRLBindingsRegistrationData* module : tables_->modules) {
    for (const SRLBindingEntry* entry = module->begin; entry != module->end; ++entry) {
      if (Identifier(entry->api) == *identifier) return entry->api;
    }
  }
  return nullptr;
}

std::shared_ptr<KVTx_SRLRegistry> KVTx_SRLRegistry::mutableCopy() {
  auto copy = initPrivate();
  MutexLock lock(&lock_);
  // The copy is not yet known to another thread, so holding both locks cannot end in a deadlock.
  MutexLock copy_lock(&copy->lock_);
  // Copies pointers: both registries use the same implementation objects, but a rebinding in one
  // leaves the other's slot alone. Scopes and memoised configurations are not carried over.
  copy->tables_->single = tables_->single;
  copy->tables_->multi = tables_->multi;  // each set copied with its vector
  copy->tables_->modules = tables_->modules;
  copy->tables_->configProviders = tables_->configProviders;
  copy->tables_->state = tables_->state;
  return copy;
}

std::string KVTx_SRLRegistry::description() const {
  MutexLock lock(&lock_);
  // Ordered maps give the listing a fixed order by identifier, which the hash tables do not have.
  // APIs that have not been looked up or bound so far do not appear.
  std::map<std::string, std::string> single, multi;
  for (const auto& [api, implementation] : tables_->single) {
    single[std::string(Identifier(api))] =
        implementation != nullptr ? implementation->description() : "<null>";
  }
  for (const auto& [api, set] : tables_->multi) {
    std::string items = "{(";
    // Only items after the first are preceded by a comma, so A and B come out on lines of their
    // own with a comma after A and none after B.
    for (size_t i = 0; i < set.size(); ++i)
      items += (i ? ",\n    " : "\n    ") + set[i]->description();
    multi[std::string(Identifier(api))] = items + "\n)}";
  }
  auto dictionary = [](const std::map<std::string, std::string>& entries) {
    std::string out = "{";
    for (const auto& [key, value] : entries) out += "\n    " + key + " = " + value + ";";
    return out + "\n}";
  };
  return "<" + std::string(className()) + ": " + platform::foundation::PointerString(this) +
         ">\nSingle bindings:\n" + dictionary(single) + "\nMulti bindings:\n" + dictionary(multi);
}

// ---------------------------------------------------------------------------------------------
// By identifier string

namespace {

void ReportMissingTags(std::optional<std::string_view> identifier) {
  SRL_REPORT("Missing tag set for service:\n%@.", identifier.value_or("(null)"));
}

}  // namespace

std::shared_ptr<Object>
KVTx_SRLRegistry::tb_internalService(std::optional<std::string_view> identifier,
                                     const KVTx_SRLScopeTagSetCodableWrapper* tags) {
  // Tags are mandatory here, although internalService itself takes null for an empty set.
  if (tags == nullptr) {
    ReportMissingTags(identifier);
    return nullptr;
  }
  const SRLAPIRegistrationData* api = apiIdentifierFromString(identifier);
  if (api == nullptr) {
    // A missing identifier has already been reported by apiIdentifierFromString, so only an
    // unknown one is reported here.
    if (identifier) SRL_REPORT("Unknown API %@", *identifier);
    return nullptr;
  }
  const SRLScopeTagSet set = SRLScopeTagSetCreateWithTags(tags->tags());
  return internalService(api, &set);
}

std::shared_ptr<Object>
KVTx_SRLRegistry::tb_internalOptionalService(std::optional<std::string_view> identifier,
                                             const KVTx_SRLScopeTagSetCodableWrapper* tags) {
  if (tags == nullptr) {
    ReportMissingTags(identifier);
    return nullptr;
  }
  const SRLAPIRegistrationData* api = apiIdentifierFromString(identifier);
  // An unknown API is treated as an optional service that is absent, without a report.
  if (api == nullptr) return nullptr;
  const SRLScopeTagSet set = SRLScopeTagSetCreateWithTags(tags->tags());
  return internalOptionalService(api, &set);
}

std::optional<std::vector<std::shared_ptr<Object>>>
KVTx_SRLRegistry::tb_internalMultiBoundService(std::optional<std::string_view> identifier,
                                               const KVTx_SRLScopeTagSetCodableWrapper* tags) {
  if (tags == nullptr) {
    ReportMissingTags(identifier);
    return std::nullopt;
  }
  const SRLAPIRegistrationData* api = apiIdentifierFromString(identifier);
  // Gives an empty list, as for a service with no bindings; having no value is left to missing
  // tags and to the cases in internalMultiBoundService.
  if (api == nullptr) return std::vector<std::shared_ptr<Object>>();
  const SRLScopeTagSet set = SRLScopeTagSetCreateWithTags(tags->tags());
  return internalMultiBoundService(api, &set);
}

// Needs no tags, since the existence of a binding does not depend on them. Unlike the optional
// lookup, it reports an unknown identifier.
bool KVTx_SRLRegistry::tb_internalHasImplementationForService(
    std::optional<std::string_view> identifier) {
  const SRLAPIRegistrationData* api = apiIdentifierFromString(identifier);
  if (api == nullptr) {
    if (identifier) SRL_REPORT("Unknown API %@", *identifier);
    return false;
  }
  return internalHasImplementationForService(api);
}
