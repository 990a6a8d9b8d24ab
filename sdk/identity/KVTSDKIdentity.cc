/*
 * Answers questions about names and versions from constants or from the resource bundle's info
 * dictionary, and passes developer messages to a testing handler or the system log. The bundle
 * versions go through KVTMapsResources::sharedResources, so asking for one can start the bundle
 * search and build the shared object. If that throws a KVTException, the version functions report
 * an error and return an empty string. The developer log's handler has a lock of its own.
 */
#include "sdk/identity/KVTSDKIdentity.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/mutex.h"
#include "platform/oslog/system_log.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/identity/KVTMapsResources.h"

#include <memory>

std::string KVTSDKVersion() {
  return "10.4.0";
}
std::string KVTCoreSDKVersion() {
  return "25.38.0";
}
std::string KVTMapsSDKName() {
  return "Velmora SDK for iOS";
}
std::string KVTPlacesSDKName() {
  return "Velmora Places SDK for iOS";
}
std::string KVTNavSDKName() {
  return "Velmora Navigation SDK for iOS";
}
std::string KVTNavSDKVersion() {
  return std::string();
}

bool KVTIsMapsSDK() {
  return true;
}
bool KVTIsPlacesSDK() {
  return false;
}
bool KVTIsNavSDK() {
  return false;
}

std::optional<std::string> KVTNameForSDKs(const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  if (names.size() == 1) return names.front();
  std::string joined;
  // Stops before the last name, which is joined with " and " below. For A, B and C the loop builds
  // "A, B" and the return adds " and C".
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += names[i];
  }
  return joined + " and " + names.back();
}

std::string KVTAllSDKName() {
  static const std::string name = [] {
    std::vector<std::string> names;
    if (KVTIsMapsSDK()) names.push_back(KVTMapsSDKName());
    if (KVTIsPlacesSDK()) names.push_back(KVTPlacesSDKName());
    return KVTNameForSDKs(names).value_or(std::string());
  }();
  return name;
}

namespace {

// A program without the resource bundle has no versions; the first services request is where
// its absence stops the kit, not here.
std::optional<std::string> MapsBundleValue(std::string_view key) {
  std::shared_ptr<KVTMapsResources> resources;
  try {
    // May search the disk and make the shared object, when no earlier call has done so.
    resources = KVTMapsResources::sharedResources();
  } catch (const KVTException&) {
    return std::nullopt;
  }
  auto bundle = resources->bundle();
  return bundle == nullptr ? std::nullopt : bundle->objectForInfoDictionaryKey(key);
}

}  // namespace

std::string KVTMapsShortVersion() {
  std::optional<std::string> version = MapsBundleValue("CFBundleShortVersionString");
  if (!version.has_value()) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "%s: Unable to load Short SDK version!", __PRETTY_FUNCTION__);
    return std::string();
  }
  return *version;
}

std::string KVTMapsBundleVersion() {
  std::optional<std::string> version = MapsBundleValue("CFBundleVersion");
  if (!version.has_value()) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "%s: Unable to load Bundle SDK version!", __PRETTY_FUNCTION__);
    return std::string();
  }
  return *version;
}

std::string KVTMapsLongVersion() {
  // Each part is fetched and reported separately, so with both values missing the result is " ()",
  // not an empty string.
  return KVTMapsShortVersion() + " (" + KVTMapsBundleVersion() + ")";
}

namespace {

struct DeveloperLog {
  platform::foundation::Mutex mutex;
  std::function<bool(std::string_view)> handler GUARDED_BY(mutex);
};

DeveloperLog& TheDeveloperLog() {
  static auto* log = new DeveloperLog();
  return *log;
}

}  // namespace

void KVTLogDeveloperMessageImpl(std::string_view message) {
  // The handler is copied under the lock and called outside it, so it may itself log a message or
  // replace the handler without waiting for a lock its own thread holds.
  std::function<bool(std::string_view)> handler;
  {
    platform::foundation::MutexLock lock(TheDeveloperLog().mutex);
    handler = TheDeveloperLog().handler;
  }
  if (handler && handler(message)) return;
  platform::oslog::Log(platform::oslog::Level::kInfo, message);
}

void KVTLogDeveloperMessageSetTestingHandler(std::function<bool(std::string_view)> handler) {
  // A thread that copied the old handler just before the swap can still call it afterwards, so
  // whatever the handler captures must outlive such calls.
  platform::foundation::MutexLock lock(TheDeveloperLog().mutex);
  TheDeveloperLog().handler = std::move(handler);
}
