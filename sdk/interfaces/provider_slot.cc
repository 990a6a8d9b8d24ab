/*
 * Keeps one process-wide flag that decides how a missing provider is reported: as a failed check
 * once the flag is set, otherwise as a single system log line.
 */
#include "sdk/interfaces/provider_slot.h"

#include "platform/oslog/system_log.h"

#include <atomic>
#include <string>

namespace {
std::atomic<bool> g_kit_providers_installed{false};
}  // namespace

void KVTNoteKitProvidersInstalled() {
  g_kit_providers_installed = true;
}

void KVTForgetKitProvidersInstalledForTesting() {
  g_kit_providers_installed = false;
}

bool KVTKitProvidersWereInstalled() {
  return g_kit_providers_installed;
}

void KVTReportMissingProvider(const char* kind, const char* what, const char* file, int line) {
  if (KVTKitProvidersWereInstalled()) {
    KVTReportErrorInternal(false, "getFor", file, line, "provider",
                           "No %s provider is installed for %s.", kind, what);
    return;
  }
  static std::atomic<bool> said{false};
  // The exchange returns the old value, so of several threads arriving together just one sees
  // false and logs.
  if (said.exchange(true)) return;
  platform::oslog::Log(platform::oslog::Level::kError,
                       std::string(kKVTInstallKitProvidersHint) + ".");
}
