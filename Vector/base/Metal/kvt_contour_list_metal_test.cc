/*
 * Compares the Metal mesh of a square byte for byte with the list's own triangulation, using a
 * recording device, and checks that an empty list yields no buffers.
 */
#include "Vector/base/kvt_contour_list.h"
#include "platform/metal/buffer.h"
#include "platform/metal/recording_device.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"

#include <doctest/doctest.h>

#include <cstring>
#include <vector>

namespace kvtcore::vector {
namespace kvt_contour_list_metal_test {

TEST_CASE("the Metal mesh holds the same triangles in two buffers, none for an empty list") {
  const std::shared_ptr<platform::metal::Device> device =
      platform::metal::RecordingDevice::create();
  const std::vector<model::Point2D> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const int32_t start = 0;
  KVTContourList list;
  // The contour starts are passed as a pointer range too: here one contour, beginning at point 0.
  list.Append(square.data(), square.data() + square.size(), &start, &start + 1, 0);

  std::vector<KVTFillPiece> pieces;
  REQUIRE(list.Triangulate(&pieces));
  // The mesh is built from a single piece, so the comparison only makes sense if the reference is
  // one piece as well.
  REQUIRE(pieces.size() == 1);
  const std::vector<math::Vector2f>& expected_vertices = pieces[0].vertices;
  const std::vector<uint16_t>& expected_indices = pieces[0].indices;

  std::shared_ptr<renderer::MetalTypedBufferObject<renderer::SimpleVertex>> vertices;
  std::shared_ptr<renderer::MetalTypedBufferObject<uint16_t>> indices;
  list.GetMetalTriangleMesh(device, &vertices, &indices);
  REQUIRE(vertices);
  REQUIRE(indices);
  CHECK(vertices->count() == expected_vertices.size());
  // Required, not just checked: the comparison below reads this many indices from the buffer.
  REQUIRE(indices->count() == expected_indices.size());
  CHECK(std::memcmp(indices->buffer()->contents(), expected_indices.data(),
                    expected_indices.size() * sizeof(uint16_t)) == 0);
  // Sizing by Vector2f also checks that the uploaded vertices are packed as plain x, y pairs.
  CHECK(std::memcmp(vertices->buffer()->contents(), expected_vertices.data(),
                    expected_vertices.size() * sizeof(math::Vector2f)) == 0);

  // Reuses the pointers filled above, which shows that an empty list clears old results instead of
  // leaving them.
  KVTContourList().GetMetalTriangleMesh(device, &vertices, &indices);
  CHECK_FALSE(vertices);
  CHECK_FALSE(indices);
}

}  // namespace kvt_contour_list_metal_test
}  // namespace kvtcore::vector
