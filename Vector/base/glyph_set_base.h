#pragma once

// kvtcore::vector::text::GlyphSetBase: what the GL and Metal glyph sets share: the font they
// rasterise (with its PostScript name and size taken at creation), the outline width and
// scale, the map from glyph index to stored glyph under the set's lock, the matching rule and
// the lookups. Each back end adds its loading.
//
// Thread safety: any thread; the map is guarded by the set's lock.

#include "Vector/base/text_line.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvtcore::vector::text {

class TextureAtlasGlyph;

class GlyphSetBase : public KVTx_base::ReferenceCounted {
 public:
  // Never for a filled request and a stroked set or the reverse; otherwise sizes, outline
  // widths and scales within 1e-5 and the same font or PostScript name.
  virtual bool Matches(const CTFontRef& font, float outline_width, float scale) const;
  // The stored glyph, or null when it was never loaded.
  virtual KVTx_base::reffed_ptr<TextureAtlasGlyph> GetGlyph(uint16_t glyph) const;
  // `out` gets one entry per glyph (null where absent); true when all were present.
  virtual bool GetGlyphs(const std::vector<uint16_t>& glyphs,
                         std::vector<KVTx_base::reffed_ptr<TextureAtlasGlyph>>* out) const;
  // "[font name: %s, size: %f, outline width: %f, glyph count: %lu]".
  std::string StringValue() const;

  const CTFontRef& font() const { return font_; }
  float outline_width() const { return outline_width_; }

 protected:
  // Null font: an empty set.
  GlyphSetBase(CTFontRef font, float outline_width, float scale);
  ~GlyphSetBase() override;

  const CTFontRef font_;
  const std::string post_script_name_;
  const double size_;
  const float outline_width_;
  const float scale_;
  mutable KVTx_corex::Mutex mutex_;
  std::map<uint16_t, KVTx_base::reffed_ptr<TextureAtlasGlyph>> glyphs_ GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector::text
