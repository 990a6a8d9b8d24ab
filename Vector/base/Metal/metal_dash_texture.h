#pragma once

// kvtcore::vector::MetalDashTexture: the alpha texture of one dash group (dash_group_key.h),
// 2048 texels wide, one row per key in ascending order (row 0 the solid line), written once
// on the CPU and uploaded whole. Strokes sample it at their pattern's row centre.
// MetalDashTexturePool hands out one texture per distinct group and keeps them all.
//
// Thread safety: a texture is read-only after construction and may be shared; the pool's
// mutex serialises lookups and creation, so tile-building queues may call it at once.

#include "Vector/base/dash_group_key.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "renderer/metal/metal_texture.h"

#include <map>
#include <memory>
#include <set>
#include <span>

namespace kvtcore::vector {

class MetalDashTexture : public renderer::MetalTexture {
 public:
  static constexpr int kWidth = 2048;

  MetalDashTexture(std::shared_ptr<platform::metal::Device> device, const DashGroupKey& group);

  // The vertical texture coordinate of the centre of the pattern's row: (index + 0.5) / rows;
  // a pattern not in the group reads the solid row. 0 for an empty pattern.
  float RowCoordinateForPattern(std::span<const int16_t> pattern) const;
  int rows() const { return static_cast<int>(keys_.size()); }

 private:
  void GenerateTextureData();

  const DashGroupKey keys_;
  const float row_height_;
  const float half_row_;
};

class MetalDashTexturePool {
 public:
  explicit MetalDashTexturePool(std::shared_ptr<platform::metal::Device> device);

  // The texture of an equal group, made on its first request.
  std::shared_ptr<MetalDashTexture> TextureForPatterns(const DashGroupKey& group);

 private:
  const std::shared_ptr<platform::metal::Device> device_;
  KVTx_corex::Mutex mutex_;
  std::map<DashGroupKey, std::shared_ptr<MetalDashTexture>> textures_ GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector
