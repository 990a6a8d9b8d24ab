#include "Vector/text/glyph_set.h"

#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/base/texture_atlas_glyph.h"
#include "Vector/base/texture_atlas_pool.h"
#include "Vector/base/texture_atlas_region.h"
#include "base/report_error.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coretext/font.h"
#include "platform/coretext/glyph_drawing.h"
#include "platform/dispatch/queue.h"
#include "renderer/gl/texture_state.h"
#include "sdk/app/foreground_dispatch_queue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kvtcore::vector::text {

using KVTx_base::reffed_ptr;
using platform::coregraphics::Point;
using platform::coregraphics::Rect;

GlyphSet::GlyphSet() : GlyphSetBase(nullptr, 0, 1) {}

GlyphSet::GlyphSet(const reffed_ptr<TextureAtlasPool>& pool,
                   std::shared_ptr<KVTForegroundDispatchQueue> queue, CTFontRef font,
                   float outline_width, float scale)
    : GlyphSetBase(std::move(font), outline_width, scale), pool_(pool), queue_(std::move(queue)) {}

GlyphSet::~GlyphSet() = default;

void GlyphSet::LoadGlyphs(const std::vector<uint16_t>& glyphs,
                          std::shared_ptr<platform::dispatch::Queue> queue,
                          std::function<void(bool)> completion) {
  reffed_ptr<GlyphSet> self(this);
  queue_->performBlock([self, glyphs, queue = std::move(queue),
                        completion = std::move(completion)]() mutable {
    const bool result = self->LoadGlyphsInternal(glyphs);
    queue->async([self = std::move(self), completion = std::move(completion), result]() mutable {
      completion(result);
      self.reset();
    });
  });
}

bool GlyphSet::LoadGlyphsSync(const std::vector<uint16_t>& glyphs) {
  return LoadGlyphsInternal(glyphs);
}

bool GlyphSet::LoadGlyphsInternal(const std::vector<uint16_t>& glyphs) {
  if (glyphs.empty()) return true;
  if (font_ == nullptr || pool_ == nullptr) return false;
  std::vector<Rect> rects(glyphs.size());
  const std::optional<Rect> all =
      font_->boundingRectsForGlyphs(glyphs.data(), rects.data(), glyphs.size());
  KVTx_corex::MutexLock lock(&mutex_);
  if (!all) {
    for (uint16_t glyph : glyphs) glyphs_.try_emplace(glyph, TextureAtlasGlyph::ErrorGlyph());
    return false;
  }
  const int p = GlyphPadding(outline_width_);
  reffed_ptr<MutableTextureAtlas> batch_atlas;
  std::vector<uint16_t> batch_glyphs;
  std::vector<Point> batch_positions;
  int band_top = 100000000, band_bottom = -1;
  auto draw_batch = [&] {
    if (batch_atlas != nullptr && !batch_glyphs.empty()) {
      DrawGlyphs(batch_atlas.get(), batch_glyphs, batch_positions, band_top, band_bottom);
    }
    batch_glyphs.clear();
    batch_positions.clear();
  };
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const uint16_t glyph = glyphs[i];
    if (glyphs_.count(glyph) != 0) continue;
    Rect r = rects[i];
    if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) ||
        !std::isfinite(r.size.width) || !std::isfinite(r.size.height)) {
      r = {};
    }
    if (!(r.size.width > 0) || !(r.size.height > 0)) {
      glyphs_.emplace(glyph, TextureAtlasGlyph::EmptyGlyph());
      continue;
    }
    // Whole points, rounded outwards.
    const double x = std::floor(r.origin.x), y = std::floor(r.origin.y);
    const double w = std::ceil(r.origin.x + r.size.width) - x;
    const double h = std::ceil(r.origin.y + r.size.height) - y;
    const double region_w = (2 * p + w) * scale_, region_h = (2 * p + h) * scale_;
    TextureAtlasRegion region;
    bool expanded = false;
    reffed_ptr<MutableTextureAtlas> atlas;
    // A glyph larger than any atlas cannot be placed; the pool is not asked for it.
    if (region_w < 65536 && region_h < 65536) {
      atlas = pool_->AllocateRegion(static_cast<int>(region_w), static_cast<int>(region_h),
                                    &region, &expanded);
    }
    if (atlas == nullptr || region.width == 0 || region.height == 0) {
      KVTCLogInternal(__func__, __FILE__, __LINE__,
                      "Failed to allocate a region of size (%d,%d) for glyph %d.",
                      static_cast<int>(region_w), static_cast<int>(region_h), glyph);
      glyphs_.emplace(glyph, TextureAtlasGlyph::ErrorGlyph());
      draw_batch();
      return false;
    }
    if (atlas != batch_atlas) {
      draw_batch();
      batch_atlas = atlas;
    }
    glyphs_.emplace(glyph, reffed_ptr<TextureAtlasGlyph>(
                               new TextureAtlasGlyph(atlas->texture_state(), region,
                                                     Rect{{x - p, y - p}, {w + 2 * p, h + 2 * p}}),
                               KVTx_base::kAdoptReference));
    batch_glyphs.push_back(glyph);
    const float px = static_cast<float>(region.x) / scale_ + static_cast<float>(p);
    const float py = static_cast<float>(region.y) / scale_ + static_cast<float>(p);
    batch_positions.push_back({static_cast<double>(px) - x, static_cast<double>(py) - y});
    band_top = std::min(band_top, static_cast<int>(region.y));
    band_bottom = std::max(band_bottom, static_cast<int>(region.y + region.height));
  }
  draw_batch();
  return true;
}

void GlyphSet::DrawGlyphs(MutableTextureAtlas* atlas, const std::vector<uint16_t>& glyphs,
                          const std::vector<Point>& positions, int band_top, int band_bottom) {
  atlas->UseCGContext([&](platform::coregraphics::BitmapContext* context) {
    context->saveGState();
    context->setBlendMode(platform::coregraphics::BlendMode::kCopy);
    context->scaleCTM(scale_, scale_);
    platform::coretext::GlyphDrawingStyle style;  // opaque white
    if (outline_width_ > 0) {
      style.mode = platform::coretext::TextDrawingMode::kStroke;
      style.line_width = outline_width_;
    }
    platform::coretext::DrawGlyphs(*font_, glyphs.data(), positions.data(),
                                   std::min(glyphs.size(), positions.size()), style, context);
    context->restoreGState();
    return Rect{{0, static_cast<double>(band_top)},
                {static_cast<double>(context->width()), static_cast<double>(band_bottom - band_top)}};
  });
}

}  // namespace kvtcore::vector::text
