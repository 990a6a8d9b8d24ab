#include "sdk/interfaces/provider_slot.h"

#include <atomic>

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

std::string KVTMissingProviderHint() {
  if (KVTKitProvidersWereInstalled()) return std::string();
  return std::string(" (") + kKVTInstallKitProvidersHint + ")";
}
