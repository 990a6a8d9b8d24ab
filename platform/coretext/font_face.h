#pragma once

// The loaded face behind fonts: one FreeType face and one HarfBuzz face per font file and face
// index, loaded on first use and kept for the process (a handful of files: the system's Noto
// faces and the bundle's registered fonts). Not part of the interface callers use; fonts,
// lines and glyph drawing reach it.
//
// Thread safety: the HarfBuzz font is immutable once made and shapes from any thread; the
// FreeType face keeps a current size and glyph slot, so every FreeType call runs under `mutex`.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

struct FT_FaceRec_;
struct FT_LibraryRec_;
struct hb_font_t;

namespace platform::coretext {

class FontFace {
 public:
  // The face of that file and index, loaded once; null when FreeType cannot read it.
  static std::shared_ptr<FontFace> Get(const std::filesystem::path& path, long index);

  FontFace(FT_LibraryRec_* library, FT_FaceRec_* face, hb_font_t* font);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // Font units per em; metrics below are in font units, ascent and descent both positive.
  int unitsPerEm() const { return units_per_em_; }
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }
  int leading() const { return leading_; }
  long glyphCount() const { return glyph_count_; }
  // Scaled to units per em; shapes without hinting.
  hb_font_t* hbFont() const { return hb_font_; }
  // The glyph of a character, 0 when the face has none.
  unsigned nominalGlyph(char32_t character) const;

  foundation::Mutex mutex;
  FT_FaceRec_* ftFace() const EXCLUSIVE_LOCKS_REQUIRED(mutex) { return face_; }

  // A glyph's outline box (control points included) in font units.
  struct GlyphBox {
    int32_t x_min, y_min, x_max, y_max;
  };
  // The box of a glyph of the face; none when the glyph is not in the face or has no outline.
  // Memoised for the face's life: every glyph set of a face (each size, plain and outlined)
  // measures the same glyphs before drawing them, and loading an outline only to measure it
  // costs a good share of rasterising it. At most one small entry per glyph of the face.
  std::optional<GlyphBox> outlineBox(unsigned glyph) EXCLUSIVE_LOCKS_REQUIRED(mutex);

 private:
  FT_LibraryRec_* const library_;
  FT_FaceRec_* const face_;
  hb_font_t* const hb_font_;
  int units_per_em_ = 1000;
  int ascent_ = 0;
  int descent_ = 0;
  int leading_ = 0;
  long glyph_count_ = 0;
  struct BoxEntry {
    enum : uint8_t { kUnknown, kNone, kBox } state = kUnknown;
    GlyphBox box{};
  };
  // By glyph; empty until the first box is asked for.
  std::vector<BoxEntry> boxes_ GUARDED_BY(mutex);
};

}  // namespace platform::coretext
