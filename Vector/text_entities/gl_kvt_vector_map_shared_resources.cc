/*
 * Builds and hands out the GL states and textures that map entities share.
 * CompleteGLInitialization fills a GLStates object through CreateGLStates, and the getters then
 * return its members; until that has run, most of them yield null or empty values. Four image
 * textures follow another path: they are loaded under a mutex at the first request and kept for
 * later ones. Stencil states come in write and check pairs, picked by the parity index of a tile's
 * coordinates. Tearing down clears the process-shared marks first and then releases the textures
 * while a GL context is held.
 */
#include "Vector/base/kvt_texture_pool.h"
#include "Vector/base/mutable_image_data.h"
#include "Vector/base/texture_cache.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color_space.h"
#include "platform/uikit/image.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/texture_state.h"
#include "renderer/ios/load_png_texture.h"
#include "renderer/resource_finder.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTTileCoords.h"

#include <GLES2/gl2.h>

#include <algorithm>

// The GL half of the shared resources: their states and textures, held in a part of their own
// whose types only this file knows.

namespace kvt_vector_map_shared_resources {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::renderer::BlendState;
using kvtcore::renderer::ColorMaskState;
using kvtcore::renderer::DepthBufferState;
using kvtcore::renderer::DepthMaskState;
using kvtcore::renderer::LineState;
using kvtcore::renderer::PolygonState;
using kvtcore::renderer::Resource;
using kvtcore::renderer::StencilState;
using kvtcore::renderer::TextureState;

using kvtcore::vector::kIndoorAnimStencilBits;
using kvtcore::vector::kIndoorAnimStencilMask;
using kvtcore::vector::kTileStencilBits;
using kvtcore::vector::kTileStencilMask;
using kvtcore::vector::StencilParityReference;

constexpr uint64_t kTexturePoolCapacity = 10485760;
constexpr size_t kTextureCacheCapacity = 16;

// Names the state and gives it both sharing marks.
template <typename T>
kvtcore::KVTx_base::reffed_ptr<T> Shared(T* state, const std::string& name) {
  // Adopts the reference that new created, so the returned pointer is the sole owner until it is
  // copied.
  kvtcore::KVTx_base::reffed_ptr<T> ref(state, kAdoptReference);
  ref->set_name(name);
  ref->set_shared(true);
  // This mark has to be taken off again before the state goes away; the GLStates destructor does
  // so for the states it holds.
  ref->set_process_shared(true);
  return ref;
}

// The values index textures_ as well as the image and name tables in MakeTextureLocked, so a new
// entry or a new order has to be carried through all three.
enum LazyTexture { kRoad = 0, kRoadArrow = 1, kRoute = 2, kRouteDim = 3 };

}  // namespace kvt_vector_map_shared_resources

namespace kvmsr = kvt_vector_map_shared_resources;

// Member names are those the object had when it held these itself, so that the code below reads
// as it did.
struct KVTVectorMapSharedResources::GLStates {
  ~GLStates();
  // Meant to run once for an object: the offset polygon states are appended, so a second run would
  // leave eight entries instead of four.
  void CreateGLStates();
  // One of the four textures made on first use; needs the GL back end.
  Ref<kvtcore::renderer::TextureState> Texture(int which) {
    // Held through the whole load, so two threads asking for the same texture cannot both make it;
    // the second waits and gets the stored one.
    KVTx_corex::MutexLock lock(&texture_mutex_);
    return MakeTextureLocked(which);
  }
  Ref<kvtcore::renderer::TextureState> MakeTextureLocked(int which)
      EXCLUSIVE_LOCKS_REQUIRED(texture_mutex_);

  // Tells the destructor whether CreateGLStates reached its end.
  bool gl_states_made_ = false;
  std::unique_ptr<kvtcore::vector::TextureCache> texture_cache_;
  std::shared_ptr<KVTTexturePool> texture_pool_;
  Ref<kvtcore::renderer::BlendState> basic_blend_;
  Ref<kvtcore::renderer::BlendState> premultiplied_alpha_blend_;
  Ref<kvtcore::renderer::DepthBufferState> less_depth_;
  Ref<kvtcore::renderer::DepthBufferState> lequal_depth_;
  Ref<kvtcore::renderer::DepthMaskState> depth_mask_;
  Ref<kvtcore::renderer::LineState> basic_line_;
  Ref<kvtcore::renderer::ColorMaskState> color_mask_off_;
  Ref<kvtcore::renderer::TextureState> white_texture_;
  std::vector<Ref<kvtcore::renderer::PolygonState>> offset_polygon_states_;
  // Write and check states for the indoor bit, plus eight of each kind for tiles and for indoor
  // animation, indexed by tile parity.
  kvtcore::vector::StencilStates<StencilStatePtr> stencil_;

  mutable KVTx_corex::Mutex texture_mutex_;
  // Road, one-way arrow, route, dim route.
  std::array<Ref<kvtcore::renderer::TextureState>, 4> textures_ GUARDED_BY(texture_mutex_);
};

// The owning pointer has this deleter because GLStates is a complete type only here; code
// elsewhere can destroy the pointer without knowing the struct.
void KVTVectorMapSharedResources::GLStatesDeleter::operator()(GLStates* states) const {
  delete states;
}

std::unique_ptr<KVTVectorMapSharedResources::GLStates, KVTVectorMapSharedResources::GLStatesDeleter>
KVTVectorMapSharedResources::NewGLStates() {
  return std::unique_ptr<GLStates, GLStatesDeleter>(new GLStates);
}

KVTVectorMapSharedResources::GLStates::~GLStates() {
  // If CreateGLStates never finished, no context is taken and the members are simply destroyed in
  // the usual way.
  if (!gl_states_made_) return;
  // The null test is needed: a lazy texture that nobody asked for leaves its slot empty, and the
  // indoor stencil setters accept null.
  auto clear = [](kvtcore::renderer::Resource* state) {
    if (state != nullptr) state->set_process_shared(false);
  };
  clear(basic_blend_.get());
  clear(premultiplied_alpha_blend_.get());
  clear(less_depth_.get());
  clear(lequal_depth_.get());
  clear(depth_mask_.get());
  clear(basic_line_.get());
  clear(color_mask_off_.get());
  clear(white_texture_.get());
  clear(stencil_.indoor_write.get());
  clear(stencil_.indoor_read.get());
  clear(stencil_.indoor_inverse_read.get());
  {
    KVTx_corex::MutexLock lock(&texture_mutex_);
    for (const auto& texture : textures_) clear(texture.get());
  }
  for (int i = 0; i < 8; ++i) {
    clear(stencil_.tile_write[i].get());
    clear(stencil_.tile_read[i].get());
    clear(stencil_.indoor_anim_write[i].get());
    clear(stencil_.indoor_anim_read[i].get());
  }
  for (const auto& state : offset_polygon_states_) clear(state.get());
  // The textures go back to GL, which needs a context of the kit's sharegroup.
  kvtcore::renderer::GLScopedContextFromPool context(false);
  // Released by hand because members are destroyed only after the destructor's body, when the
  // local context object has already gone. The same reason holds for the lazy textures, the cache
  // and the pool below.
  white_texture_ = nullptr;
  {
    KVTx_corex::MutexLock lock(&texture_mutex_);
    for (auto& texture : textures_) texture = nullptr;
  }
  texture_cache_.reset();
  texture_pool_.reset();
}

void KVTVectorMapSharedResources::GLStates::CreateGLStates() {
  using namespace kvmsr;
  kvtcore::renderer::GLScopedContextFromPool context(false);
  if (kvtcore::renderer::GLState::HasCurrentContext()) {
    // Warms the process's buffer-name pool for the tiles that follow.
    unsigned names[90];
    kvtcore::renderer::GLState::Current()->GenBuffers(90, names);
    kvtcore::renderer::GLState::DeleteBuffers(90, names);
  }
  basic_blend_ = Shared(new BlendState(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
                        "KVTVectorMapResourceCache Basic Blend");
  // The source factor is one because the colour already carries its alpha. White at alpha 0.5 is
  // stored as 0.5 and adds 0.5; a source-alpha factor would scale it again to 0.25.
  premultiplied_alpha_blend_ = Shared(new BlendState(GL_ONE, GL_ONE_MINUS_SRC_ALPHA),
                                      "KVTVectorMapResourceCache PremultipliedAlphaBlend");
  less_depth_ =
      Shared(new DepthBufferState(GL_LESS), "KVTVectorMapResourceCache lessDepthBufferState");
  // Unlike the state above, this lets a fragment at exactly the stored depth pass, so geometry can
  // be drawn again over itself.
  lequal_depth_ =
      Shared(new DepthBufferState(GL_LEQUAL), "KVTVectorMapResourceCache lEqualDepthBufferState");
  depth_mask_ = Shared(new DepthMaskState(false), "DepthMaskState disable write to depth buffer");
  basic_line_ = Shared(new LineState(1.0f), "KVTVectorMapResourceCache basicLineState");
  // Blocks all four colour channels while leaving depth and stencil writes alone, so a shape can
  // mark the stencil without being seen.
  color_mask_off_ = Shared(new ColorMaskState(false, false, false, false),
                           "KVTVectorMapResourceCache colorMaskOffState");
  {
    kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::MutableImageData> white(
        new kvtcore::renderer::MutableImageData(1, 1, GL_RGB, GL_UNSIGNED_BYTE, false, false),
        kAdoptReference);
    // One RGB pixel is three bytes, all set to full before the texture state is made from the
    // image.
    std::fill_n(white->pixels(), 3, 0xFF);
    white_texture_ =
        Shared(new TextureState(white, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE), "whiteTextureState");
  }
  // Gives factors 0.3, 1.2, 2.1 and 3.0 with units 0.3, 1.5, 2.7 and 3.9. A higher index means a
  // stronger offset, so the order of the entries matters to whoever indexes them.
  for (int i = 0; i < 4; ++i) {
    const float factor = 0.3f + 0.9f * static_cast<float>(i);
    const float units = 0.3f + 1.2f * static_cast<float>(i);
    offset_polygon_states_.push_back(
        Shared(new PolygonState(factor, units), "KVTVectorMapResourceCache Offset PolygonState"));
  }
  // Passes whatever the stencil holds and stores 1 in the lowest bit where the depth test passes
  // too. The masks of 1 keep the other stencil bits as they were.
  stencil_.indoor_write = Shared(new StencilState(GL_ALWAYS, 1, 1, 1, GL_KEEP, GL_KEEP, GL_REPLACE),
                                 "KVTVectorMapResourceCache Write Indoor Stencil State");
  stencil_.indoor_read = Shared(new StencilState(GL_EQUAL, 1, 1, 1, GL_KEEP, GL_KEEP, GL_KEEP),
                                "KVTVectorMapResourceCache Check Indoor Stencil State");
  // The complement of the state above: with reference 0 it passes exactly where the lowest bit is
  // clear, that is, where no indoor area was marked.
  stencil_.indoor_inverse_read =
      Shared(new StencilState(GL_EQUAL, 0, 1, 1, GL_KEEP, GL_KEEP, GL_KEEP),
             "KVTVectorMapResourceCache Check Indoor Inverse Stencil State");

  texture_cache_ =
      std::make_unique<kvtcore::vector::TextureCache>(kTextureCacheCapacity, "SharedTextureCache");
  texture_pool_ = KVTTexturePool::initWithPoolCapacity(kTexturePoolCapacity);

  // One write and check pair per parity index. Both use the same reference and mask, so a check
  // passes where the masked bits still hold the value its own index wrote, and fails where a tile
  // of another parity wrote last.
  for (int i = 0; i < 8; ++i) {
    const auto tile = static_cast<int32_t>(StencilParityReference(i, kTileStencilBits));
    stencil_.tile_write[i] =
        Shared(new StencilState(GL_ALWAYS, tile, kTileStencilMask, kTileStencilMask, GL_KEEP,
                                GL_KEEP, GL_REPLACE),
               "KVTVectorMapResourceCache Write Tile Stencil State");
    stencil_.tile_read[i] = Shared(new StencilState(GL_EQUAL, tile, kTileStencilMask,
                                                    kTileStencilMask, GL_KEEP, GL_KEEP, GL_KEEP),
                                   "KVTVectorMapResourceCache Check Tile Stencil State");
  }
  // The same pairing for indoor animation, with its own mask and bit layout, so these writes
  // change only the bits in kIndoorAnimStencilMask.
  for (int i = 0; i < 8; ++i) {
    const auto anim = static_cast<int32_t>(StencilParityReference(i, kIndoorAnimStencilBits));
    stencil_.indoor_anim_write[i] =
        Shared(new StencilState(GL_ALWAYS, anim, kIndoorAnimStencilMask, kIndoorAnimStencilMask,
                                GL_KEEP, GL_KEEP, GL_REPLACE),
               "KVTVectorMapResourceCache Write IndoorAnim Stencil State");
    stencil_.indoor_anim_read[i] =
        Shared(new StencilState(GL_EQUAL, anim, kIndoorAnimStencilMask, kIndoorAnimStencilMask,
                                GL_KEEP, GL_KEEP, GL_KEEP),
               "KVTVectorMapResourceCache Check IndoorAnim Stencil State");
  }
  // Set last, once every member that the destructor walks has been filled.
  gl_states_made_ = true;
}

kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::TextureState>
KVTVectorMapSharedResources::GLStates::MakeTextureLocked(int which) {
  using namespace kvmsr;
  // A repeated request ends here, without taking a context or looking for image files.
  if (textures_[which] != nullptr) return textures_[which];
  // Has to come before the loading: loadMipmappedTexture returns 0 when no context is current.
  kvtcore::renderer::GLScopedContextFromPool context(false);
  std::unique_ptr<kvtcore::renderer::ResourceFinder> finder =
      kvtcore::renderer::MakeKitResourceFinder();
  Ref<TextureState> state;
  if (which == kRoad) {
    // Position in the list is the GL mip level. By their names the images halve from 256x64 down
    // to 1x1, with the height staying at 1 from 4x1 on. That takes nine levels, and the mipmap
    // filter used below needs the chain complete.
    static const std::vector<std::string> kLevels = {"road_256-64", "road_128-32", "road_64-16",
                                                     "road_32-8",   "road_16-4",   "road_8-2",
                                                     "road_4-1",    "road_2-1",    "road_1-1"};
    // An alpha-only bitmap has no colour space and one byte per pixel, which is what the GL_ALPHA
    // upload reads.
    const unsigned name =
        loadMipmappedTexture(finder.get(), "Road Texture", kLevels, "png",
                             static_cast<uint32_t>(platform::coregraphics::ImageAlphaInfo::kOnly),
                             false, 1, GL_ALPHA, GL_LINEAR_MIPMAP_LINEAR);
    state = Shared(new TextureState(name), "KVTVectorMapResourceCache Road Texture State");
  } else {
    // Indexed by LazyTexture; the first slot is null because the road texture is made in the other
    // branch.
    static const char* const kImages[] = {nullptr, "dav_one_way_16_256", "polyline_colors_texture",
                                          "polyline_colors_texture_dim"};
    static const char* const kNames[] = {nullptr, "dav_one_way_16_256", "routesTextureState",
                                         "routesDimTextureState"};
    const auto image = kvtcore::renderer::ios::LoadPNGTexture(kImages[which], true, finder.get());
    // A missing image was reported by the loader; the state then refuses it and has no
    // texture, so entities drawing with it bind none.
    const unsigned wrap_t = which == kRoadArrow ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    // The arrow repeats along T, so a coordinate of 2.25 samples at 0.25 and one image can run
    // along a whole road. The route strips clamp to their edge texels instead. GLES2 allows
    // repeating only for power-of-two sizes.
    state =
        Shared(new TextureState(kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::ImageData>(image),
                                GL_CLAMP_TO_EDGE, wrap_t),
               kNames[which]);
  }
  // Stored even if the image could not be loaded. The state is not null then either, so a failed
  // load is not tried again.
  textures_[which] = state;
  return state;
}

// Creating the states comes first, since the state getters have nothing to return before it.
void KVTVectorMapSharedResources::CompleteGLInitialization() {
  gl_->CreateGLStates();
  createHardcodedStyles();
  // Made now so that the first frames that draw roads and routes need not load them.
  routeTextureState();
  routeDimTextureState();
  // The arrow texture is not loaded here; the first call of roadArrowState pays for its loading.
  roadTextureState();
}

kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::TextureState>
KVTVectorMapSharedResources::TextureMadeOnFirstUse(int which) {
  // With Metal resources present there is no GL texture to give, so callers of the four texture
  // getters have to expect null.
  if (metal_ != nullptr) return nullptr;
  return gl_->Texture(which);
}

// The cache stays owned by the GL part, so the raw pointer must not be kept beyond the life of
// this object.
kvtcore::vector::TextureCache* KVTVectorMapSharedResources::textureCache() const {
  return gl_->texture_cache_.get();
}

// Copy the shared pointer to keep the pool alive for longer than this object; the returned
// reference alone does not.
const std::shared_ptr<KVTTexturePool>& KVTVectorMapSharedResources::texturePool() const {
  return gl_->texture_pool_;
}

// Like the getters that follow, this returns a reference to the member itself, without touching
// the reference count. It is null until CompleteGLInitialization has run.
const KVTVectorMapSharedResources::Ref<kvtcore::renderer::BlendState>&
KVTVectorMapSharedResources::basicBlend() const {
  return gl_->basic_blend_;
}

const KVTVectorMapSharedResources::Ref<kvtcore::renderer::BlendState>&
KVTVectorMapSharedResources::premultipliedAlphaBlend() const {
  return gl_->premultiplied_alpha_blend_;
}

const KVTVectorMapSharedResources::Ref<kvtcore::renderer::DepthBufferState>&
KVTVectorMapSharedResources::lessDepthBufferState() const {
  return gl_->less_depth_;
}

const KVTVectorMapSharedResources::Ref<kvtcore::renderer::DepthBufferState>&
KVTVectorMapSharedResources::lEqualDepthBufferState() const {
  return gl_->lequal_depth_;
}

const KVTVectorMapSharedResources::Ref<kvtcore::renderer::DepthMaskState>&
KVTVectorMapSharedResources::depthMaskState() const {
  return gl_->depth_mask_;
}

const KVTVectorMapSharedResources::Ref<kvtcore::renderer::LineState>&
KVTVectorMapSharedResources::basicLineState() const {
  return gl_->basic_line_;
}

const KVTVectorMapSharedResources::Ref<kvtcore::renderer::ColorMaskState>&
KVTVectorMapSharedResources::colorMaskOffState() const {
  return gl_->color_mask_off_;
}

const KVTVectorMapSharedResources::Ref<kvtcore::renderer::TextureState>&
KVTVectorMapSharedResources::whiteTextureState() const {
  return gl_->white_texture_;
}

const std::vector<KVTVectorMapSharedResources::Ref<kvtcore::renderer::PolygonState>>&
KVTVectorMapSharedResources::offsetPolygonStates() const {
  return gl_->offset_polygon_states_;
}

const KVTVectorMapSharedResources::StencilStatePtr&
KVTVectorMapSharedResources::writeIndoorStencilState() const {
  return gl_->stencil_.indoor_write;
}

const KVTVectorMapSharedResources::StencilStatePtr&
KVTVectorMapSharedResources::checkIndoorStencilState() const {
  return gl_->stencil_.indoor_read;
}

const KVTVectorMapSharedResources::StencilStatePtr&
KVTVectorMapSharedResources::checkIndoorInverseStencilState() const {
  return gl_->stencil_.indoor_inverse_read;
}

// A reference obtained earlier from writeIndoorStencilState sees the new state at once, as it
// refers to this member. The new state has to write the bit and value that the two check states
// test, or indoor clipping no longer matches. No lock is taken here.
void KVTVectorMapSharedResources::setWriteIndoorStencilState(StencilStatePtr state) {
  gl_->stencil_.indoor_write = std::move(state);
}

void KVTVectorMapSharedResources::setCheckIndoorStencilState(StencilStatePtr state) {
  gl_->stencil_.indoor_read = std::move(state);
}

void KVTVectorMapSharedResources::setCheckIndoorInverseStencilState(StencilStatePtr state) {
  gl_->stencil_.indoor_inverse_read = std::move(state);
}

// The parity index has to lie in 0 to 7. Pass the same coordinates here and to
// checkTileStencilForTileCoords to get a matching pair.
KVTVectorMapSharedResources::StencilStatePtr
KVTVectorMapSharedResources::writeTileStencilForTileCoords(const KVTTileCoords& coords) const {
  return gl_->stencil_.tile_write[TileParityIndex(coords)];
}

KVTVectorMapSharedResources::StencilStatePtr
KVTVectorMapSharedResources::checkTileStencilForTileCoords(const KVTTileCoords& coords) const {
  return gl_->stencil_.tile_read[TileParityIndex(coords)];
}

KVTVectorMapSharedResources::StencilStatePtr
KVTVectorMapSharedResources::writeIndoorAnimStencilForTileCoords(
    const KVTTileCoords& coords) const {
  return gl_->stencil_.indoor_anim_write[TileParityIndex(coords)];
}

KVTVectorMapSharedResources::StencilStatePtr
KVTVectorMapSharedResources::checkIndoorAnimStencilForTileCoords(
    const KVTTileCoords& coords) const {
  return gl_->stencil_.indoor_anim_read[TileParityIndex(coords)];
}

// The type selects the kind of state and the coordinates the parity variant within it.
KVTVectorMapSharedResources::StencilStatePtr
KVTVectorMapSharedResources::stencilStateForType(uint32_t type, const KVTTileCoords& coords) const {
  return gl_->stencil_.ForType(type, TileParityIndex(coords));
}

kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::TextureState>
KVTVectorMapSharedResources::roadTextureState() {
  return TextureMadeOnFirstUse(kvmsr::kRoad);
}

kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::TextureState>
KVTVectorMapSharedResources::roadArrowState() {
  return TextureMadeOnFirstUse(kvmsr::kRoadArrow);
}

kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::TextureState>
KVTVectorMapSharedResources::routeTextureState() {
  return TextureMadeOnFirstUse(kvmsr::kRoute);
}

kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::TextureState>
KVTVectorMapSharedResources::routeDimTextureState() {
  return TextureMadeOnFirstUse(kvmsr::kRouteDim);
}

// Makes one texture from a list of image files, one per mip level, by drawing each into a bitmap
// of the wanted layout and uploading its bytes. The texture comes back even if some or all images
// fail to load, so a non-zero result does not prove that the levels have content.
unsigned KVTVectorMapSharedResources::loadMipmappedTexture(
    kvtcore::renderer::ResourceFinder* finder, const std::string& label,
    const std::vector<std::string>& level_names, const char* extension, uint32_t bitmap_info,
    bool device_rgb, int number_of_components, unsigned texel_format, unsigned min_filter) {
  using kvtcore::renderer::GLState;
  // Zero is GL's name for no texture, and no GL object has been created at this point.
  if (!GLState::HasCurrentContext()) return 0;
  GLState* gl = GLState::Current();
  unsigned texture = 0;
  gl->GenTextures(1, &texture);
  gl->ActiveTexture(GL_TEXTURE0);
  gl->BindTexture(texture);
  gl->TexParameteri(GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl->TexParameteri(GL_TEXTURE_MIN_FILTER, static_cast<int>(min_filter));
  gl->TexParameteri(GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl->TexParameteri(GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  for (size_t level = 0; level < level_names.size(); ++level) {
    // The extension is passed apart from the name. A null finder, a missing file, an unreadable
    // image and a failed draw all lead to the same empty level below.
    const char* path = finder != nullptr
                           ? finder->PathForResourceName(level_names[level].c_str(), extension)
                           : nullptr;
    const auto image =
        path != nullptr ? platform::uikit::Image::imageWithContentsOfFile(path) : nullptr;
    const auto cg = image != nullptr ? image->CGImage() : nullptr;
    std::unique_ptr<platform::coregraphics::BitmapContext> bitmap;
    if (cg != nullptr) {
      // The row length counts one byte per component without padding: 256 pixels of one component
      // take 256 bytes. GL's default unpack alignment is 4, so other images need row lengths
      // divisible by 4 unless they are a single row.
      bitmap = platform::coregraphics::BitmapContext::create(
          nullptr, cg->width(), cg->height(), cg->bitsPerComponent(),
          static_cast<size_t>(cg->width()) * static_cast<size_t>(number_of_components),
          device_rgb ? platform::coregraphics::ColorSpace::deviceRGB() : nullptr, bitmap_info);
    }
    kvtcore::renderer::gl::LabelObject(kvtcore::renderer::gl::LabelType::kTexture, texture,
                                       label + " - " + level_names[level]);
    const int gl_level = static_cast<int>(level);
    if (bitmap != nullptr && bitmap->drawImage(*cg)) {
      gl->TexImage2D(GL_TEXTURE_2D, gl_level, static_cast<int>(texel_format), cg->width(),
                     cg->height(), 0, texel_format, GL_UNSIGNED_BYTE, bitmap->data());
    } else {
      // Defines the level with zero size and keeps the loop going. A chain with such a gap is
      // incomplete under a mipmap filter, and GLES2 then samples it as opaque black.
      gl->TexImage2D(GL_TEXTURE_2D, gl_level, static_cast<int>(texel_format), 0, 0, 0, texel_format,
                     GL_UNSIGNED_BYTE, nullptr);
    }
  }
  // Unbinds so that later texture calls on this unit cannot change the finished texture by
  // accident.
  gl->BindTexture(0);
  return texture;
}
