#pragma once

// KVTBaseResources: the way code reaches one resource bundle: its files, its localized strings
// by numeric identifier (identifiers map to keys of registered string tables), and its images,
// kept in an LRU cache of a fixed number of images, optionally tinted.
//
// A nil bundle is allowed (a bundle that was not found): look-ups then find no files and no
// images, and strings fall back to their keys (or the "!<id>" text of unknown identifiers).
//
// Images are searched in, in order: the bundle a caller gives, the bundle of the kit's code,
// the main bundle, and this object's bundle (so a host image of the same name wins). Every
// image load is reported to the session's bundle image tracker with whether the main thread
// asked, whether the cache had it and how long producing it took.
//
// The switch AZSetClearImageCacheWithLowMemoryWarning makes resource objects created while it
// is on empty their image caches on memory warnings.
//
// Thread safety: image and file methods may be called from any thread (the image cache is
// locked for each look-up and each store; images are produced outside the lock, so two
// threads missing one key both produce it and the later store wins). String tables are
// registered during initialisation only and read without locks afterwards.

#include "corelib/base/thread_annotations.h"
#include "platform/coregraphics/geometry.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"
#include "sdk/resources/KVTLRUCache.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {
class Bundle;
class Data;
}  // namespace platform::foundation
namespace platform::uikit {
class Color;
class Image;
}  // namespace platform::uikit

void AZSetClearImageCacheWithLowMemoryWarning(bool clear);
bool AZClearImageCacheWithLowMemoryWarning();

class KVTBaseResources : public platform::foundation::Object {
 protected:
  struct Private {};

 public:
  using BundlePtr = std::shared_ptr<platform::foundation::Bundle>;
  using ImagePtr = std::shared_ptr<platform::uikit::Image>;
  using ColorPtr = std::shared_ptr<const platform::uikit::Color>;
  using ImageProducer = std::function<ImagePtr()>;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTBaseResources> initWithBundle(BundlePtr bundle,
                                                          uint64_t image_cache_size);
  KVTBaseResources(Private, BundlePtr bundle, uint64_t image_cache_size);
  ~KVTBaseResources() override;

  const BundlePtr& bundle() const { return bundle_; }

  // Keys[i] gets the identifier offset + i, in the table `table_name`. `keys` must outlive the
  // object (a constant array). Tables registered first win where ranges overlap.
  void registerStringTable(const char* const* keys, int32_t length, int32_t offset,
                           std::string table_name);
  // The localized text of the identifier's key, the key itself when the table lacks it, or
  // "!<id>" for an identifier in no table.
  std::string stringForID(int64_t string_id) const;
  std::string stringForID(int64_t string_id, std::string_view default_value) const;
  // The plural form of the key for the quantity; the default (or "" without one) when the table
  // lacks the key; "!<id>" for an identifier in no table.
  std::string formatStringForID(int64_t string_id, uint64_t quantity,
                                std::optional<std::string_view> default_value = std::nullopt) const;

  std::optional<std::filesystem::path> URLForResource(std::string_view name,
                                                      std::string_view extension,
                                                      std::string_view subdirectory = {}) const;
  // The file's bytes; null when it is missing or unreadable.
  std::shared_ptr<platform::foundation::Data> dataForResource(std::string_view name,
                                                              std::string_view extension) const;

  // The image family: each fills in its defaults (no tint, this object's bundle, scale 0 for
  // the main screen's, no size) and ends in the last. An empty name gives null.
  ImagePtr imageNamed(std::string_view name);
  ImagePtr imageNamed(std::string_view name, const ColorPtr& tint);
  ImagePtr imageNamed(std::string_view name, const ColorPtr& tint, double scale);
  ImagePtr imageNamed(std::string_view name, const ColorPtr& tint, const BundlePtr& bundle);
  ImagePtr imageNamed(std::string_view name, const ColorPtr& tint, const BundlePtr& bundle,
                      double scale);
  // A size other than zero redraws an image of another size at that size; a size with one
  // zero side gives null.
  ImagePtr imageNamed(std::string_view name, platform::coregraphics::Size size,
                      const ColorPtr& tint, const BundlePtr& bundle, double scale);

  std::vector<BundlePtr> imageSearchBundles(const BundlePtr& bundle) const;
  // The cached image of the key, else the producer's (stored when not null).
  ImagePtr cachedImageWithKey(const std::string& key, const ImageProducer& producer);
  // Empties the image cache.
  void didReceiveMemoryWarning();

  // "<class> <address>: <bundle path>".
  std::string description() const override;

 protected:
  // For subclasses' initialisers: observes memory warnings when the switch is on.
  void FinishInit();

 private:
  struct StringTable {
    const char* const* keys;
    int32_t first;
    int32_t end;  // first + length, exclusive
    std::string name;
  };
  // The key and the table of the identifier; false for an identifier in no table.
  bool getKey(int64_t string_id, const char** key, const std::string** table) const;

  using ImageCache = KVTLRUCache<std::string, ImagePtr>;
  mutable platform::foundation::Mutex image_cache_mutex_;
  // Null for a cache size of 0: nothing is kept.
  const std::shared_ptr<ImageCache> image_cache_ PT_GUARDED_BY(image_cache_mutex_);
  std::vector<StringTable> string_tables_;
  const BundlePtr bundle_;
  platform::foundation::NotificationCenter::Token memory_warning_token_;
};
