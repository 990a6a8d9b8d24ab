#pragma once

// The kit's resource bundle, "Velmora.bundle" (identifier "com.orbano.Velmora"), found among
// the program's bundles at the first services request, and the resources object over it. A
// program without the bundle cannot run the kit: the first request throws
// "KVTServicesException".
//
// Thread safety: sharedResources may be called from any thread; the shared object is made
// once, under a lock, and never replaced (a failed search is retried at the next call).

#include "sdk/resources/KVTResources.h"

#include <memory>
#include <optional>
#include <string_view>

inline constexpr char kKVTMapsBundleName[] = "Velmora.bundle";
inline constexpr char kKVTMapsBundleIdentifier[] = "com.orbano.Velmora";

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
