#pragma once

// KVTVectorMapResources: the GL objects every tile of one OpenGL map view shares: fourteen
// shader states, the stipple (dash) texture pool and two unit-quad vertex arrays. The map view
// makes it on its rendering thread with its GL context (under Metal there is none); tile
// builders reach it through their entity resources and only copy references out of it.
//
// The quads: `quadVertexData` has positions (x, y, 0) at location 0 and texture coordinates
// (u, 1 - y) at location 4 over the unit square, `quad2DPositionOnlyVertexData` positions (x, y)
// at location 0; both are 4-vertex triangle strips whose GL vertex arrays exist from creation
// until the object goes.
//
// Destruction: the quads' GL vertex arrays are deleted on the rendering thread with the view's
// context current, whichever thread drops the last reference (from another thread the work is
// queued on the rendering thread's run loop and this call does not wait).
//
// Thread safety: created and destroyed as above; the accessors may be called from any thread.

#include "renderer/reffed_ptr.h"

#include <memory>

class KVTIOSGLContext;

namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace kvtcore::renderer {
class AdjustableTextureShaderState;
class DefaultAlphaShaderState;
class DefaultShaderState;
class TextureShaderState;
class VertexData;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {
class GLAlphaOnlyTextureShaderState;
class GLAlphaShaderState;
class GLBasicShaderState;
class GLBuildingFadingAlphaShaderState;
class GLBuildingFadingShaderState;
class KVTStippleTexturePool;
}  // namespace kvtcore::vector

class KVTVectorMapResources {
  struct Private {};

 public:
  // With `context` current on the calling thread (the rendering thread) for the whole set-up.
  static std::shared_ptr<KVTVectorMapResources>
  initWithEntityRenderingViewContext(std::shared_ptr<KVTIOSGLContext> context,
                                     std::shared_ptr<platform::foundation::Thread> renderingThread);

  KVTVectorMapResources(Private, std::shared_ptr<KVTIOSGLContext> context,
                        std::shared_ptr<platform::foundation::Thread> renderingThread);
  ~KVTVectorMapResources();
  KVTVectorMapResources(const KVTVectorMapResources&) = delete;
  KVTVectorMapResources& operator=(const KVTVectorMapResources&) = delete;

  template <typename T>
  using Ref = kvtcore::KVTx_base::reffed_ptr<T>;

  // By reference: this header only declares the shader and vertex types, and copying a
  // reference to one would need its definition in every file that includes it.
  const Ref<kvtcore::vector::GLBasicShaderState>& basicShader() const { return basicShader_; }
  const Ref<kvtcore::vector::GLAlphaShaderState>& basicFadeInShader() const {
    return basicFadeInShader_;
  }
  const Ref<kvtcore::vector::GLAlphaShaderState>& basicFadeOutShader() const {
    return basicFadeOutShader_;
  }
  const Ref<kvtcore::renderer::DefaultShaderState>& basic3DShader() const { return basic3DShader_; }
  const Ref<kvtcore::renderer::DefaultAlphaShaderState>& buildingsAlphaShader() const {
    return buildingsAlphaShader_;
  }
  const Ref<kvtcore::vector::GLBuildingFadingShaderState>& buildingsFadingShader() const {
    return buildingsFadingShader_;
  }
  const Ref<kvtcore::vector::GLBuildingFadingAlphaShaderState>& buildingsFadingAlphaShader() const {
    return buildingsFadingAlphaShader_;
  }
  const Ref<kvtcore::renderer::TextureShaderState>& directTextureShader() const {
    return directTextureShader_;
  }
  const Ref<kvtcore::renderer::AdjustableTextureShaderState>&
  nonPremultipliedTextureShader() const {
    return nonPremultipliedTextureShader_;
  }
  const Ref<kvtcore::renderer::AdjustableTextureShaderState>& premultipliedTextureShader() const {
    return premultipliedTextureShader_;
  }
  const Ref<kvtcore::renderer::AdjustableTextureShaderState>&
  premultipliedFadeInTextureShader() const {
    return premultipliedFadeInTextureShader_;
  }
  const Ref<kvtcore::renderer::AdjustableTextureShaderState>&
  premultipliedFadeOutTextureShader() const {
    return premultipliedFadeOutTextureShader_;
  }
  const Ref<kvtcore::vector::GLAlphaOnlyTextureShaderState>& roadArrowShaderState() const {
    return roadArrowShaderState_;
  }
  const Ref<kvtcore::renderer::VertexData>& quadVertexData() const { return quadVertexData_; }
  const Ref<kvtcore::renderer::VertexData>& quad2DPositionOnlyVertexData() const {
    return quad2DPositionOnlyVertexData_;
  }
  const Ref<kvtcore::vector::KVTStippleTexturePool>& stippleTexturePool() const {
    return stippleTexturePool_;
  }
  const std::shared_ptr<platform::foundation::Thread>& renderingThread() const {
    return renderingThread_;
  }
  const std::shared_ptr<KVTIOSGLContext>& context() const { return context_; }

 private:
  void createQuadVertexData();
  void createQuad2DPositionOnlyVertexData();

  const std::shared_ptr<platform::foundation::Thread> renderingThread_;
  const std::shared_ptr<KVTIOSGLContext> context_;
  Ref<kvtcore::vector::GLBasicShaderState> basicShader_;
  Ref<kvtcore::vector::GLAlphaShaderState> basicFadeInShader_;
  Ref<kvtcore::vector::GLAlphaShaderState> basicFadeOutShader_;
  Ref<kvtcore::renderer::DefaultShaderState> basic3DShader_;
  Ref<kvtcore::renderer::DefaultAlphaShaderState> buildingsAlphaShader_;
  Ref<kvtcore::vector::GLBuildingFadingShaderState> buildingsFadingShader_;
  Ref<kvtcore::vector::GLBuildingFadingAlphaShaderState> buildingsFadingAlphaShader_;
  Ref<kvtcore::renderer::TextureShaderState> directTextureShader_;
  Ref<kvtcore::renderer::AdjustableTextureShaderState> nonPremultipliedTextureShader_;
  Ref<kvtcore::renderer::AdjustableTextureShaderState> premultipliedTextureShader_;
  Ref<kvtcore::renderer::AdjustableTextureShaderState> premultipliedFadeInTextureShader_;
  Ref<kvtcore::renderer::AdjustableTextureShaderState> premultipliedFadeOutTextureShader_;
  Ref<kvtcore::vector::GLAlphaOnlyTextureShaderState> roadArrowShaderState_;
  Ref<kvtcore::renderer::VertexData> quadVertexData_;
  Ref<kvtcore::renderer::VertexData> quad2DPositionOnlyVertexData_;
  Ref<kvtcore::vector::KVTStippleTexturePool> stippleTexturePool_;
};
