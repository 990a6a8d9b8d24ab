#pragma once

// A registry of its own for one test: on construction a copy of the shared registry (its
// bindings, modules and state, no scopes) becomes the shared one; on destruction the previous
// registry returns. Bindings made through it replace what the modules bind, for this test only.
//
// Thread safety: made and destroyed on the test's thread, with no injection running elsewhere;
// injection through it may happen on any thread meanwhile.

#include "platform/foundation/object.h"
#include "sdk/ServiceRegistry/Source/Entities/Metadata/SRLRegistrationData.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

class KVTx_SRLRegistry;

class SRLScopedTestRegistry {
 public:
  SRLScopedTestRegistry();
  ~SRLScopedTestRegistry();
  SRLScopedTestRegistry(const SRLScopedTestRegistry&) = delete;
  SRLScopedTestRegistry& operator=(const SRLScopedTestRegistry&) = delete;

  KVTx_SRLRegistry& registry() { return *registry_; }

  // Binds `factory` to the API (added to a multi-bound one's implementations), replacing the
  // single-bound API's binding. The factory gets the API's tag set and runs on every injection.
  void
  bind(const SRLAPIRegistrationData* api,
       std::function<std::shared_ptr<platform::foundation::Object>(const SRLScopeTagSet&)> factory);
  // Binds one instance, given on every injection.
  void bindInstance(const SRLAPIRegistrationData* api,
                    std::shared_ptr<platform::foundation::Object> instance);

 private:
  // Names of the bindings made here; they outlive the registry that refers to them.
  std::deque<std::string> identifiers_;
  std::shared_ptr<KVTx_SRLRegistry> registry_;
  std::shared_ptr<KVTx_SRLRegistry> previous_;
};
