/*
 * Runs the stipple textures, their pool, the shared map resources and the fading shader states
 * against a test GL context and checks the GL calls they make. GLCapture swaps the GL function
 * table for one that notes selected calls and passes them on, so the objects under test still get
 * real names and results. A context is set up before the GL objects, and a capture or recorder
 * starts only where counting should begin, which keeps set-up calls out of the expected numbers.
 */
#include "Vector/base/KVTVectorMapResources.h"

#include "Vector/base/billboarded_quad_shader.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "platform/additions/thread_blocks_additions.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/recording_gl_api_test_util.h"
#include "renderer/gl/vertex_array_object.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/report_recorder_test_util.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace kvt_vector_map_resources_test {
using namespace kvtcore::vector;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::GLTestContext;
using kvtcore::renderer::VertexArrayObject;
namespace gl = kvtcore::renderer::gl;

// Keeps the bytes of every TexImage2D and the threads of every vertex-array deletion, then
// forwards to the table in use before.
class GLCapture {
 public:
  // Copies the current table and replaces two entries, so the other calls go straight to the
  // earlier functions. Only one capture may live at a time: a second would take the first one's
  // table as its forward target, and the shared hooks would then call themselves without end.
  GLCapture() {
    std::lock_guard<std::mutex> lock(mutex_);
    forward_ = &gl::Api();
    api_ = *forward_;
    api_.TexImage2D = &TexImage2D;
    api_.DeleteVertexArraysOES = &DeleteVertexArrays;
    images_.clear();
    deleting_threads_.clear();
    gl::SetApiForTesting(&api_);
  }
  // Puts back the table found at construction before api_ goes away, since GL calls go through a
  // pointer to that member. The system table is handed back as null, meaning no override.
  ~GLCapture() { gl::SetApiForTesting(forward_ == &gl::SystemApi() ? nullptr : forward_); }

  // Returns a copy made under the lock, so a test can inspect it while another thread is still
  // making GL calls.
  static std::vector<std::vector<uint8_t>> images() {
    std::lock_guard<std::mutex> lock(mutex_);
    return images_;
  }
  static std::vector<std::thread::id> deleting_threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return deleting_threads_;
  }

 private:
  static void TexImage2D(GLenum target, GLint level, GLint internal_format, GLsizei width,
                         GLsizei height, GLint border, GLenum format, GLenum type,
                         const void* pixels) {
    {
      // The lock covers only the record and is released before the call is forwarded, so no driver
      // work runs while it is held.
      std::lock_guard<std::mutex> lock(mutex_);
      const auto* bytes = static_cast<const uint8_t*>(pixels);
      // Counts one byte per pixel, so a captured upload must be single-channel and come with
      // pixels. A 2048 by 8 texture gives 16384 bytes.
      images_.emplace_back(bytes, bytes + static_cast<size_t>(width) * height);
    }
    forward_->TexImage2D(target, level, internal_format, width, height, border, format, type,
                         pixels);
  }
  static void DeleteVertexArrays(GLsizei n, const GLuint* names) {
    {
      // Notes one entry per call, whatever the number of names in it; the quad test below relies
      // on this to count deletions.
      std::lock_guard<std::mutex> lock(mutex_);
      deleting_threads_.push_back(std::this_thread::get_id());
    }
    forward_->DeleteVertexArraysOES(n, names);
  }

  gl::GLApi api_;
  // The hooks are plain function pointers without an object, so what they share has to be static.
  // The constructor empties the records, so nothing carries over from an earlier test.
  static inline std::mutex mutex_;
  static inline const gl::GLApi* forward_ = nullptr;
  static inline std::vector<std::vector<uint8_t>> images_;
  static inline std::vector<std::thread::id> deleting_threads_;
};

// A default key already holds the solid pattern, so the result has one key more than the distinct
// patterns inserted: three patterns give four keys.
DashGroupKey GroupOf(const std::vector<std::vector<int16_t>>& patterns) {
  DashGroupKey key;
  for (const auto& pattern : patterns) key.Insert(pattern);
  return key;
}

// Row 0 is solid and the patterns follow from row 1, sorted by key and not by insertion.
// Coordinates are fractions of the full height of 8, not of the four rows in use.
TEST_CASE("a group of three patterns is a texture of eight rows in key order") {
  GLTestContext context;
  GLCapture capture;
  const std::vector<std::vector<int16_t>> patterns = {{8, 4}, {2, 2}, {16, 6, 4, 6}};
  reffed_ptr<KVTStippleTexture> texture(new KVTStippleTexture(GroupOf(patterns), GL_TEXTURE1),
                                        kAdoptReference);
  CHECK(texture->texture() != 0);
  CHECK(texture->height() == 8);
  const uint32_t width = KVTStippleTexture::TextureWidth();
  CHECK(texture->width() == width);
  CHECK(width == 2048);  // Mesa allows more; the texture never exceeds 2048
  // 2048 pixels over 512 dp makes four pixels per dp.
  CHECK(KVTStippleTexture::TextureWidthDP() == 512.0f);

  const auto images = GLCapture::images();
  REQUIRE(images.size() == 1);
  const std::vector<uint8_t>& image = images[0];
  REQUIRE(image.size() == width * 8);
  CHECK(std::all_of(image.begin(), image.begin() + width, [](uint8_t b) { return b == 255; }));
  // Rows 1-3 hold the keys in ascending order, each row written as the group key writes it.
  std::vector<DashPatternKey> keys;
  for (const auto& pattern : patterns) keys.push_back(DashGroupKey::MakeSinglePatternKey(pattern));
  std::sort(keys.begin(), keys.end());
  for (size_t row = 1; row <= 3; ++row) {
    std::vector<uint8_t> expected(width);
    // The solid row has no entry in `keys`, so texture row 1 matches keys[0].
    REQUIRE(DashGroupKey::FillRowDataUsingPatternKey(keys[row - 1], static_cast<int>(width),
                                                     expected.data()));
    CHECK(std::equal(expected.begin(), expected.end(), image.begin() + row * width));
  }
  for (const auto& pattern : patterns) {
    float coordinate = -1;
    unsigned char has_row = 0;
    texture->RowInfoForPattern(std::vector<short>(pattern.begin(), pattern.end()), &coordinate,
                               &has_row);
    // The sorted index plus one is the row. The expected coordinate is the row's centre, where
    // filtering does not mix in its neighbours: row 1 gives 1.5 / 8 = 0.1875. Dividing by a power
    // of two is exact, so the floats can be compared with ==.
    const auto row = std::find(keys.begin(), keys.end(),
                               DashGroupKey::MakeSinglePatternKey(pattern)) - keys.begin() + 1;
    CHECK(has_row == 1);
    CHECK(coordinate == (static_cast<float>(row) + 0.5f) / 8);
  }
  // An empty pattern has no row; one outside the group takes the solid row.
  struct Case {
    std::vector<short> pattern;
    float coordinate;
    unsigned char has_row;
  };
  const Case cases[] = {{{}, 0.0f, 0}, {{30, 30}, 0.5f / 8, 1}, {{1, 4}, 0.5f / 8, 1}};
  for (const Case& c : cases) {
    float coordinate = -1;
    // Starts at 9, neither of the expected values, so a flag that was never written fails the
    // check.
    unsigned char has_row = 9;
    texture->RowInfoForPattern(c.pattern, &coordinate, &has_row);
    CHECK(coordinate == c.coordinate);
    CHECK(has_row == c.has_row);
  }
}

// With nothing to dash there is no upload and no GL name, though the height still reads 2. A
// lookup then reports no row at all, unlike a texture with patterns, where an unknown pattern
// falls back to the solid row.
TEST_CASE("a group of only the solid key makes no texture") {
  GLTestContext context;
  GLCapture capture;
  reffed_ptr<KVTStippleTexture> texture(new KVTStippleTexture(DashGroupKey(), GL_TEXTURE1),
                                        kAdoptReference);
  CHECK(texture->texture() == 0);
  CHECK(texture->height() == 2);
  CHECK(GLCapture::images().empty());
  float coordinate = -1;
  unsigned char has_row = 9;
  texture->RowInfoForPattern({8, 4}, &coordinate, &has_row);
  CHECK(coordinate == 0);
  CHECK(has_row == 0);
}

TEST_CASE("patterns past the texture's last row take the solid row, reported once") {
  GLTestContext context;
  DashGroupKey key;
  std::vector<std::vector<int16_t>> patterns;
  // Each value of a gives 60 pairs, so the loops stop after 35 of them, at a = 36, with 2100
  // distinct patterns. The solid key makes 2101.
  for (int16_t a = 2; a < 62 && patterns.size() < 2100; ++a) {
    for (int16_t b = 2; b < 62 && patterns.size() < 2100; ++b) patterns.push_back({a, b});
  }
  for (const auto& pattern : patterns) key.Insert(pattern);
  REQUIRE(key.size() == 2101);
  reffed_ptr<KVTStippleTexture> texture(new KVTStippleTexture(key, GL_TEXTURE1), kAdoptReference);
  CHECK(texture->height() == 2048);
  // Created after the texture, so it counts only what the lookups report.
  kvtcore::renderer::ReportRecorder reports;
  size_t solid = 0;
  for (const auto& pattern : patterns) {
    float coordinate = -1;
    unsigned char has_row = 0;
    texture->RowInfoForPattern(std::vector<short>(pattern.begin(), pattern.end()), &coordinate,
                               &has_row);
    CHECK(has_row == 1);
    CHECK(coordinate < 1.0f);
    // 0.5 / 2048 is the centre of row 0, which no pattern with a row of its own can return, so
    // this counts the fallbacks.
    if (coordinate == 0.5f / 2048) ++solid;
  }
  // Of 2048 rows one is solid, which leaves 2047 for patterns; the other 53 fall back, yet only a
  // single report is expected.
  CHECK(solid == 2100 - 2047);
  CHECK_MESSAGE(reports.messages().size() == 1, reports.messages());
}

// The second request lists the same patterns in the opposite order and must still find the first
// texture: a group is identified by its content.
TEST_CASE("equal groups share one texture; another group gets its own") {
  GLTestContext context;
  reffed_ptr<KVTStippleTexturePool> pool(new KVTStippleTexturePool(GL_TEXTURE1), kAdoptReference);
  auto first = pool->StippleTextureForPatterns(GroupOf({{8, 4}, {2, 2}}));
  CHECK(pool->StippleTextureForPatterns(GroupOf({{2, 2}, {8, 4}})) == first);
  CHECK(pool->StippleTextureForPatterns(GroupOf({{8, 4}, {2, 2}, {4, 4}})) != first);
  CHECK(first->texture_unit() == GL_TEXTURE1);
}

TEST_CASE("the resources label their shaders and hold two drawn quads") {
  GLTestContext context;
  auto resources = KVTVectorMapResources::initWithEntityRenderingViewContext(
      context.context(), platform::foundation::Thread::current());
  CHECK(resources->basicShader()->name() == "KVTVectorMapResourceCache Basic Shader");
  CHECK(resources->buildingsFadingAlphaShader()->name() ==
        "KVTVectorMapResourceCache Buildings Fading Alpha Shader");
  CHECK(resources->premultipliedFadeOutTextureShader()->name() ==
        "KVTVectorMapResourceCache Premultiplied FadeOut Texture Shader");
  CHECK(resources->roadArrowShaderState()->name() == "KVTVectorMapResourceCache Road Arrow Shader");
  CHECK(resources->quadVertexData()->name() == "KVTVectorMapResourceCache QuadVertexData");
  auto* quad = static_cast<VertexArrayObject*>(resources->quadVertexData().get());
  auto* quad2d = static_cast<VertexArrayObject*>(resources->quad2DPositionOnlyVertexData().get());
  // The vertex arrays must exist as soon as the resources do, before any PreDraw.
  CHECK(quad->vertex_array() != 0);
  CHECK(quad2d->vertex_array() != 0);
  gl::RecordingGLApi recorder;
  quad->PreDraw(nullptr, nullptr);
  quad->Draw(nullptr);
  // Four vertices as a strip are the two triangles of one quad.
  CHECK(recorder.calls("glDrawArrays") ==
        std::vector<std::string>{gl::Call("glDrawArrays", GL_TRIANGLE_STRIP, 0, 4)});
  CHECK(resources->stippleTexturePool() != nullptr);
}

TEST_CASE("quads die on the rendering thread, whoever releases the resources") {
  auto worker = std::make_shared<KVTx_HBXSimpleWorkerThread>();
  worker->start();
  std::unique_ptr<GLTestContext> context;
  std::shared_ptr<KVTVectorMapResources> resources;
  std::thread::id worker_id;
  // The call blocks until the block has run, so capturing locals by reference is sound and their
  // new values can be read afterwards. The context is made on the worker and is current there.
  KVTx_hbx_performWaitingUntilDone(*worker, true, [&] {
    worker_id = std::this_thread::get_id();
    context = std::make_unique<GLTestContext>();
    resources = KVTVectorMapResources::initWithEntityRenderingViewContext(context->context(),
                                                                          worker);
  });
  // This extra reference keeps the quad object alive past the resources, so the check below shows
  // that its GL name is deleted without waiting for the object's destructor.
  reffed_ptr<kvtcore::renderer::VertexData> quad = resources->quadVertexData();
  GLCapture capture;
  resources.reset();  // the last reference, dropped on this thread
  // The empty block runs behind whatever the release queued on the worker, so waiting for it means
  // the deletions are done.
  KVTx_hbx_performWaitingUntilDone(*worker, true, [] {});
  CHECK(static_cast<VertexArrayObject*>(quad.get())->vertex_array() == 0);
  // One deletion call for each of the two quads, both on the worker, although the last reference
  // was dropped here.
  CHECK(GLCapture::deleting_threads() == std::vector<std::thread::id>{worker_id, worker_id});
  // The quad and then the context are released on the worker, where the context is current, and
  // before the worker stops.
  KVTx_hbx_performWaitingUntilDone(*worker, true, [&] {
    quad.reset();
    context.reset();
  });
  worker->stop();
}

TEST_CASE("building fading programs send their camera values once per change") {
  GLTestContext context;
  struct Case {
    reffed_ptr<kvtcore::renderer::ShaderState> state;
    const char* name;
  };
  const Case cases[] = {
      {reffed_ptr<kvtcore::renderer::ShaderState>(new GLBuildingFadingShaderState, kAdoptReference),
       "GLBuildingFadingShaderProgram"},
      {reffed_ptr<kvtcore::renderer::ShaderState>(new GLBuildingFadingAlphaShaderState,
                                                  kAdoptReference),
       "GLBuildingFadingAlphaShaderProgram"},
      {reffed_ptr<kvtcore::renderer::ShaderState>(
           new BillboardedQuadShaderState(BillboardedQuadShaderProgram::kAlphaOnly),
           kAdoptReference),
       "BillboardedQuadShaderProgramAlphaOnly"},
      {reffed_ptr<kvtcore::renderer::ShaderState>(
           new BillboardedQuadShaderState(BillboardedQuadShaderProgram::kPremultipliedAlpha),
           kAdoptReference),
       "BillboardedQuadShaderProgramOffsetPremultipliedAlpha"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(c.state->ProgramName() == c.name);
    // The program is looked at only between UsingRef and UsingUnref. REQUIRE ends the test on
    // failure, before program() is dereferenced.
    REQUIRE(c.state->UsingRef());
    CHECK(c.state->program()->program() != 0);
    c.state->UsingUnref();
  }

  // A tilted camera: fade depths other than -1. The first draw sends them, a second sends
  // nothing, a new alpha sends only the alpha.
  auto target = kvtcore::renderer::testing::Make<kvtcore::renderer::testing::FakeRenderTarget>(
      "t", 400, 300, nullptr, 2);
  reffed_ptr<kvtcore::renderer::Camera3D> camera = kvtcore::renderer::testing::Make<Camera>(
      target, CameraPosition({0, 0}, 17.0f, 0.9, 0, 0, 0, 0.5235987901687622, 0, 0));
  reffed_ptr<GLBuildingFadingAlphaShaderState> fading(new GLBuildingFadingAlphaShaderState,
                                                      kAdoptReference);
  REQUIRE(fading->UsingRef());
  // glUniform calls act on the program in use, so it has to be bound before CopyDataToGL.
  kvtcore::renderer::GLState::Current()->UseProgram(fading->program()->program());
  const auto identity = kvtcore::math::Matrix4f::Identity();
  gl::RecordingGLApi recorder;
  fading->CopyDataToGL(nullptr, camera, identity, 1);
  CHECK(recorder.calls("glUniform1f").size() == 2);
  // Clearing between draws makes each count belong to a single CopyDataToGL.
  recorder.clear();
  fading->CopyDataToGL(nullptr, camera, identity, 1);
  CHECK(recorder.calls("glUniform1f").empty());
  fading->set_alpha(0.5f);
  fading->CopyDataToGL(nullptr, camera, identity, 1);
  CHECK(recorder.calls("glUniform1f").size() == 1);
  fading->UsingUnref();
}

}  // namespace kvt_vector_map_resources_test
