#include "Vector/base/entity_orderings.h"
#include "Vector/base/gl_stroke_shaders.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/groups/feature_ordering_test_util.h"
#include "Vector/icons/icon_images_test_util.h"
#include "Vector/icons/in_process_resource_manager_test_util.h"
#include "Vector/lines/gl_stroke_layer.h"
#include "Vector/lines/markup_stroke_run.h"
#include "Vector/lines/stroke_layer_group.h"
#include "Vector/lines/stroke_vertex_data.h"
#include "Vector/strokes/stroke_texture_cache.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "Vector/tiles/KVTLine.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/style/empty_style_table_test_util.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/image.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/buffer_storage_pool.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/texture_state.h"
#include "renderer/render_bin.h"
#include "renderer/time.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.platform.h"
#include "tiles/KVTServerResource.h"
#include "tiles/KVTTileCoords.h"

#include <GLES3/gl3.h>
#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace kvtcore::vector {
namespace gl_stroke_layer_test {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using model::Point2D;
using model::Stroke;
using Lines = std::vector<std::shared_ptr<KVTLine>>;

Stroke MakeStroke(uint32_t color, uint16_t width_eighths, std::string texture_url = "") {
  return Stroke(color, color, width_eighths, {}, 0, std::move(texture_url), "", "", 0);
}

// Inline style i holds the given strokes from its zoom on (one style per zoom entry).
struct ZoomStrokes {
  int32_t zoom;
  std::vector<Stroke> strokes;
};
std::shared_ptr<KVTStyleTableInternals> Table(const std::vector<std::vector<ZoomStrokes>>& styles) {
  auto builder = KVTStyleTableBuilder::initWithInlineStylesFromStyleTable(nullptr);
  for (const auto& zooms : styles) {
    std::vector<std::shared_ptr<KVTModelStyle>> list;
    for (const ZoomStrokes& entry : zooms) {
      auto style = KVTModelStyleBuilder::init();
      style->setTileZoom(entry.zoom);
      std::vector<Stroke> strokes = entry.strokes;
      if (!strokes.empty()) {
        style->setComponentFlags(2);
        style->setStrokes(&strokes);
      }
      list.push_back(style->style());
    }
    builder->addInlineStyle(KVTMultiZoomStyle::initWithStyles(list));
  }
  return builder->styleTable();
}

std::shared_ptr<KVTLine> Line(int32_t style_index, std::vector<Point2D> points,
                              uint32_t start_cap = 0, uint32_t end_cap = 0) {
  const StyleIndex index{style_index};
  KVTPolylines polylines{KVTPolyline2D::initWithVector(std::move(points))};
  return KVTLine::initWithRenderOpInfo(nullptr, std::move(polylines), start_cap, end_cap, 0,
                                       KVTModelFeatureStyle::styleWithStyleIndex(&index), 0, 0,
                                       nullptr, 0, {}, {});
}

struct Fixture {
  Fixture()
      : context(new TextureAtlasesContext(nullptr, 1.0), kAdoptReference),
        resources(KVTEntityResources::initWithSharedResources(
            KVTVectorMapSharedResources::initWithMetalActive(false), nullptr, nullptr, nullptr,
            context, nullptr)),
        manager(std::make_shared<KVTInProcessResourceManager>()) {
    // The GL states (blends, stencils) exist once the resources finish their set-up.
    resources->sharedResources()->completeInitialization();
  }

  std::shared_ptr<GLStrokeLayer> Layer(const Lines& lines,
                                       const std::shared_ptr<KVTStyleTableInternals>& table,
                                       int32_t tile_zoom = 10, int32_t max_zoom = 12) {
    return GLStrokeLayer::Create(KVTTileCoords::initWithZoom(tile_zoom, 3, 5), max_zoom,
                                 ZOrdering(0, tile_zoom, 0, 0, 0, 0), lines, table, resources,
                                 manager, 7, StrokeLayer::Options{});
  }

  // First: the shared resources make their GL states when they are created.
  renderer::GLTestContext gl;
  reffed_ptr<TextureAtlasesContext> context;
  std::shared_ptr<KVTEntityResources> resources;
  std::shared_ptr<KVTInProcessResourceManager> manager;
};

// Tile zoom 10 spans 2^20 units: lines of a few thousand units, widths of 2 to 8 points.
const std::vector<Point2D> kPath = {{1000, 1000}, {9000, 1000}, {9000, 6000}};

// (colour, next colour, width, next width) of one colour-and-width element.
struct Style {
  uint8_t color[4], next_color[4];
  uint16_t width, next_width;
};
// The bytes GL holds for a buffer: the layer writes its style buffers straight into GL, so they
// are read back through a read mapping.
std::vector<uint8_t> BytesOf(renderer::BufferObject& buffer) {
  buffer.Bind();
  std::vector<uint8_t> bytes(static_cast<size_t>(buffer.size()));
  const void* mapped = glMapBufferRange(buffer.target(), 0, buffer.size(), GL_MAP_READ_BIT);
  REQUIRE(mapped != nullptr);
  std::memcpy(bytes.data(), mapped, bytes.size());
  glUnmapBuffer(buffer.target());
  return bytes;
}
Style ElementOf(const GLStrokeLayer& layer, size_t slot, size_t zoom, size_t vertex) {
  Style style;
  const std::vector<uint8_t> bytes = BytesOf(*layer.color_and_width_buffers()[slot][zoom]);
  REQUIRE(bytes.size() >= (vertex + 1) * 12);
  std::memcpy(&style, bytes.data() + vertex * 12, sizeof(style));
  return style;
}

TEST_CASE("the alpha bias follows the most strokes a line has") {
  struct Case {
    size_t strokes;
    float bias;
  };
  for (const Case c : {Case{3, StrokeLayer::kHighContrastAlphaLodBias},
                       Case{2, StrokeLayer::kLowContrastAlphaLodBias}}) {
    CAPTURE(c.strokes);
    Fixture f;
    std::vector<Stroke> strokes(c.strokes, MakeStroke(0xFF336699, 32));
    auto table = Table({{{0, strokes}}, {{0, {MakeStroke(0xFF000000, 16)}}}});
    auto layer = f.Layer({Line(0, kPath), Line(1, kPath)}, table);
    CHECK(layer->alpha_lod_bias() == c.bias);
    CHECK(layer->entities().size() == c.strokes);
    CHECK(layer->NeedsToAddEntities());
  }
}

TEST_CASE("lines styled only from zoom 14 in a zoom-10 tile make the layer start at 13") {
  Fixture f;
  auto table = Table({{{14, {MakeStroke(0xFF336699, 32)}}}});
  auto layer = f.Layer({Line(0, kPath)}, table, 10, 16);
  CHECK(layer->min_zoom() == 13);
  CHECK(layer->max_zoom() == 16);
  REQUIRE(layer->color_and_width_buffers().size() == 1);
  CHECK(layer->color_and_width_buffers()[0].size() == 4);
  // Zoom 13 has no style: the stroke grows from width 0 toward 14.
  const Style grows = ElementOf(*layer, 0, 0, 0);
  CHECK(grows.width == 0);
  CHECK(grows.next_width == 16);
}

TEST_CASE("a stroke slot that ends fades to width 0 in its own colour") {
  Fixture f;
  // Zoom 10: casing and fill; zoom 11 on: the fill alone.
  auto table = Table({{{10, {MakeStroke(0xFF000000, 64), MakeStroke(0x80FF0000, 40)}},
                       {11, {MakeStroke(0xFF00FF00, 48)}}}});
  auto layer = f.Layer({Line(0, kPath)}, table, 10, 12);
  REQUIRE(layer->entities().size() == 2);
  const Style zoom10_slot1 = ElementOf(*layer, 1, 0, 0);
  // 0x80FF0000: alpha 128, red 255 × 128 / 255 = 128 (truncated).
  CHECK(zoom10_slot1.color[0] == 128);
  CHECK(zoom10_slot1.color[3] == 128);
  CHECK(zoom10_slot1.width == 20);
  CHECK(zoom10_slot1.next_width == 0);
  CHECK(std::memcmp(zoom10_slot1.next_color, zoom10_slot1.color, 4) == 0);
  const Style zoom10_slot0 = ElementOf(*layer, 0, 0, 0);
  CHECK(zoom10_slot0.width == 32);
  CHECK(zoom10_slot0.next_width == 24);
  CHECK(zoom10_slot0.next_color[1] == 255);
  // Zooms 11 and 12 are equal for slot 0: they share one buffer.
  CHECK(layer->color_and_width_buffers()[0][1] == layer->color_and_width_buffers()[0][2]);
  CHECK(layer->color_and_width_buffers()[0][0] != layer->color_and_width_buffers()[0][1]);
}

// Hands out one style object for each run of zooms: [first zoom, width in eighths] pairs, each
// run lasting until the next one starts.
class ZoomRunTable : public KVTEmptyStyleTable {
 public:
  explicit ZoomRunTable(const std::vector<std::pair<int32_t, uint16_t>>& runs) {
    for (const auto& [zoom, width] : runs) {
      auto builder = KVTModelStyleBuilder::init();
      std::vector<Stroke> strokes = {MakeStroke(0xFF000000, width)};
      builder->setStrokes(&strokes);
      builder->setComponentFlags(2);
      runs_.push_back({zoom, builder->style()});
    }
  }
  using KVTStyleTableProtocol::styleForFeatureStyle;
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr&, int32_t zoom,
                                                      const KVTStyleTransformTags*, int64_t,
                                                      bool) const override {
    std::shared_ptr<KVTModelStyle> found;
    for (const auto& [first, style] : runs_) {
      if (zoom >= first) found = style;
    }
    return found;
  }

 private:
  std::vector<std::pair<int32_t, std::shared_ptr<KVTModelStyle>>> runs_;
};

TEST_CASE("each zoom blends its own strokes toward the next zoom's, however long a style lasts") {
  // One style object serves a run of zooms, then another takes over: the zoom just before the
  // change blends toward the new width although its own style is the zoom before it's. Widths
  // in quarter points (eighths halved), (width, next width) for zooms 10 to 14.
  struct Case {
    std::vector<std::pair<int32_t, uint16_t>> runs;
    std::vector<std::pair<uint16_t, uint16_t>> widths;
  };
  const Case cases[] = {
      {{{0, 64}, {13, 96}}, {{32, 32}, {32, 32}, {32, 48}, {48, 48}, {48, 48}}},
      {{{0, 64}, {11, 96}, {12, 64}}, {{32, 48}, {48, 32}, {32, 32}, {32, 32}, {32, 32}}},
      {{{0, 64}, {14, 96}}, {{32, 32}, {32, 32}, {32, 32}, {32, 48}, {48, 48}}},
      {{{0, 64}}, {{32, 32}, {32, 32}, {32, 32}, {32, 32}, {32, 32}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.runs.size());
    Fixture f;
    auto layer = GLStrokeLayer::Create(
        KVTTileCoords::initWithZoom(10, 3, 5), 14, ZOrdering(0, 10, 0, 0, 0, 0), {Line(0, kPath)},
        std::make_shared<ZoomRunTable>(c.runs), f.resources, f.manager, 7, StrokeLayer::Options{});
    REQUIRE(layer->color_and_width_buffers().size() == 1);
    REQUIRE(layer->color_and_width_buffers()[0].size() == c.widths.size());
    for (size_t z = 0; z < c.widths.size(); ++z) {
      CAPTURE(z);
      const Style style = ElementOf(*layer, 0, z, 0);
      CHECK(style.width == c.widths[z].first);
      CHECK(style.next_width == c.widths[z].second);
    }
  }
}

TEST_CASE("stroke 0 is blanked on the outer vertices of caps that skip it") {
  Fixture f;
  auto table = Table({{{0, {MakeStroke(0xFF000000, 64), MakeStroke(0xFFFFFFFF, 40)}}}});
  auto layer = f.Layer({Line(0, kPath, CapRoundedOutSkipStroke0, CapRoundedOutSkipStroke0)}, table);
  const size_t last = layer->vertex_count() - 1;
  for (size_t v : {size_t{0}, size_t{1}, last - 1, last}) {
    CAPTURE(v);
    CHECK(ElementOf(*layer, 0, 0, v).width == 0);
    CHECK(ElementOf(*layer, 0, 0, v).color[3] == 0);
    CHECK(ElementOf(*layer, 1, 0, v).width == 20);
  }
  CHECK(ElementOf(*layer, 0, 0, 2).width == 32);
}

TEST_CASE("a zoom shares the previous zoom's buffer exactly when every vertex's style repeats") {
  // Line 0 keeps one style at every zoom; line 1's casing widens from `change` on (0: never).
  // Records blend toward the next zoom, so a change at zoom Z alters the records of Z - 1 and Z.
  // Both lines skip stroke 0 at their caps. `buffers[z]` numbers each zoom's buffer of slot 0.
  struct Case {
    int32_t change;
    std::vector<int> buffers;
  };
  for (const Case& c : {Case{0, {0, 0, 0, 0}}, Case{12, {0, 1, 2, 2}}, Case{13, {0, 0, 1, 2}},
                        Case{11, {0, 1, 1, 1}}}) {
    CAPTURE(c.change);
    Fixture f;
    const Stroke fill = MakeStroke(0xFFFFFFFF, 40);
    std::vector<ZoomStrokes> changing = {{0, {MakeStroke(0xFF000000, 64), fill}}};
    if (c.change != 0) {
      // A key zoom just before the change keeps the zooms below it from blending toward it.
      changing.push_back({c.change - 1, changing[0].strokes});
      changing.push_back({c.change, {MakeStroke(0x80102030, 96), fill}});
    }
    auto table = Table({{{0, {MakeStroke(0xFF000000, 64), fill}}}, changing});
    const std::vector<Point2D> other = {{2000, 8000}, {7000, 9000}};
    auto layer = f.Layer({Line(0, kPath, CapRoundedOutSkipStroke0, CapRoundedOutSkipStroke0),
                          Line(1, other, CapRoundedOutSkipStroke0, CapRoundedOutSkipStroke0)},
                         table, 10, 13);
    const auto& buffers = layer->color_and_width_buffers();
    REQUIRE(buffers.size() == 2);
    REQUIRE(buffers[0].size() == 4);
    for (size_t z = 1; z < 4; ++z) {
      CAPTURE(z);
      CHECK((buffers[0][z] == buffers[0][z - 1]) == (c.buffers[z] == c.buffers[z - 1]));
      // The fill never changes: one buffer for every zoom.
      CHECK(buffers[1][z] == buffers[1][0]);
    }
    // Every buffer holds, per vertex, its line's record for the slot and zoom, with stroke 0
    // blank on the two outer vertices of each cap.
    for (size_t slot = 0; slot < 2; ++slot) {
      for (size_t z = 0; z < 4; ++z) {
        CAPTURE(slot);
        CAPTURE(z);
        std::vector<uint8_t> expected(layer->vertex_count() * 12, 0);
        for (const GLStrokeLayer::LineAttributeInfo& info : layer->line_infos()) {
          REQUIRE(info.style_attributes != nullptr);
          const auto& record = (*info.style_attributes)[slot][z];
          for (uint64_t v = info.first_vertex; v < info.end_vertex; ++v) {
            const bool cap = v < info.first_vertex + 2 || v + 2 >= info.end_vertex;
            if (slot == 0 && cap) continue;
            std::memcpy(expected.data() + v * 12, &record, 12);
          }
        }
        CHECK(BytesOf(*buffers[slot][z]) == expected);
      }
    }
  }
}

TEST_CASE("an image's atlas rectangle runs from its first to its last texel centre") {
  Fixture f;
  StrokeTextureCache* cache = f.context->stroke_cache().get();
  auto image = cache->AddIconForName(
      "image", kvt_icon_test_images::Solid(16, 8, {0, 0, 255, 255})->CGImage(), false);
  REQUIRE(image != nullptr);
  const unsigned texture = image->texture_state()->texture();
  struct Case {
    std::string name;
    float width, height;
  };
  // The empty name is the cache's transparent single pixel, in the same atlas.
  for (const Case& c : {Case{"image", 15, 7}, Case{"", 0, 0}}) {
    CAPTURE(c.name);
    auto icon = cache->IconForName(c.name);
    REQUIRE(icon != nullptr);
    const math::Vector4f r = PixelRegionForIcon(c.name, cache, texture, c.name);
    // Inside the border, on the centre of the image's first texel (lower row first).
    const float inset = static_cast<float>(icon->padding()) + 0.5f;
    CHECK(r.x == static_cast<float>(icon->region().x) + inset);
    CHECK(r.y == static_cast<float>(icon->region().y) + inset);
    CHECK(r.z == c.width);
    CHECK(r.w == c.height);
  }
}

TEST_CASE("lines without style, without strokes or thinner than a world unit draw nothing") {
  Fixture f;
  auto table = Table({{{0, {MakeStroke(0xFF000000, 0)}}}, {{0, {}}}});
  auto layer = f.Layer({Line(0, kPath), Line(1, kPath), Line(5, kPath)}, table);
  CHECK(layer->entities().empty());
  CHECK_FALSE(layer->NeedsToAddEntities());
  CHECK_FALSE(layer->HasPendingEntities());
}

bool Pump(const std::function<bool()>& done) {
  return platform::foundation::RunLoop::main()->runUntil(
      done, platform::foundation::DeadlineAfter(std::chrono::seconds(30)));
}

TEST_CASE("an uncached stroke image delays the entities until it arrives") {
  Fixture f;
  const std::string url = "https://tiles.test/stamp.png";
  auto table = Table({{{0, {MakeStroke(0xFF000000, 32, url)}}}});
  auto layer = f.Layer({Line(0, kPath)}, table);
  CHECK(layer->HasPendingEntities());
  CHECK(layer->entities().empty());
  CHECK(f.manager->RequestCount(url) == 1);
  f.manager->Serve(url, kvt_icon_test_images::Solid(4, 4, {255, 0, 0, 255}));
  CHECK(f.manager->Complete() == 1);
  REQUIRE(Pump([&] { return !layer->HasPendingEntities() && !layer->entities().empty(); }));
  CHECK(layer->NeedsToAddEntities());
  CHECK(f.context->stroke_cache()->IconForName(url) != nullptr);
}

TEST_CASE("a layer holds its lines until its entities are made, and no longer") {
  const std::string url = "https://tiles.test/stamp.png";
  struct Case {
    const char* what;
    std::string texture;
    bool waits;
  };
  const Case cases[] = {
      {"built at once", "", false},
      {"waiting for an image", url, true},
  };
  for (const Case& c : cases) {
    // A layer given its lines, and one the group makes from the records of lines it only lends
    // (which the layer must take over when it waits).
    for (const bool from_group : {false, true}) {
      const std::string what = c.what;
      CAPTURE(what);
      CAPTURE(from_group);
      Fixture f;
      const auto table = Table({{{0, {MakeStroke(0xFF000000, 32, c.texture)}}}});
      Lines lines = {Line(0, kPath), Line(0, kPath, CapRoundedOut, CapArrow)};
      const std::weak_ptr<KVTLine> first = lines[0];
      const std::weak_ptr<KVTLine> second = lines[1];
      std::shared_ptr<StrokeLayer> made;
      if (from_group) {
        StrokeLayerGroup::Layers layers;
        StrokeLayerGroup::CreateLayers(
            lines.begin(), lines.end(), KVTTileCoords::initWithZoom(10, 3, 5), 12, table,
            f.resources, f.manager, 7, 0, false, false, false, false, false, layers);
        REQUIRE(layers.size() == 1);
        made = layers[0];
      } else {
        made = f.Layer(lines, table);
      }
      auto* layer = dynamic_cast<GLStrokeLayer*>(made.get());
      REQUIRE(layer != nullptr);
      lines.clear();
      CHECK(first.expired() != c.waits);
      CHECK(second.expired() != c.waits);
      if (c.waits) {
        f.manager->Serve(url, kvt_icon_test_images::Solid(4, 4, {255, 0, 0, 255}));
        CHECK(f.manager->Complete() == 1);
        REQUIRE(Pump([&] { return !layer->entities().empty(); }));
        CHECK(first.expired());
        CHECK(second.expired());
        // The entities drew the lines that were waiting: their vertices are there.
        CHECK(layer->vertex_count() > 0);
      }
      CHECK(layer->entities().size() == 1);
      // Both lines were drawn, as a layer of fresh copies of them draws them.
      const auto copies = f.Layer({Line(0, kPath), Line(0, kPath, CapRoundedOut, CapArrow)}, table);
      CHECK(layer->vertex_count() == copies->vertex_count());
      CHECK(layer->index_count() == copies->index_count());
      CHECK(layer->vertex_budget() == copies->vertex_budget());
    }
  }
}

TEST_CASE("a line's recorded budget is the one worked out from its polylines") {
  auto polyline = [](size_t points) -> std::shared_ptr<KVTPolyline2D> {
    std::vector<Point2D> vertices;
    for (size_t i = 0; i < points; ++i) {
      vertices.emplace_back(1000 + 300 * static_cast<int32_t>(i), 1000 + 200 * (i % 2));
    }
    return KVTPolyline2D::initWithVector(std::move(vertices));
  };
  auto tile_line = [](KVTPolylines polylines, uint32_t start_cap, uint32_t end_cap) {
    return KVTLine::initWithRenderOpInfo(nullptr, std::move(polylines), start_cap, end_cap, 0,
                                         nullptr, 0, 0, nullptr, 0, {}, {});
  };
  auto markup_line = [&](size_t points, uint32_t start_cap, bool connect) {
    KVTMarkupLine::Settings settings;
    settings.startCap = start_cap;
    settings.endCap = CapCustom;
    settings.connectToPrevious = connect;
    return std::static_pointer_cast<KVTLine>(
        KVTMarkupLine::initWithPolyline(polyline(points), nullptr, settings));
  };
  struct Case {
    const char* what;
    std::shared_ptr<KVTLine> line;
  };
  const Case cases[] = {
      {"one polyline, plain caps", tile_line({polyline(3)}, CapNone, CapNone)},
      {"a null first polyline, custom start, arrow end",
       tile_line({nullptr, polyline(5), polyline(2)}, CapCustom, CapArrow)},
      {"a single point, arrow with stem",
       tile_line({polyline(1)}, CapRoundedOut, CapArrowWithStem)},
      {"two polylines, custom end",
       tile_line({polyline(4), polyline(6)}, CapRoundedOut, CapCustom)},
      {"a markup line connected to the previous", markup_line(6, CapCustom, true)},
      {"a markup line on its own", markup_line(4, CapCustom, false)},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    GLStrokeLayer::LineRecords records;
    records.Append(*c.line);
    for (const bool continues : {false, true}) {
      for (const bool split_joins : {false, true}) {
        CAPTURE(continues);
        CAPTURE(split_joins);
        StrokeBudget expected;
        const KVTPolylines& polylines = c.line->lines();
        for (size_t k = 0; k < polylines.size(); ++k) {
          if (polylines[k] == nullptr) continue;
          const StrokeBudget part =
              StrokeVertexBudget(polylines[k]->numberOfVertices(), c.line->startCap(),
                                 c.line->endCap(), continues && k == 0, split_joins);
          expected.vertices += part.vertices;
          expected.indices += part.indices;
        }
        const StrokeBudget recorded = records.Budget(0, continues, split_joins);
        CHECK(recorded.vertices == expected.vertices);
        CHECK(recorded.indices == expected.indices);
      }
    }
    // What the splitter is told is what it would ask the layer.
    const std::shared_ptr<KVTLine> alone[] = {c.line};
    const std::shared_ptr<KVTLine> after[] = {tile_line({polyline(2)}, CapNone, CapNone), c.line};
    const KnownLineBudget known = records.Known(0);
    CHECK(known.first == GLStrokeLayer::LineVertexBudget(alone, 0));
    CHECK(known.later == GLStrokeLayer::LineVertexBudget(after, 1));
    CHECK(known.connects == ContinuesPreviousLine(after, 1));
  }
}

TEST_CASE("every image fetch ends, so the lines draw") {
  const std::string url = "https://tiles.test/stamp.png";
  SUBCASE("an invalid cached resource draws with the fallback at once") {
    Fixture f;
    f.manager->Cache(KVTServerResource::errorResourceWithURLString(url, std::nullopt, 0));
    auto layer = f.Layer({Line(0, kPath)}, Table({{{0, {MakeStroke(0xFF000000, 32, url)}}}}));
    CHECK_FALSE(layer->HasPendingEntities());
    CHECK(layer->entities().size() == 1);
    CHECK(f.manager->RequestCount(url) == 0);
  }
  SUBCASE("a download that fails ends the wait too") {
    Fixture f;
    auto layer = f.Layer({Line(0, kPath)}, Table({{{0, {MakeStroke(0xFF000000, 32, url)}}}}));
    CHECK(layer->HasPendingEntities());
    f.manager->Complete();
    REQUIRE(Pump([&] { return !layer->entities().empty(); }));
  }
  SUBCASE("a layer gone before the reply is not touched") {
    Fixture f;
    auto layer = f.Layer({Line(0, kPath)}, Table({{{0, {MakeStroke(0xFF000000, 32, url)}}}}));
    std::weak_ptr<GLStrokeLayer> weak = layer;
    layer.reset();
    CHECK(weak.expired());
    CHECK(f.manager->Complete() == 1);
    // The reply is queued on the main queue, which runs blocks in order: once this block has
    // run, the reply has reached the layer's callback.
    bool replied = false;
    platform::dispatch::Queue::main()->async([&replied] { replied = true; });
    REQUIRE(Pump([&] { return replied; }));
  }
}

TEST_CASE("a bin past 65,535 vertices becomes several layers that draw every segment") {
  Fixture f;
  auto table = Table({{{0, {MakeStroke(0xFF000000, 32)}}}});
  // 125 lines of 200 points: some 73,000 vertices in all, and more of budget (which allows for
  // split joins), well past one layer.
  Lines lines;
  uint64_t expected_indices = 0;
  for (int i = 0; i < 125; ++i) {
    std::vector<Point2D> points;
    for (int k = 0; k < 200; ++k) points.emplace_back(1000 + 40 * k, 1000 + 100 * i + (k % 2) * 30);
    lines.push_back(Line(0, points));
    auto alone = f.Layer({lines.back()}, table);
    expected_indices += alone->index_count();
  }
  StrokeLayerGroup::Layers layers;
  StrokeLayerGroup::CreateLayers(lines.begin(), lines.end(), KVTTileCoords::initWithZoom(10, 3, 5),
                                 12, table, f.resources, f.manager, 7, 0, false, false, false,
                                 false, false, layers);
  REQUIRE(layers.size() >= 2);
  uint64_t drawn_indices = 0;
  uint64_t vertices = 0;
  for (const auto& layer : layers) {
    auto* gl_layer = dynamic_cast<GLStrokeLayer*>(layer.get());
    REQUIRE(gl_layer != nullptr);
    CHECK(gl_layer->vertex_budget() <= 65535);
    CHECK(gl_layer->vertex_count() <= gl_layer->vertex_budget());
    drawn_indices += gl_layer->index_count();
    vertices += gl_layer->vertex_count();
  }
  CHECK(vertices > 70000);
  CHECK(drawn_indices == expected_indices);
}

TEST_CASE("the group forwards to its layers in order") {
  Fixture f;
  auto table = Table({{{0, {MakeStroke(0xFF000000, 32)}}}});
  SUBCASE("an empty range makes no layer; the empty group answers false") {
    StrokeLayerGroup::Layers layers;
    Lines none;
    StrokeLayerGroup::CreateLayers(none.begin(), none.end(), KVTTileCoords::initWithZoom(10, 3, 5),
                                   12, table, f.resources, f.manager, 7, 0, false, false, false,
                                   false, false, layers);
    CHECK(layers.empty());
    auto group = StrokeLayerGroup::CreateMarkupGroup(Point2D(0, 0), none, table, f.resources,
                                                     f.manager, 7, false, false);
    CHECK(group->layers().empty());
    CHECK_FALSE(group->NeedsToAddEntities());
    bool needs_transform = true;
    CHECK_FALSE(
        group->UpdateEntitiesWithRenderer(nullptr, nullptr, false, false, true, &needs_transform));
    CHECK_FALSE(needs_transform);
  }
  SUBCASE("fading in makes every layer transparent, any other state opaque") {
    StrokeLayerGroup::Layers layers;
    Lines lines = {Line(0, kPath)};
    StrokeLayerGroup::CreateLayers(lines.begin(), lines.end(),
                                   KVTTileCoords::initWithZoom(10, 3, 5), 12, table, f.resources,
                                   f.manager, 7, 0, false, false, false, false, false, layers);
    reffed_ptr<StrokeLayerGroup> group(new StrokeLayerGroup(f.resources, layers), kAdoptReference);
    auto alpha = [&] {
      auto* entity = static_cast<renderer::GLEntity*>(layers[0]->entities()[0].get());
      return dynamic_cast<KVTStrokeShaderState*>(entity->State(4, 7).get())->alpha_fade();
    };
    group->SetFadeState(FeatureGroup::kFadeStateIn);
    CHECK(alpha() == 0.0f);
    group->SetFadeState(FeatureGroup::kFadeStateOut);
    CHECK(alpha() == 1.0f);
    CHECK(group->NeedsToAddEntities());
  }
}

class StoppedClock : public renderer::Time {
 public:
  double CurrentUpTime() const override { return now; }
  double now = 0;
};

TEST_CASE("animated stamps take the fraction of the clock's cycles as their phase, unless held") {
  Fixture f;
  const std::string url = "https://tiles.test/arrows.png";
  REQUIRE(f.context->stroke_cache()->AddIconForName(
              url, kvt_icon_test_images::Solid(4, 4, {0, 0, 255, 255})->CGImage(), false) !=
          nullptr);
  Stroke animated(0xFF000000, 0xFF000000, 32, {}, 0, url, "", "", 2.0f);
  auto layer = f.Layer({Line(0, kPath)}, Table({{{0, {animated}}}}));
  REQUIRE(layer->entities().size() == 1);
  CHECK(layer->IsAnimated());
  StoppedClock clock;
  renderer::EntityRenderer renderer(nullptr, &clock, false, {});
  layer->AddEntitiesToRenderer(&renderer, nullptr);
  auto* entity = static_cast<renderer::GLEntity*>(layer->entities()[0].get());
  auto* shader = dynamic_cast<KVTTexturedStrokeShaderState*>(entity->State(4, 7).get());
  REQUIRE(shader != nullptr);
  struct Case {
    bool animate, reduce_motion;
    double now;
    int32_t result;
    float phase;
  };
  // Two seconds a cycle: 7 s is three and a half cycles.
  for (const Case c : {Case{true, false, 7.0, StrokeLayer::kUpdateNeedsRedraw, 0.5f},
                       Case{true, false, 2.5, StrokeLayer::kUpdateNeedsRedraw, 0.25f},
                       Case{true, true, 7.0, StrokeLayer::kUpdateNone, 0.25f},
                       Case{false, false, 7.0, StrokeLayer::kUpdateNone, 0.25f}}) {
    CAPTURE(c.animate);
    CAPTURE(c.reduce_motion);
    CAPTURE(c.now);
    clock.now = c.now;
    CHECK(layer->UpdateEntitiesWithRenderer(&renderer, nullptr, c.animate, c.reduce_motion, true,
                                            nullptr) == c.result);
    CHECK(shader->animation_phase() == c.phase);
  }
  layer->RemoveEntitiesFromRenderer(&renderer, nullptr);
}

TEST_CASE("stencil types set or clear the entities' stencil slot") {
  Fixture f;
  auto layer = f.Layer({Line(0, kPath)}, Table({{{0, {MakeStroke(0xFF000000, 32)}}}}));
  REQUIRE(layer->entities().size() == 1);
  auto* entity = static_cast<renderer::GLEntity*>(layer->entities()[0].get());
  // A tile layer without shader clip checks the tile stencil from the start.
  CHECK(entity->State(5, 7) != nullptr);
  layer->SetStencilType(kStencilTypeNone);
  CHECK(entity->State(5, 7) == nullptr);
  layer->SetStencilType(kStencilTypeCheckTile);
  CHECK(entity->State(5, 7) != nullptr);
}

TEST_CASE("each frame draws the camera zoom's style buffers, clamped to the layer's zooms") {
  Fixture f;
  auto layer = f.Layer({Line(0, kPath)}, Table({{{0, {MakeStroke(0xFF000000, 32)}}}}), 10, 12);
  REQUIRE(layer->entities().size() == 1);
  auto* entity = static_cast<renderer::GLEntity*>(layer->entities()[0].get());
  auto data = entity->GetVertexData(7);
  auto* stroke_data = dynamic_cast<StrokeVertexData*>(data.get());
  REQUIRE(stroke_data != nullptr);
  REQUIRE(stroke_data->UsingRef());
  // One vertex array per zoom 10, 11, 12; the zoom is truncated.
  CHECK(stroke_data->vertex_array_count() == 3);
  struct Case {
    float zoom;
    size_t slot;
  };
  for (const Case c : {Case{5, 0}, Case{10.9f, 0}, Case{11.2f, 1}, Case{12, 2}, Case{20, 2}}) {
    CAPTURE(c.zoom);
    CHECK(stroke_data->SlotForZoom(c.zoom) == c.slot);
  }
  stroke_data->UsingUnref();
  CHECK(stroke_data->vertex_array_count() == 0);
}

TEST_CASE("markup lines sort by their grades, after the fills of their grade") {
  Fixture f;
  auto table = Table({{{0, {MakeStroke(0xFF000000, 32)}}}});
  auto graded = [&](int32_t grade, int32_t y) {
    KVTMarkupLine::Settings settings;
    settings.zGrade = grade;
    const StyleIndex index{0};
    return std::shared_ptr<KVTLine>(KVTMarkupLine::initWithPolyline(
        KVTPolyline2D::initWithVector({{100, y}, {900, y}}),
        KVTModelFeatureStyle::styleWithStyleIndex(&index), settings));
  };
  const Lines lines = {graded(2, 100), graded(0, 300)};
  auto group = StrokeLayerGroup::CreateMarkupGroup(Point2D(100, 100), lines, table, f.resources,
                                                   f.manager, 7, false, false);
  REQUIRE(group->layers().size() == 2);
  for (size_t i = 0; i < 2; ++i) {
    const int32_t grade = i == 0 ? 0 : 2;
    CAPTURE(grade);
    REQUIRE_FALSE(group->layers()[i]->entities().empty());
    const auto* ordering =
        static_cast<const ZOrdering*>(group->layers()[i]->entities()[0]->Ordering());
    REQUIRE(ordering != nullptr);
    INFO(ordering->StringValue());
    // The plane is the style's.
    CHECK(*ordering == ZOrdering(0, 0, ordering->plane, grade, 1, 0));
    CHECK(ZOrdering(0, 0, ordering->plane, grade, 0, 0) < *ordering);
  }
}

TEST_CASE("a connected markup line continues the one before it, which then ends flat") {
  Fixture f;
  auto table = Table({{{0, {MakeStroke(0xFF000000, 32)}}}});
  auto markup = [&](std::vector<Point2D> points, bool connect) {
    KVTMarkupLine::Settings settings;
    settings.startCap = CapRoundedOut;
    settings.endCap = CapRoundedOut;
    settings.connectToPrevious = connect;
    const StyleIndex index{0};
    return std::shared_ptr<KVTLine>(KVTMarkupLine::initWithPolyline(
        KVTPolyline2D::initWithVector(std::move(points)),
        KVTModelFeatureStyle::styleWithStyleIndex(&index), settings));
  };
  const Lines lines = {markup({{100, 100}, {900, 100}}, false),
                       markup({{900, 100}, {900, 700}}, true)};
  auto group = StrokeLayerGroup::CreateMarkupGroup(Point2D(100, 100), lines, table, f.resources,
                                                   f.manager, 7, false, false);
  REQUIRE(group->layers().size() == 1);
  auto* layer = dynamic_cast<GLStrokeLayer*>(group->layers()[0].get());
  REQUIRE(layer != nullptr);
  const auto& infos = layer->line_infos();
  // Round start (4) and a flat end (2); then, with no start cap of its own, the bevel joint's
  // inner mitre and outer bevel at the shared point (3) and a round end (4).
  CHECK(infos[0].end_vertex - infos[0].first_vertex == 6);
  CHECK(infos[1].end_vertex - infos[1].first_vertex == 7);
  CHECK(layer->vertex_count() == 13);
}

// Puts a GL table in front of GL that refuses mapping call `which` (counted from 1) or, with
// 0, every one.
class RefusedMappings {
 public:
  explicit RefusedMappings(int which) {
    which_ = which;
    calls_ = 0;
    api_ = renderer::gl::SystemApi();
    api_.MapBufferOES = &Map;
    previous_ = renderer::gl::SetApiForTesting(&api_);
  }
  ~RefusedMappings() { renderer::gl::SetApiForTesting(previous_); }

 private:
  static void* Map(GLenum target, GLenum access) {
    ++calls_;
    if (which_ == 0 || calls_ == which_) return nullptr;
    return renderer::gl::SystemApi().MapBufferOES(target, access);
  }

  static inline int which_ = 0;
  static inline int calls_ = 0;
  renderer::gl::GLApi api_;
  const renderer::gl::GLApi* previous_ = nullptr;
};

// A layer's shared geometry as GL holds it: the written elements of each buffer (empty for a
// buffer the layer has not) and the buffers' capacities.
struct Geometry {
  std::vector<uint8_t> fixed, distance, indices;
  size_t vertex_capacity = 0, index_capacity = 0;
};
Geometry GeometryOf(const GLStrokeLayer& layer) {
  REQUIRE_FALSE(layer.entities().empty());
  auto* entity = static_cast<renderer::GLEntity*>(layer.entities()[0].get());
  const auto data = entity->GetVertexData(7);
  auto* stroke_data = dynamic_cast<StrokeVertexData*>(data.get());
  REQUIRE(stroke_data != nullptr);
  Geometry geometry;
  auto read = [&](renderer::BufferObject* buffer, size_t count, std::vector<uint8_t>* out) {
    if (buffer == nullptr) return;
    CHECK(static_cast<size_t>(buffer->element_count()) == count);
    const std::vector<uint8_t> bytes = BytesOf(*buffer);
    const size_t written = count * static_cast<size_t>(buffer->element_size());
    REQUIRE(bytes.size() >= written);
    out->assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(written));
  };
  renderer::BufferObject* fixed = stroke_data->fixed_tile() != nullptr
                                      ? stroke_data->fixed_tile().get()
                                      : stroke_data->fixed_markup().get();
  REQUIRE(fixed != nullptr);
  CHECK((stroke_data->fixed_tile() == nullptr) != (stroke_data->fixed_markup() == nullptr));
  read(fixed, layer.vertex_count(), &geometry.fixed);
  read(stroke_data->distance().get(), layer.vertex_count(), &geometry.distance);
  read(stroke_data->indices().get(), layer.index_count(), &geometry.indices);
  geometry.vertex_capacity = static_cast<size_t>(fixed->capacity());
  geometry.index_capacity = static_cast<size_t>(stroke_data->indices()->capacity());
  return geometry;
}

// A markup line of style 0 with a round start and an arrow end, continuing the line before it
// when `connect`.
std::shared_ptr<KVTLine> CappedMarkupLine(std::vector<Point2D> points, bool connect) {
  KVTMarkupLine::Settings settings;
  settings.startCap = CapRoundedOut;
  settings.endCap = CapArrowWithStem;
  settings.connectToPrevious = connect;
  const StyleIndex index{0};
  return std::shared_ptr<KVTLine>(
      KVTMarkupLine::initWithPolyline(KVTPolyline2D::initWithVector(std::move(points)),
                                      KVTModelFeatureStyle::styleWithStyleIndex(&index), settings));
}

TEST_CASE("a markup stroke that draws in runs writes the vertices its layer's build made, "
          "extruded again, and nothing once its layer is gone") {
  Fixture f;
  // A dashed casing, which draws alone from the build's vertices in GL, round a plain stroke
  // that draws in runs.
  const Stroke dashed(0xFF000000, 0xFF000000, 32, {4, 4}, 0, "", "", "", 0);
  const auto table = Table({{{0, {dashed, MakeStroke(0xFFFFFFFF, 16)}}}});
  const auto markup = CappedMarkupLine;
  // Straight, right-angle, sharp and repeated-point joins, caps, and a line that continues.
  const Lines lines = {
      markup({{1000, 1000}, {9000, 1000}, {9000, 6000}, {2000, 1500}, {2000, 1500}, {2600, 1700}},
             false),
      markup({{2600, 1700}, {2600, 5000}}, true)};
  auto group = StrokeLayerGroup::CreateMarkupGroup(Point2D(100, 100), lines, table, f.resources,
                                                   f.manager, 7, false, false);
  REQUIRE(group->layers().size() == 1);
  std::weak_ptr<StrokeLayer> layer = group->layers()[0];
  const auto* gl_layer = dynamic_cast<const GLStrokeLayer*>(group->layers()[0].get());
  REQUIRE(gl_layer != nullptr);
  const Geometry built = GeometryOf(*gl_layer);
  reffed_ptr<renderer::BaseEntity> entity;
  for (const auto& e : gl_layer->entities()) {
    if (dynamic_cast<MarkupStrokeEntity*>(e.get()) != nullptr) entity = e;
  }
  REQUIRE(entity != nullptr);
  auto* stroke = static_cast<MarkupStrokeEntity*>(entity.get());
  const size_t count = gl_layer->vertex_count();
  REQUIRE(stroke->RunVertexCount() == count);
  REQUIRE(built.fixed.size() == count * sizeof(KVTLineFixedMarkupAttributes));
  // Its caps take the line's record: one record for every vertex, sent as the stroke's own
  // uniforms, and the run vertices carry none.
  const size_t stride = stroke->run_stride();
  CHECK(stride == MarkupStrokeEntity::kSoleRecordRunStride);
  auto write = [&] {
    std::vector<uint8_t> out(count * stride, 0xAB);
    stroke->WriteRunVertices(stroke->RunContents(nullptr), 5, out.data());
    return out;
  };

  const std::vector<uint8_t> run = write();
  size_t differing = 0;
  for (size_t v = 0; v < count; ++v) {
    differing +=
        std::memcmp(&run[v * stride], &built.fixed[v * sizeof(KVTLineFixedMarkupAttributes)],
                    sizeof(KVTLineFixedMarkupAttributes)) != 0;
  }
  CHECK(differing == 0);
  CHECK(write() == run);

  group = nullptr;
  CHECK(layer.expired());
  const std::vector<uint8_t> gone = write();
  CHECK(std::all_of(gone.begin(), gone.end(), [](uint8_t b) { return b == 0; }));
}

TEST_CASE("a markup stroke keeps its records up to the last zoom whose look changes") {
  // Widths in eighths from each first zoom on; the zoom before a change blends toward it.
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, uint16_t>> runs;
    int32_t last_change;  // the first zoom from which every zoom looks alike; -1: all do
  };
  const Case cases[] = {
      {"one look at every zoom", {{0, 64}}, -1},
      {"wider from zoom 13", {{0, 64}, {13, 96}}, 13},
      {"wider at zoom 11 alone", {{0, 64}, {11, 96}, {12, 64}}, 12},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    Fixture f;
    auto group = StrokeLayerGroup::CreateMarkupGroup(
        Point2D(100, 100), {CappedMarkupLine({{1000, 1000}, {9000, 1000}, {9000, 6000}}, false)},
        std::make_shared<ZoomRunTable>(c.runs), f.resources, f.manager, 7, false, false);
    REQUIRE(group->layers().size() == 1);
    const MarkupStrokeEntity* stroke = nullptr;
    for (const auto& e : group->layers()[0]->entities()) {
      if (auto* found = dynamic_cast<MarkupStrokeEntity*>(e.get())) stroke = found;
    }
    REQUIRE(stroke != nullptr);
    const auto& colors = stroke->colors();
    if (c.last_change < 0) {
      CHECK(colors.size() == 1);
      continue;
    }
    // Every zoom from the last change on takes the last slot kept, which differs from the one
    // before it.
    const size_t last = stroke->ZoomSlot(static_cast<float>(c.last_change));
    CHECK(last == colors.size() - 1);
    CHECK(stroke->ZoomSlot(22) == last);
    REQUIRE(last > 0);
    CHECK(colors[last] != colors[last - 1]);
    // One record a slot, a uniform of the stroke's own in its run: the records follow the zoom
    // and the run vertices stay as they are.
    auto at = [](int32_t zoom) {
      const CameraPosition position(Point2D(0, 0), static_cast<float>(zoom), 0, 0, 0, 0,
                                    0.5235987901687622, 0, 0);
      reffed_ptr<renderer::RenderTarget> target(new renderer::FBORenderTarget(64, 64, 1, 1),
                                                kAdoptReference);
      return reffed_ptr<Camera>(new Camera(target, position, std::vector<renderer::KVTPassID>{7}),
                                kAdoptReference);
    };
    const auto before = at(c.last_change - 1);
    const auto after = at(c.last_change);
    CHECK(stroke->run_stride() == MarkupStrokeEntity::kSoleRecordRunStride);
    CHECK(&stroke->RecordsAt(before.get()) == colors[last - 1].get());
    CHECK(&stroke->RecordsAt(after.get()) == colors[last].get());
    CHECK(stroke->RunContents(before.get()) == stroke->RunContents(after.get()));
  }
}

TEST_CASE("mapped buffers hold the geometry the arrays upload when GL refuses to map") {
  const std::string url = "https://tiles.test/stamp.png";
  const Stroke plain = MakeStroke(0xFF000000, 32);
  const Stroke dashed(0xFF000000, 0xFF000000, 32, {4, 4}, 0, "", "", "", 0);
  const Stroke textured = MakeStroke(0xFF000000, 32, url);
  // Straight, right-angle, sharp and repeated-point joins.
  const std::vector<Point2D> path = {{1000, 1000}, {9000, 1000}, {9000, 6000},
                                     {2000, 1500}, {2000, 1500}, {2600, 1700}};
  const auto markup = CappedMarkupLine;
  struct Case {
    const char* what;
    Stroke stroke;
    bool is_markup;
    bool distances;
    bool reads_back;
  };
  const Case cases[] = {
      {"tile lines, every cap", plain, false, false, false},
      {"dashed tile lines (distances)", dashed, false, true, false},
      {"textured tile lines (split joins, distances)", textured, false, true, false},
      // The second line starts where the first ended, the third elsewhere: both continue from
      // the vertices and distance read back from what the layer wrote, so the layer keeps to
      // its arrays (a write-only mapping need not give back what was written).
      {"connected dashed markup lines", dashed, true, true, true},
  };
  for (const Case& c : cases) {
    const std::string what = c.what;
    CAPTURE(what);
    Fixture f;
    REQUIRE(f.context->stroke_cache()->AddIconForName(
                url, kvt_icon_test_images::Solid(4, 4, {0, 0, 255, 255})->CGImage(), false) !=
            nullptr);
    const auto table = Table({{{0, {c.stroke, MakeStroke(0xFFFFFFFF, 16)}}}});
    auto build = [&]() -> std::shared_ptr<GLStrokeLayer> {
      if (c.is_markup) {
        const Lines lines = {markup(path, false), markup({{2600, 1700}, {2600, 5000}}, true),
                             markup({{3000, 5200}, {7000, 5200}, {7000, 100}}, true)};
        auto group = StrokeLayerGroup::CreateMarkupGroup(Point2D(100, 100), lines, table,
                                                         f.resources, f.manager, 7, false, false);
        REQUIRE(group->layers().size() == 1);
        return std::dynamic_pointer_cast<GLStrokeLayer>(group->layers()[0]);
      }
      Lines lines;
      for (uint32_t cap = CapNone; cap <= CapArrowWithStem; ++cap)
        lines.push_back(Line(0, path, cap, cap));
      lines.push_back(Line(0, path, CapCustom, CapArrow));
      return f.Layer(lines, table);
    };
    const auto mapped_layer = build();
    REQUIRE(mapped_layer != nullptr);
    const Geometry mapped = GeometryOf(*mapped_layer);
    CHECK(mapped.distance.empty() != c.distances);
    if (c.reads_back) {
      CHECK(mapped.vertex_capacity == mapped_layer->vertex_count());
      CHECK(mapped.index_capacity == mapped_layer->index_count());
    } else {
      // Mapped, the buffers are as large as the budgets. The room the lines left is never
      // read: draws read the written indices, and each addresses a written vertex.
      CHECK(mapped.vertex_capacity == mapped_layer->vertex_budget());
      CHECK(mapped.vertex_capacity > mapped_layer->vertex_count());
      CHECK(mapped.index_capacity > mapped_layer->index_count());
    }
    std::vector<uint16_t> indices(mapped.indices.size() / 2);
    std::memcpy(indices.data(), mapped.indices.data(), mapped.indices.size());
    CHECK(*std::max_element(indices.begin(), indices.end()) < mapped_layer->vertex_count());
    // The first mapping, the index buffer's (the last of the geometry), or every one refused.
    for (const int refused : {1, c.distances ? 3 : 2, 0}) {
      CAPTURE(refused);
      std::shared_ptr<GLStrokeLayer> layer;
      {
        RefusedMappings refusal(refused);
        layer = build();
      }
      REQUIRE(layer != nullptr);
      CHECK(layer->vertex_count() == mapped_layer->vertex_count());
      CHECK(layer->index_count() == mapped_layer->index_count());
      const Geometry uploaded = GeometryOf(*layer);
      // The arrays go to GL as large as what they hold.
      CHECK(uploaded.vertex_capacity == layer->vertex_count());
      CHECK(uploaded.index_capacity == layer->index_count());
      CHECK(uploaded.fixed == mapped.fixed);
      CHECK(uploaded.distance == mapped.distance);
      CHECK(uploaded.indices == mapped.indices);
    }
  }
}

TEST_CASE("a layer that draws nothing gives its mapped buffers' storage back") {
  Fixture f;
  // A dashed stroke (a distance buffer too) of width 0: the line is skipped. 2,000 points make
  // every buffer large enough for the storage pool.
  const Stroke dashed(0xFF000000, 0xFF000000, 0, {4, 4}, 0, "", "", "", 0);
  std::vector<Point2D> points;
  for (int k = 0; k < 2000; ++k) points.emplace_back(1000 + 4 * k, 1000 + (k % 2) * 30);
  renderer::BufferStoragePool& pool = renderer::BufferStoragePool::Shared();
  const std::vector<unsigned> stored = pool.TakeAll();
  renderer::GLState::DeleteBuffers(static_cast<int>(stored.size()), stored.data());
  auto layer = f.Layer({Line(0, points)}, Table({{{0, {dashed}}}}));
  CHECK(layer->entities().empty());
  CHECK(layer->index_count() == 0);
  // Fixed (16 bytes a vertex), distance (8) and index buffers, unmapped: a buffer given up
  // mapped would be deleted instead.
  CHECK(pool.size() == 3);
  CHECK(pool.bytes() >= static_cast<int64_t>(layer->vertex_budget() * 24));
}

}  // namespace gl_stroke_layer_test
}  // namespace kvtcore::vector
