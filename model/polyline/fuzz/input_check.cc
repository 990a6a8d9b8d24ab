/*
 * Feeds arbitrary bytes to the polyline decoders and aborts the process when a result breaks a
 * rule. The first byte picks one of three routes: a keyed archive, E7 difference arrays, or an
 * edge list to be chained into outlines. Polylines from the first two go on to a shared set of
 * lookups and round trips, while outlines are compared with the edges they came from. Input that
 * yields nothing is a normal outcome, reported as "refused".
 */
#include "model/polyline/fuzz/input_check.h"

#include "Vector/base/kvt_contour_list.h"
#include "model/geometry/indexed_triangle_list2d.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/polyline/triangle_list_outlines.h"
#include "platform/foundation/data.h"
#include "platform/foundation/keyed_archive.h"
#include "platform_messages/scalar_array.h"
#include "schemas/tactile_directions/rnv_directions/tactile_directions.schema.platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace kvt_fuzz {
namespace {

using kvtcore::model::Point2D;

// Aborts directly instead of using assert, so the checks also hold in builds that define NDEBUG.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "polyline fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Takes what is left when fewer bytes remain than the type needs, leaving the rest zero: bytes 01
// 02 read as an int32_t give 513 on a little-endian machine. At the end it returns 0 without
// moving, so loops must test p against end themselves. memcpy avoids any alignment demand on the
// input.
template <typename T>
T Read(const uint8_t*& p, const uint8_t* end) {
  T v{};
  const size_t n = std::min<size_t>(sizeof(T), end - p);
  std::memcpy(&v, p, n);
  p += n;
  return v;
}

// The lookups of a polyline, each with an answer whatever the polyline.
void Exercise(const KVTPolyline2D& polyline, size_t input_size) {
  Require(polyline.numberOfVertices() != 1, "no lone vertex");
  // Ties the output to the input, so a few bytes cannot claim a huge polyline.
  Require(polyline.numberOfVertices() <= input_size, "no more vertices than input bytes");
  // An empty polyline is not asked for its length; 0 stands in for the calls below.
  const double length = polyline.numberOfVertices() > 0 ? polyline.length() : 0;
  // The results of these lookups are dropped: the point is that they return at all, for an empty
  // polyline too.
  polyline.interpolatedPointAtFractionAlongPolyline(0.5f);
  polyline.interpolatedPointAtMetersAlongPolyline(polyline.metersAlongPolylineToVertexIndex(1),
                                                  nullptr);
  polyline.distanceFromMeters(1e3);
  polyline.metersFromDistanceInWorldUnits(length / 3);
  polyline.bound2DForPolylineSpanStartingAt(0, 1e4);
  polyline.simplifyWithMaxError(16);
  // The compact message form holds every vertex, and decodes to as many.
  const auto message = polyline.ZJTTDCompactPolylineValue();
  Require((message == nullptr) == (polyline.numberOfVertices() == 0), "a message for vertices");
  if (message != nullptr) {
    // Compares counts alone; exact positions are demanded only of the archive round trip below.
    const auto decoded = KVTPolyline2D::polylineWithZJTTDCompactPolyline(message.get());
    Require(decoded != nullptr && decoded->numberOfVertices() == polyline.numberOfVertices(),
            "the message decodes to as many vertices");
  }
  // The max lets an empty polyline pass with index 0, since 0 < 1.
  Require(polyline.vertexIndexNotExceedingDistance(length) <
              std::max<size_t>(1, polyline.numberOfVertices()),
          "index within the vertices");

  std::optional<platform::foundation::Error> error;
  const auto data =
      platform::foundation::KeyedArchiver::archivedDataWithRootObject(polyline, &error);
  Require(data != nullptr, "a polyline archives");
  const auto back =
      platform::foundation::KeyedUnarchiver::unarchivedObjectOfClass<KVTPolyline2D>(*data, &error);
  Require(back != nullptr, "its archive decodes");
  Require(back->vertices() == polyline.vertices(), "the same vertices after a round trip");
}

std::string CheckArchive(const uint8_t* p, size_t size) {
  const auto data = platform::foundation::Data::create(p, size);
  std::optional<platform::foundation::Error> error;
  const auto polyline =
      platform::foundation::KeyedUnarchiver::unarchivedObjectOfClass<KVTPolyline2D>(*data, &error);
  if (polyline == nullptr) return "refused";
  Exercise(*polyline, size);
  return "archive";
}

std::string CheckE7(const uint8_t* p, size_t size) {
  const uint8_t* end = p + size;
  // The first two bytes say how many of the following values are latitudes; the rest become
  // longitudes. A count of 2 with 16 bytes after it gives two of each, and other counts reach the
  // unequal arrays that must be refused.
  const size_t latitude_count = Read<uint16_t>(p, end);
  std::vector<int32_t> latitudes, longitudes;
  while (p < end) {
    (latitudes.size() < latitude_count ? latitudes : longitudes).push_back(Read<int32_t>(p, end));
  }
  const std::vector<KVTCoordinate> coordinates =
      KVTPolyline2D::coordinatesWithLatE7DiffArray(latitudes, longitudes);
  // One direction only: equal arrays may still give no coordinates.
  Require(coordinates.empty() || latitudes.size() == longitudes.size(), "equal arrays only");
  for (const KVTCoordinate& c : coordinates) {
    // A NaN longitude fails as well, because both comparisons are false for it.
    Require(c.longitude > -180 && c.longitude <= 180, "longitudes within (-180, 180]");
  }
  const auto polyline = KVTPolyline2D::polylineWithLatE7DiffArray(latitudes, longitudes, 1);
  Require((polyline == nullptr) == coordinates.empty(), "a polyline exactly for coordinates");
  // The same arrays in a directions message decode to the same polyline.
  const auto message = KVTx_RNVDCompactPolylineProto::create();
  message->setLatitudeE7DiffArray(
      KVTx_ZRCInt32Array::initWithValues(latitudes.data(), latitudes.size()));
  message->setLongitudeE7DiffArray(
      KVTx_ZRCInt32Array::initWithValues(longitudes.data(), longitudes.size()));
  // Must match the 1 passed to polylineWithLatE7DiffArray above, or the two polylines would be
  // built from different settings.
  message->setSimplificationWorldUnits(1);
  const auto from_message = KVTPolyline2D::polylineWithRNVDCompactPolylineProto(message.get());
  // Either both routes give nothing or both give equal polylines; one null alone is a failure.
  Require(from_message == nullptr ? polyline == nullptr
                                  : polyline != nullptr && from_message->isEqual(polyline.get()),
          "the message form decodes as the arrays do");
  if (polyline == nullptr) return "refused";
  Exercise(*polyline, size);
  return "e7";
}

std::string CheckOutline(const uint8_t* p, size_t size) {
  const uint8_t* end = p + size;
  const size_t vertex_count = Read<uint8_t>(p, end);
  std::vector<Point2D> vertices;
  // Stops when the bytes run out, so there may be fewer vertices than the count byte announced.
  for (size_t i = 0; i < vertex_count && p < end; ++i) {
    const int32_t x = Read<int32_t>(p, end);
    const int32_t y = Read<int32_t>(p, end);
    vertices.emplace_back(x, y);
  }
  std::vector<uint16_t> edges;
  while (p < end) edges.push_back(Read<uint16_t>(p, end));
  const kvtcore::model::IndexedTriangleList2D list(vertices, {});
  std::vector<std::pair<Point2D, Point2D>> marked;
  // Builds the expected edges independently: an odd last index is ignored, and a pair with an
  // index out of range is skipped whole. Indexes 0, 1, 1, 2, 5 over three vertices leave (v0, v1)
  // and (v1, v2).
  for (size_t i = 0; i + 1 < edges.size(); i += 2) {
    if (edges[i] < vertices.size() && edges[i + 1] < vertices.size()) {
      marked.push_back({vertices[edges[i]], vertices[edges[i + 1]]});
    }
  }
  const auto outline = kvtcore::model::IndexedTriangleList2DToPolylines(list, edges);
  Require(outline.has_value() == !marked.empty(), "an outline exactly for in-range edges");
  // A second chaining routine serves as a reference for the first, down to the order of polylines
  // and their vertices.
  const auto chained = kvtcore::model::outline_internal::ChainEdgesInAnyOrder(vertices, edges);
  Require(chained.has_value() == outline.has_value(), "both chainings agree on an outline");
  if (outline) {
    // Has to precede the loop, which indexes both results by the size of one.
    Require(chained->size() == outline->size(), "both chainings give as many polylines");
    for (size_t i = 0; i < outline->size(); ++i) {
      Require((*outline)[i]->vertices() == (*chained)[i]->vertices(),
              "both chainings give the same polylines");
    }
  }
  // Run for its own sake on the same input, with the result dropped, even when there is no
  // outline.
  kvtcore::model::IndexedTriangleList2DToContourList(list, edges);
  if (!outline) return "refused";
  std::vector<std::pair<Point2D, Point2D>> produced;
  for (const auto& polyline : *outline) {
    const std::vector<Point2D>& v = polyline->vertices();
    // Splits each polyline back into its segments: four vertices give three edges.
    for (size_t i = 0; i + 1 < v.size(); ++i) produced.push_back({v[i], v[i + 1]});
  }
  // Chaining may reorder edges, so both lists are sorted before comparison. Start and end keep
  // their roles in the key, so a reversed edge counts as a mismatch.
  auto less = [](const std::pair<Point2D, Point2D>& a, const std::pair<Point2D, Point2D>& b) {
    auto key = [](const std::pair<Point2D, Point2D>& e) {
      return std::make_tuple(e.first.x(), e.first.y(), e.second.x(), e.second.y());
    };
    return key(a) < key(b);
  };
  std::sort(marked.begin(), marked.end(), less);
  std::sort(produced.begin(), produced.end(), less);
  // Repeated edges stay in both lists, so an edge marked twice must also be produced twice.
  Require(produced == marked, "every edge exactly once");
  return "outline";
}

}  // namespace

// The empty check must come before data[0] is read. A first byte of 4 gives 4 % 3 = 1, the E7
// route; that byte is then dropped, so each route may receive zero bytes.
std::string CheckPolylineInput(const uint8_t* data, size_t size) {
  if (size == 0) return "refused";
  switch (data[0] % 3) {
  case 0:
    return CheckArchive(data + 1, size - 1);
  case 1:
    return CheckE7(data + 1, size - 1);
  default:
    return CheckOutline(data + 1, size - 1);
  }
}

}  // namespace kvt_fuzz
