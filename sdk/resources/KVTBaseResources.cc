/*
 * Resolves strings, files and images against one bundle. A string identifier is first mapped to a
 * key and table by getKey, and the bundle then localizes that key. The image overloads funnel into
 * the longest one, which builds a cache key and passes a producer to cachedImageWithKey, a second
 * time when a tint is given. The mutex guards the cache contents shared by look-ups, stores and
 * the memory-warning handler. Objects are made through initWithBundle, because FinishInit needs a
 * shared owner to exist already.
 */
#include "sdk/resources/KVTBaseResources.h"

#include "corelib/strings/str_format.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/application.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "platform/uikit/trait_collection.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/colors/KVTColorFunctions.h"
#include "sdk/resources/KVTBundleImageTracker.h"
#include "sdk/resources/KVTImageFunctions.h"
#include "ui/kits/viewkit/localized_quantities.h"

#include <atomic>
#include <chrono>
#include <fstream>

namespace {

using platform::foundation::Bundle;

std::atomic<bool> clear_image_cache_with_low_memory_warning{false};

// Image files a resource may hold; larger ones are not read.
constexpr uintmax_t kMaxResourceDataBytes = uintmax_t{64} << 20;

// The kit links into the host's program: the bundle of its classes is the main bundle.
std::shared_ptr<Bundle> BundleForKitClasses() {
  return Bundle::mainBundle();
}

std::string UnknownIDText(int64_t string_id) {
  return KVTx_corex::StrFormat("!%d", static_cast<int>(string_id));
}

}  // namespace

void AZSetClearImageCacheWithLowMemoryWarning(bool clear) {
  clear_image_cache_with_low_memory_warning.store(clear);
}

bool AZClearImageCacheWithLowMemoryWarning() {
  return clear_image_cache_with_low_memory_warning.load();
}

// constinit guarantees initialisation at compile time, so other static initialisers can use the
// class record whatever order they run in.
constinit const platform::foundation::ObjectClass KVTBaseResources::kClass{
    "KVTBaseResources", &platform::foundation::Object::kClass};

std::shared_ptr<KVTBaseResources> KVTBaseResources::initWithBundle(BundlePtr bundle,
                                                                   uint64_t image_cache_size) {
  auto resources =
      std::make_shared<KVTBaseResources>(Private{}, std::move(bundle), image_cache_size);
  // Must follow make_shared: shared_from_this throws while no shared_ptr owns the object, so the
  // constructor could not do this work.
  resources->FinishInit();
  return resources;
}

KVTBaseResources::KVTBaseResources(Private, BundlePtr bundle, uint64_t image_cache_size)
    : image_cache_(ImageCache::initWithMaxEntries(image_cache_size, "KVTResourcesImageCache")),
      bundle_(std::move(bundle)) {}

KVTBaseResources::~KVTBaseResources() {
  // The token is empty when the switch was off at creation, and then there is no observer to
  // remove.
  if (memory_warning_token_) {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(
        memory_warning_token_);
  }
}

void KVTBaseResources::FinishInit() {
  // Read once per object: turning the switch off later leaves an existing observer in place until
  // its object is destroyed.
  if (!AZClearImageCacheWithLowMemoryWarning()) return;
  // The observer holds a weak pointer. A strong one would keep the object alive through the
  // notification center, and the destructor that removes the observer would never run.
  std::weak_ptr<KVTBaseResources> weak =
      std::static_pointer_cast<KVTBaseResources>(shared_from_this());
  memory_warning_token_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      platform::uikit::kApplicationDidReceiveMemoryWarningNotification, nullptr,
      [weak](const platform::foundation::Notification&) {
        if (auto self = weak.lock()) self->didReceiveMemoryWarning();
      });
}

void KVTBaseResources::registerStringTable(const char* const* keys, int32_t length, int32_t offset,
                                           std::string table_name) {
  if (keys == nullptr || length <= 0) return;
  // The range is half-open: offset 100 with length 3 covers 100 to 102, with end 103.
  string_tables_.push_back({keys, offset, offset + length, std::move(table_name)});
}

bool KVTBaseResources::getKey(int64_t string_id, const char** key,
                              const std::string** table) const {
  for (const StringTable& entry : string_tables_) {
    // With a table starting at 100, identifier 101 gives keys[1]. The returned table name points
    // into string_tables_, so it must be used before another table is registered, which may move
    // the entries.
    if (string_id >= entry.first && string_id < entry.end) {
      *key = entry.keys[string_id - entry.first];
      *table = &entry.name;
      return true;
    }
  }
  return false;
}

std::string KVTBaseResources::stringForID(int64_t string_id) const {
  const char* key = nullptr;
  const std::string* table = nullptr;
  if (!getKey(string_id, &key, &table)) return UnknownIDText(string_id);
  if (bundle_ == nullptr) return key;
  return bundle_->localizedStringForKey(key, key, *table);
}

std::string KVTBaseResources::stringForID(int64_t string_id, std::string_view default_value) const {
  const char* key = nullptr;
  const std::string* table = nullptr;
  if (!getKey(string_id, &key, &table)) return UnknownIDText(string_id);
  // Without a bundle an empty default gives way to the key; with one, the default goes to the
  // bundle unchanged.
  if (bundle_ == nullptr) return std::string(default_value.empty() ? key : default_value);
  return bundle_->localizedStringForKey(key, default_value, *table);
}

std::string
KVTBaseResources::formatStringForID(int64_t string_id, uint64_t quantity,
                                    std::optional<std::string_view> default_value) const {
  const char* key = nullptr;
  const std::string* table = nullptr;
  if (!getKey(string_id, &key, &table)) return UnknownIDText(string_id);
  std::string text = bundle_ != nullptr
                         ? KVTx_wvi_localizedQuantityStringForKey(*bundle_, key, quantity, *table)
                         : std::string(key);
  // Text equal to the key counts as not found, so a translation that reads exactly like its key
  // also yields the default. Without a bundle the text is the key, so the result is the default or
  // an empty string, where stringForID would give the key.
  if (text == key) return std::string(default_value.value_or(""));
  return text;
}

std::optional<std::filesystem::path>
KVTBaseResources::URLForResource(std::string_view name, std::string_view extension,
                                 std::string_view subdirectory) const {
  if (bundle_ == nullptr) return std::nullopt;
  return bundle_->pathForResource(name, extension, subdirectory);
}

std::shared_ptr<platform::foundation::Data>
KVTBaseResources::dataForResource(std::string_view name, std::string_view extension) const {
  const auto path = URLForResource(name, extension);
  if (!path) return nullptr;
  std::error_code error;
  // The error_code overload reports a file that cannot be measured without throwing.
  const auto size = std::filesystem::file_size(*path, error);
  // The limit is 67,108,864 bytes, and a file of exactly that size is still read.
  if (error || size > kMaxResourceDataBytes) return nullptr;
  std::ifstream file(*path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  // Fails when the file did not open or is now shorter than measured, so partial contents are not
  // returned. An empty file reads zero bytes successfully and gives empty data, not null.
  if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return nullptr;
  return platform::foundation::Data::create(std::move(bytes));
}

KVTBaseResources::ImagePtr KVTBaseResources::imageNamed(std::string_view name) {
  return imageNamed(name, nullptr, bundle_, 0);
}

KVTBaseResources::ImagePtr KVTBaseResources::imageNamed(std::string_view name,
                                                        const ColorPtr& tint) {
  return imageNamed(name, tint, bundle_, 0);
}

KVTBaseResources::ImagePtr KVTBaseResources::imageNamed(std::string_view name, const ColorPtr& tint,
                                                        double scale) {
  return imageNamed(name, tint, bundle_, scale);
}

// A null bundle passed here is not replaced by this object's own: it leaves the identifier part of
// the cache key empty, and the own bundle is searched last.
KVTBaseResources::ImagePtr KVTBaseResources::imageNamed(std::string_view name, const ColorPtr& tint,
                                                        const BundlePtr& bundle) {
  return imageNamed(name, tint, bundle, 0);
}

KVTBaseResources::ImagePtr KVTBaseResources::imageNamed(std::string_view name, const ColorPtr& tint,
                                                        const BundlePtr& bundle, double scale) {
  return imageNamed(name, platform::coregraphics::kSizeZero, tint, bundle, scale);
}

KVTBaseResources::ImagePtr KVTBaseResources::imageNamed(std::string_view name,
                                                        platform::coregraphics::Size size,
                                                        const ColorPtr& tint,
                                                        const BundlePtr& bundle, double scale) {
  if (name.empty()) return nullptr;
  // Part of the key, so that images of one name from bundles with different identifiers do not
  // share a cache entry.
  const std::string identifier =
      bundle != nullptr ? bundle->bundleIdentifier().value_or("") : std::string();
  // Scale 0 is resolved for the key, so on a screen of scale 3 requests with 0 and with 3 share
  // the entry ending in "scale:3.000000".
  const double key_scale = scale == 0 ? platform::uikit::Screen::mainScreen().scale() : scale;
  std::string key = KVTx_corex::StrFormat("%s/%s/scale:%f", identifier, name, key_scale);
  const bool sized = !(size == platform::coregraphics::kSizeZero);
  if (sized) {
    if (size.width == 0 || size.height == 0) return nullptr;
    // A 24 by 24 request appends "/width24.000000/height24.000000", which keeps resized images
    // apart from the natural size.
    key += KVTx_corex::StrFormat("/width%f/height%f", size.width, size.height);
  }

  const std::string image_name(name);
  ImagePtr base = cachedImageWithKey(key, [&]() -> ImagePtr {
    // Uses the caller's scale, not the resolved one: 0 passes no traits and leaves the choice to
    // the platform.
    const auto traits =
        scale != 0 ? platform::uikit::TraitCollection::traitCollectionWithDisplayScale(scale)
                   : nullptr;
    for (const BundlePtr& candidate : imageSearchBundles(bundle)) {
      ImagePtr image = platform::uikit::Image::imageNamed(image_name, candidate, traits);
      if (image == nullptr) continue;
      // The first bundle that has the name decides. An image of another size is redrawn, and later
      // bundles are not searched for a better fit.
      if (!sized || image->size() == size) return image;
      return KVTImageWithSize(image, size.width, size.height);
    }
    return nullptr;
  });
  if (tint == nullptr) return base;
  // Returns before tinting, so the tint producer does not run on a null base.
  if (base == nullptr) return nullptr;
  // The colour is appended to the base key, so several tints share one untinted entry. The base is
  // looked up first even when the tinted image is cached, so one tinted request makes two look-ups
  // and two tracker reports.
  return cachedImageWithKey(key + "/" + KVTColorCacheKey(tint),
                            [&]() { return KVTDynamicTintedImage(base, tint); });
}

std::vector<KVTBaseResources::BundlePtr>
KVTBaseResources::imageSearchBundles(const BundlePtr& bundle) const {
  std::vector<BundlePtr> bundles;
  if (bundle != nullptr) bundles.push_back(bundle);
  bundles.push_back(BundleForKitClasses());
  bundles.push_back(Bundle::mainBundle());
  if (bundle_ != nullptr) {
    bool listed = false;
    // Compares bundle pointers and guards only this object's bundle against being listed again.
    // The kit's bundle is the main bundle here, so that one appears twice.
    for (const BundlePtr& b : bundles) listed = listed || b == bundle_;
    if (!listed) bundles.push_back(bundle_);
  }
  return bundles;
}

KVTBaseResources::ImagePtr KVTBaseResources::cachedImageWithKey(const std::string& key,
                                                                const ImageProducer& producer) {
  ImagePtr image;
  {
    // The lock covers only the look-up. Holding it while an image is loaded or redrawn would block
    // other threads, even for images already cached.
    platform::foundation::MutexLock lock(image_cache_mutex_);
    if (image_cache_ != nullptr) image = image_cache_->objectForKey(key);
  }
  // Taken before the producer runs, because afterwards a non-null image no longer tells a hit from
  // a fresh load.
  const bool was_cached = image != nullptr;
  int64_t latency_us = 0;
  if (!was_cached) {
    const auto start = std::chrono::steady_clock::now();
    image = producer();
    latency_us = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
    // A null result is not stored, so a missing image is searched for again on the next request.
    if (image != nullptr) {
      platform::foundation::MutexLock lock(image_cache_mutex_);
      if (image_cache_ != nullptr) image_cache_->setObject(image, key);
    }
  }
  // The tracker is optional. When present it also hears of failed loads, and a hit is reported
  // with a latency of 0.
  if (auto tracker =
          InjectOptionalKVTBundleImageTrackerInternal(SRLMakeKVTMapSessionIDForInjection())) {
    tracker->recordImageLoad(key, platform::foundation::Thread::isMainThread(), was_cached,
                             latency_us);
  }
  return image;
}

void KVTBaseResources::didReceiveMemoryWarning() {
  platform::foundation::MutexLock lock(image_cache_mutex_);
  // Drops only the cache's references; images that callers still hold stay alive.
  if (image_cache_ != nullptr) image_cache_->removeAllObjects();
}

std::string KVTBaseResources::description() const {
  return KVTx_corex::StrFormat("%s %s: %s", std::string(className()), PointerString(this),
                               bundle_ != nullptr ? bundle_->bundlePath().string() : "(null)");
}
