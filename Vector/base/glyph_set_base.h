#pragma once

// kvtcore::vector::text::GlyphSetBase: what the GL and Metal glyph sets share: the font they
// rasterise (with its PostScript name and size taken at creation), the outline width and
// scale, the map from glyph index to stored glyph under the set's lock, the matching rule, the
// lookups and the loading itself. Each back end says only where a glyph's pixels go.
//
// A glyph once in the set keeps its entry (real, empty or error) until the set dies. A glyph an
// asynchronous load stored is found only once that load's completion runs on its callback
// queue (a synchronous load finds it at once): a text drawn while the load runs elsewhere sees
// the set as it stood, so which texts a frame draws follows the completions it took, not how far
// the loading thread got meanwhile. Loading
// walks a list of glyph indices: glyphs without ink become the empty glyph and take no space; a
// glyph that finds no room becomes the error glyph and ends the load (false, "Failed to allocate
// a region of size (%d,%d) for glyph %d."), the rest left for a later load; all glyphs of a font
// with no boxes at all become error glyphs. Glyphs are drawn in opaque white, stroked with the
// outline width when it is above 0, at the set's scale.
//
// Thread safety: any thread; the map is guarded by the set's lock, which a load holds from its
// first glyph to its last, drawing included, so lookups wait for a running load of the same set.
// Lock order: set, then the back end's pool, then its atlas.

#include "Vector/base/text_line.h"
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

  // Loads on the back end's glyph-loading queue, then calls `completion` with the result on
  // `callback_queue`. The set lives until the completion has been dispatched.
  // Counted as work underway (renderer/work_underway.h) until the completion returns.
  virtual void LoadGlyphs(const std::vector<uint16_t>& glyphs,
                          std::shared_ptr<platform::dispatch::Queue> callback_queue,
                          std::function<void(bool)> completion);
  // Loads on the calling thread; true when every glyph was handled.
  virtual bool LoadGlyphsSync(const std::vector<uint16_t>& glyphs);

  const CTFontRef& font() const { return font_; }
  float outline_width() const { return outline_width_; }

  // Where a glyph with ink goes, from its bounds in points (glyph space, y up).
  struct Placement {
    // The bounds' origin rounded down to whole points, and the padding around them.
    double x = 0;
    double y = 0;
    int padding = 0;
    // Where the glyph's origin falls in a picture of the glyph alone: one padding inside the
    // rounded bounds' corner.
    platform::coregraphics::Point position;
    // The bounds in whole points rounded outwards and grown by the padding: what the stored glyph
    // records.
    platform::coregraphics::Rect rect;
    // The padded size in pixels at the set's scale, unrounded.
    double pixel_width = 0;
    double pixel_height = 0;
    // The same in whole pixels; sizes no atlas can hold stay above any atlas, without overflow.
    int width = 0;
    int height = 0;
  };
  static Placement PlaceGlyph(const platform::coregraphics::Rect& bounds, float outline_width,
                              float scale);

 protected:
  // Null font: an empty set.
  GlyphSetBase(CTFontRef font, float outline_width, float scale);
  ~GlyphSetBase() override;

  // Whether a load can rasterise at all; the font is checked already.
  virtual bool CanLoad() const { return true; }
  // Runs `block` on the back end's glyph-loading queue.
  virtual void PerformOnLoadingQueue(std::function<void()> block) = 0;
  // Rasterises one glyph with ink where `placement` says and returns what to store; null when
  // there is no room. Called in the order of the load, under the set's lock.
  virtual KVTx_base::reffed_ptr<TextureAtlasGlyph> StoreGlyph(uint16_t glyph,
                                                              const Placement& placement)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_) = 0;
  // After the last glyph a load stored (also when it ends for want of room), under the lock.
  virtual void FinishLoad() EXCLUSIVE_LOCKS_REQUIRED(mutex_) {}

  // Draws `count` glyphs of the font at `positions` (points, before the set's scale) into the
  // context, in the set's style, replacing what is there.
  void DrawGlyphRun(platform::coregraphics::BitmapContext* context, const uint16_t* glyphs,
                    const platform::coregraphics::Point* positions, size_t count) const;

  const CTFontRef font_;
  const std::string post_script_name_;
  const double size_;
  const float outline_width_;
  const float scale_;
  mutable KVTx_corex::Mutex mutex_;
  std::map<uint16_t, KVTx_base::reffed_ptr<TextureAtlasGlyph>> glyphs_ GUARDED_BY(mutex_);

 private:
  // Stores into glyphs_ when `found`, else into `stored_`, which the completion of the
  // asynchronous load hands over (Publish).
  bool LoadGlyphsInternal(const std::vector<uint16_t>& glyphs, bool found);
  void Keep(uint16_t glyph, KVTx_base::reffed_ptr<TextureAtlasGlyph> stored, bool found)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void Publish(const std::vector<uint16_t>& glyphs);

  // Glyphs asynchronous loads stored whose completions have not run yet.
  std::map<uint16_t, KVTx_base::reffed_ptr<TextureAtlasGlyph>> stored_ GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector::text
