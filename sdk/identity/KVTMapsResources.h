#pragma once

// The kit's resource bundle, "Velmora.bundle" (identifier "com.orbano.Velmora"), found at the
// first services request, and the resources object over it. Looked for, in this order: in the
// installed package's resource folder (KVTSetInstalledResourceDirectory), in the folder named by
// the environment variable KVT_RESOURCE_DIR (read at each search), then among the program's
// bundles (beside the executable). A folder may hold the bundle or be it. A program without the
// bundle cannot run the kit: the first request throws "KVTServicesException", which the host
// may catch; a later request searches again. When the host never called KVTInstallKitProviders
// (which also names the installed package's folder), the exception says that instead, and no
// message about the bundle is written.
//
// Thread safety: sharedResources may be called from any thread; the shared object is made
// once, under a lock, and never replaced (a failed search is retried at the next call).

#include "sdk/resources/KVTResources.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

inline constexpr char kKVTMapsBundleName[] = "Velmora.bundle";
inline constexpr char kKVTMapsBundleIdentifier[] = "com.orbano.Velmora";

// The installed package's resource folder (its share/kvt), searched before any other place.
// Any thread; takes effect at the next search (the first services request).
void KVTSetInstalledResourceDirectory(std::filesystem::path directory);

// The bundle the next search would find, in the order above; null (after a developer message)
// when there is none.
std::shared_ptr<platform::foundation::Bundle> KVTFindMapsBundle();

class KVTMapsResources final : public KVTResources {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Throws KVTException "KVTServicesException" when the bundle cannot be found.
  static std::shared_ptr<KVTMapsResources> sharedResources();

  KVTMapsResources(Private, BundlePtr bundle, uint64_t image_cache_size);
};

class KVTResourceUtils {
 public:
  // The bundle named `name` with exactly `identifier`, searched in the library's bundle and
  // the main bundle (each inside, then itself), then inside every bundle the main bundle
  // holds, then among the loaded bundles. Null, after a developer message naming
  // `productName`, when none matches.
  static std::shared_ptr<platform::foundation::Bundle>
  findBundleWithName(std::string_view name, std::string_view identifier,
                     const std::shared_ptr<platform::foundation::Bundle>& bundleForLibraryClass,
                     std::string_view productName);
};

// Gives the bundle to the core resources' configuration, then makes the core resources with it.
void KVTInitializeCoreResourcesRelativeToBundle(
    const std::shared_ptr<platform::foundation::Bundle>& bundle);
