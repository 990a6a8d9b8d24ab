#pragma once

// Font loading. A font loader answers light, regular and medium fonts of a size, and may answer
// bold, italic and bold-italic ones and whether a font is large text. The typography facade
// holds the process-wide loader (the system font loader unless set otherwise) and names the
// fixed sizes of the older type scale. The disk font loader registers a font file from a
// bundle for the process and makes fonts of it.
//
// Failures: a font file that is missing or that the platform refuses is logged, and fonts asked
// of it are null; a file already registered elsewhere in the process counts as registered.
//
// Thread safety: the system loader's cache and the disk loaders are safe from any thread; the
// registered files are tracked on one serial queue ("…FontDiskLoaderQueue"), so a query made
// after an update sees it. Notifications arrive on the posting thread.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "ui/design/scalable_font.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation

// The loader protocol. Optional operations answer none when the loader does not implement
// them.
class KVTx_VKCTypographyFontLoading {
 public:
  virtual ~KVTx_VKCTypographyFontLoading() = default;
  virtual VKCFont lightFontOfSize(double size) = 0;
  virtual VKCFont regularFontOfSize(double size) = 0;
  virtual VKCFont mediumFontOfSize(double size) = 0;
  virtual std::optional<VKCFont> boldFontOfSize(double) { return std::nullopt; }
  virtual std::optional<VKCFont> italicFontOfSize(double) { return std::nullopt; }
  virtual std::optional<VKCFont> boldItalicFontOfSize(double) { return std::nullopt; }
  virtual std::optional<VKCFont> boldFontFromFont(const VKCFont&) { return std::nullopt; }
  virtual std::optional<VKCFont> italicFontFromFont(const VKCFont&) { return std::nullopt; }
  virtual std::optional<bool> isLargeForContrastRatios(const VKCFont&) { return std::nullopt; }
};

// A string-keyed font cache, safe from any thread.
class KVTx_VKCFontCache {
 public:
  VKCFont objectForKey(const std::string& key) const;
  void setObject(const std::string& key, VKCFont font);
  void removeAllObjects();

 private:
  mutable platform::foundation::Mutex mutex_;
  std::map<std::string, VKCFont> fonts_ GUARDED_BY(mutex_);
};

class KVTx_VKCSystemFontLoader : public KVTx_VKCTypographyFontLoading {
 public:
  // Creates the cache and empties it whenever the content size category or the bold-text
  // setting changes.
  static std::shared_ptr<KVTx_VKCSystemFontLoader> init();
  KVTx_VKCSystemFontLoader();
  ~KVTx_VKCSystemFontLoader() override;

  const std::shared_ptr<KVTx_VKCFontCache>& fontCache() const { return fontCache_; }
  void setFontCache(std::shared_ptr<KVTx_VKCFontCache> cache) { fontCache_ = std::move(cache); }
  // The cache key of an operation: "%@-%06f" of its selector and the size.
  static std::string cacheKey(const char* selector, double size);

  VKCFont lightFontOfSize(double size) override;
  VKCFont regularFontOfSize(double size) override;
  VKCFont mediumFontOfSize(double size) override;
  // Semibold, not bold.
  std::optional<VKCFont> boldFontOfSize(double size) override;
  std::optional<VKCFont> italicFontOfSize(double size) override;
  std::optional<VKCFont> boldItalicFontOfSize(double size) override;
  // 18 pt and more; below 14 pt never; between, bold or at least medium weight.
  std::optional<bool> isLargeForContrastRatios(const VKCFont& font) override;
  void accessibilityFontAttributesDidChange();

 private:
  template <typename Make>
  VKCFont Cached(const char* selector, double size, Make make);

  std::shared_ptr<KVTx_VKCFontCache> fontCache_;
  platform::foundation::NotificationCenter::Token sizeToken_;
  platform::foundation::NotificationCenter::Token boldToken_;
};

class KVTx_VKCTypography {
 public:
  KVTx_VKCTypography() = delete;
  // Made from defaultFontLoader on first use, then kept for the process.
  static std::shared_ptr<KVTx_VKCTypographyFontLoading> fontLoader();
  static std::shared_ptr<KVTx_VKCTypographyFontLoading> defaultFontLoader();

  static VKCFont display3Font();
  static VKCFont display2Font();
  static VKCFont display1Font();
  static VKCFont headlineFont();
  static VKCFont titleFont();
  static VKCFont subheadFont();
  static VKCFont body2Font();
  static VKCFont body1Font();
  static VKCFont captionFont();
  static VKCFont buttonFont();
  // The loader's answer when it gives one, else KVTx_VKFTextAccessibility's.
  static bool isLargeForContrastRatios(const VKCFont& font);
};

class KVTx_VKFFontDiskLoader {
 public:
  static std::shared_ptr<KVTx_VKFFontDiskLoader> initWithFontName(std::string fontName,
                                                                  std::filesystem::path fontURL);
  // The file `filename` in the subdirectory `bundleFileName` of the bundle; null (and a log
  // line) when it is not there.
  static std::shared_ptr<KVTx_VKFFontDiskLoader>
  initWithFontName(std::string fontName, const std::string& filename,
                   const std::string& bundleFileName,
                   const platform::foundation::Bundle& baseBundle);
  KVTx_VKFFontDiskLoader(std::string fontName, std::filesystem::path fontURL);

  const std::string& fontName() const { return fontName_; }
  const std::filesystem::path& fontURL() const { return fontURL_; }
  bool disableSanityChecks() const { return disableSanityChecks_; }
  void setDisableSanityChecks(bool disable) { disableSanityChecks_ = disable; }

  // Registers the file for the process; true when the font is usable. After a failure, false
  // without trying again until unload.
  bool load();
  // Unregisters the file; true when this loader no longer has it registered.
  bool unload();
  // Null when no registered font has the name.
  VKCFont fontOfSize(double size);
  bool isLoaded() const;
  bool hasLoadFailed() const;

  bool isEqual(const KVTx_VKFFontDiskLoader* other) const;
  size_t hash() const;
  std::string description() const;

  // The process-wide set of registered files.
  static void setFontURL(const std::filesystem::path& url, bool loaded);
  static bool isFontURLLoaded(const std::filesystem::path& url);

 private:
  const std::string fontName_;
  const std::filesystem::path fontURL_;
  bool disableSanityChecks_ = false;
  mutable platform::foundation::Mutex mutex_;
  bool loadFailed_ GUARDED_BY(mutex_) = false;
};
