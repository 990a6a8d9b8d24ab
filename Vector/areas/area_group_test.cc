/*
 * Builds area groups from small synthetic areas and, except where no area is given, checks what
 * they hand to GL: how areas are grouped by plane, split into subsets, blended, outlined, hidden
 * and stencilled. Areas come from the fixtures' helpers and name their style by its index in a
 * fixture list, which AreaStyleTable answers from. Group constructs a single group directly, while
 * BinGroups goes through CreateGroups, the path on which a group can become an opaque cover. The
 * checks then read entity counts, buffer sizes and per-pass states back through the small
 * accessors below. The largest test swaps the GL function table for a recorder and compares
 * uploaded bytes between two ways of making the same outlines.
 */
#include "Vector/areas/area_group.h"
#include "Vector/areas/area_group_test_util.h"
#include "Vector/base/kit_images_test_util.h"
#include "Vector/groups/line_run_splitter.h"
#include "Vector/groups/stroke_layer.h"
#include "Vector/lines/gl_stroke_layer.h"
#include "Vector/text_entities/gl_vector_map_entity.h"
#include "Vector/tiles/KVTLine.h"
#include "model/polyline/triangle_list_outlines.h"
#include "renderer/gl/buffer_object.h"
#include "renderer/gl/buffer_storage_pool.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/vertex_array_object.h"
#include "tiles/KVTTileCoords.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace area_group_test {

using kvt_area_testing::AreaOf;
using kvt_area_testing::AreaStyleFixture;
using kvt_area_testing::AreaStyleTable;
using kvt_area_testing::AreaTextureFixture;
using kvt_area_testing::AreaWithVertices;
using kvt_area_testing::Fan;
using kvt_area_testing::Rect;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::EntityState;
using kvtcore::renderer::GLEntity;
using kvtcore::vector::AreaGroup;
using kvtcore::vector::FeatureGroup;
using kvtcore::vector::ZOrdering;
using Areas = std::vector<std::shared_ptr<KVTArea>>;

// The accessors below look up vertex data, states and visibility under this pass, so a group
// queried through them must have been made with it too.
constexpr kvtcore::renderer::KVTPassID kPass = 7;

// Each call makes new coordinates for the same tile, so areas placed with one call fit a group
// made with another. Its zoom, 15, is the one the style table is asked about: a fixture whose
// first_zoom is 16 has no style here, and one whose fill goes off from 18 still fills.
std::shared_ptr<const KVTTileCoords> Tile() {
  return KVTTileCoords::initWithZoom(15, 5, 7);
}

// Makes one group straight from the constructor, without sorting areas into planes. The style
// number given to an area is its position in `styles`; a number past the end finds no style.
reffed_ptr<AreaGroup> Group(const Areas& areas, const std::vector<AreaStyleFixture>& styles,
                            const std::shared_ptr<KVTEntityResources>& resources) {
  return reffed_ptr<AreaGroup>(new AreaGroup(Tile(), areas, ZOrdering(0, 15, 1, 2, 0, 0),
                                             std::make_shared<AreaStyleTable>(styles), resources,
                                             nullptr, kPass, nullptr, false),
                               kAdoptReference);
}

// The groups of a tile's bins, in drawing order, as a tile makes them.
std::vector<reffed_ptr<AreaGroup>> BinGroups(const Areas& areas,
                                             const std::vector<AreaStyleFixture>& styles,
                                             const std::shared_ptr<KVTEntityResources>& resources) {
  // CreateGroups fills a list of base-class pointers, so its result is collected here first and
  // narrowed afterwards.
  std::vector<reffed_ptr<FeatureGroup>> groups;
  AreaGroup::CreateGroups(areas.data(), areas.data() + areas.size(), Tile(),
                          std::make_shared<AreaStyleTable>(styles), resources, nullptr, kPass, 0,
                          nullptr, &groups);
  std::vector<reffed_ptr<AreaGroup>> out;
  // The unchecked cast relies on AreaGroup::CreateGroups putting nothing but area groups in the
  // list. Wrapping the raw pointer again lets `out` keep the group after `groups` is gone.
  for (const auto& group : groups) out.emplace_back(static_cast<AreaGroup*>(group.get()));
  return out;
}

// The cast is unchecked: it holds because the groups are made with GL resources. An entity made on
// another back end must not be passed in.
GLEntity* GL(const reffed_ptr<kvtcore::renderer::BaseEntity>& entity) {
  return static_cast<GLEntity*>(entity.get());
}

// The reference returned points into the entity's vertex data, so the entity has to stay alive
// while it is used.
kvtcore::renderer::VertexArrayObject& Arrays(const reffed_ptr<kvtcore::renderer::BaseEntity>& e) {
  auto data = GL(e)->GetVertexData(kPass);
  // Ends the test case at once when the entity has nothing for the pass, since the next line would
  // dereference null.
  REQUIRE(data != nullptr);
  return static_cast<kvtcore::renderer::VertexArrayObject&>(*data);
}

// An entity blends exactly when it has a blend state for the pass; an opaque one has none, so
// presence is the whole answer.
bool Blends(const reffed_ptr<kvtcore::renderer::BaseEntity>& entity) {
  return GL(entity)->State(EntityState::kBlendState, kPass) != nullptr;
}

// Both ends of the range are equal, and the style table and resources are null, so no GL context
// is needed: an empty bin has to come out as no group rather than as an empty one.
TEST_CASE("a bin without areas makes no area group") {
  std::vector<reffed_ptr<FeatureGroup>> groups;
  const std::vector<std::shared_ptr<KVTArea>> none;
  AreaGroup::CreateGroups(none.data(), none.data(), KVTTileCoords::initWithZoom(15, 3, 4), nullptr,
                          nullptr, nullptr, 6, 0, nullptr, &groups);
  CHECK(groups.empty());
}

// The member order matters: `resources` is initialised from `context`, so it must be declared
// after it, and being destroyed in reverse order it is released while the context still exists.
struct GLFixture {
  kvt_vector_testing::KitImages kit;
  kvtcore::renderer::GLTestContext context;
  std::shared_ptr<KVTEntityResources> resources =
      kvt_building_testing::GLBuildingResources(context);
};

TEST_CASE("a tile's areas become one group per plane and grade, each filling its own areas") {
  GLFixture gl;
  const auto tile = Tile();
  // Styles 0-2 fill in planes 2, 0 and 1; the vertex counts tell the areas apart.
  const std::vector<AreaStyleFixture> styles = {{.fills = {0xFF102030}, .plane = 2},
                                                {.fills = {0xFF405060}, .plane = 0},
                                                {.fills = {0xFF708090}, .plane = 1}};
  // Plane 0 gets the areas of 5 and 9 vertices (style 1), plane 1 the one of 7 (style 2) and plane
  // 2 those of 4 and 6 (style 0). The null entry must be skipped without disturbing its
  // neighbours.
  const Areas areas = {
      AreaWithVertices(*tile, 4, 0), AreaWithVertices(*tile, 5, 1), nullptr,
      AreaWithVertices(*tile, 6, 0), AreaWithVertices(*tile, 7, 2), AreaWithVertices(*tile, 9, 1)};
  std::vector<reffed_ptr<FeatureGroup>> groups;
  AreaGroup::CreateGroups(areas.data(), areas.data() + areas.size(), tile,
                          std::make_shared<AreaStyleTable>(styles), gl.resources, nullptr, kPass, 3,
                          nullptr, &groups);
  struct Expected {
    int32_t plane;
    int vertices;
  };
  // Planes in order, each group's areas in tile order.
  const Expected expected[] = {{0, 5 + 9}, {1, 7}, {2, 4 + 6}};
  // The loop indexes `expected` by group, so a wrong number of groups has to stop the test here.
  REQUIRE(groups.size() == std::size(expected));
  for (size_t g = 0; g < groups.size(); ++g) {
    CAPTURE(g);
    const auto* group = static_cast<const AreaGroup*>(groups[g].get());
    REQUIRE(group->entities().size() == 1);
    const auto& entity = group->entities()[0];
    const ZOrdering& ordering =
        static_cast<const kvtcore::vector::GLVectorMapEntity*>(entity.get())->ordering;
    // The 3 given to CreateGroups and the tile's zoom 15 come back as the first two parts of the
    // ordering, followed by the plane taken from the style.
    CHECK(ordering == ZOrdering(3, 15, expected[g].plane, 0, 0, 0));
    // A vertex total such as 5 + 9 = 14 tells which areas were merged, because no other plane has
    // the same total, but not the order they were merged in.
    CHECK(Arrays(entity).vertex_buffers()[0]->element_count() == expected[g].vertices);
  }
}

TEST_CASE("GL fills split into subsets below 65,536 vertices") {
  GLFixture gl;
  const auto tile = Tile();
  struct Case {
    const char* what;
    int32_t first_vertices;
    size_t subsets;
  };
  // The second area always adds 3 vertices: 65,532 + 3 = 65,535 still fits one subset, whereas
  // 65,533 + 3 = 65,536 reaches the limit and starts another.
  const Case cases[] = {
      {"65,535 vertices in all", 65532, 1},
      {"one vertex more", 65533, 2},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    auto group =
        Group({AreaWithVertices(*tile, c.first_vertices, 0), AreaWithVertices(*tile, 3, 0)},
              {{.fills = {0xFF336699}}}, gl.resources);
    REQUIRE(group->entities().size() == c.subsets);
    auto& arrays = Arrays(group->entities()[0]);
    REQUIRE(arrays.vertex_buffers().size() == 1);
    REQUIRE(arrays.index_buffer() != nullptr);
    CHECK(arrays.vertex_buffers()[0]->name() == "Area Fill VBO");
    CHECK(arrays.index_buffer()->name() == "Area Fill IBO");
    // After a split the first subset holds only the first area, as an area is not spread over two
    // subsets merely to fill up the first one.
    CHECK(arrays.vertex_buffers()[0]->element_count() ==
          (c.subsets == 1 ? 65535 : c.first_vertices));
    // Every AreaWithVertices area has a single triangle however many vertices it has, so two areas
    // in a subset give 6 indices and one gives 3.
    CHECK(arrays.index_buffer()->element_count() == (c.subsets == 1 ? 6 : 3));
    // The index buffer carries its own vertex count, which has to agree with the vertex buffer it
    // indexes.
    CHECK(arrays.index_buffer()->vertex_count() == arrays.vertex_buffers()[0]->element_count());
    CHECK(group->outline_layers().empty());
  }
}

TEST_CASE("an area too large for 16-bit indices fills as pieces with remapped indices") {
  GLFixture gl;
  // 30,000 triangles: 90,000 indices over 30,002 vertices.
  auto group = Group({Fan(*Tile(), 30000, 0)}, {{.fills = {0xFF336699}}}, gl.resources);
  // The 30,002 vertices would fit 16-bit indices; it is the 90,000 indices that force the cut, and
  // two pieces are enough for them.
  REQUIRE(group->entities().size() == 2);
  int64_t indices = 0;
  for (const auto& entity : group->entities()) {
    auto& arrays = Arrays(entity);
    CHECK(arrays.vertex_buffers()[0]->element_count() < 65536);
    CHECK(arrays.index_buffer()->element_count() < 65536);
    // A piece consists of whole triangles, so a count that is not a multiple of three would mean
    // that a triangle was torn at the cut.
    CHECK(arrays.index_buffer()->element_count() % 3 == 0);
    indices += arrays.index_buffer()->element_count();
  }
  // Indices are summed and vertices are not: a triangle belongs to one piece, but a vertex used on
  // both sides of a cut, such as the fan's centre, is needed in each.
  CHECK(indices == 90000);
}

TEST_CASE("GL subsets blend only when an area is translucent, and fade none keeps that") {
  GLFixture gl;
  const auto tile = Tile();
  // Subset 1: opaque areas up to 65,535 vertices; subset 2: an opaque and a translucent area.
  auto group = Group({Rect(*tile, 0.1, 0.1, 0.2, 0.2, 0), Rect(*tile, 0.3, 0.1, 0.4, 0.2, 0),
                      AreaWithVertices(*tile, 65527, 0), Rect(*tile, 0.1, 0.3, 0.2, 0.4, 0),
                      Rect(*tile, 0.3, 0.3, 0.4, 0.4, 1)},
                     {{.fills = {0xFF204080}}, {.fills = {0x80FF0000}}}, gl.resources);
  // The first two rectangles and the filler make 4 + 4 + 65,527 = 65,535 vertices, exactly a full
  // subset, which pushes the opaque and the translucent rectangle together into the second.
  REQUIRE(group->entities().size() == 2);
  CHECK_FALSE(Blends(group->entities()[0]));
  CHECK(Blends(group->entities()[1]));

  // Fading in makes even the opaque subset blend. Going back to no fade must restore each subset's
  // own answer, so the translucent one keeps its blend state instead of having it cleared with the
  // other.
  group->SetFadeState(FeatureGroup::kFadeStateIn);
  CHECK(Blends(group->entities()[0]));
  CHECK(Blends(group->entities()[1]));
  group->SetFadeState(FeatureGroup::kFadeStateNone);
  CHECK_FALSE(Blends(group->entities()[0]));
  CHECK(Blends(group->entities()[1]));
}

TEST_CASE("a bin covers its tile only with an area opaque where it draws that paints it all") {
  GLFixture gl;
  const auto tile = Tile();
  // The candidate is the second bin (plane 1): the first bin has nothing under it to cover.
  const AreaStyleFixture opaque = {.fills = {0xFF808080}, .plane = 1};
  // Beyond the tile by 2% of its edge, as the service clips areas to the tile's bounds.
  const auto whole = [&] { return Rect(*tile, -0.02, -0.02, 1.02, 1.02, 1); };
  struct Case {
    const char* what;
    std::shared_ptr<KVTArea> area;
    AreaStyleFixture style;
    bool covers;
  };
  // Each case but the first and the zoom 18 one breaks one condition: full alpha (0xFE is already
  // too little), no texture, no zoom range of the area's own, and a mesh reaching over the whole
  // tile. The rectangle from 0.01 to 0.99 leaves a strip along the edges unpainted.
  const Case cases[] = {
      {"opaque over the whole tile", whole(), opaque, true},
      {"translucent", whole(), {.fills = {0xFE808080}, .plane = 1}, false},
      {"textured",
       whole(),
       {.fills = {0xFF808080}, .texture = AreaTextureFixture{"t.png"}, .plane = 1},
       false},
      // GL bakes the tile zoom's colour (15) and draws it at every camera zoom.
      {"its fill off from zoom 18",
       whole(),
       {.fills = {0xFF808080}, .plane = 1, .fill_off_from = 18},
       true},
      {"shown from a zoom of its own",
       AreaOf({kvt_building_testing::At(*tile, -0.02, -0.02),
               kvt_building_testing::At(*tile, 1.02, -0.02),
               kvt_building_testing::At(*tile, 1.02, 1.02),
               kvt_building_testing::At(*tile, -0.02, 1.02)},
              {0, 1, 2, 0, 2, 3}, {}, 1, 1.0f),
       opaque, false},
      {"inside the tile", Rect(*tile, 0.01, 0.01, 0.99, 0.99, 1), opaque, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const AreaStyleFixture first = {.fills = {0xFF204080}};
    // The small rectangle of style 0 stays in plane 0, so that the candidate of style 1 lands in a
    // second bin above it.
    const auto groups =
        BinGroups({Rect(*tile, 0.4, 0.4, 0.5, 0.5, 0), c.area}, {first, c.style}, gl.resources);
    REQUIRE(groups.size() == 2);
    CHECK(groups[0]->opaque_cover() == nullptr);
    CHECK((groups[1]->opaque_cover() != nullptr) == c.covers);
  }
  // Host areas, made one group at a time, are never a cover.
  CHECK(Group({whole()}, {{.fills = {0xFF808080}}, opaque}, gl.resources)->opaque_cover() ==
        nullptr);
}

TEST_CASE("covered fills stay out of the frame until uncovered, whatever the group's visibility") {
  GLFixture gl;
  const auto tile = Tile();
  const auto stroke = kvtcore::model::MakeSimpleStroke(0xFF000000, 16);
  // A bin in plane 0 under an opaque bin in plane 1 that paints the tile and 2% beyond.
  const auto bins = [&](std::shared_ptr<KVTArea> under, const AreaStyleFixture& style) {
    AreaStyleFixture over = {.fills = {0xFF808080}, .plane = 1};
    const auto groups = BinGroups({std::move(under), Rect(*tile, -0.02, -0.02, 1.02, 1.02, 1)},
                                  {style, over}, gl.resources);
    REQUIRE(groups.size() == 2);
    // Checked here because the callers dereference the cover without looking.
    REQUIRE(groups[1]->opaque_cover() != nullptr);
    return groups;
  };
  const AreaStyleFixture plain = {.fills = {0xFF204080}};
  struct Case {
    const char* what;
    std::shared_ptr<KVTArea> under;
    AreaStyleFixture style;
    bool within;
  };
  // The last case ends at 1.018, inside the 1.02 the cover really paints, and is still refused:
  // the cover is taken to reach a little less far than its mesh, so only fills clear of that
  // margin count as hidden.
  const Case cases[] = {
      {"the tile's square", Rect(*tile, 0, 0, 1, 1, 0), plain, true},
      // An outline reaches beyond its area.
      {"outlined", Rect(*tile, 0, 0, 1, 1, 0), {.fills = {0xFF204080}, .strokes = {stroke}}, false},
      {"past the cover's margin", Rect(*tile, 0, 0, 1.018, 1, 0), plain, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const auto groups = bins(c.under, c.style);
    CHECK(groups[0]->FillsLieWithin(*groups[1]->opaque_cover()) == c.within);
  }

  const auto groups = bins(Rect(*tile, 0, 0, 1, 1, 0), plain);
  AreaGroup& under = *groups[0];
  REQUIRE(under.entities().size() == 1);
  // Asks the entity afresh on each call, so the same lambda follows the changes made below.
  const auto shown = [&] { return under.entities()[0]->IsVisible(kPass); };
  CHECK(shown());
  // Visibility and being covered are two separate switches, and the fill shows only when the group
  // is visible and not covered. SetVisible(true) must therefore not reveal a covered fill, nor may
  // uncovering reveal a hidden group.
  under.SetFillsCovered(true);
  CHECK_FALSE(shown());
  under.SetVisible(true);
  CHECK_FALSE(shown());
  under.SetVisible(false);
  under.SetFillsCovered(false);
  CHECK_FALSE(shown());
  under.SetVisible(true);
  CHECK(shown());
}

TEST_CASE("fills and outlines follow the style's switches") {
  GLFixture gl;
  const auto tile = Tile();
  const auto stroke = kvtcore::model::MakeSimpleStroke(0xFF000000, 16);
  struct Case {
    const char* what;
    AreaStyleFixture style;
    size_t fills;
    size_t outlines;
  };
  // Off bit 0x2 switches the fill off and 0x1 the strokes, each leaving the other drawn. Colours
  // with zero alpha count as nothing to draw, and a style starting at zoom 16 is no style at all
  // for this tile of zoom 15.
  const Case cases[] = {
      {"fill and stroke", {.fills = {0xFF808080}, .strokes = {stroke}}, 1, 1},
      {"fill off, strokes on: outline only",
       {.fills = {0xFF808080}, .strokes = {stroke}, .off_bits = 0x2},
       0,
       1},
      {"strokes off", {.fills = {0xFF808080}, .strokes = {stroke}, .off_bits = 0x1}, 1, 0},
      {"transparent fill and stroke",
       {.fills = {0x00808080}, .strokes = {kvtcore::model::MakeSimpleStroke(0x00000000, 16)}},
       0,
       0},
      {"no style at the tile zoom", {.fills = {0xFF808080}, .first_zoom = 16}, 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    auto group = Group({Rect(*tile, 0.1, 0.1, 0.6, 0.6, 0)}, {c.style}, gl.resources);
    CHECK(group->entities().size() == c.fills);
    CHECK(group->outline_layers().size() == c.outlines);
  }
}

TEST_CASE("an override style fills and outlines every area, those without a style too") {
  GLFixture gl;
  const auto tile = Tile();
  const AreaStyleFixture fixture{.fills = {0xFF808080},
                                 .strokes = {kvtcore::model::MakeSimpleStroke(0xFF000000, 16)}};
  // Made directly from the fixture, without a table, so the groups below can be given a null style
  // table.
  const auto override_style = AreaStyleTable::StyleOf(fixture, 0);
  auto unstyled = Rect(*tile, 0.1, 0.1, 0.3, 0.3, 0);
  // This changes the shared area itself; both cases hold the same object, so it is unstyled in
  // each.
  unstyled->setStyle(nullptr);
  struct Case {
    const char* what;
    Areas areas;
    int fill_vertices;
  };
  // A rectangle has 4 vertices, so 8 in the second case shows that both areas were filled. Style 3
  // of the styled one exists in no table here, and the override has to win without asking for it.
  const Case cases[] = {
      {"an area without a style", {unstyled}, 4},
      {"with a styled one, whatever the table says of it",
       {Rect(*tile, 0.5, 0.5, 0.7, 0.7, 3), unstyled},
       8},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    reffed_ptr<AreaGroup> group(new AreaGroup(tile, c.areas, ZOrdering(0, 15, 1, 2, 0, 0), nullptr,
                                              gl.resources, nullptr, kPass, override_style, false),
                                kAdoptReference);
    REQUIRE(group->entities().size() == 1);
    CHECK(Arrays(group->entities()[0]).vertex_buffers()[0]->element_count() == c.fill_vertices);
    CHECK(group->outline_layers().size() == 1);
  }
}

TEST_CASE("outline layers close before their edge indices reach 32,768") {
  GLFixture gl;
  const auto tile = Tile();
  const AreaStyleFixture style{.fills = {0xFF808080},
                               .strokes = {kvtcore::model::MakeSimpleStroke(0xFF000000, 16)}};
  // Between two rectangles (8 edge indices each), an area whose edge indices name no vertex:
  // it strokes nothing but counts towards the layer's budget.
  auto unstroked = [&](int32_t edges) {
    return kvt_area_testing::AreaOf(
        {kvt_building_testing::At(*tile, 0.5, 0.5), kvt_building_testing::At(*tile, 0.6, 0.5),
         kvt_building_testing::At(*tile, 0.6, 0.6)},
        {0, 1, 2}, std::vector<uint16_t>(static_cast<size_t>(edges), 9), 0);
  };
  struct Case {
    const char* what;
    int32_t middle_edges;
    size_t layers;
  };
  // The sums are 8 + 32,748 + 8 = 32,764, which fits, and 8 + 32,752 = 32,760, which fits until
  // the last 8 bring it to exactly 32,768. In the third case the middle area reaches the limit on
  // its own, so the two rectangles end up in separate layers.
  const Case cases[] = {
      {"8 + 32,748 + 8 edge indices share a layer", 32748, 1},
      {"8 + 32,752 + 8 reach 32,768 with the last rectangle", 32752, 2},
      {"an area of 32,768 alone closes the layer before it", 32768, 2},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    auto group = Group({Rect(*tile, 0.1, 0.1, 0.2, 0.2, 0), unstroked(c.middle_edges),
                        Rect(*tile, 0.3, 0.3, 0.4, 0.4, 0)},
                       {style}, gl.resources);
    CHECK(group->outline_layers().size() == c.layers);
  }
}

// Every buffer byte GL receives while it is installed, in order: data handed to the buffers and
// what is written through mappings (read at the unmapping). Buffers start from fresh storage,
// so a mapping spans exactly the buffer's own bytes.
class UploadRecorder {
 public:
  // Needs a current GL context, and only one recorder may be installed at a time, because the
  // replaced functions find it through one static pointer.
  UploadRecorder() {
    namespace gl = kvtcore::renderer::gl;
    // Empties the shared pool. A buffer reused from it could have been sized before the recorder
    // was installed; `sizes_` would then know nothing of it and its mapping would be recorded with
    // zero bytes.
    if (const std::vector<unsigned> stored =
            kvtcore::renderer::BufferStoragePool::Shared().TakeAll();
        !stored.empty()) {
      gl::Api().DeleteBuffers(static_cast<GLsizei>(stored.size()), stored.data());
    }
    current_ = this;
    // Starts from a copy of the system functions, so that those not replaced below keep working
    // unchanged.
    api_ = gl::SystemApi();
    // Later calls name only the target, so the buffer bound to it is remembered here to find its
    // size at the unmapping.
    api_.BindBuffer = [](GLenum target, GLuint name) {
      current_->bound_[target] = name;
      gl::SystemApi().BindBuffer(target, name);
    };
    api_.BufferData = [](GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
      // The size is kept by buffer and not by target, as another buffer may be bound to the target
      // in between.
      current_->sizes_[current_->bound_[target]] = size;
      // Null data only reserves storage: the size is needed for a later mapping, but no bytes have
      // been uploaded yet.
      if (data != nullptr) current_->Add(target, data, static_cast<size_t>(size));
      gl::SystemApi().BufferData(target, size, data, usage);
    };
    api_.BufferSubData = [](GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
      current_->Add(target, data, static_cast<size_t>(size));
      gl::SystemApi().BufferSubData(target, offset, size, data);
    };
    api_.MapBufferOES = [](GLenum target, GLenum access) {
      void* mapped = gl::SystemApi().MapBufferOES(target, access);
      current_->mapped_[target] = mapped;
      return mapped;
    };
    api_.UnmapBufferOES = [](GLenum target) {
      // The bytes must be read before the real unmapping, after which the pointer is no longer
      // valid. A mapping that failed or never happened is null here and records nothing.
      if (const void* mapped = current_->mapped_[target]) {
        current_->Add(target, mapped,
                      static_cast<size_t>(current_->sizes_[current_->bound_[target]]));
      }
      // Forgets the pointer, so that a second unmapping cannot read memory that is gone.
      current_->mapped_[target] = nullptr;
      return gl::SystemApi().UnmapBufferOES(target);
    };
    // The installed table is a member, so the recorder has to stay in place until its destructor
    // puts the previous table back.
    previous_ = gl::SetApiForTesting(&api_);
  }
  // The previous table comes back first: a replaced function called after `current_` is cleared
  // would dereference null.
  ~UploadRecorder() {
    kvtcore::renderer::gl::SetApiForTesting(previous_);
    current_ = nullptr;
  }
  // Target and bytes of every upload.
  const std::vector<std::pair<GLenum, std::vector<uint8_t>>>& uploads() const { return uploads_; }

 private:
  void Add(GLenum target, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Copies the bytes, because the caller's memory or the mapping may not last beyond the call.
    uploads_.emplace_back(target, std::vector<uint8_t>(bytes, bytes + size));
  }

  static inline UploadRecorder* current_ = nullptr;
  kvtcore::renderer::gl::GLApi api_;
  const kvtcore::renderer::gl::GLApi* previous_ = nullptr;
  std::map<GLenum, GLuint> bound_;
  std::map<GLuint, GLsizeiptr> sizes_;
  std::map<GLenum, void*> mapped_;
  std::vector<std::pair<GLenum, std::vector<uint8_t>>> uploads_;
};

TEST_CASE("GL outline layers upload the bytes the areas' outline lines would") {
  GLFixture gl;
  const auto tile = Tile();
  using kvt_building_testing::At;
  using kvtcore::model::MakeSimpleStroke;
  // Outlines only (no fill colours), so that every upload is an outline layer's; two styles of
  // different stroke counts and widths.
  const std::vector<AreaStyleFixture> styles = {
      {.fills = {}, .strokes = {MakeSimpleStroke(0xFF304050, 8)}},
      {.fills = {},
       .strokes = {MakeSimpleStroke(0xFF808080, 40), MakeSimpleStroke(0x80FFFFFF, 24)}}};
  // Rings of n points each around (u, v) (radii r, r / 2, ...), their edges in order (closed)
  // or not.
  auto rings = [&](int32_t count, int32_t n, double u, double v, double r, int32_t style,
                   bool ordered) {
    std::vector<kvtcore::model::Point2D> points;
    std::vector<uint16_t> edges;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t base = k * n;
      for (int32_t i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * i / n;
        // Ring k has the radius r / (k + 1), so the rings are concentric and do not touch.
        points.push_back(At(*tile, u + r * std::cos(a) / (k + 1), v + r * std::sin(a) / (k + 1)));
      }
      for (int32_t i = 0; i < n; ++i) {
        // Steps of 7 visit every edge once as long as n is not a multiple of 7: with n = 40 the
        // order is 0, 7, 14, 21, 28, 35, 2 and so on. Nothing but the order of the edges changes.
        const int32_t at = ordered ? i : (i * 7) % n;
        // The modulo joins the last point to the first and so closes the ring. Indices are 16 bits
        // wide, so count times n must not exceed 65,536.
        edges.insert(edges.end(), {static_cast<uint16_t>(base + at),
                                   static_cast<uint16_t>(base + (at + 1) % n)});
      }
    }
    // One triangle is enough of a mesh, since the styles have no fill colour and only the edges
    // are drawn.
    return AreaOf(std::move(points), {0, 1, 2}, std::move(edges), style);
  };
  auto ring = [&](int32_t n, double u, double v, double r, int32_t style, bool ordered) {
    return rings(1, n, u, v, r, style, ordered);
  };
  // Each fan has 12 edges, 24 edge indices, so the thousand make 24,000 and stay below the 32,768
  // at which a layer closes. The split expected below must therefore come from the stroke
  // vertices.
  Areas many;
  for (int32_t i = 0; i < 1000; ++i) {
    // Rows of three areas of equal styles (each its own style object).
    many.push_back(kvt_area_testing::Fan(*tile, 12, (i / 3) % 2, 0.004, 0, 0));
  }
  const Areas holes_and_repeats = {
      // A square with a square hole.
      AreaOf({At(*tile, 0.1, 0.1), At(*tile, 0.4, 0.1), At(*tile, 0.4, 0.4), At(*tile, 0.1, 0.4),
              At(*tile, 0.2, 0.2), At(*tile, 0.3, 0.2), At(*tile, 0.3, 0.3), At(*tile, 0.2, 0.3)},
             {0, 1, 4, 1, 5, 4}, {0, 1, 1, 2, 2, 3, 3, 0, 4, 7, 7, 6, 6, 5, 5, 4}, 0),
      // A point repeated along the ring.
      AreaOf({At(*tile, 0.5, 0.5), At(*tile, 0.7, 0.5), At(*tile, 0.7, 0.5), At(*tile, 0.6, 0.7)},
             {0, 1, 3}, {0, 1, 1, 2, 2, 3, 3, 0}, 1),
      // A figure eight (a point met twice) and edges out of order: chained by the builder.
      AreaOf({At(*tile, 0.1, 0.8), At(*tile, 0.2, 0.85), At(*tile, 0.1, 0.9), At(*tile, 0.3, 0.8),
              At(*tile, 0.3, 0.9)},
             {0, 1, 2}, {0, 1, 1, 2, 2, 0, 1, 3, 3, 4, 4, 1}, 0),
      ring(40, 0.7, 0.2, 0.1, 1, false),
      // Edges naming no vertex, and an area without edges: no outline.
      AreaOf({At(*tile, 0.5, 0.5), At(*tile, 0.6, 0.5), At(*tile, 0.6, 0.6)}, {0, 1, 2},
             {9, 9, 0, 9}, 0),
      AreaOf({At(*tile, 0.5, 0.5), At(*tile, 0.6, 0.5), At(*tile, 0.6, 0.6)}, {0, 1, 2}, {}, 0),
      ring(5, 0.8, 0.8, 0.05, 0, true)};
  struct Case {
    const char* what;
    Areas areas;
    size_t layers;
  };
  // The huge ring has 60,000 edge indices, past the limit by itself. The last case has only 16 +
  // 20,000 + 8 = 20,024, so it is not the index limit that cuts it into three layers.
  const Case cases[] = {
      {"1,000 areas past 65,535 vertices split into runs", many, 2},
      {"holes, repeated points, edges out of order, no outline", holes_and_repeats, 1},
      // 16,000 edge indices: one collection, a layer per piece of the ring.
      {"a ring too big for one layer is cut into pieces", {ring(8000, 0.5, 0.5, 0.4, 0, true)}, 1},
      {"a huge ring", {ring(30000, 0.5, 0.5, 0.4, 1, true)}, 4},
      {"an area too big alone: a piece per ring",
       {holes_and_repeats[0], rings(2, 5000, 0.5, 0.5, 0.4, 0, true), holes_and_repeats[1]},
       3},
  };
  const auto table = std::make_shared<AreaStyleTable>(styles);
  for (const Case& c : cases) {
    const std::string what = c.what;
    CAPTURE(what);
    std::vector<std::pair<GLenum, std::vector<uint8_t>>> from_rings, from_lines;
    size_t ring_layers = 0;
    {
      // Declared before the group, so the group is destroyed first and its GL calls still find the
      // recorder. The uploads are copied out before both go.
      UploadRecorder recorder;
      auto group = Group(c.areas, styles, gl.resources);
      ring_layers = group->outline_layers().size();
      from_rings = recorder.uploads();
    }
    {
      // The same outlines as the lines they used to become, cut by the line splitter.
      UploadRecorder recorder;
      std::vector<std::shared_ptr<KVTLine>> lines;
      for (const auto& area : c.areas) {
        auto polylines = kvtcore::model::IndexedTriangleList2DToPolylines(
            *area->indexedTriangleList(), *area->edgesIndices());
        // An area whose edges give no polyline makes no line, just as it must make no outline on
        // the other side.
        if (!polylines.has_value() || polylines->empty()) continue;
        // The line takes the area's own zoom information, style, rank and attributes, so that the
        // two ways differ only in how the stroke geometry is reached.
        lines.push_back(KVTLine::initWithRenderOpInfo(area->renderOpInfo(), std::move(*polylines),
                                                      area->style(), area->rank(), 0.0f,
                                                      area->attributes()));
      }
      std::vector<std::shared_ptr<kvtcore::vector::GLStrokeLayer>> layers;
      for (auto& run : kvtcore::vector::SplitLinesIntoRuns(
               lines, &kvtcore::vector::GLStrokeLayer::LineVertexBudget)) {
        layers.push_back(kvtcore::vector::GLStrokeLayer::Create(
            tile, 22, ZOrdering(0, 15, 1, 2, 1, 0), std::move(run), table, gl.resources, nullptr,
            kPass, kvtcore::vector::StrokeLayer::Options{false, false, false, true}));
      }
      // The lines must give the expected number of layers as well; otherwise the comparison would
      // rest on a reference that had changed itself.
      CHECK(layers.size() == c.layers);
      from_lines = recorder.uploads();
    }
    CHECK(ring_layers == c.layers);
    REQUIRE(from_rings.size() == from_lines.size());
    // Two empty recordings would agree with each other and prove nothing.
    CHECK(!from_rings.empty());
    for (size_t i = 0; i < from_rings.size(); ++i) {
      CAPTURE(i);
      // Compares target and bytes upload by upload, so the layers have to be built in the same
      // order and not merely hold the same data.
      CHECK(from_rings[i] == from_lines[i]);
    }
  }
}

TEST_CASE("GL stencil types reach every fill entity") {
  GLFixture gl;
  auto group =
      Group({Rect(*Tile(), 0.1, 0.1, 0.6, 0.6, 0)}, {{.fills = {0xFF808080}}}, gl.resources);
  REQUIRE(group->entities().size() == 1);
  group->SetStencilType(kvtcore::vector::kStencilTypeCheckTile);
  CHECK(GL(group->entities()[0])->State(EntityState::kStencilState, kPass) != nullptr);
  // Setting the type to none has to take the state away again, so that the entity returns to
  // drawing without a stencil state.
  group->SetStencilType(kvtcore::vector::kStencilTypeNone);
  CHECK(GL(group->entities()[0])->State(EntityState::kStencilState, kPass) == nullptr);
}

}  // namespace area_group_test
