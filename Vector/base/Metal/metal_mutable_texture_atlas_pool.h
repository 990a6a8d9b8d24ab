#pragma once

// kvtcore::vector::MetalMutableTextureAtlasPool: Metal atlases of one format, for caches that
// need more room than one atlas or are emptied now and then (glyphs, client images). A new
// element goes to the first atlas that already holds its key or has room; when all refuse, a new
// atlas is made (at least as large as the element, else of the first atlas's size), up to a
// maximum count. Beyond that, "Reached the max number of texture atlases, can not allocate
// more." is reported and the add gives an empty element. An element larger than the device's
// largest texture side gives an empty element and no new atlas.
//
// The pool always holds at least one atlas; Clear keeps (and clears) the first.
//
// Thread safety: every member takes the pool's lock, then the chosen atlas takes its own.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "Vector/base/Metal/metal_mutable_texture_atlas.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kvtcore::vector {

class MetalMutableTextureAtlasPool {
 public:
  MetalMutableTextureAtlasPool(std::shared_ptr<platform::metal::Device> device,
                               MetalMutableTextureAtlas::Format format, int width, int height,
                               int padding, int maximum_array_length, int initial_array_length,
                               int maximum_atlas_count,
                               std::unique_ptr<TextureAtlasLayoutFactory> factory, float scale,
                               const std::string& label);
  virtual ~MetalMutableTextureAtlasPool();

  std::shared_ptr<MetalTextureAtlasElement> ElementForKey(const std::string& key);
  std::shared_ptr<MetalTextureAtlasElement> AddElementForKey(
      const std::string& key, const platform::coregraphics::Image& image, bool is_nine_patch,
      float scale);
  std::shared_ptr<MetalTextureAtlasElement> AddElementForKey(
      const std::string& key, int width, int height,
      const MetalMutableTextureAtlas::DrawingBlock& block);
  bool RemoveElementForKey(const std::string& key);
  // Destroys every atlas but the first and clears the first.
  void Clear();
  void UpdateOnGPUIfNeeded();

  size_t AtlasCount() const;
  // In order; for inspection.
  std::vector<MetalMutableTextureAtlas*> atlases() const;

 private:
  // A new atlas like the first, at least width x height.
  std::unique_ptr<MetalMutableTextureAtlas> CreateAtlas(int width, int height)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void ReportFull() const;

  mutable KVTx_corex::Mutex mutex_;
  const int initial_array_length_;
  const int maximum_atlas_count_;
  // Before the atlases, which use it: destroyed after them.
  const std::unique_ptr<TextureAtlasLayoutFactory> factory_;
  std::vector<std::unique_ptr<MetalMutableTextureAtlas>> atlases_ GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector
