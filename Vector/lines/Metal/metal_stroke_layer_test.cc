/*
 * Builds Metal stroke layers from small hand-made lines and styles on a recording device, then
 * checks what they would draw. A test fills the fixture's style table, and its resource manager
 * where images matter, before calling Make, because the slots, zooms and waiting state checked
 * right afterwards come from them. The entities are then questioned for pipeline, stencil,
 * uniforms and indices. Markup strokes take another path: they write their vertices afresh for a
 * run, and CheckRunVertices compares those with the buffer a stroke holds when drawn alone. Images
 * that are not cached keep a layer waiting until the manager's Complete is called. The closing
 * tests work at the limits of 16-bit indices and of the extrusion budgets.
 */
#include "Vector/icons/icon_images_test_util.h"
#include "Vector/icons/in_process_resource_manager_test_util.h"
#include "Vector/lines/Metal/metal_line_style_buffer.h"
#include "Vector/lines/Metal/metal_line_vertices.h"
#include "Vector/lines/Metal/metal_lines_test_util.h"
#include "Vector/lines/Metal/metal_markup_stroke_run.h"
#include "Vector/lines/Metal/metal_stroke_layer.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "platform/metal/recording_device.h"
#include "platform/metal/render_pipeline.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/restart_index_test_util.h"
#include "renderer/report_recorder_test_util.h"
#include "sdk/testing/scoped_test_registry.h"
#include "tiles/KVTServerResource.h"
#include "tiles/KVTTileCoords.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace kvt_metal_stroke_layer_test {
using namespace kvt_metal_lines_testing;
using namespace kvtcore::vector;
using kvtcore::renderer::MetalEntity;
using kvtcore::renderer::MetalRenderState;

// One polyline with a single turn, so its extrusion has exactly one joint. The outer vector is the
// list of polylines that Line takes; markup lines take kRun[0] alone.
const std::vector<std::vector<Point2D>> kRun = {
    {Point2D(0, 0), Point2D(1000, 0), Point2D(1000, 800)}};

// Members are built in declaration order and destroyed in reverse, so the registry is in place
// before the resources are created and outlives them, the table and the manager.
struct Fixture {
  Fixture() : resources(MetalEntityResources(platform::metal::SystemDeviceKind::kRecording)) {
    REQUIRE(resources != nullptr);
    table = std::make_shared<ZoomStyleTable>();
    manager = std::make_shared<KVTInProcessResourceManager>();
  }
  // The tile is always zoom 15; a test varies only the lines, options and zoom range. The table
  // and manager are shared with the layer, so styles may be added later for further layers, as
  // long as each is set before its own layer is made.
  std::shared_ptr<MetalStrokeLayer> Make(MetalLines lines, StrokeLayer::Options options = {},
                                         int32_t min_zoom = 14, int32_t max_zoom = 19) {
    return MetalStrokeLayer::Create(KVTTileCoords::initWithZoom(15, 3, 4), min_zoom, max_zoom,
                                    ZOrdering(0, 15, 1, 2, 0, 0), std::move(lines), table,
                                    resources, manager, 7, options, nullptr);
  }
  // A missing state or pipeline gives an empty label, so a caller's comparison fails as an
  // ordinary check instead of dereferencing null.
  static std::string PipelineLabel(const MetalEntity& entity) {
    auto state = std::static_pointer_cast<kvtcore::renderer::MetalPipelineRenderState>(
        entity.RenderState(MetalRenderState::kPipeline, 7));
    return state != nullptr && state->pipeline_state() != nullptr ? state->pipeline_state()->label()
                                                                  : "";
  }
  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTEntityResources> resources;
  std::shared_ptr<ZoomStyleTable> table;
  std::shared_ptr<KVTInProcessResourceManager> manager;
};

// Neither the index nor the cast is checked, so callers first REQUIRE the number of entities.
MetalEntity& EntityAt(const MetalStrokeLayer& layer, size_t i) {
  return static_cast<MetalEntity&>(*layer.entities()[i]);
}

TEST_CASE("a layer uses at most four stroke slots, one entity and pipeline per slot") {
  Fixture f;
  std::vector<Stroke> five;
  // The widths come out as 40, 32, 24, 16 and 8, and or-ing in i keeps the colours distinct. Entry
  // 1 is then replaced by a dashed stroke, so that slot 1 needs another pipeline than slot 0.
  for (int i = 0; i < 5; ++i) five.push_back(MakeStroke(0xFF000000 | i, 8 * (5 - i)));
  five[1] = MakeStroke(0xFF00FF00, 24, {4, 4});
  f.table->Set(1, 0, 22, five);
  auto layer = f.Make({Line(1, kRun)});
  CHECK(layer->stroke_slot_count() == 4);
  REQUIRE(layer->entities().size() == 4);
  // None of these strokes has an image to fetch, so the entities are ready as soon as Make
  // returns.
  CHECK(layer->NeedsToAddEntities());
  CHECK_FALSE(layer->HasPendingEntities());
  CHECK(f.PipelineLabel(EntityAt(*layer, 0)) == "__basicLinePipeline");
  CHECK(f.PipelineLabel(EntityAt(*layer, 1)) == "__dashedLinePipeline");
  // Slots follow each other in the bin's order.
  auto* first = dynamic_cast<const ZOrdering*>(EntityAt(*layer, 0).Ordering());
  auto* third = dynamic_cast<const ZOrdering*>(EntityAt(*layer, 2).Ordering());
  REQUIRE(first != nullptr);
  REQUIRE(third != nullptr);
  // Slot 0 and slot 2 are two apart in sub_order, which leaves one place for the slot between
  // them.
  CHECK(third->sub_order == first->sub_order + 2);
  // Four strokes are high contrast.
  CHECK(layer->uniform_states()[0]->fragment_block.alpha_lod_bias ==
        StrokeLayer::kHighContrastAlphaLodBias);
  // The tile stencil clips when the shader does not.
  CHECK(EntityAt(*layer, 0).RenderState(MetalRenderState::kDepthStencil, 7) != nullptr);
  CHECK(layer->vertex_buffer()->count() > 0);
  CHECK(layer->vertex_buffer()->count() <= layer->vertex_buffer()->capacity());
}

TEST_CASE("markup layers draw with the markup pipeline and clip nowhere") {
  Fixture f;
  f.table->Set(1, 0, 22, {MakeStroke(0xFF0000FF, 16)});
  KVTMarkupLine::Settings settings;
  auto line = KVTMarkupLine::initWithPolyline(KVTPolyline2D::initWithVector(kRun[0]),
                                              InlineStyle(1), settings);
  StrokeLayer::Options options;
  options.markup = true;
  // Set on purpose: the checks below still expect clip_to_tile to be 0 and no stencil state, so
  // for markup this option must not bring clipping back.
  options.shader_clip = true;
  auto layer = f.Make({line}, options, 0, 22);
  // The stroke has neither an image nor dashes, so both flags follow from the layer being markup
  // and not from its style.
  CHECK(layer->has_textures());
  CHECK(layer->has_dashes());
  REQUIRE(layer->entities().size() == 1);
  CHECK(f.PipelineLabel(EntityAt(*layer, 0)) == "__markupLinePipeline");
  CHECK(EntityAt(*layer, 0).RenderState(MetalRenderState::kDepthStencil, 7) == nullptr);
  CHECK(layer->uniform_states()[0]->fragment_block.clip_to_tile == 0);
  CHECK(layer->uniform_states()[0]->markup());
  // Its stroke draws in runs: the layer keeps no vertex buffer, and a run is written its own
  // vertices extruded again from the line, each naming the run's record slot; the line's one
  // style is the stroke's, for its record.
  CHECK(layer->vertex_buffer() == nullptr);
  auto* stroke = dynamic_cast<MetalMarkupStrokeEntity*>(&EntityAt(*layer, 0));
  REQUIRE(stroke != nullptr);
  CHECK(stroke->vertices()->held() == nullptr);
  const uint32_t count = stroke->RunVertexCount();
  REQUIRE(count > 0);
  // The element type must match what WriteRunVertices writes, since it gets a bare pointer and no
  // size. A one-style stroke writes this layout; one with several styles writes MarkupRunVertex.
  std::vector<MarkupOneStyleRunVertex> written(count);
  stroke->WriteRunVertices(7, reinterpret_cast<uint8_t*>(written.data()));
  const uint16_t base = layer->style_buffer()->BaseIndexForStrokeAndStyle(0, InlineStyle(1));
  // Without this, two zeros would satisfy the comparison of style_index with base below.
  CHECK(base != 0);
  const MetalMarkupStrokeVertices::OneStyle* style = stroke->vertices()->one_style(0);
  REQUIRE(style != nullptr);
  CHECK(style->style_index == base);
  // One vertex moved off the centre line is enough; if all extrusions were zero the stroke would
  // have no width.
  bool extruded = false;
  for (const MarkupOneStyleRunVertex& vertex : written) {
    CHECK(vertex.record == 7);
    extruded = extruded || vertex.extrusion[0] != 0 || vertex.extrusion[1] != 0;
  }
  CHECK(extruded);
  // Asked again because writing a run must not leave the layer's vertices behind as a side effect.
  CHECK(stroke->vertices()->held() == nullptr);
}

// Checks that each vertex a run of stroke slot `slot` is written, naming `record`, holds what
// the layer's own vertex does (of a one-style stroke, all but the style, which is its record's).
void CheckRunVertices(MetalMarkupStrokeEntity& stroke, uint32_t slot, uint16_t record) {
  const uint32_t count = stroke.RunVertexCount();
  REQUIRE(count > 0);
  const bool one_style = stroke.vertices()->one_style(slot) != nullptr;
  // Raw bytes, because the vertex layout is known only at run time: its size depends on whether
  // the slot has one style.
  std::vector<uint8_t> written(
      count * (one_style ? sizeof(MarkupOneStyleRunVertex) : sizeof(MarkupRunVertex)));
  stroke.WriteRunVertices(record, written.data());
  // Drawn alone, the stroke keeps the layer's vertices: what its runs were written from.
  REQUIRE(stroke.vertices()->AloneBuffers() != nullptr);
  // Writing a run leaves held() null, as the test above checks, so the AloneBuffers call has to
  // come before this read.
  const auto* layer =
      static_cast<const MarkupLineVertex*>(stroke.vertices()->held()->buffer()->contents());
  for (uint32_t v = 0; v < count; ++v) {
    CAPTURE(v);
    const LineVertex& want = layer[v].vertex;
    if (one_style) {
      MarkupOneStyleRunVertex run;
      // Copied out rather than cast, since the byte vector holds no objects of this type; v *
      // sizeof run steps over tightly packed vertices.
      std::memcpy(&run, written.data() + v * sizeof run, sizeof run);
      CHECK(run.record == record);
      for (int k = 0; k < 2; ++k) {
        CHECK(run.position[k] == want.position[k]);
        // The run stores extrusion and direction multiplied by a grid factor. Dividing undoes
        // that, and the comparison has no tolerance, so both writers have to round alike.
        CHECK(run.extrusion[k] / MetalLineVertexBuffer::kMarkupExtrusionGrid == want.extrusion[k]);
        CHECK(run.direction[k] / MetalLineVertexBuffer::kMarkupDirectionGrid == want.direction[k]);
        // Only the first component is stored doubled: a layer value of 0.5 is 1 in the run, while
        // the second component is stored as it is.
        CHECK(run.tombstone_coord[k] / (k == 0 ? 2.0f : 1.0f) == want.tombstone_coord[k]);
      }
      CHECK(run.distance == want.distance);
    } else {
      MarkupRunVertex run;
      std::memcpy(&run, written.data() + v * sizeof run, sizeof run);
      CHECK(run.record == record);
      // A layer vertex carries a style index for each slot, a run vertex just the one of the
      // stroke being drawn.
      CHECK(run.style_index == want.style_indices[slot]);
      // This layout keeps extrusion and direction unscaled, so there is no grid to divide by. One
      // component of each is sampled.
      CHECK(run.extrusion[0] == want.extrusion[0]);
      CHECK(run.direction[1] == want.direction[1]);
      // span_end sits beside the LineVertex in MarkupLineVertex, not inside it, hence layer[v] and
      // not want. The one-style layout has no check for it, as its spans blend nothing.
      CHECK(run.span_end == layer[v].span_end);
    }
  }
}

TEST_CASE("a markup stroke whose vertices all name one style whose spans blend nothing runs "
          "them without it, any other with it, each as the layer holds its vertices") {
  struct Case {
    const char* what;
    std::vector<int32_t> styles;  // of the layer's lines, in turn
    bool one_style;
  };
  const Case cases[] = {
      {"one line", {1}, true},
      {"two lines of one style", {1, 1}, true},
      {"lines of two styles", {1, 2}, false},
      {"a line whose colour changes with the zoom", {3}, true},
      {"a line whose colour runs to an end colour of its own", {4}, false},
  };
  for (const Case& c : cases) {
    const std::string what = c.what;
    CAPTURE(what);
    Fixture f;
    f.table->Set(1, 0, 22, {MakeStroke(0xFF0000FF, 24), MakeStroke(0xFFFFFFFF, 8)});
    f.table->Set(2, 0, 22, {MakeStroke(0xFF00FF00, 16), MakeStroke(0xFF000000, 8)});
    // Style 3 changes colour between zoom 15 and 16. Its vertices still name one index, because
    // the base index is looked up without a zoom and the zoom is applied when the style is read,
    // so the case counts as one style.
    f.table->Set(3, 0, 15, {MakeStroke(0xFF00FF00, 16), MakeStroke(0xFF000000, 8)});
    f.table->Set(3, 16, 22, {MakeStroke(0xFFFF0000, 16), MakeStroke(0xFF0000FF, 8)});
    // The last argument is an end colour that differs from the first, so the colour depends on the
    // place along the span. That needs per-vertex data, and even a single line of this style is
    // not a one-style stroke.
    f.table->Set(4, 0, 22,
                 {MakeStroke(0xFF00FF00, 16, {}, {}, {}, {}, 0, 0xFFFF0000),
                  MakeStroke(0xFF000000, 8, {}, {}, {}, {}, 0, 0xFF0000FF)});
    MetalLines lines;
    for (size_t i = 0; i < c.styles.size(); ++i) {
      std::vector<Point2D> points = kRun[0];
      for (Point2D& point : points) point = Point2D(point.x(), point.y() + 3000 * int32_t(i));
      lines.push_back(KVTMarkupLine::initWithPolyline(KVTPolyline2D::initWithVector(points),
                                                      InlineStyle(c.styles[i]),
                                                      KVTMarkupLine::Settings{}));
    }
    StrokeLayer::Options options;
    options.markup = true;
    auto layer = f.Make(std::move(lines), options, 0, 22);
    REQUIRE(layer->entities().size() == 2);
    for (uint32_t slot = 0; slot < 2; ++slot) {
      CAPTURE(slot);
      auto* stroke = dynamic_cast<MetalMarkupStrokeEntity*>(&EntityAt(*layer, slot));
      REQUIRE(stroke != nullptr);
      const MetalMarkupStrokeVertices::OneStyle* style = stroke->vertices()->one_style(slot);
      CHECK((style != nullptr) == c.one_style);
      if (style != nullptr) {
        // The first line's style can stand for the whole layer here, since in the one-style cases
        // all lines share it.
        CHECK(style->style_index ==
              layer->style_buffer()->BaseIndexForStrokeAndStyle(slot, InlineStyle(c.styles[0])));
      }
      // Slots 0 and 1 get records 3 and 4, so a record that is fixed or taken from the other slot
      // shows up.
      CheckRunVertices(*stroke, slot, static_cast<uint16_t>(3 + slot));
    }
  }
}

TEST_CASE("markup joints are split only where an image is laid along the line") {
  // The run's turn has one joint: split, it takes the image's centre vertices too.
  struct Case {
    const char* what;
    std::string texture;
    std::string consumed_key;
    bool split;
  };
  const Case cases[] = {
      {"a plain colour", "", "", false},
      {"a stroke image", "https://example.invalid/stamp.png", "", true},
      {"an image on the travelled part", "", "travelled", true},
  };
  // Indexed by Case::split. The first case of each kind sets the count and later ones must equal
  // it: the plain colour sets counts[0], the stroke image sets counts[1], and the travelled image
  // is compared with counts[1].
  uint32_t counts[2] = {};
  for (const Case& c : cases) {
    CAPTURE(c.what);
    Fixture f;
    // Cached before Make, because a layer still waiting for its image has no entities and would
    // fail the REQUIRE on their number.
    f.manager->Cache(KVTInProcessResourceManager::ImageResource(
        "https://example.invalid/stamp.png", kvt_icon_test_images::Solid(8, 8, {255, 0, 0, 255})));
    f.table->Set(1, 0, 22, {MakeStroke(0xFF0000FF, 16, {}, c.texture)});
    KVTMarkupLine::Settings settings;
    // No image is cached under this key, yet the entity is expected at once: the key alone decides
    // that the joints are split.
    settings.consumedTextureKey = c.consumed_key;
    auto line = KVTMarkupLine::initWithPolyline(KVTPolyline2D::initWithVector(kRun[0]),
                                                InlineStyle(1), settings);
    StrokeLayer::Options options;
    options.markup = true;
    auto layer = f.Make({line}, options, 0, 22);
    REQUIRE(layer->entities().size() == 1);
    // Either way the layer binds the markup function's textured buffers.
    CHECK(layer->has_textures());
    auto* stroke = dynamic_cast<MetalMarkupStrokeEntity*>(&EntityAt(*layer, 0));
    REQUIRE(stroke != nullptr);
    const uint32_t count = stroke->RunVertexCount();
    if (counts[c.split] == 0) counts[c.split] = count;
    CHECK(count == counts[c.split]);
  }
  CHECK(counts[0] > 0);
  // Strictly fewer, since equal counts would mean that the image cases were not split at all.
  CHECK(counts[0] < counts[1]);
}

TEST_CASE("two entities per stroke share one uniform state; fade reaches it") {
  Fixture f;
  f.table->Set(1, 0, 22, {MakeStroke(0xFF0000FF, 16), MakeStroke(0xFF00FF00, 8)});
  StrokeLayer::Options options;
  options.two_entities_per_stroke = true;
  options.shader_clip = true;
  auto layer = f.Make({Line(1, kRun)}, options);
  // Two strokes times two entities. The entities of a stroke are neighbours: 0 and 1 belong to the
  // first stroke, and 2 begins the second.
  REQUIRE(layer->entities().size() == 4);
  CHECK(EntityAt(*layer, 0).UniformState(7) == EntityAt(*layer, 1).UniformState(7));
  CHECK(EntityAt(*layer, 0).UniformState(7) != EntityAt(*layer, 2).UniformState(7));
  // With shader_clip the shader does the clipping, so the stencil state is absent and clip_to_tile
  // is 1, the reverse of a layer that leaves clipping to the stencil.
  CHECK(EntityAt(*layer, 0).RenderState(MetalRenderState::kDepthStencil, 7) == nullptr);
  CHECK(layer->uniform_states()[1]->fragment_block.clip_to_tile == 1);
  // Uniform states are counted by stroke, not by entity, so index 1 is the second stroke. Two
  // strokes are low contrast where four were high.
  CHECK(layer->uniform_states()[1]->fragment_block.alpha_lod_bias ==
        StrokeLayer::kLowContrastAlphaLodBias);
  layer->SetFadeAlpha(0.25f);
  for (const auto& state : layer->uniform_states())
    CHECK(state->fragment_block.fade_alpha == 0.25f);
}

TEST_CASE("the scan narrows the zooms to those with strokes") {
  Fixture f;
  // Zoom 15 tile, maximum 18: the group asks for 14 to 19.
  f.table->Set(1, 0, 22, {MakeStroke(0xFF0000FF, 16)});
  auto wide = f.Make({Line(1, kRun)}, {}, 14, 19);
  CHECK(wide->min_zoom() == 14);
  CHECK(wide->max_zoom() == 19);
  const auto one = InlineStyle(1);
  // A stroke made with 16 has a half width of 1.0. Outside the layer's zooms the buffer still
  // returns a style, but one of zero width, so zooms 13 and 20 draw nothing.
  CHECK(wide->style_buffer()->GetStyle(0, one, 14)->half_width == 1.0f);
  CHECK(wide->style_buffer()->GetStyle(0, one, 19)->half_width == 1.0f);
  CHECK(wide->style_buffer()->GetStyle(0, one, 13)->half_width == 0.0f);
  CHECK(wide->style_buffer()->GetStyle(0, one, 20)->half_width == 0.0f);

  // The layer's range is the overlap of request and styles. Style 1 spans 0 to 22 and was cut to
  // the requested 14 to 19; this one exists only at 16 and 17, which cuts the request.
  f.table->Set(2, 16, 17, {MakeStroke(0xFF0000FF, 16)});
  auto narrow = f.Make({Line(2, kRun)}, {}, 14, 19);
  CHECK(narrow->min_zoom() == 16);
  CHECK(narrow->max_zoom() == 17);

  // Style 9 is not in the table, which yields an empty layer with nothing to add and not a
  // failure.
  auto none = f.Make({Line(9, kRun)});
  CHECK(none->stroke_slot_count() == 0);
  CHECK(none->entities().empty());
  CHECK_FALSE(none->NeedsToAddEntities());
}

TEST_CASE("cached stamps build entities at once; an uncached cap waits for its fetch") {
  Fixture f;
  const std::string stamp = "https://example.invalid/stamp.png";
  const std::string cap = "https://example.invalid/cap.png";
  f.manager->Cache(KVTInProcessResourceManager::ImageResource(
      stamp, kvt_icon_test_images::Solid(8, 8, {255, 0, 0, 255})));
  // Serve only prepares the answer: the image arrives when Complete runs the fetch, while a cached
  // one is there during Make.
  f.manager->Serve(cap, kvt_icon_test_images::Solid(8, 8, {0, 0, 0, 255}));
  f.table->Set(1, 0, 22, {MakeStroke(0xFF0000FF, 16, {}, stamp)});
  auto stamped = f.Make({Line(1, kRun)});
  CHECK_FALSE(stamped->HasPendingEntities());
  REQUIRE(stamped->entities().size() == 1);
  CHECK(f.PipelineLabel(EntityAt(*stamped, 0)) == "__stampedLinePipeline");

  f.table->Set(2, 0, 22, {MakeStroke(0xFF0000FF, 16, {}, {}, cap, {})});
  // The fifth argument of MakeStroke is the start cap's image and the sixth the end cap's, so the
  // cap set on the line has to be on the same end as the image, or there is nothing to wait for.
  auto capped = f.Make({Line(2, kRun, /*start_cap=*/4)});
  CHECK(capped->has_cap_textures());
  CHECK(capped->HasPendingEntities());
  CHECK(capped->entities().empty());

  // The rendering thread polls while the fetch completes on the resource queue.
  std::atomic<bool> stop{false};
  kvtcore::renderer::EntityRenderer renderer;
  // Captures by reference, so the layer, renderer and flag must outlive the thread. Fade and
  // visibility are set in the same loop so that they run against entities being built at that
  // moment.
  std::thread rendering([&] {
    while (!stop.load()) {
      capped->UpdateEntitiesWithRenderer(&renderer, nullptr, true, false, false, nullptr);
      capped->SetFadeAlpha(0.5f);
      capped->SetVisible(true);
    }
  });
  // The checks up to the join are CHECKs for a reason: a failed REQUIRE throws, and unwinding past
  // a thread that is still joinable ends the process.
  CHECK(f.manager->Complete() == 1);
  // One deadline for both loops, 20 seconds in total. When it passes the loops just end and the
  // checks after the join report the failure.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (capped->HasPendingEntities() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  while (!capped->NeedsToAddEntities() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop = true;
  // Joined before the final checks, so that entities() is not read while the other thread is
  // updating the layer.
  rendering.join();
  CHECK_FALSE(capped->HasPendingEntities());
  CHECK(capped->NeedsToAddEntities());
  CHECK(capped->entities().size() == 1);
}

TEST_CASE("a cached resource that is invalid or has no image counts as a finished fetch") {
  Fixture f;
  const std::string empty = "https://example.invalid/empty.png";
  const std::string error = "https://example.invalid/error.png";
  f.manager->Cache(KVTInProcessResourceManager::ImageResource(empty, nullptr));
  f.manager->Cache(KVTServerResource::errorResourceWithURLString(error, std::nullopt, 0));
  // The resource without an image is the stroke's texture and the error resource its end cap, so
  // both kinds are met in one layer.
  f.table->Set(1, 0, 22, {MakeStroke(0xFF0000FF, 16, {}, empty, {}, error)});
  auto layer = f.Make({Line(1, kRun, 0, /*end_cap=*/4)});
  CHECK_FALSE(layer->HasPendingEntities());
  CHECK(layer->entities().size() == 1);
  // The cached answer is final: a resource without an image is not requested again.
  CHECK(f.manager->RequestCount(empty) == 0);
}

TEST_CASE("a fetch without a usable image still ends the wait") {
  Fixture f;
  const std::string cap = "https://example.invalid/missing.png";
  f.table->Set(1, 0, 22, {MakeStroke(0xFF0000FF, 16, {}, {}, {}, cap)});
  auto layer = f.Make({Line(1, kRun, 0, /*end_cap=*/4)});
  REQUIRE(layer->HasPendingEntities());
  CHECK(f.manager->Complete() == 1);  // never served: the download fails
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // No thread polls the layer here, so it has to become ready from the failed fetch alone.
  while (!layer->NeedsToAddEntities() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  CHECK(layer->entities().size() == 1);
}

TEST_CASE("lines past the 16-bit vertex range are left out, never wrapped") {
  struct Case {
    const char* what;
    int lines;  // two-point lines with round caps: 8 vertices each, as the budget says
  };
  const Case cases[] = {
      {"70,000 vertices", 8750},
      // The last line's last vertex would take the all-ones index, which ends a primitive on
      // Metal: its triangles would not be drawn.
      {"65,536 vertices", 8192},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    Fixture f;
    f.table->Set(1, 0, 22, {MakeStroke(0xFF0000FF, 16)});
    MetalLines lines;
    for (int i = 0; i < c.lines; ++i) {
      lines.push_back(Line(1, {{Point2D(i, 0), Point2D(i, 50)}}, /*start_cap=*/1, /*end_cap=*/1));
    }
    // The budget itself is not capped: it says 70,000 for the first case. The layer then stops at
    // whole lines, 8,191 * 8 = 65,528, because one more would reach 65,536.
    CHECK(MetalStrokeLayer::VertexBudget(lines, false).vertices == 8u * c.lines);
    // Has to exist before Make, which is where the report is sent.
    kvtcore::renderer::ReportRecorder reports;
    auto layer = f.Make(lines);
    // Once a process: the second case's report is not repeated.
    if (&c == &cases[0]) {
      // The address test works because c is a reference into cases. It also relies on no earlier
      // test in the process having left lines out, which would have used up the report.
      CHECK(reports.messages() ==
            std::vector<std::string>{"Stroke layer lines past 65535 vertices are not drawn"});
    }
    REQUIRE(layer->vertex_buffer() != nullptr);
    // The lines that fit, whole: 8,191 of them.
    CHECK(layer->vertex_buffer()->count() == 65528);
    const auto* indices = static_cast<const uint16_t*>(layer->index_buffer()->buffer()->contents());
    for (uint64_t i = 0; i < layer->index_buffer()->count(); ++i) {
      // With 65,528 vertices this also rules out the all-ones index 65,535. REQUIRE stops at the
      // first bad index instead of reporting thousands.
      REQUIRE(indices[i] < layer->vertex_buffer()->count());
    }
    for (const auto& entity : layer->entities()) {
      const auto* metal = dynamic_cast<const kvtcore::renderer::MetalEntity*>(entity.get());
      REQUIRE(metal != nullptr);
      CHECK(kvtcore::renderer::testing::RestartIndicesDrawn(*metal, 7) == 0);
    }
  }
}

TEST_CASE("markup strokes of layers that fill a run page name all its vertices, none with the "
          "all-ones index") {
  Fixture f;
  f.table->Set(1, 0, 22, {MakeStroke(0xFF0000FF, 16)});
  StrokeLayer::Options options;
  options.markup = true;
  // As a host's lines: no tile to keep them in.
  options.shader_clip = true;
  // Layers of two-point lines, 4 vertices each (8 by budget: a layer takes 8,191): together
  // 65,536 vertices, whose last index 65,535 would name in one page of 16-bit indices.
  std::vector<std::shared_ptr<MetalStrokeLayer>> layers;
  std::vector<kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::BaseEntity>> strokes;
  uint64_t vertices = 0;
  // 4 * (8,191 + 8,191 + 2) = 65,536 vertices. The third layer is needed because two full ones
  // reach only 65,528.
  for (const int32_t count : {8191, 8191, 2}) {
    const auto layer = static_cast<int32_t>(layers.size());
    MetalLines lines;
    for (int32_t i = 0; i < count; ++i) {
      lines.push_back(KVTMarkupLine::initWithPolyline(
          KVTPolyline2D::initWithVector({Point2D(i, 1000 * layer), Point2D(i, 1000 * layer + 50)}),
          InlineStyle(1), KVTMarkupLine::Settings{}));
    }
    layers.push_back(f.Make(std::move(lines), options, 0, 22));
    REQUIRE(layers.back()->entities().size() == 1);
    auto* stroke = dynamic_cast<MetalMarkupStrokeEntity*>(&EntityAt(*layers.back(), 0));
    REQUIRE(stroke != nullptr);
    vertices += stroke->RunVertexCount();
    strokes.push_back(layers.back()->entities()[0]);
  }
  // Guards the setup: with fewer vertices the last index would not be reached and the checks below
  // would prove nothing.
  CHECK(vertices == 65536);
  const auto calls = kvtcore::renderer::testing::RecordFrame(
      f.resources->sharedResources()->metalResources(), strokes, 7);
  const auto drawn = kvtcore::renderer::testing::ReadIndexedDraws(calls);
  // In one run: every vertex named, none with the all-ones index.
  CHECK(drawn.draws == 1);
  CHECK(drawn.restarts == 0);
  // Together with the restart count, this shows that the all-ones index is not avoided by dropping
  // a vertex.
  CHECK(drawn.named == vertices);
}

TEST_CASE("budgets bound what extrusion writes") {
  struct Case {
    uint32_t start_cap, end_cap;
    int32_t joint;
    bool textured;
  };
  const Case cases[] = {{0, 0, 1, false}, {4, 4, 0, true}, {1, 5, 2, false}, {3, 6, 0, true}};
  // Sharp reversals strain the joints, and the repeated point (100, 20) makes a segment of no
  // length.
  const std::vector<Point2D> zigzag = {Point2D(0, 0),    Point2D(100, 0),  Point2D(0, 10),
                                       Point2D(100, 20), Point2D(100, 20), Point2D(0, 20),
                                       Point2D(50, 70)};
  for (const Case& c : cases) {
    CAPTURE(c.start_cap);
    CAPTURE(c.end_cap);
    // The other two polylines are degenerate, a single point and two equal points, and must stay
    // within the budget too.
    auto line = Line(1, {zigzag, {Point2D(5, 5)}, {Point2D(0, 0), Point2D(0, 0)}}, c.start_cap,
                     c.end_cap, c.joint);
    MetalLines lines = {line};
    const auto budget = MetalStrokeLayer::LineBudget(lines, 0, c.textured);
    auto device = platform::metal::RecordingDevice::create();
    // The 64 spare places leave room for a small overrun, so it shows as a count above the budget
    // instead of meeting the end of the buffer.
    MetalLineVertexBuffer vertices(device, budget.vertices + 64, false, 1, 1, "v");
    auto indices = std::make_shared<LineIndexBuffer>(device, budget.indices + 64, "i");
    ExtrudeLineArgs args;
    args.joint_shape = c.joint;
    args.start_cap = c.start_cap;
    args.end_cap = c.end_cap;
    args.textured = c.textured;
    args.style_indices[0] = 1;
    // All polylines go into the same buffers, because the budget was taken for the whole line.
    for (const auto& polyline : line->lines()) ExtrudeLine(vertices, indices, *polyline, args);
    CHECK(vertices.count() <= budget.vertices);
    CHECK(indices->count() <= budget.indices);
  }
}

}  // namespace kvt_metal_stroke_layer_test
