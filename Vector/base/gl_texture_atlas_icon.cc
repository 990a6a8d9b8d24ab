/*
 * Builds icons in two ways, from a mutable atlas or from a bare texture state, and fixes their
 * fields at construction.
 */
#include "Vector/base/gl_texture_atlas_icon.h"

#include "renderer/gl/texture_state.h"
#include "Vector/base/mutable_texture_atlas.h"

namespace kvtcore::vector {

// The texture state is read from the atlas once, here; a null atlas gives a null texture state.
GLTextureAtlasIcon::GLTextureAtlasIcon(int width, int height, int padding,
                                       const TextureAtlasRegion& region,
                                       const KVTx_base::reffed_ptr<MutableTextureAtlas>& atlas,
                                       const std::string& name)
    : width_(width), height_(height), padding_(padding), region_(region), atlas_(atlas),
      texture_state_(atlas != nullptr ? atlas->texture_state() : nullptr), name_(name) {}

// atlas_ stays null, so callers of atlas() must allow for that.
GLTextureAtlasIcon::GLTextureAtlasIcon(int width, int height, int padding,
                                       const TextureAtlasRegion& region,
                                       const KVTx_base::reffed_ptr<renderer::TextureState>& texture,
                                       const std::string& name)
    : width_(width), height_(height), padding_(padding), region_(region), texture_state_(texture),
      name_(name) {}

// Defined here, where the atlas and texture types that the header only declares are complete.
GLTextureAtlasIcon::~GLTextureAtlasIcon() = default;

}  // namespace kvtcore::vector
