/*
 * Packs a group of dash patterns into one alpha texture, a row per pattern, and tells a stroke
 * which row to sample. The pool builds a group's texture on first request and shares it
 * afterwards. The constructor records the key of each row it writes, and RowInfoForPattern
 * searches that record, so its order must match the texture's rows.
 */
#include "Vector/base/kvt_stipple_texture_pool.h"

#include "base/report_error.h"
#include "model/geometry/scalar_math.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/gl_state.h"

#include <algorithm>
#include <vector>

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using renderer::GLState;

uint32_t KVTStippleTexture::TextureWidth() {
  // A reported maximum of zero or less counts as unknown and falls back to 2048.
  const int max_size = GLState::GetMaxTextureSize();
  return std::min<uint32_t>(max_size > 0 ? static_cast<uint32_t>(max_size) : kMaxSize, kMaxSize);
}

float KVTStippleTexture::TextureWidthDP() {
  return static_cast<float>(TextureWidth() / 4);
}

KVTStippleTexture::KVTStippleTexture(const DashGroupKey& key, unsigned texture_unit)
    : key_(key), texture_unit_(texture_unit) {
  width_ = TextureWidth();
  // The one row beyond the key count is for the solid row 0. Four keys ask for 5 rows and round up
  // to 8; the cap at 2048 comes first, so the narrowing cast cannot lose bits.
  const uint32_t rows = math::RoundUpToPowerOfTwo(static_cast<uint32_t>(
      std::min<size_t>(key_.size() + 1, static_cast<size_t>(kMaxSize))));
  height_ = std::min(rows, width_);  // the width is already min(GL maximum, 2048)
  inverse_height_ = 1.0f / static_cast<float>(height_);
  half_row_ = 0.5f * inverse_height_;
  // The group always holds the empty key; only other keys need a texture.
  if (key_.size() <= 1) return;

  renderer::GLScopedContextFromPool scope(false);
  std::vector<uint8_t> bytes(static_cast<size_t>(width_) * height_, 0);
  std::fill(bytes.begin(), bytes.begin() + width_, 255);
  row_keys_.push_back(0);
  size_t offset = width_;
  // A row is claimed only when the fill succeeds, so a rejected key leaves no gap and row_keys_
  // stays aligned with the texture. Iteration must give ascending keys for the binary search in
  // RowInfoForPattern.
  for (DashPatternKey pattern : key_) {
    if (offset >= bytes.size()) break;
    if (DashGroupKey::FillRowDataUsingPatternKey(pattern, static_cast<int>(width_),
                                                 bytes.data() + offset)) {
      row_keys_.push_back(pattern);
      offset += width_;
    }
  }
  GLState* state = GLState::Current();
  if (state == nullptr) return;
  state->ActiveTexture(texture_unit_);
  state->GenTextures(1, &texture_);
  state->BindTexture(texture_);
  state->TexParameteri(GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // The texture has no mipmaps, so GL's default minifying filter would leave it incomplete.
  state->TexParameteri(GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  state->TexParameteri(GL_TEXTURE_WRAP_S, GL_REPEAT);
  state->TexParameteri(GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  state->TexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, static_cast<int>(width_),
                    static_cast<int>(height_), 0, GL_ALPHA, GL_UNSIGNED_BYTE, bytes.data());
  state->BindTexture(0);
  state->ActiveTexture(GL_TEXTURE0);
}

KVTStippleTexture::~KVTStippleTexture() {
  if (texture_ != 0) GLState::DeleteTextures(1, &texture_);
}

void KVTStippleTexture::RowInfoForPattern(const std::vector<short>& pattern, float* row_coordinate,
                                          unsigned char* has_row) const {
  if (pattern.empty() || key_.size() <= 1) {
    *row_coordinate = 0;
    *has_row = 0;
    return;
  }
  const DashPatternKey pattern_key = DashGroupKey::MakeSinglePatternKey(
      std::span<const int16_t>(pattern.data(), pattern.size()));
  auto it = std::lower_bound(row_keys_.begin(), row_keys_.end(), pattern_key);
  // Row 0 stands in for a pattern without a row. With 8 rows, row 2 gives 2 * 0.125 + 0.0625 =
  // 0.3125, the row's centre.
  size_t row = 0;
  if (it != row_keys_.end() && *it == pattern_key) {
    row = static_cast<size_t>(it - row_keys_.begin());
  } else if (key_.IndexOfKey(pattern_key) != 0 &&
             !reported_overflow_.exchange(true, std::memory_order_relaxed)) {
    // In the group but past the last row the texture could hold.
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "Dash group of %zu patterns exceeds the %u stipple rows",
                            key_.size() - 1, height_ - 1);
  }
  *row_coordinate = static_cast<float>(row) * inverse_height_ + half_row_;
  *has_row = 1;
}

KVTStippleTexturePool::KVTStippleTexturePool(unsigned texture_unit)
    : texture_unit_(texture_unit) {}

KVTStippleTexturePool::~KVTStippleTexturePool() = default;

reffed_ptr<KVTStippleTexture> KVTStippleTexturePool::StippleTextureForPatterns(
    const DashGroupKey& key) {
  // Held through construction too, so two threads asking for one new group get the same texture.
  KVTx_base::MutexLock lock(&mutex_);
  auto it = textures_.find(key);
  if (it != textures_.end()) return it->second;
  reffed_ptr<KVTStippleTexture> texture(new KVTStippleTexture(key, texture_unit_),
                                        kAdoptReference);
  textures_.emplace(key, texture);
  return texture;
}

}  // namespace kvtcore::vector
