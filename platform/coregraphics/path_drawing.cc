// Filling, stroking and clipping paths in bitmap contexts: cairo rasterises each path into an
// 8-bit coverage mask, which the context blends as it blends glyphs.
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/cairo_path.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/path.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::coregraphics {

// Adds the elements to the context's current path without starting a new one. cairo transforms
// points as they are added, so a caller that wants a matrix must set it first, as PathCoverage
// does; containsPoint leaves the identity in place.
void TracePathInCairo(cairo_t* cr, const Path& path) {
  for (const PathElement& e : path.elements()) {
    switch (e.kind) {
    case PathElement::kMoveTo:
      cairo_move_to(cr, e.points[0].x, e.points[0].y);
      break;
    case PathElement::kLineTo:
      cairo_line_to(cr, e.points[0].x, e.points[0].y);
      break;
    case PathElement::kQuadCurveTo: {
      double x = 0, y = 0;
      // cairo has no quadratic curves, so the control point is spread over two cubic ones, each
      // two thirds of the way from an end towards it. From (0, 0) with control (5, 20) to (10, 0)
      // they are (3.33, 13.33) and (6.67, 13.33). After a close, cairo's current point is the
      // subpath's start, matching current_ in Path.
      cairo_get_current_point(cr, &x, &y);
      const Point c = e.points[0], end = e.points[1];
      cairo_curve_to(cr, x + 2.0 / 3 * (c.x - x), y + 2.0 / 3 * (c.y - y),
                     end.x + 2.0 / 3 * (c.x - end.x), end.y + 2.0 / 3 * (c.y - end.y), end.x,
                     end.y);
      break;
    }
    case PathElement::kCurveTo:
      cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                     e.points[2].y);
      break;
    case PathElement::kCloseSubpath:
      cairo_close_path(cr);
      break;
    }
  }
}

namespace {

// One box pass of width 2 * radius + 1 along rows (step 1) or columns (step = row length) of
// `count` lines of `length` samples; samples outside read as 0.
void BoxPass(std::vector<float>& data, std::vector<float>& scratch, int lines, int length,
             int line_step, int sample_step, int radius) {
  const float scale = 1.0f / static_cast<float>(2 * radius + 1);
  for (int line = 0; line < lines; ++line) {
    float* base = data.data() + static_cast<size_t>(line) * line_step;
    // The results overwrite the line in place, so the window must read from a copy. scratch needs
    // room for at least `length` samples.
    for (int i = 0; i < length; ++i) scratch[i] = base[static_cast<size_t>(i) * sample_step];
    float sum = 0;
    // The window around sample 0 reaches from 0 to radius; its left half lies outside and counts
    // as 0.
    for (int i = 0; i <= std::min(radius, length - 1); ++i) sum += scratch[i];
    for (int i = 0; i < length; ++i) {
      base[static_cast<size_t>(i) * sample_step] = sum * scale;
      // The sum slides by one sample, so the cost per sample does not grow with the radius. With
      // radius 1, the samples 0 0 9 0 0 become 0 3 3 3 0.
      const int add = i + radius + 1, drop = i - radius;
      if (add < length) sum += scratch[add];
      if (drop >= 0) sum -= scratch[drop];
    }
  }
}

}  // namespace

// Finds the part of the bitmap a path can touch, with margin in pixels. The extra pixel on each
// side leaves room for antialiased edges. Under an identity transform, a square from 4 to 12 with
// margin 0 gives left 3, right 13 and so a width of 10. On false the outputs are not written.
bool BitmapContext::PathPixelBox(const Path& path, double margin, int* x0, int* y0, int* w,
                                 int* h) const {
  // An empty path reports a zero rectangle at the origin, which the margin would otherwise grow
  // into a real box.
  if (path.isEmpty()) return false;
  const Rect box = state_.ctm.applyToRect(path.boundingBox());
  const double left = std::floor(box.origin.x - margin - 1);
  const double top = std::floor(box.origin.y - margin - 1);
  const double right = std::ceil(box.origin.x + box.size.width + margin + 1);
  const double bottom = std::ceil(box.origin.y + box.size.height + margin + 1);
  // A transform that scales past the doubles' range leaves nothing that could be drawn.
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
      !std::isfinite(bottom)) {
    return false;
  }
  // Clamping comes before the cast, because converting a double outside int's range is undefined.
  const int l = static_cast<int>(std::clamp(left, 0.0, static_cast<double>(width_)));
  const int t = static_cast<int>(std::clamp(top, 0.0, static_cast<double>(height_)));
  const int r = static_cast<int>(std::clamp(right, 0.0, static_cast<double>(width_)));
  const int b = static_cast<int>(std::clamp(bottom, 0.0, static_cast<double>(height_)));
  // A box wholly beside the bitmap collapses onto one edge under the clamp, which shows here as an
  // empty range.
  if (r <= l || b <= t) return false;
  *x0 = l, *y0 = t, *w = r - l, *h = b - t;
  return true;
}

// Renders the path into a mask of w * h bytes without row padding, whose first byte is bitmap
// pixel (x0, y0). A positive line_width strokes and ignores the rule; otherwise the path is
// filled. cairo's default source is opaque black, so the A8 pixels hold plain coverage.
std::vector<uint8_t> BitmapContext::PathCoverage(const Path& path, PathFillRule rule,
                                                 double line_width, int x0, int y0, int w,
                                                 int h) const {
  std::vector<uint8_t> coverage(static_cast<size_t>(w) * h, 0);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  // Without a surface the mask stays all zero, which is a path that covers nothing.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return coverage;
  }
  cairo_t* cr = cairo_create(surface);
  const AffineTransform& m = state_.ctm;
  cairo_matrix_t matrix;
  // Taking x0 and y0 off the translation moves the box's corner to the surface's pixel (0, 0), so
  // the surface need only be as large as the box.
  cairo_matrix_init(&matrix, m.a, m.b, m.c, m.d, m.tx - x0, m.ty - y0);
  cairo_set_matrix(cr, &matrix);
  TracePathInCairo(cr, path);
  // The matrix is still set during the stroke, so line_width is in user space and grows with the
  // transform.
  if (line_width > 0) {
    cairo_set_line_width(cr, line_width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
  } else {
    cairo_set_fill_rule(cr, rule == PathFillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                           : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  // Pending drawing must reach the memory before the pixels are read directly.
  cairo_surface_flush(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    // cairo may pad its rows, so stride can exceed w and the rows are copied one at a time.
    std::memcpy(coverage.data() + static_cast<size_t>(y) * w,
                pixels + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(w));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return coverage;
}

bool BitmapContext::fillPath(const Path& path, PathFillRule rule, const Color& color) {
  int x0 = 0, y0 = 0, w = 0, h = 0;
  // False here means that nothing of the path can fall inside the bitmap.
  if (!PathPixelBox(path, 0, &x0, &y0, &w, &h)) return false;
  const std::vector<uint8_t> coverage = PathCoverage(path, rule, 0, x0, y0, w, h);
  return fillCoverage(x0, y0, false, coverage.data(), w, h, w, color);
}

bool BitmapContext::strokePath(const Path& path, double line_width, const Color& color) {
  // The negated comparison turns away NaN along with zero and negative widths; a width of 0 would
  // make PathCoverage fill.
  if (!(line_width > 0) || !std::isfinite(line_width)) return false;
  // A mitre reaches at most ten half-widths from the path (cairo's default limit).
  const double scale =
      std::sqrt(std::fabs(state_.ctm.a * state_.ctm.d - state_.ctm.b * state_.ctm.c));
  int x0 = 0, y0 = 0, w = 0, h = 0;
  // Ten half-widths are five widths: a line of width 2 at scale 1 gets a margin of 10 pixels.
  if (!PathPixelBox(path, line_width * scale * 5, &x0, &y0, &w, &h)) return false;
  const std::vector<uint8_t> coverage =
      PathCoverage(path, PathFillRule::kWinding, line_width, x0, y0, w, h);
  return fillCoverage(x0, y0, false, coverage.data(), w, h, w, color);
}

bool BitmapContext::fillPathShadow(const Path& path, PathFillRule rule, Size offset, double blur,
                                   const Color& color) {
  if (!std::isfinite(offset.width) || !std::isfinite(offset.height) || !std::isfinite(blur)) {
    return false;
  }
  const AffineTransform& m = state_.ctm;
  const double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
  // Three box passes of width W give a variance of 3 (W² − 1) / 12, matched to a Gaussian of
  // deviation blur / 2; the radius is capped by the context, beyond which the mask is flat.
  const double sigma = std::max(0.0, blur) * scale / 2;
  // Solving the variance for W gives sqrt(4σ² + 1), and the radius is (W - 1) / 2. Blur 4 at scale
  // 1 has σ = 2, so W is about 4.12 and the radius 1.56 rounds to 2. The cap is applied before the
  // cast, so a huge blur still fits an int.
  const int radius = static_cast<int>(std::min<double>(
      std::round((std::sqrt(4 * sigma * sigma + 1) - 1) / 2), std::max(width_, height_)));
  // The offset is applied to the path before the context's transform, so it is measured in user
  // space.
  const AffineTransform moved = AffineTransform{1, 0, 0, 1, offset.width, offset.height};
  const std::shared_ptr<Path> shifted = path.copyByTransformingPath(moved);
  int x0 = 0, y0 = 0, w = 0, h = 0;
  // Each of the three passes spreads the mask by one radius, hence three radii of margin.
  if (!PathPixelBox(*shifted, 3.0 * radius, &x0, &y0, &w, &h)) return false;
  std::vector<uint8_t> coverage = PathCoverage(*shifted, rule, 0, x0, y0, w, h);
  if (radius > 0) {
    // Floats carry the fractions from pass to pass; rounding to bytes happens once at the end.
    std::vector<float> values(coverage.begin(), coverage.end());
    std::vector<float> scratch(static_cast<size_t>(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
      // Rows first: h lines of w samples lying next to each other. The second call takes w columns
      // of h samples lying w apart. scratch is sized for the longer of the two.
      BoxPass(values, scratch, h, w, w, 1, radius);
      BoxPass(values, scratch, w, h, 1, w, radius);
    }
    for (size_t i = 0; i < values.size(); ++i) {
      // The running float sums can drift slightly past either end of the range, so the value is
      // clamped before the cast.
      coverage[i] = static_cast<uint8_t>(std::clamp(std::lround(values[i]), 0L, 255L));
    }
  }
  return fillCoverage(x0, y0, false, coverage.data(), w, h, w, color);
}

void BitmapContext::clipToPath(const Path& path, PathFillRule rule) {
  // The mask spans the whole bitmap and starts at 0, so pixels outside the path's box are clipped
  // away. A path that touches no pixel therefore clips out everything.
  std::vector<uint8_t> coverage(static_cast<size_t>(width_) * height_, 0);
  int x0 = 0, y0 = 0, w = 0, h = 0;
  if (PathPixelBox(path, 0, &x0, &y0, &w, &h)) {
    const std::vector<uint8_t> box = PathCoverage(path, rule, 0, x0, y0, w, h);
    for (int y = 0; y < h; ++y) {
      std::memcpy(coverage.data() + static_cast<size_t>(y0 + y) * width_ + x0,
                  box.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w));
    }
  }
  clipToCoverage(coverage);
}

void BitmapContext::clipToCoverage(const std::vector<uint8_t>& coverage) {
  // The combining loop indexes both masks by pixel, so a mask of another size is ignored and the
  // clip stays as it was.
  if (coverage.size() != static_cast<size_t>(width_) * height_) return;
  // A new mask is built and the old one is left unedited, so any other holder of that pointer
  // keeps its clip.
  auto combined = std::make_shared<std::vector<uint8_t>>(coverage);
  if (state_.mask != nullptr) {
    // Masks multiply as fractions of 255, with 127 added for rounding: 128 and 128 give (16384 +
    // 127) / 255 = 64. 255 leaves the other value unchanged and 0 stays 0, so a further clip can
    // only narrow the area.
    for (size_t i = 0; i < combined->size(); ++i) {
      (*combined)[i] = static_cast<uint8_t>(((*combined)[i] * (*state_.mask)[i] + 127) / 255);
    }
  }
  state_.mask = std::move(combined);
}

}  // namespace platform::coregraphics
