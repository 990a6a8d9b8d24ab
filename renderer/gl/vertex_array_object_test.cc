/*
 * Checks the GL calls that a vertex array makes on its way from first use to last release, and how
 * many elements it draws. Each case first makes a GLTestContext, builds its buffers with the
 * helpers below and takes uses with UsingRef before it draws. A recorder then lists the GL calls
 * as strings, which are compared with strings that Call builds. A use that was taken is given back
 * with UsingUnref inside the same case.
 */
#include "renderer/gl/vertex_array_object.h"

#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/recording_gl_api_test_util.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kvtcore::renderer {
namespace vertex_array_object_test {

using gl::Call;
using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

constexpr VertexAttribute kPosition2D[] = {{0, 2, GL_FLOAT, false, 0}};

// Four vertices of two floats, the corners of the unit square in strip order. The last argument is
// the stride: 2 floats x 4 bytes = 8.
reffed_ptr<VBOWithAttributes> NewStrip() {
  const float vertices[] = {1, 1, 0, 1, 1, 0, 0, 0};
  return reffed_ptr<VBOWithAttributes>(
      new SafeVBOWithAttributes<float>(vertices, 4, GL_STATIC_DRAW, "strip", kPosition2D, 1, 8),
      kAdoptReference);
}

// The indices are all 0 because the tests look at the recorded calls and not at pixels. The count
// must not be negative, since it is cast to an unsigned size.
reffed_ptr<IndexBufferObject<unsigned short>> NewIndices(int count) {
  std::vector<unsigned short> indices(static_cast<size_t>(count), 0);
  return reffed_ptr<IndexBufferObject<unsigned short>>(
      new IndexBufferObject<unsigned short>(indices.data(), count, GL_STATIC_DRAW, "indices"),
      kAdoptReference);
}

TEST_CASE("a vertex array without indices draws its vertices as arrays") {
  GLTestContext context;
  reffed_ptr<VertexArrayObject> vao(new VertexArrayObject(NewStrip(), GL_TRIANGLE_STRIP),
                                    kAdoptReference);
  REQUIRE(vao->UsingRef());
  // Starts after UsingRef, so the binds made while the attributes were set up are not in the list.
  // The one bind expected below is therefore PreDraw's, and an unbind by PostDraw would show up as
  // a second entry.
  gl::RecordingGLApi recorder;
  vao->PreDraw(nullptr, nullptr);
  vao->Draw(nullptr);
  vao->PostDraw(nullptr);
  CHECK(recorder.calls("glDrawArrays") ==
        std::vector<std::string>{Call("glDrawArrays", GL_TRIANGLE_STRIP, 0, 4)});
  CHECK(recorder.calls("glBindVertexArrayOES") ==
        std::vector<std::string>{Call("glBindVertexArrayOES", vao->vertex_array())});
  CHECK(vao->StringValue() == "<VertexArrayObject>");
  vao->UsingUnref();
}

TEST_CASE("the vertex array lives from the first use to the last release") {
  GLTestContext context;
  reffed_ptr<VBOWithAttributes> strip = NewStrip();
  reffed_ptr<VertexArrayObject> vao(new VertexArrayObject(strip, NewIndices(6), GL_TRIANGLES),
                                    kAdoptReference);
  gl::RecordingGLApi recorder;
  REQUIRE(vao->UsingRef());
  REQUIRE(vao->UsingRef());
  CHECK(recorder.calls("glGenVertexArraysOES").size() == 1);
  CHECK(vao->vertex_array() != 0);
  // Two uses of the vertex array still count as one use of its buffer.
  CHECK(strip->use_count() == 1);
  // Attributes are recorded inside the vertex array, then it is unbound.
  std::vector<std::string> calls = recorder.calls();
  CHECK(std::find(calls.begin(), calls.end(), Call("glEnableVertexAttribArray", 0)) != calls.end());
  // A vertex array left bound would take in attribute and index buffer changes meant for other
  // objects.
  CHECK(calls.back() == Call("glBindVertexArrayOES", 0));

  // The first of two releases must delete nothing; the second one frees the GL name and the use of
  // the strip.
  vao->UsingUnref();
  CHECK(recorder.calls("glDeleteVertexArraysOES").empty());
  vao->UsingUnref();
  CHECK(recorder.calls("glDeleteVertexArraysOES").size() == 1);
  CHECK(vao->vertex_array() == 0);
  CHECK(strip->use_count() == 0);
}

TEST_CASE("the rendered element count stays within the buffer") {
  struct Case {
    int requested;
    int drawn;
  };
  // With 6 indices, 10 is cut to 6 and -1 is raised to 0, while 3 and 6 pass unchanged.
  const Case cases[] = {{10, 6}, {3, 3}, {6, 6}, {-1, 0}};
  GLTestContext context;
  for (const Case& c : cases) {
    CAPTURE(c.requested);
    reffed_ptr<VertexArrayObject> vao(
        new VertexArrayObject(NewStrip(), NewIndices(6), GL_TRIANGLES), kAdoptReference);
    // 6 is the number of indices; the strip itself has 4 vertices.
    CHECK(vao->rendered_element_count() == 6);
    vao->SetRenderedElementCount(c.requested);
    CHECK(vao->rendered_element_count() == c.drawn);
    REQUIRE(vao->UsingRef());
    gl::RecordingGLApi recorder;
    vao->PreDraw(nullptr, nullptr);
    vao->Draw(nullptr);
    // For the request of -1 the draw call is still expected, with a count of 0.
    CHECK(recorder.calls("glDrawElements") ==
          std::vector<std::string>{
              Call("glDrawElements", GL_TRIANGLES, c.drawn, GL_UNSIGNED_SHORT, nullptr)});
    vao->UsingUnref();
  }
  // Without indices the first vertex buffer bounds the count.
  reffed_ptr<VertexArrayObject> arrays(new VertexArrayObject(NewStrip(), GL_TRIANGLE_STRIP),
                                       kAdoptReference);
  // No use is taken here: the limit of 4 vertices applies without a GL vertex array.
  arrays->SetRenderedElementCount(10);
  CHECK(arrays->rendered_element_count() == 4);
}

}  // namespace vertex_array_object_test
}  // namespace kvtcore::renderer
