#pragma once

// Lines of text shaped with HarfBuzz: the text of an attributed string set in its font, with
// characters the font lacks set in the system face of the same weight and slant that covers
// them (Devanagari in Noto Sans Devanagari, and so on). Each stretch of one font is a glyph
// run; runs follow the text's order.
//
// Positions and advances are in points, y up, x from the line's origin; the kern attribute
// adds its value to every glyph's advance. Shaping uses the faces' own metrics, unhinted.
//
// Thread safety: lines are immutable; creating them is safe from any thread.

#include "platform/coregraphics/geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::coretext {

class AttributedString;
class Font;

struct TypographicBounds {
  double ascent = 0;
  double descent = 0;
  double leading = 0;
  double width = 0;
};

class GlyphRun {
 public:
  GlyphRun(std::shared_ptr<const Font> font, std::vector<uint16_t> glyphs,
           std::vector<coregraphics::Point> positions, std::vector<coregraphics::Size> advances);

  const std::shared_ptr<const Font>& font() const { return font_; }
  size_t glyphCount() const { return glyphs_.size(); }
  const std::vector<uint16_t>& glyphs() const { return glyphs_; }
  const std::vector<coregraphics::Point>& positions() const { return positions_; }
  const std::vector<coregraphics::Size>& advances() const { return advances_; }
  // The summed advances of the glyphs [start, start + length) (length 0: to the run's end),
  // with the run font's metrics.
  TypographicBounds typographicBounds(size_t start, size_t length) const;

 private:
  std::shared_ptr<const Font> font_;
  std::vector<uint16_t> glyphs_;
  std::vector<coregraphics::Point> positions_;
  std::vector<coregraphics::Size> advances_;
};

class Line {
 public:
  // A line without glyphs for an empty text (and so for text that was not UTF-8) or a string
  // without a font.
  static std::shared_ptr<const Line> createWithAttributedString(const AttributedString& string);

  explicit Line(std::vector<GlyphRun> runs);

  const std::vector<GlyphRun>& glyphRuns() const { return runs_; }
  size_t glyphCount() const { return glyph_count_; }
  // The tallest ascent, descent and leading of the runs' fonts and the summed advances.
  TypographicBounds typographicBounds() const;
  // The box around the ink of every glyph, in points from the line's origin on its baseline (y
  // up); the zero rectangle for a line without ink. Glyphs draw the same into any context, so
  // the box does not depend on one.
  coregraphics::Rect imageBounds() const;

 private:
  std::vector<GlyphRun> runs_;
  size_t glyph_count_ = 0;
};

}  // namespace platform::coretext
