/*
 * Answers lookups of rasterised glyphs and fills the maps behind them. Both load paths meet in
 * LoadGlyphsInternal, which measures the whole list, then, under the lock, places each new glyph
 * with PlaceGlyph and has the back end's StoreGlyph rasterise it. A synchronous load files results
 * in glyphs_, where lookups see them; an asynchronous one files them in stored_, and Publish moves
 * them across on the callback queue just before the completion runs. Both maps share mutex_; font,
 * size, outline width and scale are fixed at construction and read without it.
 */
#include "Vector/base/glyph_set_base.h"

#include "Vector/base/texture_atlas_glyph.h"
#include "base/report_error.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coretext/font.h"
#include "platform/coretext/glyph_drawing.h"
#include "platform/dispatch/queue.h"
#include "renderer/work_underway.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kvtcore::vector::text {

using KVTx_base::reffed_ptr;
using platform::coregraphics::Point;
using platform::coregraphics::Rect;

// The name and size are read from font_, not from the moved-from parameter, so font_ must stay
// declared before them.
GlyphSetBase::GlyphSetBase(CTFontRef font, float outline_width, float scale)
    : font_(std::move(font)),
      post_script_name_(font_ != nullptr ? font_->postScriptName() : std::string()),
      size_(font_ != nullptr ? font_->size() : 0), outline_width_(outline_width), scale_(scale) {}

GlyphSetBase::~GlyphSetBase() = default;

bool GlyphSetBase::Matches(const CTFontRef& font, float outline_width, float scale) const {
  // Kept apart from the tolerance below: widths 0 and 0.000005 differ by less than 1e-5, yet one
  // fills and the other strokes.
  if ((outline_width > 0) != (outline_width_ > 0)) return false;
  if (font == nullptr || font_ == nullptr) return false;
  constexpr float kEpsilon = 1e-5f;
  if (std::fabs(font->size() - size_) > static_cast<double>(kEpsilon) ||
      std::fabs(outline_width - outline_width_) > kEpsilon ||
      std::fabs(scale - scale_) > kEpsilon) {
    return false;
  }
  return font == font_ || font->postScriptName() == post_script_name_;
}

reffed_ptr<TextureAtlasGlyph> GlyphSetBase::GetGlyph(uint16_t glyph) const {
  KVTx_corex::MutexLock lock(&mutex_);
  auto it = glyphs_.find(glyph);
  return it == glyphs_.end() ? reffed_ptr<TextureAtlasGlyph>() : it->second;
}

bool GlyphSetBase::GetGlyphs(const std::vector<uint16_t>& glyphs,
                             std::vector<reffed_ptr<TextureAtlasGlyph>>* out) const {
  KVTx_corex::MutexLock lock(&mutex_);
  // A reused vector keeps its old entries through the resize, so absent glyphs are reset
  // explicitly below.
  out->resize(glyphs.size());
  bool all = true;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    auto it = glyphs_.find(glyphs[i]);
    if (it == glyphs_.end()) {
      (*out)[i].reset();
      all = false;
    } else {
      (*out)[i] = it->second;
    }
  }
  return all;
}

std::string GlyphSetBase::StringValue() const {
  size_t count;
  {
    KVTx_corex::MutexLock lock(&mutex_);
    count = glyphs_.size();
  }
  char text[512];
  std::snprintf(text, sizeof text, "[font name: %s, size: %f, outline width: %f, glyph count: %lu]",
                post_script_name_.c_str(), size_, static_cast<double>(outline_width_),
                static_cast<unsigned long>(count));
  return text;
}

// With padding 1 and scale 2, bounds at (-0.4, -2.3) sized 5.1 x 9 round to the corner (-1, -3)
// and 6 x 10 points; the position is (2, 4), the rect starts at (-2, -4) and spans 8 x 12, and the
// picture takes 16 x 24 pixels.
GlyphSetBase::Placement GlyphSetBase::PlaceGlyph(const Rect& bounds, float outline_width,
                                                 float scale) {
  Placement placement;
  placement.padding = GlyphPadding(outline_width);
  const int p = placement.padding;
  // Whole points, rounded outwards.
  placement.x = std::floor(bounds.origin.x);
  placement.y = std::floor(bounds.origin.y);
  const double w = std::ceil(bounds.origin.x + bounds.size.width) - placement.x;
  const double h = std::ceil(bounds.origin.y + bounds.size.height) - placement.y;
  placement.position = {p - placement.x, p - placement.y};
  placement.rect = {{placement.x - p, placement.y - p}, {w + 2 * p, h + 2 * p}};
  placement.pixel_width = (2 * p + w) * scale;
  placement.pixel_height = (2 * p + h) * scale;
  // Capped while still a double, since converting a value beyond int's range is undefined.
  placement.width = static_cast<int>(std::min(placement.pixel_width, 1e9));
  placement.height = static_cast<int>(std::min(placement.pixel_height, 1e9));
  return placement;
}

void GlyphSetBase::LoadGlyphs(const std::vector<uint16_t>& glyphs,
                              std::shared_ptr<platform::dispatch::Queue> callback_queue,
                              std::function<void(bool)> completion) {
  reffed_ptr<GlyphSetBase> self(this);
  // Begun before the block is queued, so the wait in the queue counts as work too.
  renderer::WorkUnderway::Begin();
  PerformOnLoadingQueue([self, glyphs, callback_queue = std::move(callback_queue),
                         completion = std::move(completion)]() mutable {
    const bool result = self->LoadGlyphsInternal(glyphs, false);
    callback_queue->async([self = std::move(self), glyphs = std::move(glyphs),
                           completion = std::move(completion), result]() mutable {
      self->Publish(glyphs);
      completion(result);
      // The set's reference is dropped before the work is reported as ended.
      self.reset();
      renderer::WorkUnderway::End();
    });
  });
}

bool GlyphSetBase::LoadGlyphsSync(const std::vector<uint16_t>& glyphs) {
  return LoadGlyphsInternal(glyphs, true);
}

// try_emplace leaves an existing entry alone, so an error glyph never replaces a real one.
void GlyphSetBase::Keep(uint16_t glyph, reffed_ptr<TextureAtlasGlyph> stored, bool found) {
  (found ? glyphs_ : stored_).try_emplace(glyph, std::move(stored));
}

// Moves whatever stored_ holds for these indices, whichever load put it there. If one load stores
// 1 and 2 and another, asked for 2 and 3, skips 2, the completion that runs first publishes 2 and
// the later one passes over it. Indices a failed load never reached are passed over too.
void GlyphSetBase::Publish(const std::vector<uint16_t>& glyphs) {
  KVTx_corex::MutexLock lock(&mutex_);
  for (const uint16_t glyph : glyphs) {
    const auto it = stored_.find(glyph);
    if (it == stored_.end()) continue;
    glyphs_.try_emplace(glyph, std::move(it->second));
    stored_.erase(it);
  }
}

bool GlyphSetBase::LoadGlyphsInternal(const std::vector<uint16_t>& glyphs, bool found) {
  if (glyphs.empty()) return true;
  if (font_ == nullptr || !CanLoad()) return false;
  std::vector<Rect> rects(glyphs.size());
  // Measured before the lock is taken, so lookups do not wait for it.
  const std::optional<Rect> all =
      font_->boundingRectsForGlyphs(glyphs.data(), rects.data(), glyphs.size());
  KVTx_corex::MutexLock lock(&mutex_);
  if (!all) {
    for (uint16_t glyph : glyphs) Keep(glyph, TextureAtlasGlyph::ErrorGlyph(), found);
    return false;
  }
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const uint16_t glyph = glyphs[i];
    // Together with the check of stored_ this also covers an index listed twice: the second
    // occurrence finds what the first one kept.
    if (glyphs_.count(glyph) != 0) continue;
    // Stored by an asynchronous load still to complete: a synchronous load finds it now.
    if (const auto it = stored_.find(glyph); it != stored_.end()) {
      if (found) {
        glyphs_.try_emplace(glyph, std::move(it->second));
        stored_.erase(it);
      }
      continue;
    }
    Rect r = rects[i];
    if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
        !std::isfinite(r.size.height)) {
      // A box that is not finite becomes a zero box, which the next test turns into the empty
      // glyph.
      r = {};
    }
    if (!(r.size.width > 0) || !(r.size.height > 0)) {
      Keep(glyph, TextureAtlasGlyph::EmptyGlyph(), found);
      continue;
    }
    const Placement placement = PlaceGlyph(r, outline_width_, scale_);
    reffed_ptr<TextureAtlasGlyph> stored = StoreGlyph(glyph, placement);
    // Glyphs kept before this one stay, and FinishLoad still runs for them. The error entry makes
    // later loads skip this glyph rather than try it again.
    if (stored == nullptr) {
      KVTCLogInternal(__func__, __FILE__, __LINE__,
                      "Failed to allocate a region of size (%d,%d) for glyph %d.", placement.width,
                      placement.height, glyph);
      Keep(glyph, TextureAtlasGlyph::ErrorGlyph(), found);
      FinishLoad();
      return false;
    }
    Keep(glyph, std::move(stored), found);
  }
  FinishLoad();
  return true;
}

void GlyphSetBase::DrawGlyphRun(platform::coregraphics::BitmapContext* context,
                                const uint16_t* glyphs, const Point* positions,
                                size_t count) const {
  context->saveGState();
  context->setBlendMode(platform::coregraphics::BlendMode::kCopy);
  // The scale applies to positions and line width alike: an outline of 2 at scale 3 is stroked 6
  // units wide in the context.
  context->scaleCTM(scale_, scale_);
  platform::coretext::GlyphDrawingStyle style;  // opaque white
  if (outline_width_ > 0) {
    style.mode = platform::coretext::TextDrawingMode::kStroke;
    style.line_width = outline_width_;
  }
  platform::coretext::DrawGlyphs(*font_, glyphs, positions, count, style, context);
  context->restoreGState();
}

}  // namespace kvtcore::vector::text
