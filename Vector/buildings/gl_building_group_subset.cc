#include "Vector/buildings/gl_building_group_subset.h"

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "model/style/KVTModelStyle.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/vertex_array_object.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace kvtcore::vector {
namespace gl_building_group_subset_internal {

using building_geometry::InRange;
using building_geometry::TileUnits;
using building_geometry::Vec3;
using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

struct Light {
  Vec3 direction;
  float front;
  float back;
};
// Sun from straight above and a side light from the south-east that also brightens the faces
// turned away from it, so that opposite walls of a block never look the same.
constexpr Light kLights[2] = {{{0, 0, 1}, 1.08f, 0.0f},
                              {{0.70710677f, -0.70710677f, 0}, 0.9f, 0.9f}};

constexpr renderer::VertexAttribute kBuildingAttributes[] = {
    {0, 3, GL_FLOAT, false, 0},
    {2, 4, GL_UNSIGNED_BYTE, true, 12},
};

// Four walls at a time, in clang's vector types (one SIMD register each on the targets we
// build for). Every operation is the scalar formula's own, lane by lane, so the bytes match.
typedef float Float4 __attribute__((ext_vector_type(4)));
typedef int32_t Int4 __attribute__((ext_vector_type(4)));

// A wall normal (y, -x, 0) is level: the sun's term is zero and the side light's is
// |0.70710677 (y + x)| x 0.9 on either face, as in GenerateFaceColorLighting.
static_assert(kLights[0].direction.x == 0 && kLights[0].direction.y == 0 &&
              kLights[1].direction.z == 0 && kLights[1].front == kLights[1].back &&
              kLights[1].direction.x == -kLights[1].direction.y);

// Colour words and runs of 16-bit indices are stored whole, lowest lane at the lowest address.
static_assert(std::endian::native == std::endian::little);

// The vertex bytes R, G, B, A of a 0xAARRGGBB colour, as one word in memory order.
inline uint32_t VertexBytes(uint32_t color) {
  return (color >> 16 & 0xFF) | (color & 0xFF00) | (color & 0xFF) << 16 | (color & 0xFF000000u);
}

// A wall colour's channels, ready to light four walls at once.
struct WallColor {
  explicit WallColor(uint32_t color)
      : red(static_cast<float>(color >> 16 & 0xFF)), green(static_cast<float>(color >> 8 & 0xFF)),
        blue(static_cast<float>(color & 0xFF)), alpha(static_cast<int32_t>(color & 0xFF000000u)) {}
  Float4 red, green, blue;
  Int4 alpha;
};

// The brightness of four walls whose ends differ by (x, y): exactly that of
// GenerateFaceColorLighting for each wall's normal. This is most of the arithmetic of writing a
// block of footprints, so it is kept to the operations that change the result.
inline Float4 WallBrightness(Float4 x, Float4 y) {
#pragma clang fp contract(off)
  const Float4 length = __builtin_elementwise_sqrt(x * x + y * y);
  // A wall too short to normalise keeps its tiny direction in the scalar formula, whose side
  // light term then vanishes next to 0.7; a zero inverse gives that same 0.7 without a blend.
  const Int4 normalise = length > 0;
  const Float4 inverse =
      __builtin_bit_cast(Float4, __builtin_bit_cast(Int4, 1.0f / length) & normalise);
  x = x * inverse;
  y = y * inverse;
  const Float4 d = kLights[1].direction.x * y + -kLights[1].direction.y * x;
  return 0.7f + 0.3f * (__builtin_elementwise_abs(d) * kLights[1].back);
}

// The vertex bytes of four walls of one colour at the given brightness.
inline Int4 LitWallBytes(const WallColor& color, Float4 brightness) {
#pragma clang fp contract(off)
  // A level face gets at most 0.7 + 0.3 x 0.9 (a hair over 0.97 after rounding), so no channel
  // reaches 255 and none needs the cap; both factors are positive, so truncation stays >= 0.
  auto lit = [&brightness](Float4 channel) {
    return __builtin_convertvector(channel * brightness, Int4);
  };
  return lit(color.red) | lit(color.green) << 8 | lit(color.blue) << 16 | color.alpha;
}

// One 16-byte store per vertex instead of four: a tile's buildings write several hundred
// thousand vertices, and the stores, not the arithmetic, bound the writing.
inline void SetVertexBytes(BuildingVertex* vertex, const Vec3& p, uint32_t bytes) {
  static_assert(sizeof(BuildingVertex) == sizeof(Float4));
  const Float4 whole = {p.x, p.y, p.z, __builtin_bit_cast(float, bytes)};
  std::memcpy(vertex, &whole, sizeof whole);
}

inline void SetVertex(BuildingVertex* vertex, const Vec3& p, uint32_t color) {
  SetVertexBytes(vertex, p, VertexBytes(color));
}

reffed_ptr<GLBuildingGroupSubset::VertexBuffer> NewVertexBuffer(uint64_t count, const char* name) {
  return reffed_ptr<GLBuildingGroupSubset::VertexBuffer>(
      new GLBuildingGroupSubset::VertexBuffer(nullptr, static_cast<int>(count), GL_STATIC_DRAW,
                                              name, kBuildingAttributes,
                                              static_cast<int>(std::size(kBuildingAttributes))),
      kAdoptReference);
}

reffed_ptr<GLBuildingGroupSubset::IndexBuffer> NewIndexBuffer(uint64_t count, const char* name) {
  return reffed_ptr<GLBuildingGroupSubset::IndexBuffer>(
      new GLBuildingGroupSubset::IndexBuffer(static_cast<int>(count), GL_STATIC_DRAW, name),
      kAdoptReference);
}

// Maps a buffer for writing; null for an absent or empty buffer or when GL refuses.
template <typename T, typename Buffer>
T* Map(Buffer* buffer, std::vector<renderer::BufferObject*>& mapped, bool& failed) {
  if (buffer == nullptr || buffer->capacity() == 0) return nullptr;
  void* memory = buffer->BindAndMapBufferUnsafe();
  if (memory == nullptr) {
    failed = true;
    return nullptr;
  }
  mapped.push_back(buffer);
  return static_cast<T*>(memory);
}

// Zeroes elements [from, to) of a view, when there is one.
template <typename T>
void ZeroRange(T* view, uint64_t from, uint64_t to) {
  if (view != nullptr && from < to) std::memset(view + from, 0, (to - from) * sizeof(T));
}

}  // namespace gl_building_group_subset_internal
using namespace gl_building_group_subset_internal;

// GLBuildingGroupSubset ------------------------------------------------------------------------

GLBuildingGroupSubset::GLBuildingGroupSubset(
    std::shared_ptr<const KVTTileCoords> coords, std::shared_ptr<KVTEntityResources> resources,
    std::shared_ptr<const KVTStyleTableProtocol> style_table, bool indoor_buildings)
    : BuildingGroupSubset(std::move(coords), std::move(resources), std::move(style_table),
                          indoor_buildings) {}

GLBuildingGroupSubset::~GLBuildingGroupSubset() = default;

uint32_t GLBuildingGroupSubset::GenerateFaceColorLighting(uint32_t color, const Vec3& n) {
#pragma clang fp contract(off)
  float s = 0;
  for (const Light& light : kLights) {
    const float d = light.direction.x * n.x + light.direction.y * n.y + light.direction.z * n.z;
    s += d > 0 ? d * light.front : -d * light.back;
  }
  const float brightness = 0.7f + 0.3f * s;
  auto lit = [brightness](uint32_t channel) -> uint32_t {
    const float value = static_cast<float>(channel) * brightness;
    if (!(value > 0)) return 0;
    return std::min<uint32_t>(static_cast<uint32_t>(value), 255);
  };
  return (color & 0xFF000000u) | lit((color >> 16) & 0xFF) << 16 | lit((color >> 8) & 0xFF) << 8 |
         lit(color & 0xFF);
}

void GLBuildingGroupSubset::LightWalls(uint32_t color, const float* dx, const float* dy,
                                       size_t count, uint32_t* colors) {
  const WallColor wall(color);
  for (size_t first = 0; first < count; first += 4) {
    const size_t n = std::min<size_t>(4, count - first);
    Float4 x = 0, y = 0;
    for (size_t k = 0; k < n; ++k) {
      x[k] = dx[first + k];
      y[k] = dy[first + k];
    }
    const Int4 bytes = LitWallBytes(wall, WallBrightness(x, y));
    for (size_t k = 0; k < n; ++k) {
      const auto b = static_cast<uint32_t>(bytes[k]);
      colors[first + k] = (b & 0xFF000000u) | (b & 0xFF) << 16 | (b & 0xFF00) | (b >> 16 & 0xFF);
    }
  }
}

uint32_t GLBuildingGroupSubset::GenerateStrokeColor(uint32_t color) {
  auto darker = [](uint32_t channel) { return (7 * channel) / 8; };
  return (color & 0xFF000000u) | darker((color >> 16) & 0xFF) << 16 |
         darker((color >> 8) & 0xFF) << 8 | darker(color & 0xFF);
}

uint32_t GLBuildingGroupSubset::FixFillColorAlpha(uint32_t color) {
  const uint32_t alpha = std::min<uint32_t>(color >> 24, 160);
  return alpha << 24 | (color & 0x00FFFFFFu);
}

reffed_ptr<renderer::PolygonState> GLBuildingGroupSubset::GetPolygonStateForFill() const {
  const auto& shared =
      entity_resources_ != nullptr ? entity_resources_->sharedResources() : nullptr;
  if (shared == nullptr) return nullptr;
  const auto& states = shared->offsetPolygonStates();
  if (tile_parity_ < 0 || static_cast<size_t>(tile_parity_) >= states.size()) return nullptr;
  return states[static_cast<size_t>(tile_parity_)];
}

reffed_ptr<renderer::ShaderState> GLBuildingGroupSubset::ShaderFor(bool fading) const {
  const auto& resources = entity_resources_ != nullptr ? entity_resources_->resources() : nullptr;
  if (resources == nullptr) return nullptr;
  if (fading) {
    if (indoor_buildings_) return resources->buildingsFadingAlphaShader();
    return resources->buildingsFadingShader();
  }
  if (indoor_buildings_) return resources->buildingsAlphaShader();
  return resources->basic3DShader();
}

void GLBuildingGroupSubset::GenerateVertexData() {
  std::vector<renderer::BufferObject*> mapped;
  bool failed = false;
  GLBuildingBufferViews views;
  views.fill_vertices = Map<BuildingVertex>(fill_vertex_buffer_.get(), mapped, failed);
  views.fill_indices = Map<uint16_t>(fill_index_buffer_.get(), mapped, failed);
  views.stroke_vertices = Map<BuildingVertex>(stroke_vertex_buffer_.get(), mapped, failed);
  views.stroke_indices = Map<uint16_t>(stroke_index_buffer_.get(), mapped, failed);
  if (!failed) WriteVertexData(views);
  for (renderer::BufferObject* buffer : mapped) buffer->BindAndUnmapBuffer();
}

void GLBuildingGroupSubset::DoneAddingBuildings() {
  if (counts_.vertex_count == 0) {
    given_styles_.clear();
    return;
  }
  fill_vertex_buffer_ = NewVertexBuffer(counts_.vertex_count, "Building Vertices");
  if (counts_.stroke_vertex_count != 0) {
    stroke_vertex_buffer_ =
        NewVertexBuffer(counts_.stroke_vertex_count, "Building Stroke Vertices");
  }
  InitIndexBuffers();
  GenerateVertexData();
  given_styles_.clear();

  const auto& shared =
      entity_resources_ != nullptr ? entity_resources_->sharedResources() : nullptr;
  reffed_ptr<renderer::PolygonState> polygon = GetPolygonStateForFill();
  reffed_ptr<renderer::ShaderState> shader = ShaderFor(use_fading_shaders_);
  auto set = [](renderer::GLEntity* entity, const reffed_ptr<renderer::EntityState>& state,
                int32_t pass) {
    if (state != nullptr) entity->SetState(state, pass);
  };

  reffed_ptr<renderer::GLEntity> fill(new renderer::GLEntity, kAdoptReference);
  if (shared != nullptr) {
    set(fill.get(), shared->colorMaskOffState(), kBuildingDepthPass);
    set(fill.get(), shared->lessDepthBufferState(), kBuildingDepthPass);
    set(fill.get(), shared->basicBlend(), kBuildingColorPass);
    set(fill.get(), shared->lEqualDepthBufferState(), kBuildingColorPass);
  }
  for (int32_t pass : {kBuildingDepthPass, kBuildingColorPass}) {
    set(fill.get(), polygon, pass);
    set(fill.get(), shader, pass);
  }
  reffed_ptr<renderer::VertexData> fill_data = GetVertexDataForFill();
  fill->SetVertexData(fill_data, kBuildingDepthPass);
  fill->SetVertexData(fill_data, kBuildingColorPass);
  fill_entity_ = fill;

  if (stroke_index_buffer_ != nullptr && counts_.stroke_vertex_count != 0) {
    reffed_ptr<renderer::GLEntity> stroke(new renderer::GLEntity, kAdoptReference);
    if (shared != nullptr) {
      set(stroke.get(), shared->basicBlend(), kBuildingColorPass);
      set(stroke.get(), shared->lEqualDepthBufferState(), kBuildingColorPass);
      set(stroke.get(), shared->basicLineState(), kBuildingColorPass);
    }
    set(stroke.get(), polygon, kBuildingColorPass);
    set(stroke.get(), shader, kBuildingColorPass);
    stroke->SetVertexData(GetVertexDataForStroke(), kBuildingColorPass);
    stroke_entity_ = stroke;
  }
}

void GLBuildingGroupSubset::SetUseFadingShaders(bool use_fading_shaders) {
  if (use_fading_shaders == use_fading_shaders_) return;
  use_fading_shaders_ = use_fading_shaders;
  reffed_ptr<renderer::ShaderState> shader = ShaderFor(use_fading_shaders);
  if (shader == nullptr) return;
  if (auto* fill = static_cast<renderer::GLEntity*>(fill_entity_.get())) {
    fill->SetState(shader, kBuildingColorPass);
    fill->SetState(shader, kBuildingDepthPass);
  }
  if (auto* stroke = static_cast<renderer::GLEntity*>(stroke_entity_.get())) {
    stroke->SetState(shader, kBuildingColorPass);
  }
}

// GL3DBuildingGroupSubset ----------------------------------------------------------------------

GL3DBuildingGroupSubset::GL3DBuildingGroupSubset(
    std::shared_ptr<const KVTTileCoords> coords, std::shared_ptr<KVTEntityResources> resources,
    std::shared_ptr<const KVTStyleTableProtocol> style_table, bool indoor_buildings,
    bool smooth_shaded)
    : GLBuildingGroupSubset(std::move(coords), std::move(resources), std::move(style_table),
                            indoor_buildings),
      smooth_shaded_(smooth_shaded) {}

GL3DBuildingGroupSubset::~GL3DBuildingGroupSubset() = default;

void GL3DBuildingGroupSubset::AddBuilding(
    const std::shared_ptr<platform::foundation::Object>& feature, const Counts& counts) {
  auto mesh = building_geometry::AsExactly<KVTStripifiedMesh>(feature);
  if (mesh == nullptr) return;
  meshes_.push_back(std::move(mesh));
  counts_ += counts;
}

bool GL3DBuildingGroupSubset::CanAddBuildingWithCounts(const platform::foundation::Object& feature,
                                                       const Counts&) const {
  const auto* mesh = building_geometry::AsExactly<KVTStripifiedMesh>(feature);
  return mesh != nullptr && mesh->isSmoothShaded() == smooth_shaded_;
}

reffed_ptr<renderer::VertexData> GL3DBuildingGroupSubset::GetVertexDataForFill() {
  return reffed_ptr<renderer::VertexData>(
      new renderer::VertexArrayObject(fill_vertex_buffer_, GL_TRIANGLES), kAdoptReference);
}

reffed_ptr<renderer::VertexData> GL3DBuildingGroupSubset::GetVertexDataForStroke() {
  if (stroke_vertex_buffer_ == nullptr) return nullptr;
  return reffed_ptr<renderer::VertexData>(
      new renderer::VertexArrayObject(stroke_vertex_buffer_, GL_LINES), kAdoptReference);
}

void GL3DBuildingGroupSubset::WriteVertexData(const GLBuildingBufferViews& views) const {
  const TileUnits units(coords_.get());
  const uint64_t fill_capacity = views.fill_vertices != nullptr ? counts_.vertex_count : 0;
  const uint64_t stroke_capacity =
      views.stroke_vertices != nullptr ? counts_.stroke_vertex_count : 0;
  uint64_t fill = 0, stroke = 0;
  building_geometry::DrawableStyleCache styles(style_table_.get(), coords_.get(), true);
  for (const auto& mesh : meshes_) {
    if (mesh->isSmoothShaded()) continue;
    const std::shared_ptr<KVTModelStyle>& style = styles.Find(*mesh);
    if (style == nullptr) continue;
    const uint32_t color = FixFillColorAlpha(style->fillColors()[0]);
    const auto vertices = mesh->vertices();
    building_geometry::ForEachMeshTriangle(*mesh, [&](const building_geometry::MeshTriangle& t) {
      if (fill + 3 > fill_capacity) return;
      if (t.usable) {
        const uint32_t lit =
            GenerateFaceColorLighting(color, building_geometry::MeshTriangleNormal(*mesh, t));
        for (int i = 0; i < 3; ++i) {
          SetVertex(&views.fill_vertices[fill + i],
                    units.Point(vertices[static_cast<size_t>(t.vertex[i])]), lit);
        }
      } else {
        ZeroRange(views.fill_vertices, fill, fill + 3);
      }
      fill += 3;
    });
    const uint32_t stroke_color = GenerateStrokeColor(color);
    const auto edges = mesh->edgeIndices();
    for (size_t e = 0; e + 1 < edges.size() && stroke + 2 <= stroke_capacity; e += 2, stroke += 2) {
      if (!InRange(edges[e], vertices.size()) || !InRange(edges[e + 1], vertices.size())) {
        ZeroRange(views.stroke_vertices, stroke, stroke + 2);
        continue;
      }
      SetVertex(&views.stroke_vertices[stroke],
                units.Point(vertices[static_cast<size_t>(edges[e])]), stroke_color);
      SetVertex(&views.stroke_vertices[stroke + 1],
                units.Point(vertices[static_cast<size_t>(edges[e + 1])]), stroke_color);
    }
  }
  ZeroRange(views.fill_vertices, fill, fill_capacity);
  ZeroRange(views.stroke_vertices, stroke, stroke_capacity);
}

// GLExtrudedBuildingGroupSubset ----------------------------------------------------------------

GLExtrudedBuildingGroupSubset::GLExtrudedBuildingGroupSubset(
    std::shared_ptr<const KVTTileCoords> coords, std::shared_ptr<KVTEntityResources> resources,
    std::shared_ptr<const KVTStyleTableProtocol> style_table, bool indoor_buildings)
    : GLBuildingGroupSubset(std::move(coords), std::move(resources), std::move(style_table),
                            indoor_buildings) {}

GLExtrudedBuildingGroupSubset::~GLExtrudedBuildingGroupSubset() = default;

void GLExtrudedBuildingGroupSubset::AddBuilding(
    const std::shared_ptr<platform::foundation::Object>& feature, const Counts& counts) {
  auto building = building_geometry::AsExactly<KVTBuilding>(feature);
  if (building == nullptr) return;
  buildings_.push_back(building.get());
  held_.push_back(std::move(building));
  counts_ += counts;
}

bool GLExtrudedBuildingGroupSubset::AddBorrowedBuilding(const platform::foundation::Object& feature,
                                                        const Counts& counts) {
  if (const auto* building = building_geometry::AsExactly<KVTBuilding>(feature)) {
    buildings_.push_back(building);
    counts_ += counts;
  }
  return true;
}

bool GLExtrudedBuildingGroupSubset::AddBuildingWithStyleIfItFits(
    const std::shared_ptr<platform::foundation::Object>& feature, const KVTModelStyle* style) {
  const auto* building = building_geometry::AsExactly<KVTBuilding>(*feature);
  if (building == nullptr) return false;
  const Counts counts = building_geometry::GetCountsForExtrudedBuilding(*building);
  if (!(counts_ + counts).FitsIn16Bits()) return false;
  // Styles stay given only while every footprint came with one.
  if (given_styles_.size() == buildings_.size()) given_styles_.push_back(style);
  buildings_.push_back(building);
  counts_ += counts;
  return true;
}

bool GLExtrudedBuildingGroupSubset::CanAddBuildingWithCounts(
    const platform::foundation::Object& feature, const Counts& counts) const {
  return building_geometry::AsExactly<KVTBuilding>(feature) != nullptr &&
         (counts_ + counts).FitsIn16Bits();
}

void GLExtrudedBuildingGroupSubset::InitIndexBuffers() {
  fill_index_buffer_ =
      NewIndexBuffer(counts_.roof_index_count + counts_.wall_index_count, "Building Fill Indices");
  if (counts_.stroke_index_count != 0) {
    stroke_index_buffer_ = NewIndexBuffer(counts_.stroke_index_count, "Building Stroke Indices");
  }
}

reffed_ptr<renderer::VertexData> GLExtrudedBuildingGroupSubset::GetVertexDataForFill() {
  return reffed_ptr<renderer::VertexData>(
      new renderer::VertexArrayObject(fill_vertex_buffer_, fill_index_buffer_, GL_TRIANGLES),
      kAdoptReference);
}

reffed_ptr<renderer::VertexData> GLExtrudedBuildingGroupSubset::GetVertexDataForStroke() {
  return reffed_ptr<renderer::VertexData>(
      new renderer::VertexArrayObject(stroke_vertex_buffer_, stroke_index_buffer_, GL_LINES),
      kAdoptReference);
}

void GLExtrudedBuildingGroupSubset::WriteVertexData(const GLBuildingBufferViews& views) const {
  const TileUnits units(coords_.get());
  BuildingVertex* const fill_vertices = views.fill_vertices;
  uint16_t* const fill_indices = views.fill_indices;
  BuildingVertex* const stroke_vertices = views.stroke_vertices;
  uint16_t* const stroke_indices = views.stroke_indices;
  // Strokes are written only with both of their buffers, as they are drawn.
  const bool strokes = views.stroke_vertices != nullptr && views.stroke_indices != nullptr;
  // Stroke vertices without stroke indices are never drawn.
  if (!strokes) {
    ZeroRange(views.stroke_vertices, 0, counts_.stroke_vertex_count);
    ZeroRange(views.stroke_indices, 0, counts_.stroke_index_count);
  }
  uint64_t fill = 0, roof_index = 0, wall_index = counts_.roof_index_count, stroke = 0,
           stroke_index = 0;
  building_geometry::DrawableStyleCache styles(style_table_.get(), coords_.get(), false);
  const bool styles_given = given_styles_.size() == buildings_.size();
  // The colours of the last style seen: neighbouring buildings mostly share their style. Every
  // style met stays alive to the end of the pass (given ones, or the cache's), so its address
  // cannot come back as another style's.
  const KVTModelStyle* colored_style = nullptr;
  // Buildings go in runs, each in two passes: the first places every roof and wall of the run
  // and then lights the walls in one tight loop, the second colours and stores. A wall's
  // lighting is a chain of a square root, a division and a few products; inline, every
  // building's stores waited for the end of its chain, while a run's chains overlap one another.
  struct Point {
    float x, y;
  };
  struct Placed {
    const KVTBuilding* building;
    uint32_t wall_color, roof_bytes, stroke_bytes;
    float top, bottom;
    size_t first_point;  // in `points`
    size_t first_group;  // in `wall_dx` and `wall_dy`, one element per four walls
    bool walls_in_range;  // every wall names two roof vertices: no wall needs the slow path
  };
  constexpr size_t kRunPoints = 1024, kRunWallGroups = 128, kRunBuildings = 64;
  std::vector<Placed> run_buildings(kRunBuildings);
  std::vector<Point> points(kRunPoints);
  // Per four walls: the ends' differences, then (in `wall_dx`) the brightness.
  std::vector<Float4> wall_dx(kRunWallGroups), wall_dy(kRunWallGroups);
  uint32_t roof_bytes = 0, stroke_bytes = 0;
  uint32_t wall_word = 0;
  size_t next = 0;
  while (next < buildings_.size()) {
    size_t placed = 0, used_points = 0, used_groups = 0;
    for (; next < buildings_.size() && placed < kRunBuildings; ++next) {
      const KVTBuilding* building = buildings_[next];
      const KVTModelStyle* style =
          styles_given ? given_styles_[next] : styles.Find(*building).get();
      if (style == nullptr) continue;
      const auto& roof = building->indexedTriangleList()->vertices();
      const size_t n = roof.size();
      if (n == 0 || fill_vertices == nullptr) continue;
      const size_t edge_entries = building->edgesIndices()->size();
      const size_t groups = (edge_entries / 2 + 3) / 4;
      if (used_points + n > points.size() || used_groups + groups > wall_dx.size()) {
        // A building too large for what is left of the run starts the next one, or, alone,
        // gets room of its own.
        if (placed != 0) break;
        points.resize(std::max(points.size(), n));
        wall_dx.resize(std::max(wall_dx.size(), groups));
        wall_dy.resize(wall_dx.size());
      }
      if (style != colored_style) {
        const auto fill_colors = style->fillColors();
        const uint32_t wall = FixFillColorAlpha(fill_colors[0]);
        wall_word = wall;
        roof_bytes =
            VertexBytes(fill_colors.size() == 1 ? GenerateFaceColorLighting(wall, {0, 0, 1})
                                                : FixFillColorAlpha(fill_colors[1]));
        stroke_bytes = VertexBytes(GenerateStrokeColor(wall));
        colored_style = style;
      }
      Placed& item = run_buildings[placed++];
      item = {building,
              wall_word,
              roof_bytes,
              stroke_bytes,
              units.Height(building->maxZ()),
              units.Height(building->minZ()),
              used_points,
              used_groups,
              true};
      Point* roof_points = &points[used_points];
      static_assert(sizeof(Point) == 2 * sizeof(float));
      units.PlanarPoints(roof.data(), n, &roof_points[0].x);
      used_points += n;
      bool walls_in_range = true;
      const uint16_t* edges = building->edgesIndices()->data();
      const size_t walls = edge_entries / 2;
      for (size_t first = 0; first < walls; first += 4) {
        const size_t count = std::min<size_t>(4, walls - first);
        // Lanes are filled in registers; walls that name no roof vertex get length zero and
        // are not written.
        Float4 dx = 0, dy = 0;
        for (size_t k = 0; k < 4; ++k) {
          if (k >= count) continue;
          const uint16_t a = edges[2 * (first + k)], b = edges[2 * (first + k) + 1];
          if (!InRange(a, n) || !InRange(b, n)) {
            walls_in_range = false;
            continue;
          }
          dx[k] = roof_points[a].x - roof_points[b].x;
          dy[k] = roof_points[a].y - roof_points[b].y;
        }
        wall_dx[used_groups] = dx;
        wall_dy[used_groups] = dy;
        ++used_groups;
      }
      item.walls_in_range = walls_in_range;
    }

    for (size_t g = 0; g < used_groups; ++g) wall_dx[g] = WallBrightness(wall_dx[g], wall_dy[g]);

    for (size_t r = 0; r < placed; ++r) {
      const Placed& item = run_buildings[r];
      const KVTBuilding* building = item.building;
      const size_t n = building->indexedTriangleList()->vertices().size();
      const Point* roof_points = &points[item.first_point];
      const uint64_t base = fill, stroke_base = stroke;
      // Locals, not the run's record: every vertex store may alias memory the compiler cannot
      // see, and would otherwise make it read the record again after each store.
      const float top = item.top, bottom = item.bottom;
      const uint32_t roof_color = item.roof_bytes, stroke_color = item.stroke_bytes;
      for (size_t i = 0; i < n; ++i) {
        const Vec3 p = {roof_points[i].x, roof_points[i].y, top};
        SetVertexBytes(&fill_vertices[base + i], p, roof_color);
        if (strokes) SetVertexBytes(&stroke_vertices[stroke_base + i], p, stroke_color);
      }
      fill += n;
      if (strokes) stroke += n;

      const auto& indices = building->indexedTriangleList()->indices();
      if (fill_indices != nullptr) {
        // A triangle that names a vertex the roof lacks stays (0, 0, 0), as do trailing
        // indices short of a triangle.
        size_t t = 0;
        for (; t + 3 <= indices.size(); t += 3) {
          if (!InRange(indices[t], n) || !InRange(indices[t + 1], n) ||
              !InRange(indices[t + 2], n)) {
            ZeroRange(fill_indices, roof_index + t, roof_index + t + 3);
            continue;
          }
          for (size_t k = 0; k < 3; ++k) {
            fill_indices[roof_index + t + k] = static_cast<uint16_t>(base + indices[t + k]);
          }
        }
        ZeroRange(fill_indices, roof_index + t, roof_index + indices.size());
      }
      roof_index += indices.size();

      const uint16_t* edges = building->edgesIndices()->data();
      const size_t edge_entries = building->edgesIndices()->size();
      const size_t walls = edge_entries / 2;
      const Float4* brightness = &wall_dx[item.first_group];
      const WallColor wall_color(item.wall_color);
      // The first pass saw every wall's ends; only a footprint with a wall out of range pays
      // for the checks here.
      const bool check_walls = !item.walls_in_range;
      for (size_t first = 0; first < walls; first += 4) {
        // A group's four colours leave their register once, not once per wall.
        uint32_t colors[4];
        const Int4 lit = LitWallBytes(wall_color, brightness[first / 4]);
        std::memcpy(colors, &lit, sizeof colors);
        const size_t end = std::min(walls, first + 4);
        for (size_t w = first; w < end; ++w) {
          const uint16_t a = edges[2 * w], b = edges[2 * w + 1];
          const uint64_t q = fill + 4 * w;
          if (check_walls && (!InRange(a, n) || !InRange(b, n))) {
            ZeroRange(fill_vertices, q, q + 4);
            ZeroRange(fill_indices, wall_index + 6 * w, wall_index + 6 * w + 6);
            if (strokes) ZeroRange(stroke_indices, stroke_index + 2 * w, stroke_index + 2 * w + 2);
            continue;
          }
          const uint32_t color = colors[w - first];
          const Point pa = roof_points[a], pb = roof_points[b];
          SetVertexBytes(&fill_vertices[q], {pa.x, pa.y, bottom}, color);
          SetVertexBytes(&fill_vertices[q + 1], {pa.x, pa.y, top}, color);
          SetVertexBytes(&fill_vertices[q + 2], {pb.x, pb.y, bottom}, color);
          SetVertexBytes(&fill_vertices[q + 3], {pb.x, pb.y, top}, color);
          if (fill_indices != nullptr) {
            // q, q + 1, q + 3, q, q + 3, q + 2 in two stores.
            const auto q16 = static_cast<uint16_t>(q);
            auto index = [q16](uint16_t k) -> uint64_t { return static_cast<uint16_t>(q16 + k); };
            const uint64_t first_four = index(0) | index(1) << 16 | index(3) << 32 | index(0) << 48;
            const auto last_two = static_cast<uint32_t>(index(3) | index(2) << 16);
            std::memcpy(&fill_indices[wall_index + 6 * w], &first_four, sizeof first_four);
            std::memcpy(&fill_indices[wall_index + 6 * w + 4], &last_two, sizeof last_two);
          }
          if (strokes) {
            const uint32_t pair = static_cast<uint32_t>(static_cast<uint16_t>(stroke_base + a)) |
                                  static_cast<uint32_t>(static_cast<uint16_t>(stroke_base + b))
                                      << 16;
            std::memcpy(&stroke_indices[stroke_index + 2 * w], &pair, sizeof pair);
          }
        }
      }
      fill += 4 * walls;
      wall_index += 6 * walls;
      if (strokes) {
        // An odd last entry has no partner.
        ZeroRange(stroke_indices, stroke_index + 2 * walls, stroke_index + edge_entries);
      }
      stroke_index += edge_entries;
    }
  }
  ZeroRange(fill_vertices, fill, counts_.vertex_count);
  ZeroRange(fill_indices, roof_index, counts_.roof_index_count);
  ZeroRange(fill_indices, wall_index, counts_.roof_index_count + counts_.wall_index_count);
  if (strokes) {
    ZeroRange(views.stroke_vertices, stroke, counts_.stroke_vertex_count);
    ZeroRange(views.stroke_indices, stroke_index, counts_.stroke_index_count);
  }
}

reffed_ptr<BuildingGroupSubset>
CreateGLBuildingGroupSubset(std::shared_ptr<const KVTTileCoords> coords,
                            std::shared_ptr<KVTEntityResources> entity_resources,
                            std::shared_ptr<const KVTStyleTableProtocol> style_table,
                            bool indoor_buildings, const KVTStripifiedMesh* mesh) {
  if (mesh == nullptr) {
    return reffed_ptr<BuildingGroupSubset>(
        new GLExtrudedBuildingGroupSubset(std::move(coords), std::move(entity_resources),
                                          std::move(style_table), indoor_buildings),
        kAdoptReference);
  }
  return reffed_ptr<BuildingGroupSubset>(
      new GL3DBuildingGroupSubset(std::move(coords), std::move(entity_resources),
                                  std::move(style_table), indoor_buildings, mesh->isSmoothShaded()),
      kAdoptReference);
}

}  // namespace kvtcore::vector
