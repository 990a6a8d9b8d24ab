/*
 * Builds the "User-Agent" text in layers: a cleaning function filters the parts, two functions
 * build the application and system halves from them, and the standard provider joins and keeps the
 * result. The application half is kept per bundle identifier for the whole process, the system
 * half once, and the joined string per provider. A provider therefore answers from its own copy
 * first and goes down to the shared layers only when it has none.
 */
#include "network/fetcher/KVTx_HBXUserAgent.h"

#include "platform/foundation/bundle.h"
#include "platform/uikit/device.h"

#include <sys/utsname.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string_view>

namespace {

// Unicode white space and line breaks beyond ASCII, as UTF-8.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool IsDeletedASCII(char c) {
  static constexpr std::string_view kDeleted = "()<>@;:\"/[]?={}\t\n\v\f\r";
  return kDeleted.find(c) != std::string_view::npos;
}

// Turns an empty text into none, so that a fallback chain treats a key with an empty value like an
// absent one and goes on to the next key.
std::optional<std::string> NonEmpty(std::optional<std::string> text) {
  if (text.has_value() && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

std::string HBXFetcherCleanedUserAgentString(std::optional<std::string_view> text) {
  if (!text.has_value()) return "?";
  std::string cleaned;
  cleaned.reserve(text->size());
  for (size_t i = 0; i < text->size();) {
    const char c = (*text)[i];
    // Each blank or comma gives its own "_", with no merging: "My App, 2" becomes "My_App__2".
    if (c == ' ' || c == ',') {
      cleaned += '_';
      ++i;
      continue;
    }
    if (IsDeletedASCII(c)) {
      ++i;
      continue;
    }
    bool wide = false;
    for (std::string_view space : kWideSpaces) {
      // substr() stops at the end of the text, so a sequence cut short there compares unequal and
      // its bytes are kept.
      if (text->substr(i, space.size()) == space) {
        i += space.size();
        wide = true;
        break;
      }
    }
    if (wide) continue;
    // Other bytes are copied one at a time. This leaves multibyte characters whole, because each
    // entry of kWideSpaces starts with a UTF-8 lead byte and cannot match from the middle of a
    // character.
    cleaned += c;
    ++i;
  }
  return cleaned;
}

const std::string& HBXFetcherSystemVersionString() {
  // The initializer runs once even when threads race here, and the returned reference stays valid
  // while the program runs.
  static const std::string version = [] {
    platform::uikit::Device& device = platform::uikit::Device::currentDevice();
    std::string machine;
    struct utsname names;
    if (::uname(&names) == 0) machine = HBXFetcherCleanedUserAgentString(names.machine);
    if (machine.empty()) machine = "unk";
    return HBXFetcherCleanedUserAgentString(device.model()) + "/" + device.systemVersion() +
           " hw/" + machine;
  }();
  return version;
}

std::string HBXFetcherApplicationIdentifier(std::shared_ptr<platform::foundation::Bundle> bundle) {
  static std::mutex lock;
  // The map is never deleted, so destruction at exit cannot take it from a late caller.
  static auto* cache = new std::map<std::string, std::string, std::less<>>();
  if (bundle == nullptr) bundle = platform::foundation::Bundle::mainBundle();
  // Held until the return, so two callers with the same key cannot both build the entry.
  std::lock_guard<std::mutex> guard(lock);
  std::string key = "?";
  if (bundle != nullptr) {
    if (auto identifier = NonEmpty(bundle->bundleIdentifier())) key = *identifier;
  }
  // The first result for a key is final: later changes to the bundle's info are not seen.
  if (auto cached = cache->find(key); cached != cache->end()) return cached->second;

  auto info = [&](std::string_view name) -> std::optional<std::string> {
    return bundle == nullptr ? std::nullopt : NonEmpty(bundle->objectForInfoDictionaryKey(name));
  };
  std::string identifier;
  if (auto configured = info("HBXUserAgentID")) {
    identifier = *configured;
  } else if (!key.empty()) {
    identifier = key;
  } else {
    identifier = std::string("proc_") + program_invocation_short_name;
  }
  std::string result = HBXFetcherCleanedUserAgentString(identifier);
  std::optional<std::string> version = info("HBXUserAgentVersion");
  if (!version.has_value()) version = info("CFBundleShortVersionString");
  if (!version.has_value()) version = info("CFBundleVersion");
  if (version.has_value()) {
    const std::string cleaned = HBXFetcherCleanedUserAgentString(*version);
    // A version made only of deleted characters, such as "()", cleans to nothing and adds no "/".
    if (!cleaned.empty()) result += "/" + cleaned;
  }
  cache->emplace(std::move(key), result);
  return result;
}

std::string
HBXFetcherStandardUserAgentString(std::shared_ptr<platform::foundation::Bundle> bundle) {
  return HBXFetcherApplicationIdentifier(std::move(bundle)) + " " + HBXFetcherSystemVersionString();
}

std::shared_ptr<KVTx_HBXStandardUserAgentProvider>
KVTx_HBXStandardUserAgentProvider::initWithBundle(
    std::shared_ptr<platform::foundation::Bundle> bundle) {
  return std::make_shared<KVTx_HBXStandardUserAgentProvider>(std::move(bundle));
}

std::optional<std::string> KVTx_HBXStandardUserAgentProvider::cachedUserAgent() const {
  platform::foundation::MutexLock lock(mutex_);
  return cachedUserAgent_;
}

std::optional<std::string> KVTx_HBXStandardUserAgentProvider::userAgent() {
  if (auto cached = cachedUserAgent()) return cached;
  // Built without holding mutex_, so other callers are not blocked meanwhile; two threads may both
  // compute.
  std::string computed = HBXFetcherStandardUserAgentString(bundle_);
  platform::foundation::MutexLock lock(mutex_);
  // Checked again because a value may have been stored during the computation; that one wins,
  // which also keeps an explicitly set string.
  if (!cachedUserAgent_.has_value()) cachedUserAgent_ = std::move(computed);
  return cachedUserAgent_;
}

// Passing none clears the value, and the next userAgent() computes it again.
void KVTx_HBXStandardUserAgentProvider::setCachedUserAgent(std::optional<std::string> userAgent) {
  platform::foundation::MutexLock lock(mutex_);
  cachedUserAgent_ = std::move(userAgent);
}

std::shared_ptr<KVTx_HBXUserAgentStringProvider>
KVTx_HBXUserAgentStringProvider::initWithUserAgentString(std::string userAgent) {
  return std::make_shared<KVTx_HBXUserAgentStringProvider>(std::move(userAgent));
}
