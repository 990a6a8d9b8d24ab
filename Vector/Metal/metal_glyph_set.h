#pragma once

// kvtcore::vector::text::MetalGlyphSet: the glyphs of one font at one size, filled or stroked
// with one outline width, rasterised in white into elements of the Metal glyph pool (RGBA) under
// keys "<PostScript name>:<size>:<outline width>:<glyph>]" and remembered by glyph index. A
// glyph once stored is never replaced; glyphs without ink get the empty glyph, glyphs that
// cannot be placed the error glyph (ending the load, false).
//
// Thread safety: any thread. The set's lock is held for a whole load; lock order set, pool,
// atlas.

#include "Vector/text_line.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "platform/coregraphics/geometry.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::coregraphics {
class BitmapContext;
}  // namespace platform::coregraphics
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

namespace kvtcore::vector {
class MetalMutableTextureAtlasPool;
}  // namespace kvtcore::vector

namespace kvtcore::vector::text {

class TextureAtlasGlyph;

class MetalGlyphSet : public KVTx_base::ReferenceCounted {
 public:
  // Where a glyph of integral bounds `bounds` goes: drawn at `position` into an element of
  // width x height, stored with `rect` (the bounds grown by the padding).
  struct Placement {
    platform::coregraphics::Point position;
    int width;
    int height;
    platform::coregraphics::Rect rect;
  };
  static Placement PlaceGlyph(const platform::coregraphics::Rect& bounds, float outline_width,
                              float scale);

  MetalGlyphSet(MetalMutableTextureAtlasPool* pool,
                std::shared_ptr<platform::dispatch::Queue> queue, CTFontRef font,
                float outline_width, float scale);

  virtual bool Matches(const CTFontRef& font, float outline_width, float scale) const;
  virtual void LoadGlyphs(const std::vector<uint16_t>& glyphs,
                          std::shared_ptr<platform::dispatch::Queue> callback_queue,
                          std::function<void(bool)> completion);
  virtual bool LoadGlyphsSync(const std::vector<uint16_t>& glyphs);
  virtual KVTx_base::reffed_ptr<TextureAtlasGlyph> GetGlyph(uint16_t glyph) const;
  virtual bool GetGlyphs(const std::vector<uint16_t>& glyphs,
                         std::vector<KVTx_base::reffed_ptr<TextureAtlasGlyph>>* out) const;

  std::string GlyphKey(uint16_t glyph) const;
  std::string StringValue() const;

 protected:
  ~MetalGlyphSet() override;

 private:
  bool LoadGlyphsInternal(const std::vector<uint16_t>& glyphs);
  void DrawGlyph(platform::coregraphics::BitmapContext* context, uint16_t glyph,
                 platform::coregraphics::Point position) const;

  MetalMutableTextureAtlasPool* const pool_;
  const std::shared_ptr<platform::dispatch::Queue> queue_;
  mutable KVTx_corex::Mutex mutex_;
  const CTFontRef font_;
  const std::string post_script_name_;
  const double size_;
  const bool color_glyphs_;
  const float outline_width_;
  const float scale_;
  std::map<uint16_t, KVTx_base::reffed_ptr<TextureAtlasGlyph>> glyphs_ GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector::text
