/*
 * Maps sprite names to icons that share one GL texture. Construction records only the names and
 * the PNG path; the first request for a known name loads the sheet on the creating thread and
 * fills in the icons. mutex_ guards the icon map and must be free while the load runs, because the
 * load takes it to store the icons.
 */
#include "Vector/base/kvt_generated_texture_atlas.h"

#include "platform/foundation/thread.h"
#include "renderer/gl/texture_state.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/ios/load_png_texture.h"
#include "renderer/resource_finder.h"
#include "Vector/base/kvt_texture_atlas_tables.h"

namespace kvtcore::vector {

KVTGeneratedTextureAtlas::KVTGeneratedTextureAtlas(const std::string& name,
                                                   const KVTTextureAtlas& table,
                                                   renderer::ResourceFinder* finder, bool flag)
    : TextureAtlas(table.width, table.height, flag), name_(name), table_(table),
      creating_thread_(platform::foundation::Thread::current()) {
  KVTx_corex::MutexLock lock(&mutex_);
  // The path is copied because the finder is not kept and may reuse its buffer. Entry 0 stands for
  // the whole sheet, as every entry names the same image.
  if (table.count > 0 && table.entries != nullptr && finder != nullptr) {
    const char* path = finder->PathForResourceName(table.entries[0].image_name, "png");
    if (path != nullptr) image_path_ = path;
  }
  // A null icon marks a name as known before the load, so IconForName can turn away unknown names
  // without loading anything.
  for (int i = 0; i < table.count && table.entries != nullptr; ++i) {
    icons_[table.entries[i].name] = nullptr;
  }
}

KVTGeneratedTextureAtlas::~KVTGeneratedTextureAtlas() = default;

KVTx_base::reffed_ptr<GLTextureAtlasIcon>
KVTGeneratedTextureAtlas::IconForName(const std::string& name) {
  {
    KVTx_corex::MutexLock lock(&mutex_);
    if (icons_.find(name) == icons_.end()) return nullptr;
  }
  if (creating_thread_ != nullptr) {
    // Waits for completion, so the icon is set by the time the map is read below.
    creating_thread_->perform([this] { LoadTextureStateIfNeeded(); }, true);
  } else {
    LoadTextureStateIfNeeded();
  }
  KVTx_corex::MutexLock lock(&mutex_);
  return icons_[name];
}

void KVTGeneratedTextureAtlas::LoadTextureStateIfNeeded() {
  if (texture_state() != nullptr) return;
  renderer::GLScopedContextFromPool context(false);
  const char* image_name = table_.count > 0 ? table_.entries[0].image_name : nullptr;
  KVTx_base::reffed_ptr<renderer::ImageData> image(renderer::ios::LoadPNGTexture(
      image_name, image_path_.empty() ? nullptr : image_path_.c_str(), true));
  CreateTextureState(name_, image);
  const auto texture = texture_state();
  // Texture coordinates are fractions of the table's size, not of the loaded image's: x 99 in a
  // 256-wide sheet gives 99 / 256 = 0.38671875.
  const float w = static_cast<float>(table_.width), h = static_cast<float>(table_.height);
  KVTx_corex::MutexLock lock(&mutex_);
  for (int i = 0; i < table_.count; ++i) {
    const KVTTextureAtlasEntry& e = table_.entries[i];
    TextureAtlasRegion region{e.x, e.y, e.width, e.height, {}, {}};
    region.top_left_texture_coordinate = {static_cast<float>(e.x) / w,
                                          static_cast<float>(e.y) / h};
    region.bottom_right_texture_coordinate = {static_cast<float>(e.x + e.width) / w,
                                              static_cast<float>(e.y + e.height) / h};
    icons_[e.name] = KVTx_base::reffed_ptr<GLTextureAtlasIcon>(
        new GLTextureAtlasIcon(e.width, e.height, 0, region, texture, name_),
        KVTx_base::kAdoptReference);
  }
}

}  // namespace kvtcore::vector
