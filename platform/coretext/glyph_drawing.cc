#include "platform/coretext/glyph_drawing.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coretext/font.h"
#include "platform/coretext/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>

namespace platform::coretext {

void DrawGlyphs(const Font& font, const uint16_t* glyphs, const coregraphics::Point* positions,
                size_t count, const GlyphDrawingStyle& style,
                coregraphics::BitmapContext* context) {
  FontFace* face_data = font.face().get();
  if (face_data == nullptr || context == nullptr || count == 0) return;
  std::shared_ptr<const coregraphics::Color> color = style.color;
  if (color == nullptr) {
    color = coregraphics::Color::create(coregraphics::ColorSpace::deviceGray(), {1.0, 1.0});
  }
  const coregraphics::BitmapContext::Transform ctm = context->ctm();
  const bool turned = !context->isAxisAligned();
  // Under a turning CTM the outline is rasterised at the font's size through the CTM's linear
  // part, so the scale that sizes strokes and limits is the longer image of a unit vector.
  const double scale =
      turned ? std::max(std::hypot(ctm.a, ctm.b), std::hypot(ctm.c, ctm.d)) : std::fabs(ctm.a);
  const double pixel_size = font.size() * scale;
  // Nothing larger than the context's longer side can land in it whole; such sizes (hostile or
  // broken ones) are not rasterised at all, which keeps memory bounded.
  const double limit = 4.0 * std::max(context->width(), context->height()) + 64;
  if (!(pixel_size > 0) || pixel_size > limit) return;
  foundation::MutexLock lock(face_data->mutex);
  FT_Face face = face_data->ftFace();
  if (FT_Set_Char_Size(
          face, 0, static_cast<FT_F26Dot6>(std::lround((turned ? font.size() : pixel_size) * 64)),
          72, 72) != 0) {
    return;
  }
  FT_Stroker stroker = nullptr;
  if (style.mode == TextDrawingMode::kStroke) {
    if (FT_Stroker_New(face->glyph->library, &stroker) != 0) return;
    const double radius = std::clamp(style.line_width * scale * 0.5, 0.0, limit);
    FT_Stroker_Set(stroker, static_cast<FT_Fixed>(std::lround(radius * 64)),
                   FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_BEVEL, 0);
  }
  if (turned) {
    // Glyph space runs up and memory rows run down: the rasterised image is the glyph mapped
    // by the CTM with y negated, so its rows fall top to bottom in memory.
    FT_Matrix matrix{static_cast<FT_Fixed>(std::lround(ctm.a * 65536)),
                     static_cast<FT_Fixed>(std::lround(ctm.c * 65536)),
                     static_cast<FT_Fixed>(std::lround(-ctm.b * 65536)),
                     static_cast<FT_Fixed>(std::lround(-ctm.d * 65536))};
    FT_Set_Transform(face, &matrix, nullptr);
  }
  // Copies one glyph's coverage image, its top-left corner `left` pixels right of and `top`
  // pixels above the glyph's origin.
  auto place = [&](const FT_Bitmap& bitmap, int left, int top, const coregraphics::Point& at) {
    // The origin on a whole pixel: glyph images never straddle pixels differently from one
    // drawing to the next.
    const double ox = std::round(ctm.a * at.x + ctm.c * at.y + ctm.tx);
    const double oy = std::round(ctm.b * at.x + ctm.d * at.y + ctm.ty);
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.buffer == nullptr ||
        !(std::fabs(ox) < limit) || !(std::fabs(oy) < limit)) {
      return;
    }
    const int column = static_cast<int>(ox) + left;
    // Mask row r spans glyph y [top - r - 1, top - r) in pixels; user y runs down memory when
    // d > 0 and up it otherwise.
    const bool rows_up = !turned && ctm.d > 0;
    const int row = rows_up ? static_cast<int>(oy) + top - 1 : static_cast<int>(oy) - top;
    context->fillCoverage(column, row, rows_up, bitmap.buffer, static_cast<int>(bitmap.width),
                          static_cast<int>(bitmap.rows), bitmap.pitch, *color);
  };
  for (size_t i = 0; i < count; ++i) {
    if (glyphs[i] >= face->num_glyphs ||
        FT_Load_Glyph(face, glyphs[i], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0) {
      continue;
    }
    if (stroker == nullptr) {
      // Filled glyphs render in the face's own slot: no copy of the outline or the image.
      if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        place(face->glyph->bitmap, face->glyph->bitmap_left, face->glyph->bitmap_top,
              positions[i]);
      }
      continue;
    }
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(face->glyph, &glyph) != 0) continue;
    if (FT_Glyph_Stroke(&glyph, stroker, 1) == 0 &&
        FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
      const FT_BitmapGlyph bitmap_glyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
      place(bitmap_glyph->bitmap, bitmap_glyph->left, bitmap_glyph->top, positions[i]);
    }
    FT_Done_Glyph(glyph);
  }
  if (stroker != nullptr) FT_Stroker_Done(stroker);
  // The face is shared by every drawing of the font.
  if (turned) FT_Set_Transform(face, nullptr, nullptr);
}

}  // namespace platform::coretext
