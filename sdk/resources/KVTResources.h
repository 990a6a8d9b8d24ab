#pragma once

// KVTResources: resources with the kit's fonts: the two font files of the bundle registered
// for the process (in the background, once asked), fonts by name, and the engine's resource
// finder over the bundle.
//
// Thread safety: as KVTBaseResources; fonts may be made on any thread.

#include "sdk/resources/KVTBaseResources.h"

#include <memory>
#include <string_view>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext
namespace kvtcore::renderer::ios {
class IOSResourceFinder;
}  // namespace kvtcore::renderer::ios

// Registers the bundle's font file "<name>.ttf" for the process; with `only_if_present`
// nothing is tried when the bundle lacks it. Failures are dropped.
void KVTRegisterFontWithName(std::string_view name,
                             const std::shared_ptr<platform::foundation::Bundle>& bundle,
                             bool only_if_present);

class KVTResources : public KVTBaseResources {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTResources> initWithBundle(BundlePtr bundle, uint64_t image_cache_size);
  KVTResources(Private, BundlePtr bundle, uint64_t image_cache_size);

  // Registers "Tharlon-Regular" and "PellaSansMerged-Regular" from the bundle on a global
  // queue of user-interactive quality, unless this object is gone by then.
  void loadSystemResources();
  // A new font of that name and size (the caller's to keep).
  std::shared_ptr<const platform::coretext::Font> copyOfFontWithName(const char* name,
                                                                     double size) const;
  // A new finder over the bundle, the caller's to keep.
  std::unique_ptr<kvtcore::renderer::ios::IOSResourceFinder> resourceFinder() const;
};
