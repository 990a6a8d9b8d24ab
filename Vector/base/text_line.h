#pragma once

// kvtcore::vector::text: label text as lines, and the placement of a line's glyphs along a
// straight baseline or a polyline (road names follow the road).
//
// A line is made from UTF-8 text (up to its first zero byte), a font and a kerning value in
// points added to every glyph's advance. Devanagari words that tracking breaks apart
// (kIgnoreTrackingTexts) are set without it. Text that is not UTF-8 gives a line without
// glyphs.
//
// Layout writes one GlyphPosition per glyph, in line order (runs one after another), into a
// caller-owned array of at least the line's glyph count. Positions are in output units: the
// baseline's units times `scale`. Segments of zero length take a neighbour's direction ((1, 0)
// when every segment has zero length), so no position or direction is ever not a number.
//
// Thread safety: stateless; callable from any thread.

#include "model/geometry/vector2f.h"
#include "platform/coregraphics/geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::coretext {
class AttributedString;
class Font;
class GlyphRun;
class Line;
}  // namespace platform::coretext

namespace kvtcore::vector::text {

using CTFontRef = std::shared_ptr<const platform::coretext::Font>;
using CTLineRef = std::shared_ptr<const platform::coretext::Line>;

struct TypographicBounds {
  float ascent = 0;
  float descent = 0;
  float leading = 0;
  float width = 0;
};

struct GlyphPosition {
  // The centre of the glyph's advance on the baseline, in output units.
  math::Vector2f position;
  // The glyph's advance in points (not scaled).
  float width = 0;
  // Unit vector of the baseline at the glyph: the glyph's "right".
  math::Vector2f direction;
};

// Texts set without extra kerning wherever they occur.
extern const char* const kIgnoreTrackingTexts[3];

// The font always; the kern only when kerning is not 0.
std::unique_ptr<platform::coretext::AttributedString>
CreateCFAttributedString(const std::string& text, CTFontRef font, float kerning);
// A positive kerning becomes 0 for a text holding one of kIgnoreTrackingTexts.
CTLineRef CreateCTLine(const std::string& text, CTFontRef font, float kerning);
void GetCTLineTypographicBounds(const platform::coretext::Line& line, TypographicBounds* bounds);
// From the vertical centre of the line's box to its baseline.
float GetCenterlineBaselineOffset(const TypographicBounds& bounds);

// Along the segment when the baseline has exactly two points, along the polyline otherwise.
void LayoutCTLine(const platform::coretext::Line& line, const std::vector<math::Vector2f>& baseline,
                  float scale, GlyphPosition* out);
void LayoutCTLineSingleSegment(const platform::coretext::Line& line,
                               const std::vector<math::Vector2f>& baseline, float scale,
                               GlyphPosition* out);
// Writes nothing for a baseline of fewer than two points.
void LayoutCTLineDefault(const platform::coretext::Line& line,
                         const std::vector<math::Vector2f>& baseline, float scale,
                         GlyphPosition* out);
void LayoutCTRunSingleSegment(const platform::coretext::GlyphRun& run,
                              const math::Vector2f& origin, const math::Vector2f& direction,
                              float scale, GlyphPosition* out);
void LayoutCTRunDefault(const platform::coretext::GlyphRun& run,
                        const std::vector<math::Vector2f>& baseline, float scale,
                        GlyphPosition* out);

}  // namespace kvtcore::vector::text
