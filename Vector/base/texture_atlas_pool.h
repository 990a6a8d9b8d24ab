#pragma once

// kvtcore::vector::TextureAtlasPool: hands out regions of the GL mutable atlases of one texel
// format. It tries its atlases in order, grows the shortest atlas that can still grow (in whole
// height steps, up to the maximum height), and opens a new atlas when nothing else fits, up to a
// maximum count. Atlases are named the pool's name followed by their index ("GlyphCache0",
// "GlyphCache1", ...); indices start again at 0 after Clear.
//
// Failures give a null atlas: a side above the GL maximum texture size or below 1 pixel
// (silently); no atlas may be added ("Reached the max number of texture atlases, can not
// allocate more." is reported). A region that does not fit even after growth is reported
// ("Texture atlas failed to allocate region after expansion."), zeroed, and the grown atlas is
// returned; callers treat a zero-sized region as a failure.
//
// New atlases make their GL texture with a context borrowed from the shared pool, so regions
// may be allocated on any thread.
//
// Thread safety: every member takes the pool's lock; each atlas also locks its own pixels.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace kvtcore::vector {

class MutableTextureAtlas;
class TextureAtlasLayoutFactory;
struct TextureAtlasRegion;

class TextureAtlasPool : public KVTx_base::ReferenceCounted {
 public:
  // `factory` (not owned) makes each atlas's layout and must outlive the pool's use of it.
  TextureAtlasPool(const std::string& name, int atlas_width, int height_step, int maximum_height,
                   uint64_t maximum_atlas_count, unsigned texel_format, unsigned texel_type,
                   bool alpha, std::shared_ptr<platform::foundation::Thread> rendering_thread,
                   const TextureAtlasLayoutFactory* factory);
  // Atlases of DefaultAtlasSize() that never grow.
  TextureAtlasPool(const std::string& name, uint64_t maximum_atlas_count, unsigned texel_format,
                   unsigned texel_type, bool alpha,
                   std::shared_ptr<platform::foundation::Thread> rendering_thread,
                   const TextureAtlasLayoutFactory* factory);

  // The smaller of the GL maximum texture size and 512.
  static int DefaultAtlasSize();

  // The atlas that now holds a `width` x `height` region (written into `region`), or null.
  // `expanded` is set when an existing atlas was made taller for it.
  KVTx_base::reffed_ptr<MutableTextureAtlas> AllocateRegion(int width, int height,
                                                            TextureAtlasRegion* region,
                                                            bool* expanded);
  // Drops every atlas; atlases still referenced elsewhere live on but are no longer handed out.
  void Clear();
  // Drops the last atlases while nothing but the pool holds them (no region of theirs is in
  // use), so that their pixels and GL textures go; the atlases before them keep their names.
  // Returns how many went.
  size_t DropUnusedAtlases();
  // Brings every atlas's GL texture up to date (needs a current GL context).
  void UploadTextureAtlases();

  size_t AtlasCount() const;
  // In creation order.
  std::vector<KVTx_base::reffed_ptr<MutableTextureAtlas>> atlases() const;
  const std::string& name() const { return name_; }

 protected:
  ~TextureAtlasPool() override;

 private:
  const std::string name_;
  const int32_t atlas_width_;
  const int32_t height_step_;
  const int32_t maximum_height_;
  const uint64_t maximum_atlas_count_;
  const uint32_t texel_format_;
  const uint32_t texel_type_;
  const bool alpha_;
  const std::shared_ptr<platform::foundation::Thread> rendering_thread_;
  const TextureAtlasLayoutFactory* const factory_;
  mutable KVTx_corex::Mutex mutex_;
  std::vector<KVTx_base::reffed_ptr<MutableTextureAtlas>> atlases_ GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector
