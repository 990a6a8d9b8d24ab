#pragma once

// kvtcore::vector::TextureAtlasesContext: a map view's GL atlas caches, one context per view on
// the GL back end. So far it holds the glyph cache ("GlyphCache", sized for the screen scale)
// that GL text objects rasterise into.
//
// Thread safety: made and released on the rendering thread; the caches guard their contents.

#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <memory>

namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace kvtcore::vector {
namespace text {
class GlyphCache;
}  // namespace text

class TextureAtlasesContext : public KVTx_base::ReferenceCounted {
 public:
  TextureAtlasesContext(std::shared_ptr<platform::foundation::Thread> rendering_thread,
                        double screen_scale);

  const KVTx_base::reffed_ptr<text::GlyphCache>& glyph_cache() const { return glyph_cache_; }

 protected:
  ~TextureAtlasesContext() override;

 private:
  const KVTx_base::reffed_ptr<text::GlyphCache> glyph_cache_;
};

}  // namespace kvtcore::vector
