#pragma once

// The one call a host (and the demo, and the end-to-end tests) makes before the first
// KVTServices call: it installs the real provider of every folder that has one. Static
// libraries drop self-registering objects, so installation is explicit.
//
// Any thread; calling it again installs fresh providers.

void KVTInstallKitProviders();
