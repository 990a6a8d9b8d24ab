#pragma once

// KVTVectorMapSharedResources: the process-wide resources every vector-map entity shares, one
// object for all map views (the shared resource cache owns it).
//
// On GL: the fixed-function states (blends, depth tests, depth mask, line width, colour mask,
// four polygon offsets and the stencil states that clip drawing to a tile, to indoor areas or
// to an indoor animation), a white texture, the road, one-way arrow and route textures, a
// texture cache and texture pool, and two hard-coded model styles. On Metal: the Metal shared
// resources and the Metal vector resources made from them, the hard-coded styles, and no GL
// state at all (those accessors give null).
//
// Lifecycle. Asked for Metal, the constructor makes the Metal shared resources and keeps them
// only when they have a device (the map then draws with GL). Nothing else exists until
// completeInitialization, which runs once, on whichever thread asks first, with a GL context
// borrowed from the pool for the GL objects. Every GL state it makes is named and carries both
// sharing marks; the second is cleared when the object lets its states go.
//
// The stencil buffer is shared by three uses, each with its own bits: bit 1 indoor areas,
// bits 2, 4 and 8 the tile's parity (odd x, odd y, odd zoom), bits 16, 32 and 64 the indoor
// animation's parity. Tile-parity states are picked by a three-bit index
// (x & 1) | (y & 1) << 1 | (zoom & 1) << 2, so neighbouring tiles never share a reference.
//
// Thread safety: completeInitialization takes the object's lock; the accessors read what it
// wrote and may be called from any thread after it (tile building calls them off the rendering
// thread). The lazily made textures take their own lock. The indoor stencil setters are for
// the rendering thread before the states are used.

#include "Vector/base/stencil_type.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class KVTMetalSharedResources;
class KVTMetalSharedVectorResources;
class KVTModelStyle;
class KVTTexturePool;
class KVTTileCoords;

namespace kvtcore::renderer {
class BlendState;
class ColorMaskState;
class DepthBufferState;
class DepthMaskState;
class LineState;
class PolygonState;
class ResourceFinder;
class StencilState;
class TextureState;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {
class TextureCache;
}  // namespace kvtcore::vector

class KVTVectorMapSharedResources {
  struct Private {};

 public:
  template <typename T>
  using Ref = kvtcore::KVTx_base::reffed_ptr<T>;
  using StencilStatePtr = Ref<kvtcore::renderer::StencilState>;

  static std::shared_ptr<KVTVectorMapSharedResources> initWithMetalActive(bool metal_active);
  KVTVectorMapSharedResources(Private, bool metal_active);
  ~KVTVectorMapSharedResources();
  KVTVectorMapSharedResources(const KVTVectorMapSharedResources&) = delete;
  KVTVectorMapSharedResources& operator=(const KVTVectorMapSharedResources&) = delete;

  // Makes everything above, once; later calls return at once.
  void completeInitialization();
  void createHardcodedStyles();

  // Null on GL.
  const std::shared_ptr<KVTMetalSharedResources>& metalResources() const { return metal_; }
  // Whether the map draws with Metal: Metal resources with a device that a resource cache has
  // not since given up (it does when the device is not a real one). Code that only picks a
  // back end asks here, without the Metal back end's headers.
  bool isMetalActive() const;
  // Null on GL and before completion.
  std::shared_ptr<KVTMetalSharedVectorResources> metalVectorResources() const;

  // GL only, null before completion: capacity 16, "SharedTextureCache".
  kvtcore::vector::TextureCache* textureCache() const;
  // GL only, null before completion: a budget of 10485760 bytes of free textures.
  const std::shared_ptr<KVTTexturePool>& texturePool() const;

  // GL only; null on Metal and before completion.
  const Ref<kvtcore::renderer::BlendState>& basicBlend() const;
  const Ref<kvtcore::renderer::BlendState>& premultipliedAlphaBlend() const;
  const Ref<kvtcore::renderer::DepthBufferState>& lessDepthBufferState() const;
  const Ref<kvtcore::renderer::DepthBufferState>& lEqualDepthBufferState() const;
  const Ref<kvtcore::renderer::DepthMaskState>& depthMaskState() const;
  const Ref<kvtcore::renderer::LineState>& basicLineState() const;
  const Ref<kvtcore::renderer::ColorMaskState>& colorMaskOffState() const;
  const Ref<kvtcore::renderer::TextureState>& whiteTextureState() const;
  // Four offsets, growing with the index (empty on Metal).
  const std::vector<Ref<kvtcore::renderer::PolygonState>>& offsetPolygonStates() const;

  const StencilStatePtr& writeIndoorStencilState() const;
  void setWriteIndoorStencilState(StencilStatePtr state);
  const StencilStatePtr& checkIndoorStencilState() const;
  void setCheckIndoorStencilState(StencilStatePtr state);
  const StencilStatePtr& checkIndoorInverseStencilState() const;
  void setCheckIndoorInverseStencilState(StencilStatePtr state);

  StencilStatePtr writeTileStencilForTileCoords(const KVTTileCoords& coords) const;
  StencilStatePtr checkTileStencilForTileCoords(const KVTTileCoords& coords) const;
  StencilStatePtr writeIndoorAnimStencilForTileCoords(const KVTTileCoords& coords) const;
  StencilStatePtr checkIndoorAnimStencilForTileCoords(const KVTTileCoords& coords) const;
  // The one entry point of drawing code: null for kStencilTypeNone and any type above 7 (no
  // stencil test); the indoor types ignore the coordinates.
  StencilStatePtr stencilStateForType(uint32_t type, const KVTTileCoords& coords) const;

  // The hard-coded styles (null before completion): indoor areas drawn into the stencil, and
  // their shadow.
  const std::shared_ptr<KVTModelStyle>& indoorStencilStyle() const { return indoor_stencil_; }
  const std::shared_ptr<KVTModelStyle>& indoorShadowStyle() const { return indoor_shadow_; }

  // GL only (null on Metal): made on first use with a borrowed GL context, then shared.
  Ref<kvtcore::renderer::TextureState> roadTextureState();
  Ref<kvtcore::renderer::TextureState> roadArrowState();
  Ref<kvtcore::renderer::TextureState> routeTextureState();
  Ref<kvtcore::renderer::TextureState> routeDimTextureState();

  // A new mipmapped GL texture, level i from the bundle image `level_names[i]` drawn into a
  // bitmap of the given layout; a missing image gives a 0 x 0 level. Needs a current context.
  static unsigned loadMipmappedTexture(kvtcore::renderer::ResourceFinder* finder,
                                       const std::string& label,
                                       const std::vector<std::string>& level_names,
                                       const char* extension, uint32_t bitmap_info,
                                       bool device_rgb, int number_of_components,
                                       unsigned texel_format, unsigned min_filter);

 private:
  // Index of a tile's parity state in the arrays of eight.
  static int TileParityIndex(const KVTTileCoords& coords);
  // The Metal half: the Metal shared resources when they have a device, else null; then their
  // completion and the vector resources made from them.
  static std::shared_ptr<KVTMetalSharedResources> OpenMetalResources();
  void CompleteMetalInitialization() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // The GL half: the states, then the textures the first frames need.
  void CompleteGLInitialization();
  // A GL texture of the four made on first use; null on Metal.
  Ref<kvtcore::renderer::TextureState> TextureMadeOnFirstUse(int which);

  // The GL states and textures, kept apart so that only the GL half knows their types. Made
  // with the object on both back ends; on Metal every state in it stays null.
  struct GLStates;
  struct GLStatesDeleter {
    void operator()(GLStates* states) const;
  };
  static std::unique_ptr<GLStates, GLStatesDeleter> NewGLStates();

  std::shared_ptr<KVTMetalSharedResources> metal_;
  mutable KVTx_corex::Mutex mutex_;
  bool completed_ GUARDED_BY(mutex_) = false;
  std::shared_ptr<KVTMetalSharedVectorResources> metal_vector_ GUARDED_BY(mutex_);
  std::shared_ptr<KVTModelStyle> indoor_stencil_;
  std::shared_ptr<KVTModelStyle> indoor_shadow_;
  // Last, so that the GL states are let go first, as the object's unmaking begins.
  const std::unique_ptr<GLStates, GLStatesDeleter> gl_;
};
