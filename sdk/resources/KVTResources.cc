/*
 * Adds font registration, fonts by name and a resource finder to the base resources.
 * loadSystemResources looks for the font files on the calling thread, then leaves the registering
 * to a background queue. The queued work goes through KVTRegisterFontWithName, which looks each
 * file up again and skips one that is absent.
 */
#include "sdk/resources/KVTResources.h"

#include "platform/coretext/font.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "sdk/resources/IOSResourceFinder.h"

void KVTRegisterFontWithName(std::string_view name,
                             const std::shared_ptr<platform::foundation::Bundle>& bundle,
                             bool only_if_present) {
  if (bundle == nullptr) return;
  const auto path = bundle->pathForResource(name, "ttf");
  // Without the flag a missing file still goes on: the path is then built as the bundle's own path
  // plus "<name>.ttf", and a failure ends up in `error`, which is not read.
  if (!path && only_if_present) return;
  std::optional<platform::foundation::Error> error;
  platform::coretext::FontManagerRegisterFontsForURL(
      path.value_or(bundle->bundlePath() / (std::string(name) + ".ttf")),
      platform::coretext::FontManagerScope::kProcess, &error);
}

constinit const platform::foundation::ObjectClass KVTResources::kClass{"KVTResources",
                                                                       &KVTBaseResources::kClass};

std::shared_ptr<KVTResources> KVTResources::initWithBundle(BundlePtr bundle,
                                                           uint64_t image_cache_size) {
  auto resources = std::make_shared<KVTResources>(Private{}, std::move(bundle), image_cache_size);
  // Runs after make_shared, when the object already has its owner and shared_from_this works, as
  // it would not inside the constructor.
  resources->FinishInit();
  return resources;
}

KVTResources::KVTResources(Private, BundlePtr bundle, uint64_t image_cache_size)
    : KVTBaseResources(Private{}, std::move(bundle), image_cache_size) {}

namespace {

constexpr const char* kFontNames[] = {"Tharlon-Regular", "PellaSansMerged-Regular"};

}  // namespace

void KVTResources::loadSystemResources() {
  // Registration only ever registers files that are there; without them there is nothing to
  // schedule.
  bool any_font = false;
  for (const char* name : kFontNames) {
    // One file found is enough to schedule the work, and the lookups stop there. The other file
    // may still be missing, which is why the queued calls pass true for only_if_present.
    any_font = any_font || (bundle() != nullptr && bundle()->pathForResource(name, "ttf"));
  }
  if (!any_font) return;
  // The weak pointer keeps queued work from prolonging this object's life. shared_from_this needs
  // an object owned by a shared_ptr, as initWithBundle makes it.
  std::weak_ptr<KVTResources> weak = std::static_pointer_cast<KVTResources>(shared_from_this());
  platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUserInteractive)
      ->async([weak] {
        auto self = weak.lock();
        if (self == nullptr) return;
        for (const char* name : kFontNames) KVTRegisterFontWithName(name, self->bundle(), true);
      });
}

std::shared_ptr<const platform::coretext::Font>
KVTResources::copyOfFontWithName(const char* name, double size) const {
  return platform::coretext::Font::createWithName(name != nullptr ? name : "", size);
}

std::unique_ptr<kvtcore::renderer::ios::IOSResourceFinder> KVTResources::resourceFinder() const {
  return std::make_unique<kvtcore::renderer::ios::IOSResourceFinder>(bundle());
}
