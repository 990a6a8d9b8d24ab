#pragma once

// The one call a host (and the demo, and the end-to-end tests) makes before the first
// KVTServices call: it installs the real provider of every folder that has one. Static
// libraries drop self-registering objects, so installation is explicit.
//
// A host built against the installed package (find_package(KVTKit)) compiles with
// KVT_KIT_INSTALLED_RESOURCE_DIR, the package's share/kvt folder; the call hands it to the kit,
// which looks for its resource bundle there first (then in $KVT_RESOURCE_DIR, then beside the
// executable). The folder is known only where the host is compiled, since the package may be
// installed or moved anywhere after the kit was built.
//
// Any thread; calling it again installs fresh providers.

// `installedResourceDirectory` may be null: no installed package.
void KVTInstallKitProvidersWithResourceDirectory(const char* installedResourceDirectory);

// Compiled in the host's own units, and hidden there whatever visibility they are built with:
// a library of the host's that holds the kit calls its own copy's installation, even when
// another such library is loaded into the global scope before it.
[[gnu::visibility("hidden")]] inline void KVTInstallKitProviders() {
#ifdef KVT_KIT_INSTALLED_RESOURCE_DIR
  KVTInstallKitProvidersWithResourceDirectory(KVT_KIT_INSTALLED_RESOURCE_DIR);
#else
  KVTInstallKitProvidersWithResourceDirectory(nullptr);
#endif
}
