/*
 * Swaps a mutable copy of the shared registry in for the object's lifetime and adds test factories
 * to that copy. Both ways of binding end in `bind`, which wraps the factory as an implementation
 * and registers it by the API's multi-bound flag.
 */
#include "sdk/testing/scoped_test_registry.h"

#include "sdk/ServiceRegistry/Source/SRLRegistry.h"

// `registry_` must stay declared before `previous_`, whose initialiser installs it and keeps the
// registry it displaced.
SRLScopedTestRegistry::SRLScopedTestRegistry()
    : registry_(KVTx_SRLRegistry::sharedInstance()->mutableCopy()),
      previous_(KVTx_SRLRegistry::setSharedInstance(registry_)) {}

// Nested instances must be destroyed in reverse order, or an outdated registry becomes the shared
// one.
SRLScopedTestRegistry::~SRLScopedTestRegistry() {
  KVTx_SRLRegistry::setSharedInstance(previous_);
}

// The count makes names unique: the first binding of "Foo" is "SRLScopedTestRegistry_0_Foo". A
// deque keeps earlier strings in place as it grows.
void SRLScopedTestRegistry::bind(
    const SRLAPIRegistrationData* api,
    std::function<std::shared_ptr<platform::foundation::Object>(const SRLScopeTagSet&)> factory) {
  // Each binding is a distinct implementation, also among a multi-bound API's.
  identifiers_.push_back("SRLScopedTestRegistry_" + std::to_string(identifiers_.size()) + "_" +
                         api->identifier);
  auto implementation = KVTx_SRLImplementation::make(
      identifiers_.back(), nullptr, 1, api->scope,
      [factory = std::move(factory)](const SRLScopeTagSet& tags, bool* instanceCreated) {
        // Reported even when `bindInstance` hands out the same object again.
        if (instanceCreated != nullptr) *instanceCreated = true;
        return factory(tags);
      },
      nullptr);
  KVTx_corex::MutexLock lock(&registry_->lock());
  if ((api->flags & kSRLAPIFlagMultiBound) != 0) {
    // The module's implementations stay: bound first (binding twice adds nothing), then joined.
    registry_->lazilyRegisterBindingsForAPI(api);
    registry_->internalRegisterImplementationForMultiboundAPI(std::move(implementation), api);
  } else {
    registry_->internalRegisterImplementationForSingleboundAPI(std::move(implementation), api,
                                                               true);
  }
}

void SRLScopedTestRegistry::bindInstance(const SRLAPIRegistrationData* api,
                                         std::shared_ptr<platform::foundation::Object> instance) {
  // The lambda shares ownership, keeping the instance alive as long as the factory.
  bind(api, [instance = std::move(instance)](const SRLScopeTagSet&) { return instance; });
}
