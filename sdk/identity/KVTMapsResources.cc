/*
 * Finds the kit's bundle by trying folders in a fixed order, accepting one only when its
 * identifier matches, and builds one shared resources object over it. The installed folder and the
 * shared object sit in one slot behind a mutex, which sharedResources holds through search and
 * construction. The call that made the object then passes its bundle to the core resources, after
 * releasing the lock. The installed folder has to be set before that first successful call,
 * because an object already made is not searched for again.
 */
#include "sdk/identity/KVTMapsResources.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/string_format.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/identity/KVTSDKIdentity.h"
#include "sdk/interfaces/provider_slot.h"
#include "sdk/resources/KVTCoreResources.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using platform::foundation::Bundle;

namespace {

constexpr uint64_t kMapsImageCacheSize = 10;

// The name messages give the kit.
constexpr char kKitName[] = "the kit";

// One mutex guards both fields, so sharedResources can read the folder and publish the object in a
// single critical section.
struct SharedSlot {
  platform::foundation::Mutex mutex;
  std::shared_ptr<KVTMapsResources> resources GUARDED_BY(mutex);
  std::filesystem::path installedDirectory GUARDED_BY(mutex);
};

SharedSlot& Shared() {
  static auto* slot = new SharedSlot();
  return *slot;
}

// The bundles directly inside `directory`, sorted by name.
std::vector<std::filesystem::path> BundlesInside(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> bundles;
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable directory from throwing: the loop ends
  // and the paths gathered so far are returned.
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().extension() == ".bundle") bundles.push_back(it->path());
  }
  // Directory iteration has no specified order; sorting makes the same inner bundle win on each
  // run.
  std::sort(bundles.begin(), bundles.end());
  return bundles;
}

// The search of findBundleWithName, without its message.
std::shared_ptr<Bundle> SearchBundle(std::string_view name, std::string_view identifier,
                                     const std::shared_ptr<Bundle>& bundleForLibraryClass) {
  std::shared_ptr<Bundle> main = Bundle::mainBundle();
  if (main == nullptr || bundleForLibraryClass == nullptr) return nullptr;

  // For a library at /l, a main bundle at /m and the name X.bundle, the order is /l/X.bundle, /l,
  // /m/X.bundle, /m, then /m/A.bundle/X.bundle and so on. When the library is the main bundle, the
  // first two places are merely tried twice.
  std::vector<std::filesystem::path> candidates = {bundleForLibraryClass->bundlePath() / name,
                                                   bundleForLibraryClass->bundlePath(),
                                                   main->bundlePath() / name, main->bundlePath()};
  for (const auto& inner : BundlesInside(main->bundlePath())) candidates.push_back(inner / name);

  for (const auto& candidate : candidates) {
    std::shared_ptr<Bundle> bundle = Bundle::bundleWithPath(candidate);
    // The identifier decides, not the name: a folder with the right name and another identifier is
    // passed over and the search goes on.
    if (bundle != nullptr && bundle->bundleIdentifier() == identifier) return bundle;
  }
  // The only loaded bundle of a program that links the kit is the main bundle.
  if (main->bundleIdentifier() == identifier) return main;
  return nullptr;
}

// The kit's bundle in `directory`: the folder itself or the bundle inside it, when its
// identifier is the kit's. Null otherwise.
std::shared_ptr<Bundle> KitBundleIn(const std::filesystem::path& directory) {
  // An empty path means no folder was given. Joining the name to it would make a relative path and
  // search the current directory instead.
  if (directory.empty()) return nullptr;
  // For /opt/res this tries /opt/res/Velmora.bundle first, then /opt/res itself.
  for (const auto& candidate : {directory / kKVTMapsBundleName, directory}) {
    std::shared_ptr<Bundle> bundle = Bundle::bundleWithPath(candidate);
    if (bundle != nullptr && bundle->bundleIdentifier() == kKVTMapsBundleIdentifier) return bundle;
  }
  return nullptr;
}

std::shared_ptr<Bundle> FindMapsBundle(const std::filesystem::path& installedDirectory) {
  // A folder without a matching bundle does not end the search; the next place is tried.
  if (auto bundle = KitBundleIn(installedDirectory)) return bundle;
  if (const char* override = std::getenv("KVT_RESOURCE_DIR"); override != nullptr) {
    if (auto bundle = KitBundleIn(override)) return bundle;
  }
  // A host that never installed the kit's providers hears that (sharedResources) instead of a
  // warning about the bundle.
  if (!KVTKitProvidersWereInstalled()) {
    return SearchBundle(kKVTMapsBundleName, kKVTMapsBundleIdentifier, Bundle::mainBundle());
  }
  return KVTResourceUtils::findBundleWithName(kKVTMapsBundleName, kKVTMapsBundleIdentifier,
                                              Bundle::mainBundle(), kKitName);
}

}  // namespace

void KVTSetInstalledResourceDirectory(std::filesystem::path directory) {
  platform::foundation::MutexLock lock(Shared().mutex);
  Shared().installedDirectory = std::move(directory);
}

std::shared_ptr<Bundle> KVTFindMapsBundle() {
  std::filesystem::path installed;
  {
    // The folder is copied out so that the search, which touches the disk, runs without the lock
    // and does not hold up other threads.
    platform::foundation::MutexLock lock(Shared().mutex);
    installed = Shared().installedDirectory;
  }
  return FindMapsBundle(installed);
}

constinit const platform::foundation::ObjectClass KVTMapsResources::kClass{"KVTMapsResources",
                                                                           &KVTResources::kClass};

KVTMapsResources::KVTMapsResources(Private, BundlePtr bundle, uint64_t image_cache_size)
    : KVTResources(Private{}, std::move(bundle), image_cache_size) {}

// The first caller searches, builds and stores the object under the lock; later callers take the
// else branch and return the stored pointer. A throw unwinds the lock and leaves the slot null,
// which is what makes the next call search again.
std::shared_ptr<KVTMapsResources> KVTMapsResources::sharedResources() {
  std::shared_ptr<KVTMapsResources> resources;
  {
    platform::foundation::MutexLock lock(Shared().mutex);
    if (Shared().resources == nullptr) {
      std::shared_ptr<Bundle> bundle = FindMapsBundle(Shared().installedDirectory);
      // Both failures throw the same exception name and differ only in text. This one is tested
      // first so that a host without the providers is told about them and not about the folders.
      if (bundle == nullptr && !KVTKitProvidersWereInstalled()) {
        throw KVTException("KVTServicesException", kKVTInstallKitProvidersHint);
      }
      if (bundle == nullptr) {
        throw KVTException("KVTServicesException",
                           platform::foundation::StringWithFormat(
                               "%@ requires %@: it is looked for in the installed package's "
                               "share/kvt, in $KVT_RESOURCE_DIR and beside the executable",
                               std::string("The kit"), std::string(kKVTMapsBundleName)));
      }
      auto made = std::make_shared<KVTMapsResources>(Private{}, bundle, kMapsImageCacheSize);
      // Has to finish before the object is stored, so that no other thread can get it from the
      // slot half initialised.
      made->FinishInit();
      Shared().resources = made;
      resources = made;
    } else {
      return Shared().resources;
    }
  }
  // Outside the lock: the core resources may ask for these resources in turn.
  KVTInitializeCoreResourcesRelativeToBundle(resources->bundle());
  return resources;
}

std::shared_ptr<Bundle>
KVTResourceUtils::findBundleWithName(std::string_view name, std::string_view identifier,
                                     const std::shared_ptr<Bundle>& bundleForLibraryClass,
                                     std::string_view productName) {
  // A null library or main bundle returns silently; the warning is for a search that ran and found
  // nothing.
  if (bundleForLibraryClass == nullptr || Bundle::mainBundle() == nullptr) return nullptr;
  if (auto bundle = SearchBundle(name, identifier, bundleForLibraryClass)) return bundle;

  KVTLogDeveloperMessageImpl(platform::foundation::StringWithFormat(
      "WARNING: Unable to find and load '%@' for %@. This may be a sign that you've forgotten to "
      "include a resources bundle in your 'Copy Bundle Resources' build phase. As this bundle "
      "contains important resources, you may encounter missing images, translations and other "
      "incorrect behavior.",
      std::string(name), std::string(productName)));
  return nullptr;
}

void KVTInitializeCoreResourcesRelativeToBundle(const std::shared_ptr<Bundle>& bundle) {
  // The configuration must hold the bundle before the next call makes the core resources from it.
  // That call's result is dropped, since it is made for its effect.
  if (auto configuration = InjectKVTCoreResourcesConfiguration()) configuration->setBundle(bundle);
  InjectKVTCoreResources();
}
