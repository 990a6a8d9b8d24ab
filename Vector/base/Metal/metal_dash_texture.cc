/*
 * Builds a group's dash rows as one byte per texel, uploads them during construction, and
 * afterwards maps a pattern to the vertical coordinate of its row. Rows are written in the order
 * the group yields its keys, and lookups rely on IndexOfKey counting in that same order.
 */
#include "Vector/base/Metal/metal_dash_texture.h"

#include "platform/foundation/data.h"

#include <string>

namespace kvtcore::vector {

MetalDashTexture::MetalDashTexture(std::shared_ptr<platform::metal::Device> device,
                                   const DashGroupKey& group)
    : renderer::MetalTexture(std::move(device), platform::metal::PixelFormat::kA8Unorm, kWidth,
                             static_cast<int>(group.size()), false, "Dash Texture"),
      keys_(group), row_height_(1.0f / static_cast<float>(group.size())),
      half_row_(0.5f / static_cast<float>(group.size())) {
  GenerateTextureData();
}

void MetalDashTexture::GenerateTextureData() {
  std::string texels(static_cast<size_t>(kWidth) * keys_.size(), '\0');
  size_t row = 0;
  for (DashPatternKey key : keys_) {
    auto* out = reinterpret_cast<uint8_t*>(texels.data()) + row * kWidth;
    // Key 0, the solid line, makes the fill return false, so its row becomes fully opaque.
    if (!DashGroupKey::FillRowDataUsingPatternKey(key, kWidth, out)) {
      std::fill_n(out, kWidth, uint8_t{255});
    }
    ++row;
  }
  ReplaceImage(platform::foundation::Data::create(std::move(texels)), 0, 0);
}

float MetalDashTexture::RowCoordinateForPattern(std::span<const int16_t> pattern) const {
  if (pattern.empty() || keys_.size() == 0) return 0;
  const int index = keys_.IndexOfKey(DashGroupKey::MakeSinglePatternKey(pattern));
  // With two rows, index 1 gives 1 * 0.5 + 0.25 = 0.75.
  return static_cast<float>(index) * row_height_ + half_row_;
}

MetalDashTexturePool::MetalDashTexturePool(std::shared_ptr<platform::metal::Device> device)
    : device_(std::move(device)) {}

std::shared_ptr<MetalDashTexture>
MetalDashTexturePool::TextureForPatterns(const DashGroupKey& group) {
  KVTx_corex::MutexLock lock(&mutex_);
  // A new group gets an empty pointer here, which the next line fills under the same lock.
  std::shared_ptr<MetalDashTexture>& texture = textures_[group];
  if (texture == nullptr) texture = std::make_shared<MetalDashTexture>(device_, group);
  return texture;
}

}  // namespace kvtcore::vector
