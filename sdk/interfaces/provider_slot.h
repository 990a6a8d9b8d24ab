#pragma once

// The one installed provider of an interface header: a locked slot that hands out the provider
// and reports, once per call, when a maker finds none. A provider the kit can run without (the
// panorama's) is asked for with getOptionalFor: its absence is a normal state of the kit, logged
// through the engine's internal log as a warning (below FATAL, so a normal run prints nothing),
// not reported as a failed check. Any thread.
//
// The kit's providers are installed together by KVTInstallKitProviders (kit/KVTKitProviders.h),
// which notes that it ran. When it never ran, a missing provider is the host's omission, not the
// kit's fault: the system log gets one plain line, once per process, naming the call and where
// it is declared, and no check report; the kit's missing resources name the call the same way.

#include "corelib/base/log_severity.h"
#include "corelib/base/raw_logging.h"
#include "platform/foundation/mutex.h"
#include "sdk/errors/error_reporting.h"

#include <memory>
#include <string>
#include <utility>

// Called by KVTInstallKitProviders; whether it ran in this process. Any thread.
void KVTNoteKitProvidersInstalled();
bool KVTKitProvidersWereInstalled();
// For tests that play a host which installed the providers: forgets that it did.
void KVTForgetKitProvidersInstalledForTesting();

inline constexpr char kKVTInstallKitProvidersHint[] =
    "KVTInstallKitProviders() was not called: a host calls it once, before the first "
    "KVTServices call (kit/KVTKitProviders.h)";

// A maker found no `kind` provider for `what`: the host's one line when KVTInstallKitProviders
// never ran, else a failed check's report at `file`:`line` (a provider the kit left out).
void KVTReportMissingProvider(const char* kind, const char* what, const char* file, int line);

template <typename Provider>
class KVTProviderSlot {
 public:
  std::shared_ptr<Provider> exchange(std::shared_ptr<Provider> provider) {
    platform::foundation::MutexLock lock(mutex_);
    std::swap(provider_, provider);
    return provider;
  }
  std::shared_ptr<Provider> get() const {
    platform::foundation::MutexLock lock(mutex_);
    return provider_;
  }
  // The provider, or null after reporting that `kind` has none for `what`.
  std::shared_ptr<Provider> getFor(const char* kind, const char* what) const {
    std::shared_ptr<Provider> provider = get();
    if (provider == nullptr) KVTReportMissingProvider(kind, what, __FILE__, __LINE__);
    return provider;
  }
  // The provider, or null after logging that `kind` has none for `what`.
  std::shared_ptr<Provider> getOptionalFor(const char* kind, const char* what) const {
    std::shared_ptr<Provider> provider = get();
    if (provider == nullptr) {
      KVTx_corex::raw_log_internal::InternalLog(
          KVTx_corex::LogSeverity::kWarning, __FILE__, __LINE__,
          std::string("No ") + kind + " provider is installed for " + what + ".");
    }
    return provider;
  }

 private:
  mutable platform::foundation::Mutex mutex_;
  std::shared_ptr<Provider> provider_ GUARDED_BY(mutex_);
};
