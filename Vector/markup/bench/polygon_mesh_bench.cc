// The fill mesh of a host polygon as the overlay renderer makes it on GL
// (KVTContourList::GetTriangleMesh of a 10,000-vertex ring with 20 holes, after the polygon's
// union of rings), against the tessellator called directly on the same contours with the
// plainest callbacks that collect triangles, and the same vertex data made from its output.
// The wrapper's share (vertex de-duplication, 16-bit index checks) must keep it within 1.3x.
//
// And a host polygon past 16-bit indices, made and filled as the map prepares it (the polygon's
// rings swept, its triangles cut into pieces that 16-bit indices reach), against one at the
// most a single piece holds, per point: time, and the memory the making takes at its peak.

#include "Vector/base/kvt_contour_list.h"
#include "Vector/markup/KVTPolygon2D.h"
#include "model/geometry/vector2f.h"
#include "platform/gles/display.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/kvt_ios_gl_context.h"
#include "renderer/reffed_ptr.h"
#include "testing/bench_report.h"
#include "testing/resource_use.h"

#include <GL/glu.h>
#include <GLES2/gl2.h>
#include <catch2/catch.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kvt_polygon_mesh_bench {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::math::Vector2f;
using kvtcore::vector::KVTContourList;

constexpr int kOuterVertices = 10000;
constexpr int kHoles = 20;
constexpr int kHoleVertices = 24;
constexpr double kRadius = 200000;  // world units, about a city's size at mid zoom

// A wavy ring (never crossing itself) with 20 round holes on a circle inside it.
std::shared_ptr<KVTPolygon2D> Polygon() {
  std::vector<KVTPoint2D> outer;
  for (int i = 0; i < kOuterVertices; ++i) {
    const double a = 2 * M_PI * i / kOuterVertices;
    const double r = kRadius * (1 + 0.08 * std::sin(37 * a));
    outer.push_back({static_cast<int32_t>(r * std::cos(a)), static_cast<int32_t>(r * std::sin(a))});
  }
  std::vector<std::vector<KVTPoint2D>> holes;
  for (int h = 0; h < kHoles; ++h) {
    const double c = 2 * M_PI * h / kHoles;
    const double cx = 0.6 * kRadius * std::cos(c), cy = 0.6 * kRadius * std::sin(c);
    std::vector<KVTPoint2D> hole;
    for (int i = 0; i < kHoleVertices; ++i) {
      const double a = 2 * M_PI * i / kHoleVertices;
      hole.push_back({static_cast<int32_t>(cx + 0.05 * kRadius * std::cos(a)),
                      static_cast<int32_t>(cy + 0.05 * kRadius * std::sin(a))});
    }
    holes.push_back(std::move(hole));
  }
  return KVTPolygon2D::polygonForPoints(outer.data(), outer.size(), holes);
}

// The baseline's tessellation state: vertices carry their index as the tessellator's data.
struct DirectMesh {
  std::vector<Vector2f> vertices;
  std::vector<uint16_t> indices;
  std::vector<std::array<GLdouble, 3>> coordinates;
};

using GluCallback = void (*)();

void OnVertex(void* data, void* mesh) {
  static_cast<DirectMesh*>(mesh)->indices.push_back(
      static_cast<uint16_t>(reinterpret_cast<uintptr_t>(data) - 1));
}
void OnCombine(GLdouble coordinates[3], void* [4], GLfloat[4], void** out, void* mesh) {
  auto* m = static_cast<DirectMesh*>(mesh);
  m->vertices.push_back({static_cast<float>(coordinates[0]), static_cast<float>(coordinates[1])});
  *out = reinterpret_cast<void*>(static_cast<uintptr_t>(m->vertices.size()));
}
void OnBegin(GLenum, void*) {}
void OnEnd(void*) {}
void OnEdgeFlag(GLboolean, void*) {}
void OnError(GLenum, void*) {}

reffed_ptr<kvtcore::renderer::VertexData> TessellateDirectly(const KVTContourList& list) {
  DirectMesh mesh;
  mesh.vertices.reserve(list.vertices().size() + 64);
  mesh.coordinates.reserve(list.vertices().size());
  GLUtesselator* tess = gluNewTess();
  gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<GluCallback>(&OnBegin));
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<GluCallback>(&OnVertex));
  gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<GluCallback>(&OnEnd));
  gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<GluCallback>(&OnEdgeFlag));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<GluCallback>(&OnCombine));
  gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<GluCallback>(&OnError));
  gluTessNormal(tess, 0, 0, 1);
  gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
  gluTessBeginPolygon(tess, &mesh);
  for (int32_t c = 0; c < list.contour_count(); ++c) {
    const auto [begin, end] = list.ContourRange(c);
    gluTessBeginContour(tess);
    for (int32_t i = begin; i < end; ++i) {
      const Vector2f& p = list.vertices()[static_cast<size_t>(i)];
      mesh.vertices.push_back(p);
      mesh.coordinates.push_back({p.x, p.y, 0.0});
      gluTessVertex(tess, mesh.coordinates.back().data(),
                    reinterpret_cast<void*>(static_cast<uintptr_t>(mesh.vertices.size())));
    }
    gluTessEndContour(tess);
  }
  gluTessEndPolygon(tess);
  gluDeleteTess(tess);
  return reffed_ptr<kvtcore::renderer::VertexData>(
      new kvtcore::renderer::InterleavedVertexData(
          mesh.vertices.data(), static_cast<int>(mesh.vertices.size() * sizeof(Vector2f)),
          mesh.indices.data(), static_cast<int>(mesh.indices.size() * sizeof(uint16_t)),
          kvtcore::renderer::InterleavedVertexData::kPosition2D, GL_TRIANGLES,
          "DirectTessellationVertexData"),
      kAdoptReference);
}

TEST_CASE("fill mesh of a 10,000-vertex polygon with 20 holes") {
  platform::gles::UseSoftwareRendererForTesting();
  auto context = KVTIOSGLContext::initWithAPI(
      platform::gles::RenderingAPI::kOpenGLES2,
      kvtcore::renderer::GLContextPool::GetGLContextPool()->GetSystemSharegroup());
  REQUIRE(context != nullptr);
  REQUIRE(KVTIOSGLContext::setCurrentContext(context));

  const auto polygon = Polygon();
  const KVTContourList& contours = polygon->contourList();
  REQUIRE(contours.contour_count() == kHoles + 1);
  REQUIRE(contours.GetTriangleMesh().get() != nullptr);
  REQUIRE(TessellateDirectly(contours).get() != nullptr);

  kvt::bench::Compare(
      "GetTriangleMesh, 10,000-vertex polygon with 20 holes",
      "libGLU tessellator called directly on the same contours", kvt::bench::Goal::Within(1.3),
      [&] { kvt::bench::DoNotOptimize(contours.GetTriangleMesh().get()); },
      [&] { kvt::bench::DoNotOptimize(TessellateDirectly(contours).get()); });
}

// A host polygon of `n` points on a circle, filled as the map's first draw fills it.
std::shared_ptr<const KVTPolygon2D::FillTriangles> CircleFill(int n) {
  std::vector<KVTPoint2D> ring;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    ring.push_back({static_cast<int32_t>(4 * kRadius * std::cos(a)),
                    static_cast<int32_t>(4 * kRadius * std::sin(a))});
  }
  return KVTPolygon2D::polygonForPoints(ring.data(), ring.size())
      ->fillTriangles(kvtcore::model::Point2D(0, 0));
}

TEST_CASE("fill of a host polygon past 16-bit indices, per point") {
  constexpr int kOnePiece = 65535, kPieces = 4 * 65536;
  REQUIRE(CircleFill(kOnePiece)->pieces.size() == 1);
  REQUIRE(CircleFill(kPieces)->pieces.size() == 5);
  const auto per_point = [](int n) {
    return kvt::bench::SecondsPerRun([n] { kvt::bench::DoNotOptimize(CircleFill(n).get()); }) / n;
  };
  double pieces = 1e300, one = 1e300;
  for (int round = 0; round < 7; ++round) {
    pieces = std::min(pieces, per_point(kPieces));
    one = std::min(one, per_point(kOnePiece));
  }
  kvt::bench::Record("host polygon of 262,144 points filled in 5 pieces, time a point",
                     "65,535 points in one piece", kvt::bench::Goal::Within(1.25), pieces, one);
  const auto peak_per_point = [](int n) {
    const auto use = kvt_testing::MeasureResourceUse([n] { CircleFill(n); });
    return static_cast<double>(use.peak_growth_bytes) / n;
  };
  const double pieces_bytes = peak_per_point(kPieces), one_bytes = peak_per_point(kOnePiece);
  if (pieces_bytes > 0 && one_bytes > 0) {
    kvt::bench::Record("host polygon of 262,144 points filled in 5 pieces, peak memory a point",
                       "65,535 points in one piece", kvt::bench::Goal::Within(1.25), pieces_bytes,
                       one_bytes);
  }
}

}  // namespace kvt_polygon_mesh_bench
