// One frame's atlas upload against raw GL: 64 changed rows of a 2048 x 2048 RGBA atlas sent by
// UploadToGLIfNeeded, against glTexSubImage2D of the same rows into a texture of the same
// shape, both finished with glFinish on the software rasteriser. The atlas's share (its lock,
// the changed band, the texture state's binding) must stay small next to the copy itself.

#include "platform/coregraphics/geometry.h"
#include "platform/gles/display.h"
#include "renderer/gl/texture_state.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/kvt_ios_gl_context.h"
#include "testing/bench_report.h"
#include "Vector/base/mutable_image_data.h"
#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/base/texture_atlas_layout_shelf.h"

#include <catch2/catch.hpp>
#include <GLES2/gl2.h>

#include <vector>

namespace kvt_atlas_upload_bench {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using namespace kvtcore::renderer;

constexpr int kSide = 2048;
constexpr int kRows = 64;

TEST_CASE("GL atlas upload of changed rows") {
  platform::gles::UseSoftwareRendererForTesting();
  auto context =
      KVTIOSGLContext::initWithAPI(platform::gles::RenderingAPI::kOpenGLES2,
                                   GLContextPool::GetGLContextPool()->GetSystemSharegroup());
  REQUIRE(context != nullptr);
  REQUIRE(KVTIOSGLContext::setCurrentContext(context));

  reffed_ptr<kvtcore::vector::MutableTextureAtlas> atlas(
      new kvtcore::vector::MutableTextureAtlas("Bench", kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE,
                                               true,
                                               kvtcore::vector::TextureAtlasLayoutShelfFactory()),
      kAdoptReference);
  atlas->UploadToGLIfNeeded();
  // The rows move each frame, as glyphs and icons land in different shelves.
  int frame = 0;
  auto kit_frame = [&] {
    const double top = (frame++ * kRows) % (kSide - kRows);
    atlas->UseCGContext([&](platform::coregraphics::BitmapContext*) {
      return platform::coregraphics::Rect{{0, top}, {kSide, kRows}};
    });
    atlas->UploadToGLIfNeeded();
    glFinish();
  };

  const auto image = atlas->image();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image->pixels());
  int raw_frame_index = 0;
  auto raw_frame = [&] {
    const int top = (raw_frame_index++ * kRows) % (kSide - kRows);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, top, kSide, kRows, GL_RGBA, GL_UNSIGNED_BYTE,
                    image->pixels() + static_cast<size_t>(top) * kSide * 4);
    glFinish();
  };
  kit_frame();
  raw_frame();
  CHECK(glGetError() == GL_NO_ERROR);

  kvt::bench::Compare("GL atlas upload: 64 changed rows of a 2048 x 2048 RGBA atlas",
                      "raw glTexSubImage2D of the same rows", kvt::bench::Goal::Within(1.2),
                      kit_frame, raw_frame);
  glDeleteTextures(1, &texture);
  atlas.reset();
  KVTIOSGLContext::setCurrentContext(nullptr);
}

}  // namespace kvt_atlas_upload_bench
