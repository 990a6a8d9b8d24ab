/*
 * Turns an attributed string into positioned glyph runs and measures them. Building a line decodes
 * the text, picks one font per character, groups neighbours that share a font pointer and shapes
 * each group with HarfBuzz, while one pen value carries the x position from run to run. Characters
 * the string's own font lacks may go through a process-wide, mutex-guarded table of fallback
 * faces, filled on demand. Measuring reads only the finished runs and their fonts.
 */
#include "platform/coretext/line.h"

#include "corelib/base/thread_annotations.h"
#include "platform/coretext/attributed_string.h"
#include "platform/coretext/font.h"
#include "platform/coretext/font_face.h"
#include "platform/coretext/system_fonts.h"
#include "platform/foundation/mutex.h"

#include <harfbuzz/hb.h>

#include <algorithm>
#include <string>
#include <unordered_map>

namespace platform::coretext {
namespace {

// Characters of no script of their own (spaces, digits, punctuation, joiners, marks) stay in
// the font of the text around them when it has them, so one word is one run.
bool IsCommon(char32_t c) {
  const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), c);
  return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED;
}

// Which system face covers a character for a weight and slant; looked up once per character.
// Bounded: labels use a few scripts, and the table is emptied past its limit.
class FallbackTable {
 public:
  static FallbackTable& Get() {
    static FallbackTable* const table = new FallbackTable;
    return *table;
  }

  // A face of the same weight and slant that has the character, or null.
  std::shared_ptr<const Font> FontFor(char32_t c, const Font& primary) {
    // The italic flag takes bit 0, the weight the bits above it and the character bit 8 upwards
    // (U+0926 starts at 0x92600), so weight values must stay below 128. Size is left out, as one
    // entry serves all sizes.
    const uint64_t key = (uint64_t{c} << 8) | (static_cast<uint64_t>(primary.weight()) << 1) |
                         (primary.isItalic() ? 1 : 0);
    std::shared_ptr<const Font> face;
    {
      foundation::MutexLock lock(mutex_);
      auto it = table_.find(key);
      if (it != table_.end()) face = it->second;
    }
    if (face == nullptr) {
      // Matched with the mutex free, so other lookups need not wait. Two threads can thus look up
      // the same character at once; the later one overwrites the entry.
      face = Lookup(c, primary);
      foundation::MutexLock lock(mutex_);
      if (table_.size() >= kLimit) table_.clear();
      table_[key] = face;
    }
    // Fontconfig returns its nearest match even when no font has the character, so coverage is
    // checked again here. The face is held at 12 points and copied at the primary's size.
    return face == nullptr || face->glyphForCharacter(c) == 0 ? nullptr
                                                              : face->copyWithSize(primary.size());
  }

 private:
  static constexpr size_t kLimit = 4096;

  static std::shared_ptr<const Font> Lookup(char32_t c, const Font& primary) {
    // A system font of the primary's weight and slant is matched, with the character's
    // coverage ranked above the family by fontconfig.
    FontDescriptor descriptor = FontDescriptor::systemFont(primary.weight());
    descriptor.italic = primary.isItalic();
    std::shared_ptr<const Font> font = Font::createWithDescriptor(descriptor, 12);
    if (font != nullptr && font->glyphForCharacter(c) != 0) return font;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, set);
    // The pattern holds its own reference to the set, so this one is released at once.
    FcCharSetDestroy(set);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Noto Sans"));
    // Only bold and regular are asked for here; a light or semibold primary matches as regular,
    // and its true weight goes into the descriptor below.
    FcPatternAddInteger(pattern, FC_WEIGHT,
                        primary.weight() == FontWeight::kBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    std::shared_ptr<const Font> found;
    if (FcPattern* match = MatchSystemFont(pattern)) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
        // The family string belongs to the match, so the font is made before the match is
        // destroyed. Only the family is taken from the match; weight and slant come from the
        // primary.
        FontDescriptor by_family{reinterpret_cast<const char*>(family), primary.weight(),
                                 primary.isItalic()};
        found = Font::createWithDescriptor(by_family, 12);
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
  }

  foundation::Mutex mutex_;
  std::unordered_map<uint64_t, std::shared_ptr<const Font>> table_ GUARDED_BY(mutex_);
};

// Shapes code points [start, end) of `text` (the rest is context) in `font`.
GlyphRun Shape(const std::u32string& text, size_t start, size_t end,
               const std::shared_ptr<const Font>& font, double kern, double* pen) {
  std::vector<uint16_t> glyphs;
  std::vector<coregraphics::Point> positions;
  std::vector<coregraphics::Size> advances;
  const FontFace* face = font->face().get();
  // A font without a face still gives a run, with no glyphs and the pen unmoved.
  if (face != nullptr) {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()),
                        static_cast<int>(text.size()), static_cast<unsigned>(start),
                        static_cast<int>(end - start));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face->hbFont(), buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    // Font units to points: at 20 points with 1000 units per em the scale is 0.02, so an advance
    // of 600 becomes 12, or 14.5 with a kern of 2.5.
    const double scale = font->size() / face->unitsPerEm();
    glyphs.reserve(count), positions.reserve(count), advances.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      // After shaping, codepoint holds a glyph index, not a character.
      glyphs.push_back(static_cast<uint16_t>(info[i].codepoint));
      // The offset shifts this glyph alone; the pen moves by the advance.
      positions.push_back({*pen + pos[i].x_offset * scale, pos[i].y_offset * scale});
      const coregraphics::Size advance{pos[i].x_advance * scale + kern, pos[i].y_advance * scale};
      advances.push_back(advance);
      *pen += advance.width;
    }
    hb_buffer_destroy(buffer);
  }
  return GlyphRun(font, std::move(glyphs), std::move(positions), std::move(advances));
}

}  // namespace

// The three vectors run in parallel, one entry per glyph, and their lengths are not checked:
// Line::imageBounds indexes positions by the glyph count, and typographicBounds sums the advances
// by their own count.
GlyphRun::GlyphRun(std::shared_ptr<const Font> font, std::vector<uint16_t> glyphs,
                   std::vector<coregraphics::Point> positions,
                   std::vector<coregraphics::Size> advances)
    : font_(std::move(font)), glyphs_(std::move(glyphs)), positions_(std::move(positions)),
      advances_(std::move(advances)) {}

TypographicBounds GlyphRun::typographicBounds(size_t start, size_t length) const {
  TypographicBounds bounds;
  if (font_ != nullptr) {
    bounds.ascent = font_->ascent(), bounds.descent = font_->descent();
    bounds.leading = font_->leading();
  }
  // With five glyphs, start 3 and length 4, the end is min(5, 7) = 5 and glyphs 3 and 4 are
  // summed. A start past the end gives width 0.
  const size_t end = length == 0 ? advances_.size() : std::min(advances_.size(), start + length);
  for (size_t i = start; i < end; ++i) bounds.width += advances_[i].width;
  return bounds;
}

Line::Line(std::vector<GlyphRun> runs) : runs_(std::move(runs)) {
  for (const GlyphRun& run : runs_) glyph_count_ += run.glyphCount();
}

std::shared_ptr<const Line> Line::createWithAttributedString(const AttributedString& string) {
  std::vector<GlyphRun> runs;
  std::u32string text;
  const std::shared_ptr<const Font>& primary = string.font();
  if (primary == nullptr || !DecodeUTF8(string.string(), &text) || text.empty()) {
    return std::make_shared<const Line>(std::move(runs));
  }
  const double kern = string.kern().value_or(0.0f);
  // One font per character: the primary when it has the character, the run before when the
  // character belongs to no script, else a fallback that covers it.
  std::vector<std::shared_ptr<const Font>> fonts(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    // A space after Devanagari stays in the fallback if that has one; a G after it is Latin and
    // returns to the primary. Without the script test, Latin letters the fallback happens to have
    // would stay in it too.
    if (i > 0 && fonts[i - 1] != primary && IsCommon(c) &&
        fonts[i - 1]->glyphForCharacter(c) != 0) {
      fonts[i] = fonts[i - 1];
    } else if (primary->glyphForCharacter(c) != 0 || c == '\n' || c == '\t') {
      // Newlines and tabs can stay in the primary even when it has no glyph for them, so they
      // start no fallback search.
      fonts[i] = primary;
    } else if (i > 0 && fonts[i - 1] != primary && fonts[i - 1]->glyphForCharacter(c) != 0) {
      // Reusing the pointer keeps the characters in one run, since runs are split where pointers
      // differ.
      fonts[i] = fonts[i - 1];
    } else {
      std::shared_ptr<const Font> fallback = FallbackTable::Get().FontFor(c, *primary);
      fonts[i] = fallback != nullptr ? fallback : primary;
    }
  }
  double pen = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = start + 1;
    while (end < text.size() && fonts[end] == fonts[start]) ++end;
    runs.push_back(Shape(text, start, end, fonts[start], kern, &pen));
    start = end;
  }
  return std::make_shared<const Line>(std::move(runs));
}

coregraphics::Rect Line::imageBounds() const {
  bool any = false;
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  std::vector<coregraphics::Rect> rects;
  for (const GlyphRun& run : runs_) {
    if (run.font() == nullptr || run.glyphCount() == 0) continue;
    // Zeroed for each run, so a rectangle the call leaves unwritten counts as no ink.
    rects.assign(run.glyphCount(), coregraphics::Rect{});
    run.font()->boundingRectsForGlyphs(run.glyphs().data(), rects.data(), run.glyphCount());
    for (size_t i = 0; i < rects.size(); ++i) {
      const coregraphics::Rect& r = rects[i];
      // A glyph without ink adds nothing.
      if (r.size.width <= 0 || r.size.height <= 0) continue;
      const double x0 = run.positions()[i].x + r.origin.x, y0 = run.positions()[i].y + r.origin.y;
      const double x1 = x0 + r.size.width, y1 = y0 + r.size.height;
      // The first ink sets the box. Starting from the zeros instead would stretch ink from x 15 to
      // 25 into 0 to 25.
      if (!any) {
        min_x = x0, min_y = y0, max_x = x1, max_y = y1;
        any = true;
      } else {
        min_x = std::min(min_x, x0), min_y = std::min(min_y, y0);
        max_x = std::max(max_x, x1), max_y = std::max(max_y, y1);
      }
    }
  }
  if (!any) return {};
  return {{min_x, min_y}, {max_x - min_x, max_y - min_y}};
}

TypographicBounds Line::typographicBounds() const {
  TypographicBounds bounds;
  for (const GlyphRun& run : runs_) {
    const TypographicBounds b = run.typographicBounds(0, 0);
    bounds.ascent = std::max(bounds.ascent, b.ascent);
    bounds.descent = std::max(bounds.descent, b.descent);
    bounds.leading = std::max(bounds.leading, b.leading);
    bounds.width += b.width;
  }
  return bounds;
}

}  // namespace platform::coretext
