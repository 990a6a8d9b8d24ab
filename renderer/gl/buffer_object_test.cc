/*
 * Checks what a vertex buffer with a CPU copy uploads and keeps, in the two ways it can be made. A
 * recorder alive during the calls collects the GL calls by name, so where it is created decides
 * which calls a check sees.
 */
#include "renderer/gl/buffer_object.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/recording_gl_api_test_util.h"
#include "renderer/reffed_ptr.h"

#include <doctest/doctest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace kvtcore::renderer {
namespace buffer_object_test {

using gl::Call;
using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// Two floats make 8 bytes, the size of one Point, so four points fill the 32 bytes checked below.
constexpr VertexAttribute kPosition2D[] = {{0, 2, GL_FLOAT, false, 0}};
using Point = std::array<float, 2>;
using Buffer = SafeVBOWithAttributes<Point>;

TEST_CASE("a vertex buffer keeps a CPU copy only of the data it was made with") {
  GLTestContext context;
  const std::vector<Point> data = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  struct Case {
    const char* name;
    const Point* data;
    std::vector<Point> kept;
    const char* uploaded;
  };
  const Case cases[] = {
      {"with data", data.data(), data, "ptr"},
      // Filled by mapping: the GL storage is what it draws, so there is nothing to keep.
      {"without data", nullptr, {}, "null"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A new recorder for each case, so only this buffer's calls are counted.
    gl::RecordingGLApi recorder;
    reffed_ptr<Buffer> buffer(new Buffer(c.data, 4, GL_STATIC_DRAW, "b", kPosition2D, 1),
                              kAdoptReference);
    CHECK(buffer->elements() == c.kept);
    CHECK(buffer->size() == 32);
    CHECK(buffer->capacity() == 4);
    // At 32 bytes the buffer is under the shared pool's smallest size, so it gets fresh storage
    // whatever earlier tests left waiting.
    CHECK(recorder.calls("glBufferData") ==
          std::vector<std::string>{
              Call("glBufferData", GL_ARRAY_BUFFER, 32, c.uploaded, GL_STATIC_DRAW)});
  }
}

TEST_CASE("a vertex buffer made without data is written through its mapping") {
  GLTestContext context;
  reffed_ptr<Buffer> buffer(new Buffer(nullptr, 4, GL_STATIC_DRAW, "b", kPosition2D, 1),
                            kAdoptReference);
  // Created after the buffer, so the glBufferData of the construction is not in the record.
  gl::RecordingGLApi recorder;
  auto* mapped = static_cast<Point*>(buffer->BindAndMapBufferUnsafe());
  REQUIRE(mapped != nullptr);
  const Point quad[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  std::memcpy(mapped, quad, sizeof quad);
  buffer->BindAndUnmapBuffer();
  // Unmapping clears the pointer; the destructor keeps a buffer out of the pool while it is set.
  CHECK(buffer->mapped_pointer() == nullptr);
  CHECK(buffer->elements().empty());
  // The writes reach GL through the map alone: no upload of a copy.
  CHECK(recorder.calls("glBufferData").empty());
  CHECK(recorder.calls("glBufferSubData").empty());
  CHECK(recorder.calls("glMapBufferOES").size() == 1);
  CHECK(recorder.calls("glUnmapBufferOES").size() == 1);
}

}  // namespace buffer_object_test
}  // namespace kvtcore::renderer
