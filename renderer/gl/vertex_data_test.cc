/*
 * Tests the vertex data classes against a GL test context: the layout of interleaved formats, the
 * first draw that creates the vertex array, the return of buffer names to the pool, a failed
 * buffer mapping and the offsets of attribute lists. GL traffic is checked through a recorder and
 * error messages through a ReportRecorder, so each must exist before the step it watches. Several
 * cases end by asking GL for an error, which catches calls that were made but refused.
 */
#include "renderer/gl/buffer_object.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/recording_gl_api_test_util.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

#include <vector>

namespace kvtcore {
namespace renderer {
namespace {

using gl::Call;
using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using F = InterleavedVertexData::Format;

// Sizes are in bytes: 12 index bytes make 6 indices of 16 bits, and 0 makes data that is drawn
// without indices. All vertex bytes are 1 and all indices 0, as no case looks at the pixels.
reffed_ptr<InterleavedVertexData> NewData(int vertex_bytes, int index_bytes, uint32_t format) {
  std::vector<uint8_t> vertices(static_cast<size_t>(vertex_bytes), 1);
  std::vector<uint16_t> indices(static_cast<size_t>(index_bytes) / 2, 0);
  return reffed_ptr<InterleavedVertexData>(new InterleavedVertexData(vertices.data(), vertex_bytes,
                                                                     indices.data(), index_bytes,
                                                                     format, GL_TRIANGLES, "quad"),
                                           kAdoptReference);
}

TEST_CASE("formats lay their components out in a fixed order") {
  struct Case {
    uint32_t format;
    int stride, normal, texture_coordinate, color, attribute6, attribute7;
  };
  // Offsets add up the sizes of the components before them, and an absent component has offset 0.
  // In the third row a 2D position takes 8 bytes, a 1D texture coordinate 4 and the color 4, which
  // gives offsets 8 and 12 and stride 16. The last row sets both position and both texture
  // coordinate flags, and the larger one wins: position 12, normal 12, texture coordinate 8, then
  // three components of 4 bytes, 44 in all.
  const Case cases[] = {
      {F::kPosition3D | F::kTextureCoordinate2D, 20, 0, 12, 0, 0, 0},
      {F::kPosition2D, 8, 0, 0, 0, 0, 0},
      {F::kPosition2D | F::kTextureCoordinate1D | F::kColor, 16, 0, 8, 12, 0, 0},
      {F::kPosition3D | F::kPosition2D | F::kNormal | F::kTextureCoordinate2D |
           F::kTextureCoordinate1D | F::kColor | F::kAttribute6 | F::kAttribute7,
       44, 12, 24, 32, 36, 40},
  };
  GLTestContext context;
  for (const Case& c : cases) {
    CAPTURE(c.format);
    // Four strides of vertex bytes and no indices, so the element count below is the vertex count,
    // 4.
    auto data = NewData(c.stride * 4, 0, c.format);
    CHECK(data->stride() == c.stride);
    CHECK(data->normal_offset() == c.normal);
    CHECK(data->texture_coordinate_offset() == c.texture_coordinate);
    CHECK(data->color_offset() == c.color);
    CHECK(data->attribute6_offset() == c.attribute6);
    CHECK(data->attribute7_offset() == c.attribute7);
    CHECK(data->element_count() == 4);
  }
}

TEST_CASE("indexed data draws elements, other data draws arrays, through its vertex array") {
  GLTestContext context;
  struct Case {
    int vertex_bytes, index_bytes;
    std::string draw;
  };
  // A 3D position and a 2D texture coordinate take 12 + 8 = 20 bytes, so 80 bytes hold 4 vertices.
  // The 12 index bytes hold 6 indices, and these set the count when they are present.
  const Case cases[] = {
      {80, 12, Call("glDrawElements", GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr)},
      {80, 0, Call("glDrawArrays", GL_TRIANGLES, 0, 4)},
  };
  for (const Case& c : cases) {
    auto data = NewData(c.vertex_bytes, c.index_bytes, F::kPosition3D | F::kTextureCoordinate2D);
    gl::RecordingGLApi recorder;
    REQUIRE(data->UsingRef());
    // The vertex array and its layout wait for the first draw.
    CHECK(data->vertex_array() == 0);
    CHECK(recorder.calls("glGenVertexArraysOES").empty());
    data->PreDraw(nullptr, nullptr);
    data->Draw(nullptr);
    // The position goes to attribute 0 and the texture coordinate to attribute 4, which starts
    // after the 12 bytes of the position.
    CHECK(recorder.calls("glVertexAttribPointer") ==
          std::vector<std::string>{
              Call("glVertexAttribPointer", 0, 3, GL_FLOAT, 0, 20, nullptr),
              Call("glVertexAttribPointer", 4, 2, GL_FLOAT, 1, 20, reinterpret_cast<void*>(12)),
          });
    CHECK(recorder.calls("glEnableVertexAttribArray") ==
          std::vector<std::string>{Call("glEnableVertexAttribArray", 0),
                                   Call("glEnableVertexAttribArray", 4)});
    // One bind serves both the recording of the layout and the draw, so the vertex array is not
    // unbound in between.
    CHECK(recorder.calls("glBindVertexArrayOES") ==
          std::vector<std::string>{Call("glBindVertexArrayOES", data->vertex_array())});
    CHECK(recorder.calls().back() == c.draw);
    // Read before the release, which sets the member back to 0.
    const unsigned vertex_array = data->vertex_array();
    data->UsingUnref();
    CHECK(data->vertex_array() == 0);
    CHECK(recorder.calls("glDeleteVertexArraysOES").size() == 1);
    CHECK(vertex_array != 0);
  }
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("vertex data returns its buffers to the pool: two when indexed, one otherwise") {
  GLTestContext context;
  GLState::RecoverResources();
  for (int index_bytes : {12, 0}) {
    auto data = NewData(80, index_bytes, F::kPosition3D | F::kTextureCoordinate2D);
    // The names must be noted while the data is alive; dropping the reference below gives them
    // back.
    std::vector<unsigned> expected = {data->vertex_buffer()};
    if (index_bytes != 0) expected.push_back(data->index_buffer());
    data = nullptr;
    std::vector<unsigned> reused(expected.size() + 1);
    gl::RecordingGLApi recorder;
    // Asks for one name more than was given back: three when indexed, two otherwise. The pool must
    // hold just those names at this point. A leftover would be handed out as well, and
    // glGenBuffers would then not be called for the extra one.
    context.state()->GenBuffers(static_cast<int>(reused.size()), reused.data());
    // The pooled names first, then one that GL makes.
    CHECK(std::vector<unsigned>(reused.begin(), reused.end() - 1) == expected);
    CHECK(recorder.calls("glGenBuffers").size() == 1);
    GLState::DeleteBuffers(static_cast<int>(reused.size()), reused.data());
    GLState::RecoverResources();
  }
}

// A null pointer is how GL tells the caller that mapping failed.
GLvoid* FailToMap(GLenum, GLenum) {
  return nullptr;
}

TEST_CASE("a buffer that cannot be mapped is reported and left unfilled") {
  GLTestContext context;
  // A copy of the real function table with a single entry replaced, so all other calls still reach
  // GL. The table is a local variable, so the previous one must be put back before the case ends.
  gl::GLApi failing = gl::SystemApi();
  failing.MapBufferOES = &FailToMap;
  const gl::GLApi* before = gl::SetApiForTesting(&failing);
  ReportRecorder reports;
  auto data = NewData(80, 12, F::kPosition3D | F::kTextureCoordinate2D);
  gl::SetApiForTesting(before);
  CHECK(reports.messages() == std::vector<std::string>{"Cannot map a buffer of 80 bytes for quad",
                                                       "Cannot map a buffer of 12 bytes for quad"});
  // The count comes from the 12 index bytes and not from what was written to the buffer, so it is
  // 6 even after the failure.
  CHECK(data->element_count() == 6);
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("attributes with negative offsets follow the previous one") {
  // The first attribute has nothing before it and lands at 0. The second follows its 12 bytes. The
  // third keeps its explicit 16, although the second reaches to 20, and the fourth follows the
  // third's 4 bytes at 20.
  const VertexAttribute attributes[] = {
      {0, 3, GL_FLOAT, false, -1},
      {4, 2, GL_FLOAT, false, -1},
      {2, 4, GL_UNSIGNED_BYTE, true, 16},
      {6, 1, GL_FLOAT, false, -1},
  };
  GLTestContext context;
  reffed_ptr<VBOWithAttributes> vbo(
      new VBOWithAttributes(4, GL_STATIC_DRAW, "vbo", attributes, 4, 24), kAdoptReference);
  std::vector<int32_t> offsets;
  for (const VertexAttribute& attribute : vbo->attributes()) offsets.push_back(attribute.offset);
  CHECK(offsets == std::vector<int32_t>{0, 12, 16, 20});
  // The sizes are summed without regard to offsets: 12 + 8 + 4 + 4 = 28. This is more than the
  // stride of 24 because two of the attributes overlap. The buffer size uses the stride: 4 x 24 =
  // 96.
  CHECK(VertexAttribute::GetElementSizeBytes(attributes, 4) == 28);
  CHECK(vbo->size() == 96);

  ReportRecorder reports;
  CHECK(VertexAttribute{0, 2, GL_INT, false, 0}.GetSizeBytes() == 0);
  CHECK(reports.messages() == std::vector<std::string>{"Unknown GL attribute type: 5124"});

  // Mapped for writing, then unmapped; the binding it found is restored afterwards.
  {
    ScopedBufferObjectBinding keep(GL_ARRAY_BUFFER);
    vbo->BindAndMapBufferUnsafe();
    // Must stop the case on failure, as the next line writes through the pointer.
    REQUIRE(vbo->mapped_pointer() != nullptr);
    static_cast<uint8_t*>(vbo->mapped_pointer())[0] = 1;
    vbo->UnmapBuffer();
    CHECK(vbo->mapped_pointer() == nullptr);
  }
  // Starts at a value that is no buffer name, so a query that writes nothing cannot pass the
  // check.
  GLint bound = -1;
  gl::Api().GetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  CHECK(bound == static_cast<GLint>(vbo->buffer()));
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

}  // namespace
}  // namespace renderer
}  // namespace kvtcore
