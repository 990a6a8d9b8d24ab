/*
 * Works out how much buffer space a building feature needs and holds the state that subset
 * subclasses share. Counting picks its rule by the feature's class; the result decides whether a
 * subset takes the feature and then goes with it into the add. Styles the caller has resolved are
 * kept in a list parallel to the features, and two flags together decide which entities show.
 */
#include "Vector/buildings/building_group_subset.h"

#include "Vector/buildings/building_geometry.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/tiles/KVTBuilding.h"
#include "model/style/KVTStyleTable.h"
#include "renderer/base_entity.h"
#include "tiles/KVTTileCoords.h"

#include <utility>

namespace kvtcore::vector {

namespace {

// A smooth-shaded mesh shares its vertices between triangles; a flat one gives each triangle
// its own three, so each face takes one normal.
Counts GetCountsForStripifiedMesh(const KVTStripifiedMesh& mesh) {
  Counts counts;
  const uint64_t triangles = mesh.numberOfTriangles();
  counts.is_mesh = true;
  // For a mesh of four vertices and two triangles, smooth shading gives 4 vertices and 6 indices,
  // flat shading 6 vertices and none.
  if (mesh.isSmoothShaded()) {
    counts.vertex_count = mesh.vertices().size();
    counts.wall_index_count = 3 * triangles;
  } else {
    counts.vertex_count = 3 * triangles;
  }
  counts.stroke_vertex_count = 2 * mesh.numberOfEdges();
  return counts;
}

}  // namespace

Counts Counts::GetCountsForBuilding(const platform::foundation::Object& feature) {
  if (const auto* building = building_geometry::AsExactly<KVTBuilding>(feature)) {
    return building_geometry::GetCountsForExtrudedBuilding(*building);
  }
  if (const auto* mesh = building_geometry::AsExactly<KVTStripifiedMesh>(feature)) {
    return GetCountsForStripifiedMesh(*mesh);
  }
  return {};
}

bool Counts::HasGeometry() const {
  // Edges alone suffice for a footprint but not for a mesh. Test a feature's own counts: a sum has
  // is_mesh cleared, so there stroke vertices suffice.
  if (!is_mesh && stroke_vertex_count != 0) return true;
  return vertex_count != 0;
}

// tile_parity_ reads the member coords_, since the parameter has been moved from; this needs
// coords_ declared before it. Tile x 3, y 4 gives 2 * 1 + 0 = 2, null coords 0.
BuildingGroupSubset::BuildingGroupSubset(std::shared_ptr<const KVTTileCoords> coords,
                                         std::shared_ptr<KVTEntityResources> entity_resources,
                                         std::shared_ptr<const KVTStyleTableProtocol> style_table,
                                         bool indoor_buildings)
    : coords_(std::move(coords)), entity_resources_(std::move(entity_resources)),
      style_table_(std::move(style_table)), indoor_buildings_(indoor_buildings),
      tile_parity_(coords_ != nullptr ? 2 * (coords_->x() & 1) + (coords_->y() & 1) : 0) {}

BuildingGroupSubset::~BuildingGroupSubset() = default;

void BuildingGroupSubset::AddBuildingWithStyle(
    const std::shared_ptr<platform::foundation::Object>& feature, const Counts& counts,
    const KVTModelStyle* style) {
  const uint64_t before = NumBuildings();
  const bool all_given = given_styles_.size() == before;
  if (!AddBorrowedBuilding(*feature, counts)) AddBuilding(feature, counts);
  // A style is kept only while the list is still complete and the add really took this feature.
  // After one plain AddBuilding this method adds no more styles, so the length shows that some are
  // absent.
  if (all_given && NumBuildings() == before + 1) given_styles_.push_back(style);
}

bool BuildingGroupSubset::AddBuildingWithStyleIfItFits(
    const std::shared_ptr<platform::foundation::Object>& feature, const KVTModelStyle* style) {
  const Counts counts = Counts::GetCountsForBuilding(*feature);
  if (!CanAddBuildingWithCounts(*feature, counts)) return false;
  AddBuildingWithStyle(feature, counts, style);
  return true;
}

void BuildingGroupSubset::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (fill_entity_ != nullptr) {
    fill_entity_->SetVisible(visible, kBuildingColorPass);
    fill_entity_->SetVisible(visible, kBuildingDepthPass);
  }
  if (stroke_entity_ != nullptr) {
    // Both flags must agree, so buildings that leave the fog while they grow keep their strokes
    // hidden.
    stroke_entity_->SetVisible(visible && strokes_visible_, kBuildingColorPass);
  }
}

void BuildingGroupSubset::SetStrokesVisible(bool strokes_visible) {
  if (strokes_visible == strokes_visible_) return;
  strokes_visible_ = strokes_visible;
  if (stroke_entity_ != nullptr) {
    stroke_entity_->SetVisible(strokes_visible && visible_, kBuildingColorPass);
  }
}

}  // namespace kvtcore::vector
