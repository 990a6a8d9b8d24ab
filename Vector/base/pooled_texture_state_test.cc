/*
 * Checks how pooled textures are lent, reused and given back, using a GL test context and a
 * recorder of the GL calls made. The helpers build images of a chosen byte count and states held
 * by reffed_ptr. The cases then read the recorded calls and the pool's footprint, which counts
 * free textures and not those in use. Recorders are created or cleared just before the step under
 * test, because their counts cover everything recorded since.
 */
#include "Vector/base/kvt_texture_pool.h"
#include "Vector/base/pooled_texture_state.h"
#include "platform/foundation/data.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/recording_gl_api_test_util.h"
#include "renderer/ios/cf_data_image_data.h"
#include "renderer/report_recorder_test_util.h"

#include <GLES2/gl2.h>
#include <doctest/doctest.h>

#include <memory>
#include <string>

namespace pooled_texture_state_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::GLTestContext;
using kvtcore::renderer::ImageData;
using kvtcore::renderer::ReportRecorder;
using kvtcore::renderer::gl::RecordingGLApi;
using kvtcore::renderer::ios::CFDataImageData;
using kvtcore::vector::PooledTextureState;

// This is 1,048,576, far above the 64 bytes of the largest image shape here, so returned textures
// fit in the pool.
constexpr uint64_t kBudget = 1 << 20;

// An RGBA image of `width` x `height` holding `bytes` bytes (short when fewer than the rows).
reffed_ptr<ImageData> Image(int width, int height, size_t bytes) {
  auto data = platform::foundation::Data::create(std::string(bytes, '\x7f'));
  return reffed_ptr<ImageData>(
      new CFDataImageData(width, height, data, GL_RGBA, GL_UNSIGNED_BYTE, true, true),
      kAdoptReference);
}

// The state's destructor is protected, so a reffed_ptr holds it; setting that to null ends the
// state and returns its texture.
reffed_ptr<PooledTextureState> RasterTexture(const std::shared_ptr<KVTTexturePool>& pool,
                                             const reffed_ptr<ImageData>& image) {
  return reffed_ptr<PooledTextureState>(new PooledTextureState(pool, image, 0, false, GL_LINEAR,
                                                               GL_LINEAR, GL_CLAMP_TO_EDGE,
                                                               GL_CLAMP_TO_EDGE),
                                        kAdoptReference);
}

TEST_CASE("a texture given back is reused for the next image of its shape by a sub-image upload") {
  GLTestContext context;
  auto pool = KVTTexturePool::initWithPoolCapacity(kBudget);
  RecordingGLApi gl;
  auto first = RasterTexture(pool, Image(4, 2, 32));
  const unsigned name = first->texture();
  REQUIRE(name != 0);
  CHECK(gl.calls("glTexImage2D").size() == 1);
  CHECK(gl.calls("glTexSubImage2D").empty());
  // The footprint is zero while the texture is in use; once returned, it counts 4 * 2 pixels of 4
  // bytes, or 32.
  CHECK(pool->currentFootprint() == 0);
  first = nullptr;
  CHECK(pool->currentFootprint() == 32);  // returned, not deleted
  CHECK(gl.calls("glDeleteTextures").empty());

  // Without this, the first texture's full upload would still be counted and the check for no
  // glTexImage2D would fail.
  gl.clear();
  auto second = RasterTexture(pool, Image(4, 2, 32));
  CHECK(second->texture() == name);
  CHECK(gl.calls("glTexImage2D").empty());
  CHECK(gl.calls("glTexSubImage2D").size() == 1);
  CHECK(pool->currentFootprint() == 0);

  // Another shape never gets that name while it is in use or free.
  auto other = RasterTexture(pool, Image(2, 2, 16));
  CHECK(other->texture() != name);
  CHECK(gl.calls("glTexImage2D").size() == 1);
}

TEST_CASE("sampling: linear raster textures, and nearest-linear with the short constructor") {
  GLTestContext context;
  auto pool = KVTTexturePool::initWithPoolCapacity(kBudget);
  struct Case {
    const char* what;
    bool short_form;
    int min_filter;
  };
  const Case cases[] = {{"full", false, GL_LINEAR}, {"short", true, GL_NEAREST}};
  // Each pass ends its state, so the second can get the first one's 1 x 1 texture back from the
  // pool. Its minification filter must then change from GL_LINEAR to GL_NEAREST, and the new
  // recorder in each pass shows only that pass's calls.
  for (const Case& c : cases) {
    CAPTURE(c.what);
    RecordingGLApi gl;
    reffed_ptr<PooledTextureState> state =
        c.short_form
            ? reffed_ptr<PooledTextureState>(
                  new PooledTextureState(pool, Image(1, 1, 4), GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE),
                  kAdoptReference)
            : RasterTexture(pool, Image(1, 1, 4));
    REQUIRE(state->texture() != 0);
    using kvtcore::renderer::gl::Call;
    const auto params = gl.calls("glTexParameteri");
    // Matches the whole call, target and value included, so a parameter set to another value does
    // not count.
    auto has = [&](unsigned pname, int value) {
      return std::find(params.begin(), params.end(),
                       Call("glTexParameteri", GL_TEXTURE_2D, pname, value)) != params.end();
    };
    CHECK(has(GL_TEXTURE_MIN_FILTER, c.min_filter));
    CHECK(has(GL_TEXTURE_MAG_FILTER, GL_LINEAR));
    CHECK(has(GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
    CHECK(has(GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
    CHECK(gl.calls("glGenerateMipmap").empty());
  }
}

TEST_CASE("a failed upload gives the name back and leaves the state without a texture") {
  GLTestContext context;
  auto pool = KVTTexturePool::initWithPoolCapacity(kBudget);
  // Must exist before the state, since the failed upload is reported during construction.
  ReportRecorder reports;
  auto state = RasterTexture(pool, Image(4, 4, 10));  // 64 bytes needed
  CHECK(state->texture() == 0);
  // The pool counts 4 * 4 * 4 = 64 bytes from the shape, not the 10 bytes supplied.
  CHECK(pool->currentFootprint() == 64);
  CHECK_FALSE_MESSAGE(reports.messages().empty(), reports.messages());
  state = nullptr;  // nothing to give back twice
  CHECK(pool->currentFootprint() == 64);
}

TEST_CASE("a state outliving its pool deletes nothing, and without a pool it has no texture") {
  GLTestContext context;
  auto pool = KVTTexturePool::initWithPoolCapacity(kBudget);
  auto state = RasterTexture(pool, Image(2, 2, 16));
  REQUIRE(state->texture() != 0);
  pool = nullptr;  // the pool deletes every texture it knows, this one too
  // Recording starts after the pool's own deletes, so a delete seen here could only come from the
  // state.
  RecordingGLApi gl;
  state = nullptr;
  CHECK(gl.calls("glDeleteTextures").empty());

  // An empty shared_ptr gives a weak reference that never locks, so the strategy returns 0 before
  // asking for a name.
  auto orphan = RasterTexture(std::shared_ptr<KVTTexturePool>(), Image(2, 2, 16));
  CHECK(orphan->texture() == 0);
  CHECK(gl.calls("glGenTextures").empty());
}

}  // namespace pooled_texture_state_test
