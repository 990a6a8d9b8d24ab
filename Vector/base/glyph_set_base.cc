#include "Vector/base/glyph_set_base.h"

#include "Vector/base/texture_atlas_glyph.h"
#include "platform/coretext/font.h"

#include <cmath>
#include <cstdio>

namespace kvtcore::vector::text {

using KVTx_base::reffed_ptr;

GlyphSetBase::GlyphSetBase(CTFontRef font, float outline_width, float scale)
    : font_(std::move(font)),
      post_script_name_(font_ != nullptr ? font_->postScriptName() : std::string()),
      size_(font_ != nullptr ? font_->size() : 0), outline_width_(outline_width), scale_(scale) {}

GlyphSetBase::~GlyphSetBase() = default;

bool GlyphSetBase::Matches(const CTFontRef& font, float outline_width, float scale) const {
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

}  // namespace kvtcore::vector::text
