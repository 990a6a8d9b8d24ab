/*
 * Sets up the GL objects that a map view's tiles share and gives the quads' vertex arrays back at
 * the end. The constructor makes the context current, creates the named shader states and the
 * stipple pool, then builds both quads under that same scope. Each quad goes through one template
 * that fills a vertex buffer, wraps it in a vertex array and takes a use of it. The destructor
 * returns those uses in a block performed on the rendering thread, under the same context.
 */
#include "Vector/base/KVTVectorMapResources.h"

#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "platform/additions/thread_blocks_additions.h"
#include "platform/foundation/thread.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/kvt_ios_gl_context.h"
#include "renderer/gl/vertex_array_object.h"

namespace kvt_vector_map_resources_internal {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::SafeVBOWithAttributes;
using kvtcore::renderer::VertexArrayObject;
using kvtcore::renderer::VertexAttribute;
using kvtcore::renderer::VertexData;

// Adopting takes over the reference the new object starts with instead of adding a second one, so
// the returned pointer is the sole owner.
template <typename T, typename... A>
reffed_ptr<T> Labelled(const char* label, A&&... arguments) {
  reffed_ptr<T> object(new T(std::forward<A>(arguments)...), kAdoptReference);
  object->set_name(label);
  return object;
}

// A 4-vertex strip whose vertex array exists from now on (the matching release is at
// destruction).
template <typename V>
reffed_ptr<VertexData> QuadOf(const V (&vertices)[4], const VertexAttribute* attributes,
                              int attribute_count, const char* label) {
  // The stride is sizeof(V), so the offsets in `attributes` are byte offsets inside one V. The
  // array reference in the signature fixes the count at 4 at compile time.
  reffed_ptr<SafeVBOWithAttributes<V>> buffer(
      new SafeVBOWithAttributes<V>(vertices, 4, GL_STATIC_DRAW, label, attributes,
                                   attribute_count, static_cast<int>(sizeof(V))),
      kAdoptReference);
  buffer->set_name(label);
  reffed_ptr<VertexArrayObject> quad(new VertexArrayObject(buffer, GL_TRIANGLE_STRIP),
                                     kAdoptReference);
  // Takes the use that the destructor's UsingUnref balances. It needs the GL context current,
  // which holds because both callers run inside the constructor's scope.
  quad->UsingRef();
  quad->set_name(label);
  return quad;
}

// Interleaved: three position floats fill bytes 0 to 11 and two texture floats fill bytes 12 to
// 19. Reordering the fields means changing the attribute offsets in createQuadVertexData too.
struct QuadVertex {
  float position[3];
  float texture_coordinate[2];
};
// Five 4-byte floats without padding.
static_assert(sizeof(QuadVertex) == 20);

struct Quad2DVertex {
  float position[2];
};
static_assert(sizeof(Quad2DVertex) == 8);

}  // namespace kvt_vector_map_resources_internal
using namespace kvt_vector_map_resources_internal;

// make_shared needs a public constructor; the Private tag, a type only the class can name, marks
// that constructor as meant for this factory.
std::shared_ptr<KVTVectorMapResources> KVTVectorMapResources::initWithEntityRenderingViewContext(
    std::shared_ptr<KVTIOSGLContext> context,
    std::shared_ptr<platform::foundation::Thread> renderingThread) {
  return std::make_shared<KVTVectorMapResources>(Private{}, std::move(context),
                                                 std::move(renderingThread));
}

KVTVectorMapResources::KVTVectorMapResources(
    Private, std::shared_ptr<KVTIOSGLContext> context,
    std::shared_ptr<platform::foundation::Thread> renderingThread)
    : renderingThread_(std::move(renderingThread)), context_(std::move(context)) {
  using namespace kvtcore;
  // Reads the member because the parameter has already been moved from. The scope lasts to the end
  // of the body, so it also covers the two quad builders called last.
  renderer::GLScopedContext scope(context_);
  basicShader_ =
      Labelled<vector::GLBasicShaderState>("KVTVectorMapResourceCache Basic Shader");
  basicFadeInShader_ =
      Labelled<vector::GLAlphaShaderState>("KVTVectorMapResourceCache Basic FadeIn Shader");
  basicFadeOutShader_ =
      Labelled<vector::GLAlphaShaderState>("KVTVectorMapResourceCache Basic FadeOut Shader");
  basic3DShader_ =
      Labelled<renderer::DefaultShaderState>("KVTVectorMapResourceCache Basic 3D Shader");
  buildingsAlphaShader_ = Labelled<renderer::DefaultAlphaShaderState>(
      "KVTVectorMapResourceCache Buildings Alpha Shader");
  buildingsFadingShader_ = Labelled<vector::GLBuildingFadingShaderState>(
      "KVTVectorMapResourceCache Buildings Fading Shader");
  buildingsFadingAlphaShader_ = Labelled<vector::GLBuildingFadingAlphaShaderState>(
      "KVTVectorMapResourceCache Buildings Fading Alpha Shader");
  directTextureShader_ = Labelled<renderer::TextureShaderState>(
      "KVTVectorMapResourceCache Direct Texture Shader");
  nonPremultipliedTextureShader_ = Labelled<renderer::AdjustableTextureShaderState>(
      "KVTVectorMapResourceCache Non-Premultiplied Texture Shader", false);
  premultipliedTextureShader_ = Labelled<renderer::AdjustableTextureShaderState>(
      "KVTVectorMapResourceCache Premultiplied Texture Shader", true);
  // Built with the same argument as the plain premultiplied state but kept as a separate object,
  // as is the fade-out one, so what is set on one does not carry over to another.
  premultipliedFadeInTextureShader_ = Labelled<renderer::AdjustableTextureShaderState>(
      "KVTVectorMapResourceCache Premultiplied FadeIn Texture Shader", true);
  premultipliedFadeOutTextureShader_ = Labelled<renderer::AdjustableTextureShaderState>(
      "KVTVectorMapResourceCache Premultiplied FadeOut Texture Shader", true);
  // Made without Labelled, so no name is set on it. The pool is given GL_TEXTURE1, the second
  // texture unit.
  stippleTexturePool_ = reffed_ptr<vector::KVTStippleTexturePool>(
      new vector::KVTStippleTexturePool(GL_TEXTURE1), kAdoptReference);
  roadArrowShaderState_ = Labelled<vector::GLAlphaOnlyTextureShaderState>(
      "KVTVectorMapResourceCache Road Arrow Shader");
  createQuadVertexData();
  createQuad2DPositionOnlyVertexData();
}

void KVTVectorMapResources::createQuadVertexData() {
  static const VertexAttribute kAttributes[] = {{0, 3, GL_FLOAT, false, 0},
                                                {4, 2, GL_FLOAT, false, 12}};
  // In strip order the triangles are (1,1) (0,1) (1,0) and (1,0) (0,1) (0,0): both run
  // counter-clockwise and share the diagonal. Texture v is flipped against y, so the corner (1,1)
  // samples (1,0) and the corner (0,0) samples (0,1). Swapping two vertices would break the
  // winding or the cover of the square.
  const QuadVertex vertices[4] = {
      {{1, 1, 0}, {1, 0}}, {{0, 1, 0}, {0, 0}}, {{1, 0, 0}, {1, 1}}, {{0, 0, 0}, {0, 1}}};
  quadVertexData_ = QuadOf(vertices, kAttributes, 2, "KVTVectorMapResourceCache QuadVertexData");
}

void KVTVectorMapResources::createQuad2DPositionOnlyVertexData() {
  static const VertexAttribute kAttributes[] = {{0, 2, GL_FLOAT, false, 0}};
  // Same corner order as the textured quad, so the winding is the same. The stride is 8 bytes and
  // the single attribute starts at 0.
  const Quad2DVertex vertices[4] = {{{1, 1}}, {{0, 1}}, {{1, 0}}, {{0, 0}}};
  quad2DPositionOnlyVertexData_ =
      QuadOf(vertices, kAttributes, 1, "KVTVectorMapResourceCache Quad2DPositionOnlyVertexData");
}

KVTVectorMapResources::~KVTVectorMapResources() {
  // Without a rendering thread there is nothing to perform the block on.
  if (basicShader_ == nullptr || renderingThread_ == nullptr) return;
  // The vertex arrays belong to the view's context: release them there, on its thread.
  reffed_ptr<VertexData> quad = quadVertexData_;
  reffed_ptr<VertexData> quad2d = quad2DPositionOnlyVertexData_;
  std::shared_ptr<KVTIOSGLContext> context = context_;
  // Captures copies rather than `this`, because a queued block can run after this object is gone.
  // The copies keep both quads and the context alive until the uses are returned.
  KVTx_hbx_performBlock(*renderingThread_, [quad, quad2d, context] {
    kvtcore::renderer::GLScopedContext scope(context);
    if (quad != nullptr) quad->UsingUnref();
    if (quad2d != nullptr) quad2d->UsingUnref();
  });
}
