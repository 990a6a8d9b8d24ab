#pragma once

// Dash patterns of GL stroke layers as textures.
//
// KVTStippleTexture: one alpha texture for one group of dash patterns (a DashGroupKey), one
// pattern per row: row 0 solid (every texel 255), then the group's keys in ascending order,
// each row the pattern repeated across the full width. Width = min(GL maximum texture size,
// 2048); height = min(the smallest power of two >= key count + 1, GL maximum, 2048). Filtering
// nearest, repeating along a row and clamped across rows. A group of only the empty key makes
// no GL texture.
//
// RowInfoForPattern gives a pattern's row centre ((row + 0.5) / height). Dash patterns come
// from the map-data service: an empty or invalid pattern, a pattern outside the group, and a
// pattern of a group too large for the texture (past its last row) all take the solid row 0,
// never another pattern's row; the last case is reported once per texture.
//
// KVTStippleTexturePool: the textures by group, each made on its first request (in a GL
// context borrowed from the pool, so any tile-building thread may ask) and kept as long as the
// pool. One mutex serialises lookups and creation.
//
// Thread safety: the pool from any thread; a texture is immutable once made, except for the
// once-only report flag (atomic).

#include "Vector/base/dash_group_key.h"
#include "renderer/mutex.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace kvtcore::vector {

class KVTStippleTexture : public KVTx_base::ReferenceCounted {
 public:
  static constexpr uint32_t kMaxSize = 2048;

  KVTStippleTexture(const DashGroupKey& key, unsigned texture_unit);

  // min(GL maximum texture size, 2048).
  static uint32_t TextureWidth();
  // TextureWidth() / 4.
  static float TextureWidthDP();

  void RowInfoForPattern(const std::vector<short>& pattern, float* row_coordinate,
                         unsigned char* has_row) const;

  const DashGroupKey& key() const { return key_; }
  unsigned texture_unit() const { return texture_unit_; }
  unsigned texture() const { return texture_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 protected:
  ~KVTStippleTexture() override;

 private:
  const DashGroupKey key_;
  const unsigned texture_unit_;
  unsigned texture_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  float inverse_height_ = 0;
  float half_row_ = 0;
  // The key of each written row, ascending (row 0: the solid key 0).
  std::vector<DashPatternKey> row_keys_;
  mutable std::atomic<bool> reported_overflow_{false};
};

class KVTStippleTexturePool : public KVTx_base::ReferenceCounted {
 public:
  explicit KVTStippleTexturePool(unsigned texture_unit);

  KVTx_base::reffed_ptr<KVTStippleTexture> StippleTextureForPatterns(const DashGroupKey& key);

 protected:
  ~KVTStippleTexturePool() override;

 private:
  const unsigned texture_unit_;
  KVTx_base::Mutex mutex_;
  std::map<DashGroupKey, KVTx_base::reffed_ptr<KVTStippleTexture>> textures_ GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector
