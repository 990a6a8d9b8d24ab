/*
 * Keeps the GL glyph sets and the pool they draw into, both sized from the screen scale or from an
 * explicit atlas size. A lookup by name fetches the font and then takes the same path as a lookup
 * by font, which searches the list and appends a set when none matches. All sets share one loading
 * queue that pauses in the background, so code that waits for it has to check for that first. A
 * default-constructed cache has neither pool nor queue.
 */
#include "Vector/text/glyph_cache.h"

#include "Vector/base/texture_atlas_layout_shelf.h"
#include "Vector/base/texture_atlas_pool.h"
#include "Vector/text/glyph_set.h"
#include "base/report_error.h"
#include "platform/coretext/font.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/app/foreground_dispatch_queue.h"
#include "sdk/fileio/KVTDispatchQueues.h"
#include "sdk/resources/KVTCoreResources.h"

#include <GLES2/gl2.h>

namespace kvtcore::vector::text {
namespace {

constexpr char kQueueName[] = "com.orbano.Maps.GlyphCache";

const TextureAtlasLayoutShelfFactory& Shelves() {
  // Made once and never destroyed, so the pointer given to each pool stays valid until the program
  // ends.
  static const auto* const factory = new TextureAtlasLayoutShelfFactory;
  return *factory;
}

std::shared_ptr<KVTForegroundDispatchQueue> MakeQueue() {
  // The serial queue does the work, one load at a time; the foreground queue wrapped around it
  // adds the pausing.
  auto serial = KVTDispatchQueueCreateWithQoS(kQueueName, KVTDispatchQueueAttributes::kSerial,
                                              platform::foundation::QualityOfService::kUtility);
  return KVTForegroundDispatchQueue::initWithNameTargetQueue(kQueueName, std::move(serial),
                                                             KVTForegroundDispatchQueue::kPause);
}

}  // namespace

GlyphCache::PoolConfiguration GlyphCache::ConfigurationForScreenScale(double screen_scale) {
  static constexpr struct {
    double scale;
    PoolConfiguration configuration;
  } kTable[] = {{1.0, {512, 10, 5}}, {2.0, {512, 12, 6}}, {3.0, {1024, 6, 3}}};
  // The rows ascend, and the first one not below the requested scale wins: 2.5 passes over 1.0 and
  // 2.0 and takes the 3.0 row.
  for (const auto& row : kTable) {
    if (screen_scale <= row.scale) return row.configuration;
  }
  // Scales above 3.0 use the largest configuration.
  return kTable[2].configuration;
}

GlyphCache::GlyphCache() : TextureAtlasCache(nullptr, 0) {}

// The atlas limit of 10 and the threshold of 5 apply whatever size is given, the same pair as for
// a screen scale of 1.0.
GlyphCache::GlyphCache(const std::string& name, int atlas_size,
                       std::shared_ptr<platform::foundation::Thread> rendering_thread)
    : GlyphCache(name, PoolConfiguration{atlas_size, 10, 5}, std::move(rendering_thread)) {}

GlyphCache::GlyphCache(const std::string& name,
                       std::shared_ptr<platform::foundation::Thread> rendering_thread,
                       double screen_scale)
    : GlyphCache(name, ConfigurationForScreenScale(screen_scale), std::move(rendering_thread)) {}

GlyphCache::GlyphCache(const std::string& name, PoolConfiguration configuration,
                       std::shared_ptr<platform::foundation::Thread> rendering_thread)
    : TextureAtlasCache(
          KVTx_base::reffed_ptr<TextureAtlasPool>(
              new TextureAtlasPool(name, configuration.atlas_size, configuration.atlas_size,
                                   configuration.atlas_size, configuration.maximum_atlases,
                                   GL_ALPHA, GL_UNSIGNED_BYTE, true, std::move(rendering_thread),
                                   &Shelves()),
              KVTx_base::kAdoptReference),
          configuration.cleanup_threshold),
      queue_(MakeQueue()) {}

GlyphCache::~GlyphCache() = default;

void GlyphCache::Clear() {
  {
    // The inner block releases the lock before the base class clears the atlases, so the two steps
    // never run under it together. The sets go first, newest to oldest.
    KVTx_corex::MutexLock lock(&mutex_);
    while (!glyph_sets_.empty()) glyph_sets_.pop_back();
  }
  TextureAtlasCache::Clear();
}

KVTx_base::reffed_ptr<GlyphSet> GlyphCache::GetGlyphSet(const std::string& font_name, float size,
                                                        float outline_width) {
  CTFontRef font = InjectKVTCoreResources()->copyOfFontWithName(font_name.c_str(), size);
  // Goes through the virtual overload, so a subclass that overrides the lookup by font also serves
  // requests by name. The lock is taken there, not here.
  return GetGlyphSet(font, outline_width);
}

KVTx_base::reffed_ptr<GlyphSet> GlyphCache::GetGlyphSet(const CTFontRef& font,
                                                        float outline_width) {
  // Search and append form one step under the lock, which keeps two threads from adding the same
  // set twice.
  KVTx_corex::MutexLock lock(&mutex_);
  for (const auto& set : glyph_sets_) {
    if (set->Matches(font, outline_width, 1.0f)) return set;
  }
  // Adopting takes over the reference the new object starts with; the copy returned below adds the
  // caller's own.
  glyph_sets_.emplace_back(new GlyphSet(pool(), queue_, font, outline_width, 1.0f),
                           KVTx_base::kAdoptReference);
  return glyph_sets_.back();
}

void GlyphCache::PrefetchGlyphs(
    const std::vector<std::pair<CTFontRef, std::vector<uint16_t>>>& glyphs, bool with_outline,
    float outline_width) {
  for (const auto& [font, indices] : glyphs) {
    if (outline_width > 0 && with_outline) {
      // The lookup has released the cache's lock by the time the glyphs are rasterised, so other
      // threads can fetch sets meanwhile.
      GetGlyphSet(font, outline_width)->LoadGlyphsSync(indices);
    }
    GetGlyphSet(font, 0)->LoadGlyphsSync(indices);
  }
}

void GlyphCache::PrefetchGlyphs(const std::vector<uint16_t>& glyphs, const CTFontRef& font,
                                float outline_width) {
  GetGlyphSet(font, outline_width)->LoadGlyphsSync(glyphs);
}

void GlyphCache::WaitUntilGlyphsLoaded() const {
  // True only of a default-constructed cache, which has no loads to wait for.
  if (queue_ == nullptr) return;
  // A paused queue would not drain until the application came back to the foreground, so waiting
  // could block for as long. The caller gets a report instead, and its glyphs may still be
  // missing.
  if (queue_->isSuspended()) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Waiting for glyphs while the glyph queue is paused");
    return;
  }
  queue_->empty();
}

size_t GlyphCache::GlyphSetCount() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return glyph_sets_.size();
}

}  // namespace kvtcore::vector::text
