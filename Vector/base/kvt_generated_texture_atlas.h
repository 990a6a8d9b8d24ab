#pragma once

// kvtcore::vector::KVTGeneratedTextureAtlas: a GL atlas over one prebuilt sprite sheet
// (kvt_texture_atlas_tables.h). Its sprites are looked up by name as atlas icons; the sheet's
// PNG is loaded once, lazily, on the thread that made the atlas, the first time any sprite is
// asked for. Sprite coordinates follow the sheet's rows (not inverted as layouts' are), since
// the sheet is uploaded as the PNG's rows.
//
// An unknown name gives an empty icon. A missing sheet is reported by the loader ("Cannot find
// image %s") and by the texture state; the icons are still made, with their regions, over a
// texture state without image data.
//
// Thread safety: IconForName may be called from any thread; loading runs on the creating
// thread (whose run loop must be running when another thread asks) and the caller waits.

#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/kvt_texture_atlas_tables.h"
#include "Vector/base/texture_atlas.h"

#include <map>
#include <memory>
#include <string>

namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace kvtcore::renderer {
class ResourceFinder;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {


class KVTGeneratedTextureAtlas : public TextureAtlas {
 public:
  // `flag` becomes the texture state's shared mark. The finder gives the sheet's path.
  KVTGeneratedTextureAtlas(const std::string& name, const KVTTextureAtlas& table,
                           renderer::ResourceFinder* finder, bool flag);

  KVTx_base::reffed_ptr<GLTextureAtlasIcon> IconForName(const std::string& name);
  // Loads the sheet unless its texture state exists; on the creating thread.
  void LoadTextureStateIfNeeded();

  const std::string& image_path() const { return image_path_; }

 protected:
  ~KVTGeneratedTextureAtlas() override;

 private:
  std::map<std::string, KVTx_base::reffed_ptr<GLTextureAtlasIcon>> icons_ GUARDED_BY(mutex_);
  const std::string name_;
  std::string image_path_;
  // A copy: entries point into compiled-in data, the table itself may be a temporary.
  const KVTTextureAtlas table_;
  const std::shared_ptr<platform::foundation::Thread> creating_thread_;
};

}  // namespace kvtcore::vector
