/*
 * Serves region requests from a list of atlases under one lock. AllocateRegion tries the cheapest
 * way first: room in an existing atlas, then growth of one atlas, then a new atlas. Each atlas
 * returned carries a reference, and DropUnusedAtlases reads those references to tell which atlases
 * are idle. Atlas names come from the list's length, so atlases are added and removed only at its
 * end.
 */
#include "Vector/base/texture_atlas_pool.h"

#include "base/report_error.h"
#include "platform/foundation/thread.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_context_pool.h"
#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/base/texture_atlas_layout.h"
#include "Vector/base/texture_atlas_region.h"

#include <algorithm>
#include <cstring>

namespace kvtcore::vector {

TextureAtlasPool::TextureAtlasPool(const std::string& name, int atlas_width, int height_step,
                                   int maximum_height, uint64_t maximum_atlas_count,
                                   unsigned texel_format, unsigned texel_type, bool alpha,
                                   std::shared_ptr<platform::foundation::Thread> rendering_thread,
                                   const TextureAtlasLayoutFactory* factory)
    : name_(name), atlas_width_(atlas_width), height_step_(height_step),
      maximum_height_(maximum_height), maximum_atlas_count_(maximum_atlas_count),
      texel_format_(texel_format), texel_type_(texel_type), alpha_(alpha),
      rendering_thread_(std::move(rendering_thread)), factory_(factory) {}

// Step and maximum height are equal here, which fails the height_step_ < maximum_height_ test in
// AllocateRegion and so rules out growth.
TextureAtlasPool::TextureAtlasPool(const std::string& name, uint64_t maximum_atlas_count,
                                   unsigned texel_format, unsigned texel_type, bool alpha,
                                   std::shared_ptr<platform::foundation::Thread> rendering_thread,
                                   const TextureAtlasLayoutFactory* factory)
    : TextureAtlasPool(name, DefaultAtlasSize(), DefaultAtlasSize(), DefaultAtlasSize(),
                       maximum_atlas_count, texel_format, texel_type, alpha,
                       std::move(rendering_thread), factory) {}

TextureAtlasPool::~TextureAtlasPool() = default;

int TextureAtlasPool::DefaultAtlasSize() {
  return std::min(renderer::GLState::GetMaxTextureSize(), 512);
}

KVTx_base::reffed_ptr<MutableTextureAtlas>
TextureAtlasPool::AllocateRegion(int width, int height, TextureAtlasRegion* region,
                                 bool* expanded) {
  KVTx_corex::MutexLock lock(&mutex_);
  *expanded = false;
  if (width < 1 || height < 1 ||
      std::max(width, height) > renderer::GLState::GetMaxTextureSize()) {
    return nullptr;
  }

  // Growth goes to the shortest atlas that may still grow; the earliest of equal ones.
  MutableTextureAtlas* candidate = nullptr;
  for (const auto& atlas : atlases_) {
    if (atlas->AllocateRegion(width, height, region)) return atlas;
    // The maximum is the same for all, so the shortest atlas has the most rows left to gain; if it
    // cannot grow enough, no other can.
    if (height_step_ > 0 && height_step_ < maximum_height_ && atlas->height() < maximum_height_ &&
        (candidate == nullptr || atlas->height() < candidate->height())) {
      candidate = atlas.get();
    }
  }

  // Growth adds rows but no width, so a request wider than the pool's atlas width goes on to a new
  // atlas.
  if (candidate != nullptr && atlas_width_ >= width && maximum_height_ >= height) {
    const int64_t start = candidate->height();
    int64_t grown = start;
    while (grown < maximum_height_) {
      grown = std::min<int64_t>(maximum_height_, grown + height_step_);
      // The added rows alone must hold the request, whatever is free in the old ones. From 256
      // rows with a step of 256 and a maximum of 1024, a height of 300 skips 512 and grows to 768.
      // If even the maximum adds too little, the loop ends with the atlas unchanged.
      if (grown - start < height) continue;
      candidate->ExpandToHeight(static_cast<int>(grown));
      *expanded = true;
      if (!candidate->AllocateRegion(width, height, region)) {
        KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                                "Texture atlas failed to allocate region after expansion.");
        // Zeroing gives the caller a width of 0 to test, since the atlas returned is not null on
        // this path.
        std::memset(static_cast<void*>(region), 0, sizeof(*region));
      }
      // No kAdoptReference here: the pool keeps its own reference and the caller gets another.
      return KVTx_base::reffed_ptr<MutableTextureAtlas>(candidate);
    }
  }

  if (atlases_.size() < maximum_atlas_count_) {
    const std::string atlas_name = name_ + std::to_string(atlases_.size());
    // Declared before the atlas, so it is destroyed after it: an atlas that is refused below still
    // goes while the context is held.
    renderer::GLScopedContextFromPool context(false);
    KVTx_base::reffed_ptr<MutableTextureAtlas> atlas(
        new MutableTextureAtlas(atlas_name, std::max(atlas_width_, width),
                                std::max(height_step_, height), texel_format_, texel_type_,
                                alpha_, *factory_),
        KVTx_base::kAdoptReference);
    // The atlas joins the list only once it holds the region; on refusal the count and the next
    // name stay the same.
    if (!atlas->AllocateRegion(width, height, region)) return nullptr;
    atlases_.push_back(atlas);
    return atlas;
  }

  KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                          "Reached the max number of texture atlases, can not allocate more.");
  return nullptr;
}

void TextureAtlasPool::Clear() {
  KVTx_corex::MutexLock lock(&mutex_);
  while (!atlases_.empty()) atlases_.pop_back();
}

size_t TextureAtlasPool::DropUnusedAtlases() {
  // Regions are handed out under this lock with a reference to their atlas: an atlas only the
  // pool holds has none in use, and none can be taken from it meanwhile.
  std::vector<KVTx_base::reffed_ptr<MutableTextureAtlas>> dropped;
  {
    KVTx_corex::MutexLock lock(&mutex_);
    // Stops at the first atlas in use, counting from the end. With atlases 0 and 2 idle and 1 in
    // use, only 2 goes, and the next new atlas takes index 2 again without a clash.
    while (!atlases_.empty() && atlases_.back()->RefIsUnique()) {
      // Moving the reference out first keeps pop_back from destroying the atlas under the lock.
      dropped.push_back(std::move(atlases_.back()));
      atlases_.pop_back();
    }
  }
  // They die here, out of the lock: an atlas deletes its texture with a context of the pool.
  return dropped.size();
}

void TextureAtlasPool::UploadTextureAtlases() {
  // The lock is held through all the uploads, so requests for regions wait until they are done.
  KVTx_corex::MutexLock lock(&mutex_);
  for (const auto& atlas : atlases_) atlas->UploadToGLIfNeeded();
}

size_t TextureAtlasPool::AtlasCount() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return atlases_.size();
}

std::vector<KVTx_base::reffed_ptr<MutableTextureAtlas>> TextureAtlasPool::atlases() const {
  KVTx_corex::MutexLock lock(&mutex_);
  // Returns a copy whose references count as use: while a caller keeps it, DropUnusedAtlases
  // removes none of these atlases.
  return atlases_;
}

}  // namespace kvtcore::vector
