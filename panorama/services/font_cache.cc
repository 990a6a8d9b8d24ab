/*
 * Looks up label fonts by size and traits, creating them on a miss. Both text-request methods
 * reduce their message to a size and two flags and meet in internalFontWithSize, the one place
 * that searches and fills the map and asks the provider. fontCache hands out one shared instance,
 * while init and initWithProvider make separate caches with their own map and lock.
 */
#include "panorama/services/font_cache.h"

#include "schemas/paint_protocol/panorama_viewer.schema.h"
#include "schemas/paint_protocol/panorama_viewer.schema.platform.h"

#include <cstdio>

std::shared_ptr<IVHelveticaFontProvider> IVHelveticaFontProvider::init() {
  return std::make_shared<IVHelveticaFontProvider>();
}

IVHelveticaFontProvider::IVHelveticaFontProvider()
    : baseFontDescriptor_(platform::coretext::FontDescriptor::systemFont()) {}

std::shared_ptr<const platform::coretext::Font>
IVHelveticaFontProvider::fontWithSize(double size, bool bold, bool italic) {
  // Bold is cleared from the base traits first, so a regular request stays regular even if the
  // system descriptor is bold.
  uint32_t traits = baseFontDescriptor_.symbolicTraits() & ~platform::coretext::kFontTraitBold;
  if (bold) traits |= platform::coretext::kFontTraitBold;
  if (italic) traits |= platform::coretext::kFontTraitItalic;
  return platform::coretext::Font::createWithDescriptor(
      baseFontDescriptor_.withSymbolicTraits(traits), size);
}

std::shared_ptr<IVFontCache> IVFontCache::fontCache() {
  // A function-local static is initialised once even when several threads arrive together.
  static const std::shared_ptr<IVFontCache> shared = init();
  return shared;
}

std::shared_ptr<IVFontCache> IVFontCache::init() {
  return initWithProvider(IVHelveticaFontProvider::init());
}

std::shared_ptr<IVFontCache>
IVFontCache::initWithProvider(std::shared_ptr<IVFontProvider> provider) {
  return std::make_shared<IVFontCache>(std::move(provider));
}

IVFontCache::IVFontCache(std::shared_ptr<IVFontProvider> provider)
    : fontProvider_(std::move(provider)) {}

std::string IVFontCache::KeyForFont(double size, bool bold, bool italic) {
  // Size 18 in bold gives "18.000000-1-0". The largest double prints 309 digits before the point,
  // so the key stays within 400 characters.
  char key[400];
  std::snprintf(key, sizeof key, "%f-%d-%d", size, bold ? 1 : 0, italic ? 1 : 0);
  return key;
}

std::shared_ptr<const platform::coretext::Font>
IVFontCache::fontForTextRequest(const geo_imagery_viewer::api::Text& request) {
  return internalFontWithSize(request.has_font_size() ? request.font_size() : kDefaultFontSize,
                              request.has_bold() && request.bold(),
                              request.has_italic() && request.italic());
}

std::shared_ptr<const platform::coretext::Font>
IVFontCache::fontForObjCTextRequest(const QWText& request) {
  return internalFontWithSize(request.hasFontSize() ? request.fontSize() : kDefaultFontSize,
                              request.hasBold() && request.bold(),
                              request.hasItalic() && request.italic());
}

std::shared_ptr<const platform::coretext::Font>
IVFontCache::internalFontWithSize(double size, bool bold, bool italic) {
  const std::string key = KeyForFont(size, bold, italic);
  // Holding the lock from lookup to insert means two threads that miss on one key make the font
  // once.
  platform::foundation::MutexLock lock(mutex_);
  if (const auto* found = fonts_.Find(key)) return *found;
  std::shared_ptr<const platform::coretext::Font> font =
      fontProvider_ != nullptr ? fontProvider_->fontWithSize(size, bold, italic) : nullptr;
  if (font == nullptr) return nullptr;
  fonts_.Insert(key, font);
  return font;
}

void IVFontCache::purgeCache() {
  platform::foundation::MutexLock lock(mutex_);
  // Fonts already handed out stay valid, since their holders share ownership.
  fonts_.Clear();
}
