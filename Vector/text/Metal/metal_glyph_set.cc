#include "Vector/text/Metal/metal_glyph_set.h"

#include "Vector/base/Metal/metal_mutable_texture_atlas_pool.h"
#include "Vector/base/texture_atlas_glyph.h"
#include "base/report_error.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coretext/font.h"
#include "platform/coretext/glyph_drawing.h"
#include "platform/dispatch/queue.h"

#include <cmath>
#include <cstdio>

namespace kvtcore::vector::text {

using KVTx_base::reffed_ptr;
using platform::coregraphics::Point;
using platform::coregraphics::Rect;

MetalGlyphSet::Placement MetalGlyphSet::PlaceGlyph(const Rect& bounds, float outline_width,
                                                   float scale) {
  const int p = GlyphPadding(outline_width);
  const double x = std::floor(bounds.origin.x), y = std::floor(bounds.origin.y);
  const double w = std::ceil(bounds.origin.x + bounds.size.width) - x;
  const double h = std::ceil(bounds.origin.y + bounds.size.height) - y;
  Placement placement;
  placement.position = {p - x, p - y};
  // Sizes no atlas can hold are left to the pool to refuse, without overflowing here.
  placement.width = static_cast<int>(std::min((2 * p + w) * scale, 1e9));
  placement.height = static_cast<int>(std::min((2 * p + h) * scale, 1e9));
  placement.rect = {{x - p, y - p}, {w + 2 * p, h + 2 * p}};
  return placement;
}

MetalGlyphSet::MetalGlyphSet(std::shared_ptr<MetalMutableTextureAtlasPool> pool,
                             std::shared_ptr<platform::dispatch::Queue> queue, CTFontRef font,
                             float outline_width, float scale)
    : GlyphSetBase(std::move(font), outline_width, scale), pool_(std::move(pool)),
      queue_(std::move(queue)), color_glyphs_(font_ != nullptr && font_->hasColorGlyphs()) {}

MetalGlyphSet::~MetalGlyphSet() = default;

std::string MetalGlyphSet::GlyphKey(uint16_t glyph) const {
  char key[512];
  std::snprintf(key, sizeof key, "%s:%f:%f:%u]", post_script_name_.c_str(), size_,
                static_cast<double>(outline_width_), static_cast<unsigned>(glyph));
  return key;
}

void MetalGlyphSet::LoadGlyphs(const std::vector<uint16_t>& glyphs,
                               std::shared_ptr<platform::dispatch::Queue> callback_queue,
                               std::function<void(bool)> completion) {
  reffed_ptr<MetalGlyphSet> self(this);
  queue_->async([self, glyphs, callback_queue = std::move(callback_queue),
                 completion = std::move(completion)]() mutable {
    const bool result = self->LoadGlyphsInternal(glyphs);
    callback_queue->async(
        [self = std::move(self), completion = std::move(completion), result]() mutable {
          completion(result);
          self.reset();
        });
  });
}

bool MetalGlyphSet::LoadGlyphsSync(const std::vector<uint16_t>& glyphs) {
  return LoadGlyphsInternal(glyphs);
}

bool MetalGlyphSet::LoadGlyphsInternal(const std::vector<uint16_t>& glyphs) {
  if (glyphs.empty()) return true;
  if (font_ == nullptr) return false;
  std::vector<Rect> rects(glyphs.size());
  const std::optional<Rect> all =
      font_->boundingRectsForGlyphs(glyphs.data(), rects.data(), glyphs.size());
  KVTx_corex::MutexLock lock(&mutex_);
  if (!all) {
    for (uint16_t glyph : glyphs) glyphs_.try_emplace(glyph, TextureAtlasGlyph::ErrorGlyph());
    return false;
  }
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const uint16_t glyph = glyphs[i];
    if (glyphs_.count(glyph) != 0) continue;
    const bool color_bitmap = color_glyphs_ && !font_->pathForGlyph(glyph).has_value();
    Rect r = rects[i];
    if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) ||
        !std::isfinite(r.size.width) || !std::isfinite(r.size.height)) {
      r = {};
    }
    if (!(r.size.width > 0) || !(r.size.height > 0)) {
      glyphs_.emplace(glyph, TextureAtlasGlyph::EmptyGlyph());
      continue;
    }
    const Placement placement = PlaceGlyph(r, outline_width_, scale_);
    auto element = pool_->AddElementForKey(
        GlyphKey(glyph), placement.width, placement.height,
        [this, glyph, &placement](platform::coregraphics::BitmapContext* context) {
          DrawGlyph(context, glyph, placement.position);
        });
    if (element == nullptr) {
      KVTCLogInternal(__func__, __FILE__, __LINE__,
                      "Failed to allocate a region of size (%d,%d) for glyph %d.", placement.width,
                      placement.height, glyph);
      glyphs_.emplace(glyph, TextureAtlasGlyph::ErrorGlyph());
      return false;
    }
    glyphs_.emplace(glyph, reffed_ptr<TextureAtlasGlyph>(
                               new TextureAtlasGlyph(std::move(element), placement.rect,
                                                     color_bitmap),
                               KVTx_base::kAdoptReference));
  }
  return true;
}

void MetalGlyphSet::DrawGlyph(platform::coregraphics::BitmapContext* context, uint16_t glyph,
                              Point position) const {
  context->saveGState();
  context->setBlendMode(platform::coregraphics::BlendMode::kCopy);
  context->scaleCTM(scale_, scale_);
  platform::coretext::GlyphDrawingStyle style;  // opaque white
  if (outline_width_ > 0) {
    style.mode = platform::coretext::TextDrawingMode::kStroke;
    style.line_width = outline_width_;
  }
  platform::coretext::DrawGlyphs(*font_, &glyph, &position, 1, style, context);
  context->restoreGState();
}

}  // namespace kvtcore::vector::text
