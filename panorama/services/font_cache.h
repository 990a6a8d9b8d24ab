#pragma once

// Fonts for the engine's labels, cached per size, bold and italic under keys "%f-%d-%d" (size
// with six decimals, then 0 or 1 for each trait). A miss asks the cache's font provider and
// keeps a font it answers with; a provider that answers with none leaves nothing cached. The
// cache evicts on its own: past kMaximumCachedFonts the least recently used font goes, and an
// evicted font is simply made again.
//
// The default provider answers with the system sans-serif faces (Noto Sans here) at the asked
// size, the bold face when bold is asked for, the italic one when italic is.
//
// Threads: the cache may be used from any thread; a lookup holds the cache's lock across the
// provider's call. The shared cache is made once per process.

#include "corelib/base/thread_annotations.h"
#include "platform/coretext/font.h"
#include "platform/foundation/mutex.h"
#include "util/cache/count_limited_lru_map.h"

#include <memory>
#include <string>

namespace geo_imagery_viewer::api {
class Text;
}  // namespace geo_imagery_viewer::api

class QWText;

class IVFontProvider {
 public:
  virtual ~IVFontProvider() = default;
  // Null when the provider has no such face.
  virtual std::shared_ptr<const platform::coretext::Font> fontWithSize(double size, bool bold,
                                                                       bool italic) = 0;
};

class IVHelveticaFontProvider final : public IVFontProvider {
 public:
  static std::shared_ptr<IVHelveticaFontProvider> init();
  IVHelveticaFontProvider();

  std::shared_ptr<const platform::coretext::Font> fontWithSize(double size, bool bold,
                                                               bool italic) override;

 private:
  const platform::coretext::FontDescriptor baseFontDescriptor_;
};

class IVFontCache {
 public:
  // The size a text request without one is drawn at.
  static constexpr double kDefaultFontSize = 18.0;
  static constexpr char kCacheName[] = "JetloIVFontCache";
  // Labels use a handful of sizes; a stream of odd sizes must not grow the cache.
  static constexpr size_t kMaximumCachedFonts = 64;

  static std::shared_ptr<IVFontCache> fontCache();
  // With the default provider.
  static std::shared_ptr<IVFontCache> init();
  static std::shared_ptr<IVFontCache> initWithProvider(std::shared_ptr<IVFontProvider> provider);
  explicit IVFontCache(std::shared_ptr<IVFontProvider> provider);

  const std::string& name() const { return name_; }

  // The request's size (kDefaultFontSize when absent), bold and italic when present and true.
  std::shared_ptr<const platform::coretext::Font>
  fontForTextRequest(const geo_imagery_viewer::api::Text& request);
  // The same for the platform layer's copy of the message.
  std::shared_ptr<const platform::coretext::Font> fontForObjCTextRequest(const QWText& request);
  std::shared_ptr<const platform::coretext::Font> internalFontWithSize(double size, bool bold,
                                                                       bool italic);
  void purgeCache();

  static std::string KeyForFont(double size, bool bold, bool italic);

 private:
  const std::shared_ptr<IVFontProvider> fontProvider_;
  const std::string name_ = kCacheName;
  platform::foundation::Mutex mutex_;
  kvt_util::CountLimitedLRUMap<std::string, std::shared_ptr<const platform::coretext::Font>>
      fonts_ GUARDED_BY(mutex_){kMaximumCachedFonts, kCacheName};
};
