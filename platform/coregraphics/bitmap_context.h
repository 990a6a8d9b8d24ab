#pragma once

// Drawing into caller-owned pixel memory. A context has 8 bits per component in one of these
// layouts: device grey without alpha (1 byte per pixel), device RGB with premultiplied or
// skipped alpha, first or last (4 bytes), or alpha only without a colour space (1 byte).
//
// drawImage converts any image of 8 bits per component (grey, RGB or indexed colour, with or
// without alpha in any position, or alpha only; default byte order) into the context's layout,
// scaled to the whole context with the nearest pixel. The copy blend mode replaces the
// destination; the normal mode draws the image over it. Colour becomes grey as
// (77 r + 150 g + 29 b + 128) / 256; a layout without alpha takes the colour premultiplied
// (as if over black).
//
// RGB and alpha-only contexts also draw images, fill colours and clear rectangles of user
// space, covering the pixels whose centres lie inside, with a global alpha and three more blend
// modes: source-in, which keeps the destination's alpha and replaces its colour: result = source
// x destination alpha; multiply, which darkens: result = S (1 - Da) + D (1 - Sa) + S D per
// premultiplied component (alpha: Sa + Da - Sa Da); and clear, which makes every pixel drawn
// transparent. An alpha-only context keeps only the alpha of what is drawn. Medium and
// high interpolation sample the image bilinearly (in premultiplied colour); the others take the
// nearest pixel.
//
// User space. The current transformation (CTM) maps user space affinely onto the pixels.
// While it only scales and translates, rectangles cover whole pixel rectangles and every draw
// takes that direct path. Once it turns or shears (concatCTM with such a transform), fills,
// image draws, clears and clips cover the pixels whose centres map back inside the user
// rectangle, images are sampled bilinearly there (the nearest pixel under
// InterpolationQuality::kNone), and glyphs are rasterised through the same transform.
// A context has one of two origins:
// - top-left (the default, as image contexts draw): user y runs down from the first row of
//   memory, and an image drawn into a rectangle keeps its top row at the rectangle's smaller y;
// - bottom-left (Core Graphics' bitmap space): user y runs up from the last row of memory, and
//   an image keeps its top row at the rectangle's greater y. A context flipped with
//   translateCTM(0, height) and scaleCTM(1, -1) therefore addresses memory rows directly and
//   draws images upside down in memory, as Core Graphics does.
// A clip to a rounded rectangle limits every later draw, fill and clear to the pixels whose
// centres lie inside it (and inside every earlier clip); it is fixed in pixels when set, so a
// later change of the CTM does not move it. A clip to a mask (an image's alpha, or the grey
// level of an image without alpha, laid out as drawImageInRect would draw it) scales what is
// later drawn or filled by the mask's coverage at each pixel, nothing outside the rectangle;
// it is fixed in pixels the same way, and a second mask multiplies with the first.
//
// saveGState and restoreGState keep and bring back the CTM, the blend mode, the interpolation
// quality, the global alpha, the antialiasing setting and the clip.
//
// Thread safety: a context belongs to one thread at a time.

#include "platform/coregraphics/affine_transform.h"
#include "platform/coregraphics/geometry.h"
#include "platform/coregraphics/image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::coregraphics {

class Color;
class Path;
enum class PathFillRule;

// kDestinationIn keeps the destination where the source has alpha (a mask); kColor gives the
// destination the source's hue and saturation at the destination's own luminosity.
// Source-atop keeps the destination's coverage and lays the source over its colours.
enum class BlendMode {
  kNormal,
  kCopy,
  kSourceIn,
  kMultiply,
  kClear,
  kDestinationIn,
  kColor,
  kSourceAtop
};

// The drawing layer's numbering of blend modes, as stored in styles: 0 normal, 1 multiply,
// 16 clear, 17 copy, 18 source-in; any other number draws as normal.
BlendMode BlendModeFromValue(int32_t value);
enum class InterpolationQuality { kDefault, kNone, kLow, kMedium, kHigh };

enum class ContextOrigin { kTopLeft, kBottomLeft };

class BitmapContext {
  struct Private {};

 public:
  // Null for another layout, a row shorter than its pixels or sides outside 1 to
  // Image::kMaxSide. `data` must hold `height` rows of `bytes_per_row` and outlive the context;
  // with null `data` the context allocates zeroed memory of its own (see data()).
  static std::unique_ptr<BitmapContext> create(void* data, int width, int height,
                                               int bits_per_component, size_t bytes_per_row,
                                               std::shared_ptr<const ColorSpace> color_space,
                                               BitmapInfo bitmap_info,
                                               ContextOrigin origin = ContextOrigin::kTopLeft);

  BitmapContext(Private, uint8_t* data, std::unique_ptr<uint8_t[]> owned, int width, int height,
                size_t bytes_per_row, std::shared_ptr<const ColorSpace> color_space,
                BitmapInfo bitmap_info, ContextOrigin origin);

  void setBlendMode(BlendMode mode) { state_.blend_mode = mode; }
  void setInterpolationQuality(InterpolationQuality quality) { state_.interpolation = quality; }
  InterpolationQuality interpolationQuality() const { return state_.interpolation; }
  // Edges of the rectangles drawn here fall on pixel boundaries, so smoothing has nothing to
  // do; the setting is kept for callers that set it.
  void setShouldAntialias(bool antialias) { state_.antialias = antialias; }
  bool shouldAntialias() const { return state_.antialias; }
  // Multiplies what is drawn next; clamped to [0, 1].
  void setAlpha(double alpha);
  // Scales user space; a negative factor mirrors it.
  void scaleCTM(double sx, double sy);
  // Moves user space's origin to (tx, ty) of the current user space.
  void translateCTM(double tx, double ty);
  // Applies `transform` to user space before the current transformation (a point of the new
  // user space is first mapped by `transform`, then by the old CTM). Transforms with members
  // that are not finite are ignored.
  void concatCTM(const AffineTransform& transform);
  void saveGState();
  // Without a saved state, nothing changes.
  void restoreGState();
  // Intersects the clip with the rectangle of user space whose corners are rounded with
  // `radius` (at most half the shorter side; 0 for square corners).
  void clipToRoundedRect(Rect rect, double radius);
  // Intersects the clip with the coverage of `mask` drawn into `rect`; false (clip unchanged)
  // for an image the context cannot read.
  bool clipToMask(Rect rect, const Image& mask);

  // False (nothing drawn) for an image the context cannot read. In an RGB context the
  // source-in mode, high interpolation and the global alpha apply as in drawImageInRect.
  bool drawImage(const Image& image);
  // False (nothing drawn) in grey contexts and for an image the context cannot read.
  bool drawImageInRect(Rect rect, const Image& image);
  // False (nothing drawn) in grey contexts and for a colour that is not grey or RGB.
  bool fillRect(Rect rect, const Color& color);
  // Blends `color` through an 8-bit coverage mask (`height` rows of `width` bytes, `pitch`
  // apart): mask row r lands on memory row `row` + r (`row` - r when `rows_up`), mask column c
  // on column `column` + c; clipped to the context and to the clip. The copy mode replaces the
  // destination in proportion to coverage, the normal mode draws over it. False (nothing drawn) in
  // grey contexts and for a colour that is not grey or RGB. Glyph drawing puts its masks here.
  bool fillCoverage(int column, int row, bool rows_up, const uint8_t* mask, int width, int height,
                    int pitch, const Color& color);
  // Paths (path_drawing.cc), rasterised with antialiasing through the CTM and blended like
  // fillCoverage (so the clip, the global alpha and the copy and normal modes apply). False
  // (nothing drawn) where fillCoverage draws nothing, and for an empty path.
  bool fillPath(const Path& path, PathFillRule rule, const Color& color);
  // The outline `line_width` wide in user space, centred on the path, with mitre joins.
  bool strokePath(const Path& path, double line_width, const Color& color);
  // The shadow of the path's fill: its coverage moved by `offset` (user space), blurred by
  // `blur` (user-space points; three box passes approximating a Gaussian of half that
  // deviation) and drawn in `color`. The blur works in a scratch mask no larger than the
  // context, so a huge path or blur costs no more than the context's own pixels.
  bool fillPathShadow(const Path& path, PathFillRule rule, Size offset, double blur,
                      const Color& color);
  // Intersects the clip with the path's antialiased fill; fixed in pixels like clipToMask.
  void clipToPath(const Path& path, PathFillRule rule);
  // Intersects the clip with a coverage mask of the context's size (one byte per pixel,
  // row-major in memory order); a mask of another size is ignored.
  void clipToCoverage(const std::vector<uint8_t>& coverage);

  // The current transformation: pixel x = a * user x + c * user y + tx; memory row =
  // b * user x + d * user y + ty.
  using Transform = AffineTransform;
  const Transform& ctm() const { return state_.ctm; }
  // Whether the CTM keeps rectangles axis-aligned (no turn, no shear).
  bool isAxisAligned() const { return state_.ctm.b == 0 && state_.ctm.c == 0; }
  // Sets every byte of the covered pixels to 0 (transparent), whatever the blend mode.
  void clearRect(Rect rect);
  // A copy of the pixels as an image of the context's layout.
  std::shared_ptr<const Image> createImage() const;

  int width() const { return width_; }
  int height() const { return height_; }
  size_t bytesPerRow() const { return bytes_per_row_; }
  BitmapInfo bitmapInfo() const { return bitmap_info_; }
  const std::shared_ptr<const ColorSpace>& colorSpace() const { return color_space_; }
  // The pixels: the caller's memory, or the context's own; `height` rows of bytesPerRow().
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }

 private:
  // A rounded rectangle in pixels: [x0, x1) x [y0, y1) with elliptical corners of radii rx, ry.
  // A clip set under a turning CTM keeps its rectangle in the user space it was set in, and
  // `to_clip`, which maps pixel centres back into that space.
  struct RoundedClip {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, rx = 0, ry = 0;
    bool turned = false;
    AffineTransform to_clip;
  };

  struct State {
    BlendMode blend_mode = BlendMode::kNormal;
    InterpolationQuality interpolation = InterpolationQuality::kDefault;
    bool antialias = true;
    double alpha = 1;
    // User space to pixels (rows counted from the first row of memory).
    AffineTransform ctm;
    std::vector<RoundedClip> clips;
    // Coverage per pixel of the context, row-major; null without a mask clip.
    std::shared_ptr<const std::vector<uint8_t>> mask;
  };

  // Whether the pixel's centre lies inside every clip (a mask clip counts where it covers).
  bool InsideClip(int x, int y) const;
  // The mask clip's coverage of the pixel, 255 without one.
  int MaskCoverage(int x, int y) const {
    return state_.mask == nullptr ? 255 : (*state_.mask)[static_cast<size_t>(y) * width_ + x];
  }

  // The pixels [x0, x1) x [y0, y1) whose centres the user rectangle covers, clipped to the
  // context; false when none.
  bool PixelRect(Rect rect, int* x0, int* y0, int* x1, int* y1) const;
  // Draws the image (or, without one, the premultiplied colour `fill`) over the pixels
  // [x0, x1) x [y0, y1) of the whole user rectangle [rx0, rx1) x [ry0, ry1), mirrored as asked;
  // RGB and alpha-only layouts.
  bool DrawPixels(int x0, int y0, int x1, int y1, double rx0, double ry0, double rx1, double ry1,
                  bool flip_x, bool flip_y, const Image* image, std::array<uint8_t, 4> fill);
  // Fills, draws or clears (`clear`, no image) the pixels whose centres the turned CTM maps
  // back inside the user rectangle.
  bool DrawTransformed(Rect rect, const Image* image, std::array<uint8_t, 4> fill, bool clear);
  bool IsRGB() const;
  bool IsAlphaOnly() const { return color_space_ == nullptr; }
  // The path's coverage of the pixels [x0, x0 + w) x [y0, y0 + h) through the CTM: its fill,
  // or its outline when `line_width` > 0. w * h bytes, row-major.
  std::vector<uint8_t> PathCoverage(const Path& path, PathFillRule rule, double line_width, int x0,
                                    int y0, int w, int h) const;
  // The pixel rectangle the path's bounding box covers under the CTM, grown by `margin`
  // pixels and clipped to the context; false when empty.
  bool PathPixelBox(const Path& path, double margin, int* x0, int* y0, int* w, int* h) const;

  uint8_t* const data_;
  const std::unique_ptr<uint8_t[]> owned_;
  const int width_;
  const int height_;
  const size_t bytes_per_row_;
  const std::shared_ptr<const ColorSpace> color_space_;
  const BitmapInfo bitmap_info_;
  const ContextOrigin origin_;
  State state_;
  std::vector<State> saved_;
};

}  // namespace platform::coregraphics
