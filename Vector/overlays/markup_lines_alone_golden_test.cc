// Host lines pinched across zooms and drawn alone, and polygon outlines drawn alone, against
// the pictures their runs draw.

#include "Vector/overlays/Metal/metal_markup_fill_entity.h"
#include "Vector/overlays/markup_golden_test_util.h"
#include "renderer/gl/shader_state.h"

#include <doctest/doctest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace markup_golden_test {

// 60 host lines of 20 points in rows across the scene: zigzags 12 pixels high, each fifth step
// only a pixel long (too short at these zooms for the offsets of its ends: the inner sides
// shrink), 2 to 6 pixels wide, colour-span lines in three spans of which the second blends (so
// the colour changes blend over 1.6 pixels where the line is wide). Their simplification holds
// from zoom 10 down past 9.4.
// With `cut`, 20 lines of 1,200 points instead, each some 17 scenes wide across the scene's
// rows: less than a tenth of each is in view, and each is cut to a region round the view.
// With `walks`, the 60 lines are random walks instead, as a host's tracks come: steps of 2 to 4
// pixels along and up to 2 across, each bend a pixel or so off its chord, so that how a line
// simplifies moves with the smallest change of a pixel's size.
void AddZigzags(KVTMarkupProvider& provider, bool colour_spans, bool cut = false,
                bool walks = false) {
  const int lines = cut ? 20 : 60, points_a_line = cut ? 1200 : 20;
  uint32_t seed = 12345;
  const auto random = [&seed] {  // uniform in [0, 1), the same in every run
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0;
  };
  for (int i = 0; i < lines; ++i) {
    const double x0 = cut ? -2000 : 8 + (i % 3) * 82;
    const double y0 = cut ? 6 + i * 12.5 : 6 + (i / 3) * 12.5;
    std::vector<Point2D> points;
    double x = x0, y = y0 + 4;
    for (int k = 0; k < points_a_line; ++k) {
      const Point2D p = At(x, walks ? y : y0 + (k % 2 == 0 ? 0 : 8));
      points.emplace_back(p.x() < 0 ? p.x() + (1 << 30) : p.x(), p.y());
      if (walks) {
        x += 2 + 2 * random();
        y += 4 * random() - 2;
      } else {
        x += k % 5 == 4 ? 1 : 4;
      }
    }
    const auto line = KVTPolyline2D::initWithVector(points);
    const double width = 2 + i % 5;
    const double shade = (i % 7) / 7.0;
    if (colour_spans) {
      const uint32_t first = 0xFF000000 | static_cast<uint32_t>(255 * shade) << 16 | 0x40C0;
      const uint32_t last = 0xFFE0A000 | static_cast<uint32_t>(255 * shade);
      provider.setPolyline(line, {{first, first, 6}, {first, last, 7}, {last, last, 6}}, nullptr,
                           static_cast<float>(width), {}, false, 0, 0, kTapPriority);
    } else {
      provider.setPolyline(
          line, {},
          KVTPolylineDrawStyle::styleWithStrokeWidth(
              width, platform::uikit::Color::colorWithRed(shade, 0.75, 0.25, 1), 0),
          nullptr, 0, 0, {}, false, 0, 0, 0, kTapPriority);
    }
  }
}

// Every entity of every overlay of the scene, in item order.
std::vector<reffed_ptr<kvtcore::renderer::BaseEntity>> EntitiesOf(MarkupScene& scene) {
  std::vector<reffed_ptr<kvtcore::renderer::BaseEntity>> entities;
  for (const auto& instance : scene.provider().behavior()->GetInstances()) {
    for (const auto& entity : instance->GetEntitiesForTesting()) entities.push_back(entity);
  }
  return entities;
}

struct LineBackEnd {
  const char* what;
  bool metal;
  bool colour_spans;
};
const LineBackEnd kLineBackEnds[] = {
    {"colour-span lines on GL", false, true},
    {"styled markup lines on GL", false, false},
    {"styled markup lines on Metal", true, false},
};

TEST_CASE("host lines pinched draw every zoom from the meshes they have, as lines built at that "
          "zoom draw, and send the driver nothing") {
  // Within a whole zoom: lines simplify for whole zooms, so even the walks keep their meshes.
  static constexpr float kWithin[] = {kZoom - 0.13f, kZoom - 0.26f, kZoom - 0.39f, kZoom - 0.52f,
                                      kZoom - 0.39f};
  // Out across a whole zoom from lines built above it, one way and to and fro: a mesh a whole
  // zoom finer than the zoom asks serves it, so the walks keep theirs there too. Lines left
  // finer than the zoom asks draw as those built above it do there.
  constexpr float kAbove = kZoom + 0.26f;
  static constexpr float kOutAcross[] = {kZoom + 0.13f, kZoom - 0.13f, kZoom - 0.26f,
                                         kZoom - 0.39f};
  static constexpr float kToAndFro[] = {kZoom + 0.13f, kZoom - 0.13f, kZoom + 0.13f, kZoom - 0.26f,
                                        kZoom + 0.13f};
  struct Lines {
    LineBackEnd kind;
    bool cut;
    bool walks;
    float from = kZoom;
    std::span<const float> pinch = kWithin;
    const char* how = "";
  };
  std::vector<Lines> rows;
  for (const LineBackEnd& kind : kLineBackEnds) rows.push_back({kind, false, false});
  rows.push_back({kLineBackEnds[1], true, false});
  rows.push_back({kLineBackEnds[2], true, false});
  for (const LineBackEnd& kind : kLineBackEnds) rows.push_back({kind, false, true});
  for (const LineBackEnd& kind : kLineBackEnds) {
    rows.push_back({kind, false, true, kAbove, kOutAcross, ", out across a whole zoom"});
    rows.push_back({kind, false, true, kAbove, kToAndFro, ", to and fro across a whole zoom"});
  }
  for (const auto& [kind, cut, walks, from, pinch, how] : rows) {
    const std::string what = std::string(kind.what) + (cut ? ", cut to the view" : "") +
                             (walks ? ", random walks" : "") + how;
    CAPTURE(what);
    const float end = pinch.back();
    // One scene at a time: each GL scene has a context of its own.
    ScenePixels pinched_pixels;
    {
      MarkupScene pinched(kind.metal);
      pinched.ZoomTo(from);
      AddZigzags(pinched.provider(), kind.colour_spans, cut, walks);
      pinched.Settle();
      const auto built = EntitiesOf(pinched);
      REQUIRE(!built.empty());
      for (const float zoom : pinch) {
        CAPTURE(zoom);
        pinched.ZoomTo(zoom);
        const platform::gles::DriverUploads before = platform::gles::DriverUploadsSoFar();
        pinched.Frame();
        CHECK((platform::gles::DriverUploadsSoFar() - before).bytes == 0);
      }
      CHECK(EntitiesOf(pinched) == built);
      pinched_pixels = pinched.Pixels();
    }
    const bool finer = std::ceil(end) < std::ceil(from);
    MarkupScene fresh(kind.metal);
    fresh.ZoomTo(finer ? from : end);
    AddZigzags(fresh.provider(), kind.colour_spans, cut, walks);
    fresh.Settle();
    fresh.ZoomTo(end);
    fresh.Frame();
    kvtcore::renderer::testing::CheckPixelsNear(pinched_pixels, fresh.Pixels(), 0);
  }
}

TEST_CASE("a colour-span line drawn alone is placed for each zoom on the CPU as a run places it "
          "in its vertex stage") {
  constexpr float kOut = kZoom - 0.39f;
  ScenePixels alone_pixels;
  {
    MarkupScene alone(false);
    AddZigzags(alone.provider(), true);
    alone.Settle();
    // A colour mask that writes every channel changes no pixel, and no run takes an entity
    // with a state of that slot: each line draws on its own.
    const reffed_ptr<kvtcore::renderer::EntityState> every_channel(
        new kvtcore::renderer::ColorMaskState(true, true, true, true), kAdoptReference);
    for (const auto& entity : EntitiesOf(alone)) {
      static_cast<kvtcore::renderer::GLEntity*>(entity.get())->SetState(every_channel, kPass);
    }
    // Placed first for the zoom it was built at, then again for the pinch's.
    CHECK(alone.Frame().draws >= 60);
    alone.ZoomTo(kOut);
    alone.Frame();
    CHECK(alone.Frame().draws >= 60);
    alone_pixels = alone.Pixels();
  }
  MarkupScene runs(false);
  runs.ZoomTo(kOut);
  AddZigzags(runs.provider(), true);
  runs.Settle();
  CHECK(runs.Frame().draws < 10);
  kvtcore::renderer::testing::CheckPixelsNear(alone_pixels, runs.Pixels(), 0);
}

// The program the entity's own shader state has built for `pass`; null: none yet.
const kvtcore::renderer::ShaderProgram* OwnProgram(const kvtcore::renderer::GLEntity& entity) {
  const auto shader = entity.State(kvtcore::renderer::EntityState::kShaderState, kPass);
  REQUIRE(shader != nullptr);
  return static_cast<const kvtcore::renderer::ShaderState&>(*shader).program().get();
}

TEST_CASE("host polygons' outlines drawn alone make their vertex data and programs when they "
          "first do, and draw the picture their runs draw") {
  MarkupScene scene(false);
  PolygonGrid grid(scene.provider(), true);
  scene.Settle();
  // Fills and outlines drawn in runs have built no program of their own.
  for (const auto& entity : EntitiesOf(scene)) {
    CHECK(OwnProgram(static_cast<const kvtcore::renderer::GLEntity&>(*entity)) == nullptr);
  }
  std::vector<kvtcore::renderer::GLEntity*> outlines;
  for (const auto& entity : EntitiesOf(scene)) {
    auto* outline = dynamic_cast<kvtcore::vector::MarkupStrokeEntity*>(entity.get());
    if (outline == nullptr) continue;
    // Drawn in runs only so far: no vertex data of its own.
    CHECK(outline->GetVertexData(kPass) == nullptr);
    outlines.push_back(outline);
  }
  REQUIRE(outlines.size() == PolygonGrid::kPolygons);
  // A colour mask that writes every channel changes no pixel, and no run takes an entity with a
  // state of that slot: each outline (and fill) draws on its own.
  const reffed_ptr<kvtcore::renderer::EntityState> every_channel(
      new kvtcore::renderer::ColorMaskState(true, true, true, true), kAdoptReference);
  for (const auto& entity : EntitiesOf(scene)) {
    static_cast<kvtcore::renderer::GLEntity*>(entity.get())->SetState(every_channel, kPass);
  }
  CHECK(scene.Frame().draws >= 2 * PolygonGrid::kPolygons);
  for (kvtcore::renderer::GLEntity* outline : outlines) {
    CHECK(outline->GetVertexData(kPass) != nullptr);
  }
  for (const auto& entity : EntitiesOf(scene)) {
    CHECK(OwnProgram(static_cast<const kvtcore::renderer::GLEntity&>(*entity)) != nullptr);
  }
  // The golden was made with each polygon drawn alone.
  kvtcore::renderer::testing::CheckPixelsNear(
      scene.Pixels(),
      kvtcore::renderer::testing::ReadGoldenFile(kGoldenDir + "/markup_polygon_runs_gl.png"), 0);
}

TEST_CASE("Metal polygon outlines and fills that draw in runs hold no vertex or index buffer "
          "of their own; drawn alone they make them when they first do, and draw the picture "
          "their runs draw") {
  using kvtcore::renderer::MetalRenderState;
  MarkupScene scene(true);
  PolygonGrid grid(scene.provider(), true);
  scene.Settle();
  std::vector<kvtcore::vector::MetalMarkupStrokeEntity*> outlines;
  std::vector<kvtcore::vector::MetalMarkupFillEntity*> fills;
  for (const auto& entity : EntitiesOf(scene)) {
    if (auto* fill = dynamic_cast<kvtcore::vector::MetalMarkupFillEntity*>(entity.get())) {
      CHECK(fill->RenderState(MetalRenderState::kBuffers, kPass) == nullptr);
      CHECK(fill->IndexBuffer(kPass) == nullptr);
      fills.push_back(fill);
    }
    auto* outline = dynamic_cast<kvtcore::vector::MetalMarkupStrokeEntity*>(entity.get());
    if (outline == nullptr) continue;
    // Drawn in runs only so far: the run's page holds its vertices and indices, nothing else
    // does.
    CHECK(outline->vertices()->held() == nullptr);
    CHECK(outline->vertices()->held_indices() == nullptr);
    CHECK(outline->IndexBuffer(kPass) == nullptr);
    outlines.push_back(outline);
  }
  REQUIRE(outlines.size() == PolygonGrid::kPolygons);
  REQUIRE(fills.size() == PolygonGrid::kPolygons);
  // No culling changes no pixel, and no run takes an entity with a culling state: each outline
  // and fill draws on its own.
  const auto no_culling = std::make_shared<kvtcore::renderer::MetalCullingWindingRenderState>();
  for (kvtcore::vector::MetalMarkupStrokeEntity* outline : outlines) {
    outline->SetRenderState(no_culling, kPass);
  }
  for (kvtcore::vector::MetalMarkupFillEntity* fill : fills) {
    fill->SetRenderState(no_culling, kPass);
  }
  CHECK(scene.Frame().draws >= 2 * PolygonGrid::kPolygons);
  for (kvtcore::vector::MetalMarkupStrokeEntity* outline : outlines) {
    REQUIRE(outline->vertices()->held() != nullptr);
    CHECK(outline->vertices()->held()->count() == outline->RunVertexCount());
    REQUIRE(outline->IndexBuffer(kPass) != nullptr);
    CHECK(outline->IndexBuffer(kPass) == outline->vertices()->held_indices());
    CHECK(outline->IndexBuffer(kPass)->count() == outline->RunIndexCount());
  }
  for (kvtcore::vector::MetalMarkupFillEntity* fill : fills) {
    CHECK(fill->RenderState(MetalRenderState::kBuffers, kPass) != nullptr);
    REQUIRE(fill->IndexBuffer(kPass) != nullptr);
    CHECK(fill->IndexBuffer(kPass)->count() == fill->RunIndexCount());
  }
  // The golden was made with each polygon drawn alone.
  kvtcore::renderer::testing::CheckPixelsNear(
      scene.Pixels(),
      kvtcore::renderer::testing::ReadGoldenFile(kGoldenDir + "/markup_polygon_runs_metal.png"), 0);
  // Back in runs, from the vertices they now hold: the same picture.
  for (kvtcore::vector::MetalMarkupStrokeEntity* outline : outlines) {
    outline->ClearRenderState(MetalRenderState::kCullingAndWindingOrder, kPass);
  }
  for (kvtcore::vector::MetalMarkupFillEntity* fill : fills) {
    fill->ClearRenderState(MetalRenderState::kCullingAndWindingOrder, kPass);
  }
  CHECK(scene.Frame().draws <= 100);
  kvtcore::renderer::testing::CheckPixelsNear(
      scene.Pixels(),
      kvtcore::renderer::testing::ReadGoldenFile(kGoldenDir + "/markup_polygon_runs_metal.png"), 0);
}

TEST_CASE("Metal outlines and fills of one run whose matrices differ past a translation draw "
          "in parts, each with its own columns, the picture they draw alone") {
  using kvtcore::renderer::MetalRenderState;
  MarkupScene scene(true);
  PolygonGrid grid(scene.provider(), true);
  scene.Settle();
  const uint32_t together = scene.Frame().draws;
  std::vector<kvtcore::renderer::MetalEntity*> shapes;
  for (const auto& entity : EntitiesOf(scene)) {
    if (dynamic_cast<kvtcore::vector::MetalMarkupStrokeEntity*>(entity.get()) != nullptr ||
        dynamic_cast<kvtcore::vector::MetalMarkupFillEntity*>(entity.get()) != nullptr) {
      shapes.push_back(static_cast<kvtcore::renderer::MetalEntity*>(entity.get()));
    }
  }
  REQUIRE(shapes.size() == 2 * PolygonGrid::kPolygons);
  // A few shapes (outline and fill) drawn at 3/4 of their size about their origin, in the
  // middle of their runs: the columns a camera move changes are their own.
  int scaled = 0;
  for (size_t i = 0; i < shapes.size(); i += 2 * 97) {
    for (size_t k = i; k < i + 2; ++k) {
      kvtcore::math::Matrix4f m = shapes[k]->Transform();
      for (int column = 0; column < 2; ++column) {
        for (float& v : m.columns[column]) v *= 0.75f;
      }
      shapes[k]->SetTransform(m);
    }
    ++scaled;
  }
  const kvtcore::renderer::FrameStats parts = scene.Frame();
  // Each scaled shape's outline and fill draw apart from their neighbours, which draw on
  // either side of them.
  CHECK(parts.draws > together);
  CHECK(parts.draws <= together + 4 * scaled);
  CHECK(parts.vertices_uploaded == 0);
  const ScenePixels in_parts = scene.Pixels();
  // No culling changes no pixel, and no run takes an entity with a culling state: each shape
  // draws on its own.
  const auto no_culling = std::make_shared<kvtcore::renderer::MetalCullingWindingRenderState>();
  for (kvtcore::renderer::MetalEntity* shape : shapes) shape->SetRenderState(no_culling, kPass);
  CHECK(scene.Frame().draws >= shapes.size());
  kvtcore::renderer::testing::CheckPixelsNear(scene.Pixels(), in_parts, 0);
  // And they differ from the grid unscaled.
  const ScenePixels unscaled =
      kvtcore::renderer::testing::ReadGoldenFile(kGoldenDir + "/markup_polygon_runs_metal.png");
  CHECK_FALSE(in_parts.rgba == unscaled.rgba);
}

TEST_CASE("Metal fills and outlines in runs placed from their world anchors draw where they "
          "draw alone after a pan, a pinch or a turn, far from their origins too") {
  using kvtcore::renderer::MetalRenderState;
  struct Step {
    const char* what;
    Point2D target;
    float zoom;
    double bearing;
  };
  // The scene's centre is a unit west of the antimeridian: polygons on both sides of it.
  const Point2D centre = MarkupScene::kCentre;
  const Step steps[] = {
      {"a pan", Point2D(centre.x() - 3 * kPixel, centre.y() + kPixel), kZoom, 0},
      {"a pinch", centre, kZoom - 0.3f, 0},
      {"a turn", centre, kZoom, 30},
      // 8 units a pixel, 2^23 units east of the big polygon's west edge: its vertices lie
      // millions of units from the camera, and one pixel is a float step of theirs.
      {"close in, far from an origin", Point2D(centre.x() - (1 << 23), centre.y()), 19, 0},
  };
  for (const Step& step : steps) {
    const std::string what = step.what;
    CAPTURE(what);
    MarkupScene scene(true);
    PolygonGrid grid(scene.provider(), true);
    // A square 2^25 units wide round the scene, outlined, over the grid's east half at zoom 19.
    const int32_t west = centre.x() - (1 << 23) - 40 * 8, south = centre.y() - (1 << 24);
    std::vector<KVTPoint2D> square;
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      square.push_back(Point2D(west + x * (1 << 25), south + y * (1 << 25)).point());
    }
    SetPolygon(scene.provider(), square, 0.2, 0.4, 0.9, 0.5, 3, 1);
    scene.Settle();
    const auto move = [&](const Point2D& target, float zoom, double bearing) {
      scene.frames().camera()->SetCameraPosition(
          CameraPosition(target, zoom, 0, bearing, 0, 0, 0.5235987901687622, 0, 0));
    };
    // There and back once, so that what the step changes of the runs' places is made.
    move(step.target, step.zoom, step.bearing);
    scene.Settle();
    move(centre, kZoom, 0);
    scene.Settle();
    move(step.target, step.zoom, step.bearing);
    CHECK(scene.Frame().draws <= 100);
    const ScenePixels in_runs = scene.Pixels();
    // Each shape alone, from the matrix the CPU made: the picture the runs drew.
    const auto no_culling = std::make_shared<kvtcore::renderer::MetalCullingWindingRenderState>();
    size_t alone = 0;
    for (const auto& entity : EntitiesOf(scene)) {
      if (dynamic_cast<kvtcore::vector::MetalMarkupStrokeEntity*>(entity.get()) == nullptr &&
          dynamic_cast<kvtcore::vector::MetalMarkupFillEntity*>(entity.get()) == nullptr) {
        continue;
      }
      static_cast<kvtcore::renderer::MetalEntity*>(entity.get())->SetRenderState(no_culling, kPass);
      ++alone;
    }
    CHECK(alone >= 2 * PolygonGrid::kPolygons + 2);
    CHECK(scene.Frame().draws >= alone / 2);
    // A run takes the anchor's difference from the target on the device, in another order than
    // the CPU's product of the camera and the matrix: a float step apart, which moves an
    // outline's antialiased edge by a step of its shade at most.
    kvtcore::renderer::testing::CheckPixelsNear(scene.Pixels(), in_runs, 1);
  }
}

TEST_CASE("Metal outlines of one style share one style table in their run") {
  // The same squares outlined in one colour, then each in its own: only the tables differ.
  constexpr int kSquares = 200;
  auto uploaded = [](bool one_style) {
    MarkupScene scene(true);
    for (int i = 0; i < kSquares; ++i) {
      const double x = 4 + (i % 20) * 12, y = 4 + (i / 20) * 12;
      // Apart by more than a byte's step in the outline's shade (a third of the fill's).
      const double r = one_style ? 0.5 : (i % 20) / 19.0, g = one_style ? 0.6 : (i / 20) / 9.0;
      SetPolygon(scene.provider(), Ring(x, y, x + 8, y + 8), r, g, 0.3, 0.5, 1, 0);
    }
    uint64_t bytes = 0;
    for (int frame = 0; frame < 10; ++frame) bytes += scene.Frame().bytes_uploaded;
    return bytes;
  };
  const uint64_t shared = uploaded(true);
  const uint64_t own = uploaded(false);
  // Each outline's table is that of one stroke of one feature style.
  const uint64_t table = kvtcore::vector::MetalLineStyleBuffer::LengthForStyleTypeAndCounts(
      kvtcore::vector::MetalLineStyleBuffer::kStyleTypeMarkup, 1, 1);
  // Outlines of one style share one table in each run they draw in (the fills between them
  // cut the bin into a few): most of the outlines' tables are not uploaded at all.
  CHECK(own - shared >= kSquares / 2 * table);
  CHECK(own - shared < kSquares * table);
}

TEST_CASE("a pinch across the simplification of a thousand host lines rebuilds them a budget of "
          "bytes a frame, and ends as lines built at that zoom draw") {
  // Lines simplify for whole zooms, and the grid's zigzags thin out two zooms further out: most
  // lines simplify otherwise there; and pinched in from there, most are made finer.
  struct Pinch {
    const char* how;
    float from;
    float to;
  };
  static constexpr Pinch kPinches[] = {
      {"out by two zooms", kZoom, kZoom - 2},
      {"in by two zooms", kZoom - 2, kZoom},
  };
  // A frame's rebuilds pass the budget by one line at most; no run vertex of these kinds is
  // narrower than 24 bytes, and a line's mesh has at most four vertices a point and its two
  // ends' pairs.
  constexpr uint64_t kMostVertices =
      kvtcore::vector::ZoomRebuildBudget::kBytesPerFrame / 24 + 4 * 51;
  // Far more frames than a thousand lines' rebuilds take; the rebuilds end by frames, not time.
  constexpr int kMostFrames = 2000;
  for (const Pinch& pinch : kPinches) {
    for (const LineBackEnd& kind : kLineBackEnds) {
      const std::string what = std::string(kind.what) + ", " + pinch.how;
      CAPTURE(what);
      const LineKind lines = kind.colour_spans ? LineKind::kColourSpans : LineKind::kStyled;
      ScenePixels pinched_pixels;
      {
        MarkupScene pinched(kind.metal);
        pinched.ZoomTo(pinch.from);
        PolylineGrid grid(pinched.provider(), lines);
        pinched.Settle();
        pinched.ZoomTo(pinch.to);
        int rebuilding_frames = 0, quiet = 0;
        // Until the rebuilds have ended: frames after them that upload nothing.
        for (int frame = 0; frame < kMostFrames && quiet < 3; ++frame) {
          CAPTURE(frame);
          const uint64_t vertices = pinched.Frame().vertices_uploaded;
          CHECK(vertices <= kMostVertices);
          quiet = vertices == 0 && rebuilding_frames > 0 ? quiet + 1 : 0;
          if (vertices > 0) ++rebuilding_frames;
        }
        // Rebuilt, over several frames.
        CHECK(rebuilding_frames > 1);
        CHECK(rebuilding_frames < kMostFrames);
        pinched_pixels = pinched.Pixels();
      }
      MarkupScene fresh(kind.metal);
      fresh.ZoomTo(pinch.to);
      PolylineGrid grid(fresh.provider(), lines);
      fresh.Settle();
      kvtcore::renderer::testing::CheckPixelsNear(pinched_pixels, fresh.Pixels(), 0);
    }
  }
}

}  // namespace markup_golden_test
