/*
 * Supplies fonts for a fixed set of text styles, and loads font files from disk. The style
 * functions ask one shared loader, which by default builds system fonts and caches them by method
 * name and size until the text size or bold text setting changes. Disk loaders work separately:
 * each registers its file with the process before making a font by name. They share one set of
 * registered files, read and changed only on a serial queue, while each loader's own mutex guards
 * its failure flag and keeps its load and unload from overlapping.
 */
#include "ui/design/typography.h"

#include "platform/coretext/font.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/accessibility.h"
#include "ui/design/text_accessibility.h"

#include <cstdio>
#include <functional>
#include <mutex>
#include <set>

using platform::coretext::Font;
using platform::coretext::FontDescriptor;
using platform::coretext::FontWeight;

namespace {

void LogError(const std::string& message) {
  platform::oslog::Log(platform::oslog::Level::kError, message);
}

// A failed call may leave no error behind, so an absent one still gives printable text for the
// log.
std::string Describe(const std::optional<platform::foundation::Error>& error) {
  if (!error) return "(null)";
  return "Error Domain=" + error->domain() + " Code=" + std::to_string(error->code()) + " \"" +
         error->localizedDescription() + "\"";
}

VKCFont SystemFont(double size, FontWeight weight) {
  return Font::createWithDescriptor(FontDescriptor::systemFont(weight), size);
}

// The registered files, touched only on the loaders' serial queue.
struct RegisteredFiles {
  // A serial queue runs its blocks in the order they were added. A lookup therefore sees each
  // change queued before it, even though changes are queued without waiting.
  std::shared_ptr<platform::dispatch::Queue> queue =
      platform::dispatch::Queue::createSerial("com.kvt.design.FontDiskLoaderQueue");
  std::set<std::filesystem::path> urls;
};

RegisteredFiles& Files() {
  // Created on first use and never deleted, so a block still queued while the process exits finds
  // the set in place.
  static RegisteredFiles* const files = new RegisteredFiles;
  return *files;
}

}  // namespace

// --- Cache ---

VKCFont KVTx_VKCFontCache::objectForKey(const std::string& key) const {
  // The returned pointer is copied under the lock, so the caller's font stays alive if the cache
  // is emptied right afterwards.
  platform::foundation::MutexLock lock(mutex_);
  auto it = fonts_.find(key);
  return it == fonts_.end() ? nullptr : it->second;
}

void KVTx_VKCFontCache::setObject(const std::string& key, VKCFont font) {
  platform::foundation::MutexLock lock(mutex_);
  // An existing entry under the same key is replaced.
  fonts_[key] = std::move(font);
}

void KVTx_VKCFontCache::removeAllObjects() {
  platform::foundation::MutexLock lock(mutex_);
  fonts_.clear();
}

// --- System font loader ---

std::shared_ptr<KVTx_VKCSystemFontLoader> KVTx_VKCSystemFontLoader::init() {
  return std::make_shared<KVTx_VKCSystemFontLoader>();
}

KVTx_VKCSystemFontLoader::KVTx_VKCSystemFontLoader()
    : fontCache_(std::make_shared<KVTx_VKCFontCache>()) {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  // The callback holds a plain pointer to the loader, which is valid only because the destructor
  // removes both observers.
  auto changed = [this](const platform::foundation::Notification&) {
    accessibilityFontAttributesDidChange();
  };
  sizeToken_ = center->addObserver(platform::uikit::kContentSizeCategoryDidChangeNotification,
                                   nullptr, changed);
  boldToken_ = center->addObserver(
      platform::uikit::kAccessibilityBoldTextStatusDidChangeNotification, nullptr, changed);
}

KVTx_VKCSystemFontLoader::~KVTx_VKCSystemFontLoader() {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  center->removeObserver(sizeToken_);
  center->removeObserver(boldToken_);
}

// The size is written with six decimals, so 14 gives "lightFontOfSize:-14.000000". Sizes that
// differ only beyond the sixth decimal share one entry.
std::string KVTx_VKCSystemFontLoader::cacheKey(const char* selector, double size) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s-%06f", selector, size);
  return buffer;
}

// Looks the font up and calls make only on a miss. The cache's lock is not held while make runs,
// so make may itself call another cached method, as the bold italic one does.
template <typename Make>
VKCFont KVTx_VKCSystemFontLoader::Cached(const char* selector, double size, Make make) {
  const std::string key = cacheKey(selector, size);
  // The local copy keeps one cache alive for both the lookup and the store. Without a cache, a new
  // font is made on each call.
  const std::shared_ptr<KVTx_VKCFontCache> cache = fontCache_;
  if (cache != nullptr) {
    if (VKCFont cached = cache->objectForKey(key)) return cached;
  }
  VKCFont font = make();
  // A null result is not stored, so the next call tries again.
  if (font != nullptr && cache != nullptr) cache->setObject(key, font);
  return font;
}

VKCFont KVTx_VKCSystemFontLoader::lightFontOfSize(double size) {
  return Cached("lightFontOfSize:", size, [&] { return SystemFont(size, FontWeight::kLight); });
}

VKCFont KVTx_VKCSystemFontLoader::regularFontOfSize(double size) {
  return Cached("regularFontOfSize:", size, [&] { return SystemFont(size, FontWeight::kRegular); });
}

VKCFont KVTx_VKCSystemFontLoader::mediumFontOfSize(double size) {
  return Cached("mediumFontOfSize:", size, [&] { return SystemFont(size, FontWeight::kMedium); });
}

std::optional<VKCFont> KVTx_VKCSystemFontLoader::boldFontOfSize(double size) {
  // Bold here means the semibold system weight.
  return Cached("boldFontOfSize:", size, [&] { return SystemFont(size, FontWeight::kSemibold); });
}

std::optional<VKCFont> KVTx_VKCSystemFontLoader::italicFontOfSize(double size) {
  return Cached("italicFontOfSize:", size, [&] {
    return Font::createWithDescriptor(FontDescriptor::systemFont().withItalicTrait(), size);
  });
}

std::optional<VKCFont> KVTx_VKCSystemFontLoader::boldItalicFontOfSize(double size) {
  return Cached("boldItalicFontOfSize:", size, [&]() -> VKCFont {
    // Starts from the regular font's descriptor and adds both traits. As a side effect, the
    // regular font of this size is cached as well.
    VKCFont regular = regularFontOfSize(size);
    if (regular == nullptr) return nullptr;
    return Font::createWithDescriptor(
        regular->fontDescriptor().withSymbolicTraits(platform::coretext::kFontTraitBold |
                                                     platform::coretext::kFontTraitItalic),
        size);
  });
}

// Wider than the plain accessibility rule: from 14 pt up to 18 pt, medium weight is enough and
// bold is not required. Medium text at 14 pt counts as large here, regular text at 14 pt does not.
std::optional<bool> KVTx_VKCSystemFontLoader::isLargeForContrastRatios(const VKCFont& font) {
  if (font == nullptr) return false;
  const double size = font->size();
  if (size >= 18) return true;
  if (size < 14) return false;
  const bool bold =
      (font->fontDescriptor().symbolicTraits() & platform::coretext::kFontTraitBold) != 0;
  // The limit is rounded to single precision before the comparison with the font's weight.
  return bold || KVTx_vkc_weight(font) >=
                     static_cast<double>(static_cast<float>(platform::coretext::kFontWeightMedium));
}

void KVTx_VKCSystemFontLoader::accessibilityFontAttributesDidChange() {
  // Fonts already handed out stay valid, as their holders share ownership. Only later requests
  // build new ones.
  if (auto cache = fontCache_) cache->removeAllObjects();
}

// --- Facade ---

std::shared_ptr<KVTx_VKCTypographyFontLoading> KVTx_VKCTypography::fontLoader() {
  // Built once, on the first call, and kept for the life of the process; C++ makes this first
  // initialisation safe between threads. Every style function goes through this one loader and so
  // shares its cache.
  static const auto* const loader =
      new std::shared_ptr<KVTx_VKCTypographyFontLoading>(defaultFontLoader());
  return *loader;
}

std::shared_ptr<KVTx_VKCTypographyFontLoading> KVTx_VKCTypography::defaultFontLoader() {
  return KVTx_VKCSystemFontLoader::init();
}

// The style functions differ only in size and in regular or medium weight. They hold no font
// themselves, so a caller must ask again to pick up a changed text setting.
VKCFont KVTx_VKCTypography::display3Font() {
  return fontLoader()->regularFontOfSize(56);
}
VKCFont KVTx_VKCTypography::display2Font() {
  return fontLoader()->regularFontOfSize(45);
}
VKCFont KVTx_VKCTypography::display1Font() {
  return fontLoader()->regularFontOfSize(34);
}
VKCFont KVTx_VKCTypography::headlineFont() {
  return fontLoader()->regularFontOfSize(24);
}
VKCFont KVTx_VKCTypography::titleFont() {
  return fontLoader()->mediumFontOfSize(20);
}
VKCFont KVTx_VKCTypography::subheadFont() {
  return fontLoader()->regularFontOfSize(16);
}
VKCFont KVTx_VKCTypography::body2Font() {
  return fontLoader()->mediumFontOfSize(14);
}
VKCFont KVTx_VKCTypography::body1Font() {
  return fontLoader()->regularFontOfSize(14);
}
VKCFont KVTx_VKCTypography::captionFont() {
  return fontLoader()->regularFontOfSize(12);
}
VKCFont KVTx_VKCTypography::buttonFont() {
  return fontLoader()->mediumFontOfSize(14);
}

bool KVTx_VKCTypography::isLargeForContrastRatios(const VKCFont& font) {
  // The loader's answer comes first, even when it is false. A loader that gives no answer leaves
  // the decision to the plain size and bold rule.
  if (std::optional<bool> answer = fontLoader()->isLargeForContrastRatios(font)) return *answer;
  return KVTx_VKFTextAccessibility::isLargeForContrastRatios(font);
}

// --- Disk font loader ---

std::shared_ptr<KVTx_VKFFontDiskLoader>
KVTx_VKFFontDiskLoader::initWithFontName(std::string fontName, std::filesystem::path fontURL) {
  return std::make_shared<KVTx_VKFFontDiskLoader>(std::move(fontName), std::move(fontURL));
}

std::shared_ptr<KVTx_VKFFontDiskLoader>
KVTx_VKFFontDiskLoader::initWithFontName(std::string fontName, const std::string& filename,
                                         const std::string& bundleFileName,
                                         const platform::foundation::Bundle& baseBundle) {
  std::optional<std::filesystem::path> url =
      baseBundle.pathForResource(filename, "", bundleFileName);
  // A missing file is logged and gives a null loader, so callers of this overload must check the
  // result.
  if (!url) {
    LogError("Failed to locate: " + filename + " in bundle: " + baseBundle.description() + " " +
             bundleFileName + ".");
    return nullptr;
  }
  return initWithFontName(std::move(fontName), *url);
}

KVTx_VKFFontDiskLoader::KVTx_VKFFontDiskLoader(std::string fontName, std::filesystem::path fontURL)
    : fontName_(std::move(fontName)), fontURL_(std::move(fontURL)) {}

// Records the file as registered or not, without waiting. An empty path is ignored here and reads
// as not loaded in the lookup.
void KVTx_VKFFontDiskLoader::setFontURL(const std::filesystem::path& url, bool loaded) {
  if (url.empty()) return;
  RegisteredFiles& files = Files();
  // The path and flag are captured by value, because the block can run after this call has
  // returned.
  files.queue->async([url, loaded] {
    if (loaded) {
      Files().urls.insert(url);
    } else {
      Files().urls.erase(url);
    }
  });
}

bool KVTx_VKFFontDiskLoader::isFontURLLoaded(const std::filesystem::path& url) {
  if (url.empty()) return false;
  bool loaded = false;
  // Waits for the queue, which makes capturing the local by reference valid. It must not be called
  // from a block on that same queue, which would then wait for itself.
  Files().queue->sync([&] { loaded = Files().urls.contains(url); });
  return loaded;
}

// The mutex is held for the whole attempt, so two threads using one loader cannot both register
// the file. Waiting for the queue under this lock cannot deadlock, because the queue's blocks do
// not take the mutex.
bool KVTx_VKFFontDiskLoader::load() {
  platform::foundation::MutexLock lock(mutex_);
  // The set is shared by path, so a file registered through another loader counts as loaded here
  // too.
  if (isFontURLLoaded(fontURL_)) return true;
  // After a failure, later calls return false at once without trying or logging again, until
  // unload clears the flag.
  if (loadFailed_) return false;
  std::optional<platform::foundation::Error> error;
  bool loaded = platform::coretext::FontManagerRegisterFontsForURL(
      fontURL_, platform::coretext::FontManagerScope::kProcess, &error);
  // The font system already has the file, for example through another loader at the same moment,
  // so the goal is met and this counts as success.
  if (!loaded && error && error->code() == platform::coretext::kFontManagerErrorAlreadyRegistered) {
    loaded = true;
  }
  if (!loaded) {
    LogError("Failed to load font: " + Describe(error));
    loadFailed_ = true;
  }
  setFontURL(fontURL_, loaded);
  return loaded;
}

bool KVTx_VKFFontDiskLoader::unload() {
  platform::foundation::MutexLock lock(mutex_);
  // Cleared before the early return, so calling unload also re-enables loading for a file that was
  // never registered.
  loadFailed_ = false;
  // Nothing to undo counts as success.
  if (!isFontURLLoaded(fontURL_)) return true;
  std::optional<platform::foundation::Error> error;
  const bool unloaded = platform::coretext::FontManagerUnregisterFontsForURL(
      fontURL_, platform::coretext::FontManagerScope::kProcess, &error);
  // An error that comes with a successful result is logged too, but the return value still follows
  // the result.
  if (!unloaded || error) {
    LogError("Failed to unload font: " + Describe(error));
  }
  // If unregistering failed, the file stays marked as loaded, and a later unload tries again.
  setFontURL(fontURL_, !unloaded);
  return unloaded;
}

// Registers the file on first use. The result of load is not checked: the font is looked up by
// name either way, and a failure shows only in the log and the failure flag.
VKCFont KVTx_VKFFontDiskLoader::fontOfSize(double size) {
  load();
  return Font::createWithRegisteredName(fontName_, size);
}

// Reads the shared set and not a flag of its own, so the answer can change through another loader
// with the same path.
bool KVTx_VKFFontDiskLoader::isLoaded() const {
  return isFontURLLoaded(fontURL_);
}

bool KVTx_VKFFontDiskLoader::hasLoadFailed() const {
  platform::foundation::MutexLock lock(mutex_);
  return loadFailed_;
}

bool KVTx_VKFFontDiskLoader::isEqual(const KVTx_VKFFontDiskLoader* other) const {
  return other != nullptr && other->fontName_ == fontName_ && other->fontURL_ == fontURL_;
}

// Built from the same two fields as isEqual, so equal loaders have equal hashes.
size_t KVTx_VKFFontDiskLoader::hash() const {
  return std::hash<std::string>{}(fontName_) ^ std::hash<std::string>{}(fontURL_.string());
}

std::string KVTx_VKFFontDiskLoader::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  std::string text = std::string("<KVTx_VKFFontDiskLoader: ") + address + ">";
  text += " font name: " + fontName_ + ";";
  // Loaded and failed are read one after the other, not as one snapshot. Neither note is added for
  // a loader that has not been tried yet.
  if (isLoaded()) {
    text += " loaded = YES;";
  } else if (hasLoadFailed()) {
    text += " failed registration = YES;";
  }
  text += " font url: " + fontURL_.string() + ";";
  return text;
}
