/*
 * Shapes a string into a line of glyph runs and places the glyphs along a polyline, giving for
 * each a centre, a width and a direction. Text is built first, with tracking as an optional kern;
 * layout then takes the finished line and picks a straight path for two points or a walking path
 * for longer baselines. Both paths go run by run and write into one caller array, which needs room
 * for the glyphs of all runs together. A baseline of fewer than two points leaves that array
 * untouched.
 */
#include "Vector/base/text_line.h"

#include "platform/coretext/attributed_string.h"
#include "platform/coretext/font.h"
#include "platform/coretext/line.h"

#include <cmath>
#include <cstring>

namespace kvtcore::vector::text {
namespace {

using math::Vector2f;
using platform::coretext::GlyphRun;
using platform::coretext::Line;

Vector2f Add(Vector2f a, Vector2f b) { return {a.x + b.x, a.y + b.y}; }
Vector2f Sub(Vector2f a, Vector2f b) { return {a.x - b.x, a.y - b.y}; }
Vector2f Mul(Vector2f a, float s) { return {a.x * s, a.y * s}; }
float Length(Vector2f a) { return std::sqrt(a.x * a.x + a.y * a.y); }

// The unit vector of `v`; `fallback` for a vector without length (or not finite).
Vector2f NormalizeOr(Vector2f v, Vector2f fallback) {
  const float length = Length(v);
  // Written as a negated comparison so that a NaN length also takes the fallback.
  if (!(length > 0) || !std::isfinite(length)) return fallback;
  return {v.x / length, v.y / length};
}

// Position (x, y) and advance of glyph i of the run, in points.
void GlyphMetrics(const GlyphRun& run, size_t i, float* x, float* y, float* w) {
  *x = static_cast<float>(run.positions()[i].x);
  *y = static_cast<float>(run.positions()[i].y);
  *w = static_cast<float>(run.typographicBounds(i, 1).width);
}

}  // namespace

// Devanagari words (shirdi, chirner, shirkoli) whose conjuncts tracking tears apart.
const char* const kIgnoreTrackingTexts[3] = {
    "\xE0\xA4\xB6\xE0\xA4\xBF\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\xA1\xE0\xA5\x80",
    "\xE0\xA4\x9A\xE0\xA4\xBF\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\xA8\xE0\xA5\x87\xE0\xA4\xB0",
    "\xE0\xA4\xB6\xE0\xA4\xBF\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\x95\xE0\xA5\x8B\xE0\xA4\xB3\xE0\xA4\xBF",
};

// Zero kerning passes no kern value at all, rather than a kern of 0.
std::unique_ptr<platform::coretext::AttributedString>
CreateCFAttributedString(const std::string& text, CTFontRef font, float kerning) {
  // The platform's strings end at the first zero byte.
  const std::string_view bytes(text.c_str(), std::strlen(text.c_str()));
  std::optional<float> kern;
  if (kerning != 0) kern = kerning;
  return std::make_unique<platform::coretext::AttributedString>(bytes, std::move(font), kern);
}

CTLineRef CreateCTLine(const std::string& text, CTFontRef font, float kerning) {
  // Only positive tracking is dropped; negative kerning stays even for these words. One match
  // anywhere in the text turns tracking off for the whole line.
  if (kerning > 0) {
    for (const char* ignored : kIgnoreTrackingTexts) {
      if (text.find(ignored) != std::string::npos) {
        kerning = 0;
        break;
      }
    }
  }
  return Line::createWithAttributedString(*CreateCFAttributedString(text, std::move(font),
                                                                    kerning));
}

void GetCTLineTypographicBounds(const Line& line, TypographicBounds* bounds) {
  const platform::coretext::TypographicBounds b = line.typographicBounds();
  *bounds = {static_cast<float>(b.ascent), static_cast<float>(b.descent),
             static_cast<float>(b.leading), static_cast<float>(b.width)};
}

// Equals (descent − ascent) / 2: with ascent 10 and descent 4 it gives −(7 − 4) = −3.
float GetCenterlineBaselineOffset(const TypographicBounds& b) {
  return -((b.ascent + b.descent) * 0.5f - b.descent);
}

void LayoutCTLine(const Line& line, const std::vector<Vector2f>& baseline, float scale,
                  GlyphPosition* out) {
  // With one segment there is nothing to walk or smooth, so the cheaper path gives the same
  // placement.
  if (baseline.size() == 2) {
    LayoutCTLineSingleSegment(line, baseline, scale, out);
  } else {
    LayoutCTLineDefault(line, baseline, scale, out);
  }
}

void LayoutCTLineSingleSegment(const Line& line, const std::vector<Vector2f>& baseline,
                               float scale, GlyphPosition* out) {
  if (baseline.size() < 2) return;
  const Vector2f direction = NormalizeOr(Sub(baseline[1], baseline[0]), {1, 0});
  for (const GlyphRun& run : line.glyphRuns()) {
    LayoutCTRunSingleSegment(run, baseline[0], direction, scale, out);
    // Each run numbers its glyphs from 0, so the output pointer moves on to keep the runs from
    // overwriting each other.
    out += run.glyphCount();
  }
}

// Expects a unit `direction`: glyph offsets are multiplied by it directly, so another length would
// stretch the text.
void LayoutCTRunSingleSegment(const GlyphRun& run, const Vector2f& origin,
                              const Vector2f& direction, float scale, GlyphPosition* out) {
  const Vector2f normal{-direction.y, direction.x};
  for (size_t i = 0; i < run.glyphCount(); ++i) {
    float x, y, w;
    GlyphMetrics(run, i, &x, &y, &w);
    // x is the glyph's left edge, so half the width is added to reach its centre. The scale
    // applies to the offset only; the width is stored unscaled.
    const Vector2f offset = Add(Mul(direction, x + w * 0.5f), Mul(normal, y));
    out[i] = {Add(origin, Mul(offset, scale)), w, direction};
  }
}

void LayoutCTLineDefault(const Line& line, const std::vector<Vector2f>& baseline, float scale,
                         GlyphPosition* out) {
  if (baseline.size() < 2) return;
  for (const GlyphRun& run : line.glyphRuns()) {
    LayoutCTRunDefault(run, baseline, scale, out);
    out += run.glyphCount();
  }
}

// The segment tables are rebuilt for each run, and the search position starts afresh with them.
void LayoutCTRunDefault(const GlyphRun& run, const std::vector<Vector2f>& baseline, float scale,
                        GlyphPosition* out) {
  if (baseline.size() < 2) return;
  const size_t segments = baseline.size() - 1;
  std::vector<Vector2f> vectors(segments);
  std::vector<float> lengths(segments), cumulative(segments);
  float total = 0;
  for (size_t j = 0; j < segments; ++j) {
    vectors[j] = Sub(baseline[j + 1], baseline[j]);
    lengths[j] = Length(vectors[j]);
    total += lengths[j];
    cumulative[j] = total;
  }
  // Unit directions; a segment without length takes the one before it (or, at the start, the
  // first one after it with a length).
  std::vector<Vector2f> directions(segments);
  Vector2f last{1, 0};
  bool have_last = false;
  for (size_t j = 0; j < segments; ++j) {
    if (lengths[j] > 0 && std::isfinite(lengths[j])) {
      directions[j] = last = NormalizeOr(vectors[j], {1, 0});
      have_last = true;
    } else if (have_last) {
      directions[j] = last;
    } else {
      directions[j] = {std::nanf(""), 0};  // filled below
    }
  }
  // Going backwards, `last` is the nearest later segment with a length by the time the leading NaN
  // entries are reached. If no segment has a length, they all become (1, 0).
  for (size_t j = segments; j-- > 0;) {
    if (std::isnan(directions[j].x)) directions[j] = have_last ? last : Vector2f{1, 0};
    if (lengths[j] > 0 && std::isfinite(lengths[j])) last = directions[j], have_last = true;
  }

  size_t prev = 0;
  bool have_prev = false;
  for (size_t i = 0; i < run.glyphCount(); ++i) {
    float x, y, w;
    GlyphMetrics(run, i, &x, &y, &w);
    const float s = (w * 0.5f + x) * scale;
    size_t l = 0;
    float m = s;
    // A glyph centred before the start keeps segment 0 and a negative m, which extends that
    // segment backwards.
    if (s >= 0) {
      // Resumes at the previous glyph's segment if this one lies beyond its start; otherwise, as
      // when glyphs run backwards, the walk restarts from segment 0. With lengths 10, 20 and 30, s
      // = 35 leaves 25, then 5, on segment 2. The last segment is never left, so text past the end
      // continues straight along it.
      if (have_prev && prev >= 1 && cumulative[prev - 1] < s) {
        l = prev, m = s - cumulative[prev - 1];
      }
      while (l + 1 < segments && m >= lengths[l]) m -= lengths[l], ++l;
    }
    const Vector2f d = directions[l];
    const Vector2f n{-d.y, d.x};
    const Vector2f position = Add(Add(baseline[l], Mul(d, m)), Mul(n, y * scale));
    // Smoothed within half a segment of each joint, by the raw segment vectors.
    Vector2f direction = d;
    // Guards the division below; a segment without length keeps its substituted direction.
    if (lengths[l] > 0) {
      const float f = m / lengths[l];
      if (f <= 0.5f) {
        if (l > 0) {
          // The weights add up to 1: f = 0.25 takes 0.75 of this segment and 0.25 of the previous
          // one. At f = 0.5 only this segment counts, and at the joint both sides give equal
          // halves, so the direction turns without a jump. Raw vectors let the longer segment
          // weigh more; if they cancel out, d is used.
          direction = NormalizeOr(
              Add(Mul(vectors[l], f + 0.5f), Mul(vectors[l - 1], 0.5f - f)), d);
        }
      } else if (l + 1 < segments) {
        direction =
            NormalizeOr(Add(Mul(vectors[l], 1.5f - f), Mul(vectors[l + 1], f - 0.5f)), d);
      }
    }
    out[i] = {position, w, direction};
    prev = l, have_prev = true;
  }
}

}  // namespace kvtcore::vector::text
