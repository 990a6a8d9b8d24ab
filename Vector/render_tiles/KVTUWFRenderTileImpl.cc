/*
 * Turns a parsed vector tile into drawable feature groups and carries them through their time in a
 * renderer. A factory sorts the tile's features into featureData_ by type, with indoor filtering
 * and culling; buildEntitiesWithEntityResources then makes the groups, the tile mask and the
 * indoor stencil or shadow group from that data. It has to run before addToRenderer, which adds
 * just what exists by then. Transforms, fades and stencil modes are passed on to the groups.
 * updateRenderer compares offset, fade and focused level with the values it saw last and switches
 * stencil state only on a change.
 */
#include "Vector/render_tiles/KVTUWFRenderTileImpl.h"

#include "Vector/areas/area_group.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/buildings/building_group.h"
#include "Vector/groups/feature_z_ordering.h"
#include "Vector/lines/stroke_layer_group.h"
#include "Vector/points/point_group.h"
#include "Vector/rasters/raster_group.h"
#include "Vector/render_tiles/Metal/metal_tile_mask.h"
#include "Vector/render_tiles/gl_tile_mask.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTBuilding.h"
#include "Vector/tiles/KVTLine.h"
#include "Vector/tiles/KVTModelFeature.h"
#include "Vector/tiles/KVTPointFeature.h"
#include "Vector/tiles/KVTRaster.h"
#include "Vector/tiles/KVTVectorProviderImpl.h"
#include "Vector/tiles/KVTVectorTileImpl.h"
#include "metrics/counterfactual/tiles/feature_parse_cull.h"
#include "model/geometry/collidable_set2d.h"
#include "model/geometry/indexed_triangle_list2d.h"
#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2d.h"
#include "model/geometry/triangle_list2d.h"
#include "model/polyline/triangle_list_outlines.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/KVTPointOfInterest.h"
#include "model/tile/KVTPointOfInterestFunctions.h"
#include "platform/foundation/object.h"
#include "platform_messages/object_array.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTServerResourceManager.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileType.h"

#include <algorithm>
#include <bitset>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <utility>

using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::FeatureGroup;
using kvtcore::vector::StencilType;

namespace kvt_uwf_render_tile {

using Feature = KVTUWFRenderTileImpl::Feature;

// Typed copies of one layered range; the group makers take contiguous typed features.
template <typename T>
std::vector<std::shared_ptr<T>>
TypedRange(const kvtcore::vector::detail::LayeredFeatureGroup& layers, uint32_t type) {
  // Keeps the order of the range. An entry whose object is not a T is dropped, so the result can
  // be shorter than the range, and it holds no nulls.
  std::vector<std::shared_ptr<T>> out;
  auto [first, last] = layers.RangeForType(type);
  for (; first != last; ++first) {
    if (auto typed = std::dynamic_pointer_cast<T>(first->feature)) out.push_back(std::move(typed));
  }
  return out;
}

// Tries the common base class first and then points of interest, which carry their render-op info
// separately. The pointer is borrowed from the feature, so use it only while the feature is held.
// Null means no metadata or a kind of feature not handled here.
LQVRoutevoFeatureMetadata* MetadataOf(const platform::foundation::Object& feature) {
  const auto* model = dynamic_cast<const KVTModelFeature*>(&feature);
  if (model != nullptr) {
    const auto& info = model->renderOpInfo();
    return info != nullptr ? info->featureMetadata() : nullptr;
  }
  if (feature.isKindOfClass(KVTPointOfInterest::kClass)) {
    const auto& info = static_cast<const KVTPointOfInterest&>(feature).renderOpInfo();
    return info != nullptr ? info->featureMetadata() : nullptr;
  }
  return nullptr;
}

// The level ids of an indoor relation's `onLevel` entries, in entry order.
std::vector<KVTFeatureID> OnLevelIDs(const LQVRoutevoFeatureMetadata& metadata) {
  std::vector<KVTFeatureID> ids;
  const ZJINDIndoorRelationProto* relation = metadata.indoorRelationMetadata();
  if (relation == nullptr) return ids;
  const ZRCObjectArray* levels = relation->onLevelArray();
  if (levels == nullptr) return ids;
  for (uint64_t i = 0; i < levels->count(); ++i) {
    const auto* level = levels->objectAtIndexAs<ZJINDIndoorLevelReference>(i);
    if (level != nullptr) ids.push_back(KVTFeatureIDMakeFromString(level->featureId()));
  }
  return ids;
}

// A feature that is not a stripified mesh, or a null one, counts as flat.
bool IsSmoothMesh(const Feature& feature) {
  const auto* mesh = dynamic_cast<const KVTStripifiedMesh*>(feature.get());
  return mesh != nullptr && mesh->isSmoothShaded();
}

}  // namespace kvt_uwf_render_tile
using namespace kvt_uwf_render_tile;

// ---------------------------------------------------------------------------- creation

std::shared_ptr<KVTUWFRenderTileImpl>
KVTUWFRenderTileImpl::initWithVectorTile(const KVTVectorRenderTileArgs& args) {
  // Tested before construction because the constructor dereferences the vector tile without a
  // check of its own.
  if (args.vectorTile == nullptr) return nullptr;
  auto tile = std::make_shared<KVTUWFRenderTileImpl>(Private{}, args);
  // The coordinates come from the KVTTile side of the object. If the vector tile is not a KVTTile
  // they stay null, and no render tile is made, since initStandard reads them unchecked.
  if (tile->coords_ == nullptr) return nullptr;
  tile->initStandard(args);
  return tile;
}

std::shared_ptr<KVTUWFRenderTileImpl>
KVTUWFRenderTileImpl::initHybridRoadsTileWithVectorTile(const KVTVectorRenderTileArgs& args) {
  // Same two checks as the standard factory; the difference lies in the second phase, which picks
  // other feature codes and leaves out the indoor and building steps.
  if (args.vectorTile == nullptr) return nullptr;
  auto tile = std::make_shared<KVTUWFRenderTileImpl>(Private{}, args);
  if (tile->coords_ == nullptr) return nullptr;
  tile->initHybridRoads(args);
  return tile;
}

KVTUWFRenderTileImpl::KVTUWFRenderTileImpl(Private, const KVTVectorRenderTileArgs& args)
    : labelSource_(args.labelSource), flags_(args.flags), uiScale_(args.uiScale),
      nextMultiZoom_(args.nextMultiZoom), tileMaxZoom_(args.tileMaxZoom),
      modelTile_(args.vectorTile), styleTable_(args.styleTable) {
  const std::shared_ptr<KVTVectorTile>& vector = args.vectorTile;
  if (const auto* tile = dynamic_cast<const KVTTile*>(vector.get())) {
    isTileStoreTile_ = tile->isTileStoreTile();
    coords_ = tile->coords();
    sourceTileDataVersion_ = tile->dataVersion();
    baseTileExpirationState_ = tile->expirationState();
    baseCopyrightYear_ = tile->copyrightYear();
  }
  majorEpoch_ = vector->majorEpoch();
  usesGlobalStyles_ = vector->usesGlobalStyles();
  sourceTileType_ = vector->tileType();
  labelCandidatesFactory_ = vector->labelCandidatesFactory();
  if (const auto* impl = dynamic_cast<const KVTVectorTileImpl*>(vector.get())) {
    baseCopyrights_ = impl->copyrights().value_or(std::vector<std::string>{});
    counterfactualDirectives_ = impl->counterfactualDirectives();
    if (const ZRCObjectArray* annotations = impl->annotations()) {
      for (uint64_t i = 0; i < annotations->count(); ++i) {
        auto* annotation = annotations->objectAtIndexAs<KVTx_LQVCRenderOpAnnotation>(i);
        if (annotation != nullptr) {
          // The array hands out raw pointers, so each annotation is retained to outlive the vector
          // tile.
          annotations_.push_back(ZRCRef<KVTx_LQVCRenderOpAnnotation>::retain(annotation));
        }
      }
    }
  }
  // Only tile types that ask for overdraw need clipping to the tile square by stencil.
  // initStandard may still turn this off for an indoor tile.
  needTileStencil_ = sourceTileType_ != nullptr && sourceTileType_->requestsOverdraw();
  setCoords(coords_);
}

KVTUWFRenderTileImpl::~KVTUWFRenderTileImpl() = default;

void KVTUWFRenderTileImpl::initStandard(const KVTVectorRenderTileArgs& args) {
  // Both start equal, so the first updateRenderer sees no change of fade.
  fadeState_ = lastFadeState_ = FeatureGroup::kFadeStateNone;
  staticZOffset_ = calculateZOffset();

  // A valid level from the arguments wins; otherwise the level in the tile coordinates counts. If
  // neither is valid the tile is treated as outdoor.
  indoorID_ = KVTIndoorIDIsValid(args.indoorLevelID) ? args.indoorLevelID : coords_->kvt_indoorID();
  const bool indoor = KVTIndoorIDIsValid(indoorID_);
  if (needTileStencil_ && indoor) {
    // Elevation 0 keeps the tile stencil. Elevation 1 drops it but still clips the level's
    // footprint, and -1 drops both. In all three cases the animation stencil is switched on.
    const int32_t elevation = indoorElevation();
    needTileStencil_ = elevation == 0;
    needTileStencilOnIndoorFootprint_ = elevation >= 0;
    needTileStencilOnIndoorAnimations_ = true;
  }
  // The flag mirrors the state the groups are built in. If it started out wrong,
  // updateTileStencilStateWithEntityResources would skip a switch that is due or make one that is
  // not.
  tileStencilStateSuppressed_ = !needTileStencil_;
  // So that an indoor tile's first update always computes its z offset.
  if (indoor) lastVerticalOffset_ = FLT_MAX;

  featureData_ =
      featureDataFromTile(kStandardFeatureCodes, args.filterFeatures, args.indoorLevelID);
  indoorFilterOption_ = args.filterFeatures;
  // Level-filtered tiles carry only the level's geometry; the tile's annotations address the
  // whole tile, so they are not applied there.
  if (indoorFilterOption_ == 2) annotations_.clear();

  // Has to run before the meshes are merged below: the overlap test is about buildings, and those
  // it moves must be in the indoor list before that list is closed with its meshes.
  if (checkIndoorOverlapping3DBuildings() && featureData_->buildings != nullptr &&
      !featureData_->buildings->empty() && featureData_->indoor_footprints != nullptr &&
      !featureData_->indoor_footprints->empty()) {
    hideIndoorOverlappingExtrudedBuildings(*featureData_->indoor_footprints);
  }

  if (!featureData_->indoor_level_backgrounds.empty() && needsIndoorStencil()) {
    // The union of the level's floor triangles becomes the area from which base labels are kept
    // out.
    auto region = std::make_shared<kvtcore::model::CollidableSet2D>(true);
    for (const auto& background : featureData_->indoor_level_backgrounds) {
      if (background != nullptr) background->triangleList()->AddToCollidableSet(region.get());
    }
    baseLabelExcludedRegion_ = std::move(region);
  }

  // From here on meshes are part of the building lists and are drawn by the building groups. The
  // mesh lists stay as they were, so meshes() still answers from them.
  if (includeBuildings() && featureData_->buildings != nullptr) {
    addMeshes(*featureData_->meshes, featureData_->buildings.get(),
              featureData_->smooth_mesh_count);
    addMeshes(*featureData_->indoor_meshes, featureData_->indoor_buildings.get(),
              featureData_->indoor_smooth_mesh_count);
  }
  // Only an indoor tile can be reported empty here; an outdoor tile without features is not.
  isEmpty_ = indoor && !featureData_->has_renderable_features();
}

void KVTUWFRenderTileImpl::initHybridRoads(const KVTVectorRenderTileArgs& args) {
  hybridRoadsMode_ = true;
  tileStencilStateSuppressed_ = !needTileStencil_;
  // Filter option 1 leaves out features tied to an indoor level. The labels-only set of codes
  // narrows the parse further, before a feature is looked at in detail.
  featureData_ = featureDataFromTile(args.useLabelsOnly ? kHybridRoadsLabelsOnlyFeatureCodes
                                                        : kHybridRoadsFeatureCodes,
                                     1, kKVTFeatureIDInvalid);
}

std::unique_ptr<kvtcore::vector::detail::FeatureData>
KVTUWFRenderTileImpl::featureDataFromTile(uint16_t featureCodes, int32_t filterOption,
                                          KVTFeatureID indoorLevelID) {
  const std::bitset<16> codes(featureCodes);
  auto data = std::make_unique<kvtcore::vector::detail::FeatureData>(codes);
  kvtcore::vector::detail::FeatureParser parser(data.get(), this);
  // The weak pointer can be locked here because the factories call this while their arguments
  // still own the tile. Were the tile gone, the result would be valid data without features, not
  // null.
  const auto vector = modelTile_.lock();
  if (vector == nullptr) return data;
  for (const Feature& feature : vector->features()) {
    if (feature == nullptr) continue;
    const uint32_t type = kvtcore::vector::detail::FeatureTypeOf(*feature);
    // The range check must come first: std::bitset::test throws for a position of 16 or more.
    if (type >= 16 || !codes.test(type)) continue;
    // Option 0 skips the metadata lookup altogether, since it would filter nothing.
    if (filterOption != 0) {
      const LQVRoutevoFeatureMetadata* metadata = MetadataOf(*feature);
      if (shouldSkipFeatureWithMetadata(metadata, filterOption, indoorLevelID)) continue;
    }
    // Culling applies to KVTModelFeature objects alone. It runs after the cheaper type and level
    // tests and before the parser, so a culled feature leaves no trace in the data.
    if (const auto* model = dynamic_cast<const KVTModelFeature*>(feature.get());
        model != nullptr &&
        KVTShouldCullFeatureParse(*model, styleTable_.get(), coords_->zoom(), tileMaxZoom_)) {
      continue;
    }
    parser.ParseFeature(feature);
  }
  return data;
}

// Option 1 keeps features without an indoor relation, option 2 keeps those on the given level,
// other values keep everything. With option 2, a feature on levels A and B stays for a tile of
// level B, while one without a relation, or with an empty level list, is skipped.
bool KVTUWFRenderTileImpl::shouldSkipFeatureWithMetadata(const LQVRoutevoFeatureMetadata* metadata,
                                                         int32_t filterOption,
                                                         KVTFeatureID indoorLevelID) {
  const bool hasRelation = metadata != nullptr && metadata->hasIndoorRelationMetadata();
  switch (filterOption) {
  case 1:
    return hasRelation;
  case 2:
    if (!hasRelation) return true;
    for (const KVTFeatureID& level : OnLevelIDs(*metadata)) {
      if (KVTIndoorIDsAreEqual(level, indoorLevelID)) return false;
    }
    return true;
  default:
    return false;
  }
}

void KVTUWFRenderTileImpl::addMeshes(const std::list<Feature>& meshes,
                                     std::list<Feature>* buildings, int32_t numSmooth) {
  if (buildings == nullptr) return;
  // No smooth mesh, or nothing but smooth ones: the order is already right and the list is copied
  // in one go. This also covers an empty list.
  if (numSmooth == 0 || static_cast<size_t>(numSmooth) >= meshes.size()) {
    buildings->insert(buildings->end(), meshes.begin(), meshes.end());
    return;
  }
  // Flat meshes first: a subset refuses smooth-shaded meshes, so they close it at the end.
  for (const Feature& mesh : meshes) {
    // Two passes keep the original order within each kind. Meshes F1, S1, F2, S2 are appended as
    // F1, F2, S1, S2.
    if (!IsSmoothMesh(mesh)) buildings->push_back(mesh);
  }
  for (const Feature& mesh : meshes) {
    if (IsSmoothMesh(mesh)) buildings->push_back(mesh);
  }
}

// Moves buildings that touch an indoor footprint from the outdoor to the indoor list, testing from
// coarse to fine: bounding boxes, then the building's box against the footprint triangles, then
// triangle against triangle.
void KVTUWFRenderTileImpl::hideIndoorOverlappingExtrudedBuildings(
    const std::list<std::shared_ptr<KVTArea>>& footprints) {
  if (featureData_ == nullptr || featureData_->buildings == nullptr) return;
  // Footprints are not level backgrounds, so they carry only their indexed triangles.
  std::vector<kvtcore::model::TriangleList2D> areas;
  // Runs parallel to `areas`: a null footprint is skipped for both, so index j means the same
  // footprint in each.
  std::vector<kvtcore::model::Rectangle2D> bounds;
  for (const auto& footprint : footprints) {
    if (footprint == nullptr) continue;
    areas.emplace_back(*footprint->indexedTriangleList());
    bounds.push_back(areas.back().BoundingRectangle());
  }
  std::list<Feature>& buildings = *featureData_->buildings;
  for (auto it = buildings.begin(); it != buildings.end();) {
    const auto* building = dynamic_cast<const KVTBuilding*>(it->get());
    bool moved = false;
    if (building != nullptr) {
      const kvtcore::model::TriangleList2D triangles(*building->indexedTriangleList());
      const kvtcore::model::Rectangle2D box = triangles.BoundingRectangle();
      for (size_t j = 0; j < areas.size() && !moved; ++j) {
        // Boxes that miss each other rule out contact cheaply and spare the collidable set built
        // below.
        if (!bounds[j].IntersectsRectangle2D(box)) continue;
        kvtcore::model::CollidableSet2D set(true);  // owns the triangle copies it is given
        areas[j].AddToCollidableSet(&set);
        if (!set.IntersectsRegion2D(box)) continue;
        // The box test can be met where the building itself is not. A building in the notch of an
        // L-shaped footprint overlaps the bounds, but none of its triangles hits, so it stays
        // outdoors.
        for (const auto& triangle : triangles.triangles()) {
          if (set.IntersectsRegion2D(triangle)) {
            moved = true;
            break;
          }
        }
      }
    }
    if (moved) {
      // The entry is copied to the indoor list before it is erased, as erasing ends the iterator.
      // Without an indoor list the building is simply dropped from the outdoor one.
      if (featureData_->indoor_buildings != nullptr) featureData_->indoor_buildings->push_back(*it);
      // erase returns the next element, so the iterator is advanced here or in the other branch,
      // never in both.
      it = buildings.erase(it);
    } else {
      ++it;
    }
  }
}

bool KVTUWFRenderTileImpl::checkIndoorOverlapping3DBuildings() const {
  // From zoom 17 upwards; at 16 the footprints are not compared.
  return coords_ != nullptr && coords_->zoom() > 16;
}

std::vector<std::shared_ptr<kvtcore::vector::LabelableFeature>>
KVTUWFRenderTileImpl::labelableFeaturesFromFeature(const Feature& feature,
                                                   bool includeIndoorRelations) {
  return labelableFeaturesFromFeature(feature, styleTable_, includeIndoorRelations);
}

// A point of interest gives at most one labelable, a line label one for each of its lines, and
// other types none. Level ids are filled in only on request; otherwise the set stays empty even
// for a feature with an indoor relation.
std::vector<std::shared_ptr<kvtcore::vector::LabelableFeature>>
KVTUWFRenderTileImpl::labelableFeaturesFromFeature(
    const Feature& feature, const std::shared_ptr<KVTStyleTableInternals>& styleTable,
    bool includeIndoorRelations) {
  std::vector<std::shared_ptr<kvtcore::vector::LabelableFeature>> out;
  if (feature == nullptr) return out;
  kvtcore::vector::IndoorLevelIDs levels;
  if (includeIndoorRelations) {
    const LQVRoutevoFeatureMetadata* metadata = MetadataOf(*feature);
    if (metadata != nullptr && metadata->hasIndoorRelationMetadata()) {
      for (const KVTFeatureID& id : OnLevelIDs(*metadata)) levels.insert(id);
    }
  }
  const uint32_t type = kvtcore::vector::detail::FeatureTypeOf(*feature);
  if (type == KVTFeatureTypePointOfInterest) {
    auto poi = std::static_pointer_cast<KVTPointOfInterest>(feature);
    const auto& table =
        poi->overrideStyleTable() != nullptr ? poi->overrideStyleTable() : styleTable;
    // Passes for an ordinary point of interest. The chain below changes them for special kinds,
    // and the first match wins: an ad that is also a search result gets 21, 29, 32, 31.
    kvtcore::vector::POILabelableFeature::PassIDs passes{21, 22, 24, 23};
    if (poi->isAd()) {
      passes = {21, 29, 32, 31};
    } else if (poi->isIncident()) {
      passes = {21, 27, 24, 23};
    } else if (poi->isSearchResult()) {
      passes = {21, 30, 32, 31};
    } else if (poi->isSpotlitPin()) {
      passes = {21, 35, 24, 23};
    } else if (poi->isSearchLocation()) {
      passes = {21, 35, 32, 31};
    }
    // At most one object is made here, so the level set can be moved into it. The loop for line
    // labels copies it instead, because the next line needs it again.
    out.push_back(std::make_shared<kvtcore::vector::POILabelableFeature>(
        poi, labelSource_, std::move(levels), sourceTileType_, table, passes, nullptr,
        tileMaxZoom_, kKVTFeatureIDInvalid.fprint));
  } else if (type == KVTFeatureTypeLineLabel) {
    auto label = std::dynamic_pointer_cast<KVTLineLabel>(feature);
    if (label == nullptr) return out;
    for (size_t i = 0; i < label->lines().size(); ++i) {
      out.push_back(std::make_shared<kvtcore::vector::LineLabelableFeature>(
          label, coords_->zoom(), labelSource_, levels, sourceTileType_, styleTable,
          static_cast<int32_t>(i), tileMaxZoom_));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------- building

void KVTUWFRenderTileImpl::buildEntitiesWithEntityResources(
    const std::shared_ptr<KVTEntityResources>& entityResources,
    const std::shared_ptr<KVTServerResourceManager>& resourceManager) {
  // Needs the data of a factory's parse and the tile coordinates; without either, nothing is
  // built.
  if (featureData_ == nullptr || coords_ == nullptr) return;
  // Other outdoor tile types draw in pass 12 with two sub-passes each, the mask first and the
  // geometry next. A map tile type of 3 gets 6 for the mask and 7 for the geometry, so its mask is
  // written before its own geometry and after that of type 2.
  if (sourceTileType_ != nullptr && !sourceTileType_->isBaseOrLabelOnlyType() &&
      !KVTIndoorIDIsValid(indoorID_)) {
    const int32_t mapTileType = sourceTileType_->mapTileType();
    tileMaskPass_ = 12;
    tileMaskSubPass_ = 2 * mapTileType;
    geometryPass_ = 12;
    geometrySubPass_ = 2 * mapTileType + 1;
  }
  buildLayeredEntitiesFromLayers(featureData_->layered, entityResources, resourceManager);

  const bool growOff = (flags_ & kKVTRenderTileNoBuildingGrowOnZoom) != 0;
  const bool fog = (flags_ & kKVTRenderTileBuildingFog) != 0;
  // Makes one group from a whole list and none from a missing or empty one. Outdoor and indoor
  // buildings stay in separate groups because the indoor flag applies to a group as a whole.
  const auto addBuildings = [&](const std::list<Feature>* list, bool indoor) {
    if (list == nullptr || list->empty()) return;
    const std::vector<Feature> features(list->begin(), list->end());
    layeredGroups_.emplace_back(new kvtcore::vector::BuildingGroup(coords_, features, styleTable_,
                                                                   entityResources, growOff, indoor,
                                                                   fog),
                                kvtcore::KVTx_base::kAdoptReference);
  };
  addBuildings(featureData_->buildings.get(), false);
  addBuildings(featureData_->indoor_buildings.get(), true);

  if (!featureData_->indoor_level_backgrounds.empty() && coords_->zoom() >= 18) {
    buildIndoorLevelOutlinesForPass(overlayMode() ? 12 : 9, entityResources, resourceManager,
                                    &indoorLevelOutlines_);
    // The outline groups sit in both vectors. In layeredGroups_ they get transforms, fades and
    // stencil types with the rest; indoorLevelOutlines_ lets updateRenderer show or hide them on
    // their own.
    layeredGroups_.insert(layeredGroups_.end(), indoorLevelOutlines_.begin(),
                          indoorLevelOutlines_.end());
  }
  // An indoor tile gets a mask entity even when it needs no tile stencil, since a later fade uses
  // it to write the animation stencil.
  if (needTileStencilOnIndoorAnimations_ || needTileStencil_) {
    tileMaskEntity_ = tileStencilEntityWithEntityResources(entityResources);
    // Until an indoor animation starts, the indoor tile's groups clip to the tile mask drawn by
    // the tile's base counterpart, not to one of their own.
    if (needTileStencilOnIndoorAnimations_ && tileMaskEntity_ != nullptr) {
      tileMaskEntity_->SetVisible(false, tileMaskPass_);
    }
  }
  // Kept outside layeredGroups_, because it writes what the other groups test: it is added to the
  // renderer ahead of them and gets its transform without the level's lift.
  if (!featureData_->indoor_level_backgrounds.empty() &&
      (needsIndoorStencil() || needsIndoorShadow())) {
    stencilGroup_ = buildIndoorLevelAreaForPass(geometryPass_, entityResources, resourceManager,
                                                needsIndoorStencil());
  }
}

void KVTUWFRenderTileImpl::buildLayeredEntitiesFromLayers(
    const kvtcore::vector::detail::LayeredFeatureGroup& layers,
    const std::shared_ptr<KVTEntityResources>& entityResources,
    const std::shared_ptr<KVTServerResourceManager>& resourceManager) {
  const auto areas = TypedRange<KVTArea>(layers, KVTFeatureTypeArea);
  // Remembers where this call's area groups begin. findCoveredFills casts each group in its range
  // to AreaGroup, so the range has to close before lines, points and rasters are appended.
  const size_t firstAreaGroup = layeredGroups_.size();
  kvtcore::vector::AreaGroup::CreateGroups(
      areas.data(), areas.data() + areas.size(), coords_, styleTable_, entityResources,
      resourceManager, geometryPass_, geometrySubPass_, nullptr, &layeredGroups_);
  if (needTileStencil_) {
    groupStencilType_ = StencilType::kStencilTypeCheckTile;
    for (const FeatureGroupPtr& group : layeredGroups_) {
      group->SetStencilType(StencilType::kStencilTypeCheckTile);
    }
  }
  findCoveredFills(firstAreaGroup, layeredGroups_.size());

  const auto lines = TypedRange<KVTLine>(layers, KVTFeatureTypeLine);
  // The flag is passed on to the stroke groups and is set for the one traffic tile type; a tile
  // without a source type counts as not traffic.
  const bool traffic = sourceTileType_ != nullptr && sourceTileType_ == KVTTileTypeTrafficV2();
  kvtcore::vector::StrokeLayerGroup::CreateGroups(
      lines.begin(), lines.end(), coords_, nextMultiZoom_, styleTable_, entityResources,
      resourceManager, geometryPass_, geometrySubPass_, /*markup=*/false, traffic,
      /*twoEntitiesPerStroke=*/false, /*shaderClip=*/!needTileStencil_, layeredGroups_);

  const auto points = TypedRange<KVTPointFeature>(layers, KVTFeatureTypePointGeometry);
  kvtcore::vector::PointGroup::CreateGroups(points.data(), points.data() + points.size(), coords_,
                                            styleTable_.get(), entityResources, geometryPass_,
                                            geometrySubPass_, &layeredGroups_);

  // The typed vector is a local, so the pointers given to CreateGroups are good for the length of
  // that call only.
  const auto rasters = TypedRange<KVTRaster>(layers, KVTFeatureTypeRaster);
  kvtcore::vector::RasterGroup::CreateGroups(
      rasters.data(), rasters.data() + rasters.size(), coords_, styleTable_.get(), entityResources,
      geometryPass_, geometrySubPass_, overlayMode(), &layeredGroups_);
}

// Compares each area group of the range with the others and records those whose fills lie wholly
// under an opaque fill drawn later in the same pass. The cost grows with the square of the number
// of area groups in the tile.
void KVTUWFRenderTileImpl::findCoveredFills(size_t first, size_t end) {
  using kvtcore::vector::AreaGroup;
  for (size_t i = first; i < end; ++i) {
    auto* under = static_cast<AreaGroup*>(layeredGroups_[i].get());
    for (size_t j = first; j < end; ++j) {
      const auto* over = static_cast<const AreaGroup*>(layeredGroups_[j].get());
      // The cover must share the pass and sort strictly above. With strict order two groups can
      // never count as covering each other, which would make both vanish.
      if (over == under || over->pass_id() != under->pass_id() ||
          !(under->z_ordering() < over->z_ordering())) {
        continue;
      }
      const kvtcore::vector::FillCover* cover = over->opaque_cover();
      if (cover != nullptr && under->FillsLieWithin(*cover)) {
        coveredFills_.emplace_back(under);
        // One cover is enough; going on would record the same group twice.
        break;
      }
    }
  }
  // Applies the result at once, since the fade and stencil state may already rule out skipping
  // fills.
  updateCoveredFills();
}

void KVTUWFRenderTileImpl::updateCoveredFills() {
  // Between the covered fill and its cover nothing writes the tile's stencil bits (masks come
  // in the sub-pass before the geometry, indoor levels write bits of their own), so both pass
  // the same pixels; faded, the cover lets what is under it show.
  const bool opaque = fadeState_ == kvtcore::vector::FeatureGroup::kFadeStateNone &&
                      fadeAlpha_ == 1 &&
                      (groupStencilType_ == StencilType::kStencilTypeNone ||
                       groupStencilType_ == StencilType::kStencilTypeCheckTile);
  for (const auto& group : coveredFills_) group->SetFillsCovered(opaque);
}

void KVTUWFRenderTileImpl::buildIndoorLevelOutlinesForPass(
    kvtcore::renderer::KVTPassID pass, const std::shared_ptr<KVTEntityResources>& entityResources,
    const std::shared_ptr<KVTServerResourceManager>& resourceManager,
    std::vector<FeatureGroupPtr>* groups) {
  // The outlines of all the level's floor pieces are gathered into a single line feature, so the
  // level gets one set of stroke groups.
  const auto& backgrounds = featureData_->indoor_level_backgrounds;
  KVTPolylines polylines;
  for (const auto& background : backgrounds) {
    if (background == nullptr) continue;
    auto outlines = kvtcore::model::IndexedTriangleList2DToPolylines(
        *background->indexedTriangleList(), *background->edgesIndices());
    if (outlines.has_value()) polylines.insert(polylines.end(), outlines->begin(), outlines->end());
  }
  // The first background's style stands for the whole level. If that entry or its style is null,
  // no outline is made.
  const KVTModelFeatureStylePtr style = backgrounds.empty() || backgrounds.front() == nullptr
                                            ? nullptr
                                            : backgrounds.front()->style();
  if (polylines.empty() || style == nullptr) return;
  // The made-up line feature carries no render-op info. It lives only in this local vector and in
  // whatever the stroke groups keep of it.
  const std::vector<std::shared_ptr<KVTLine>> lines{
      KVTLine::initWithRenderOpInfo(nullptr, std::move(polylines), style, 0, 0, 0)};
  kvtcore::vector::StrokeLayerGroup::CreateGroups(
      lines.begin(), lines.end(), coords_, 30, styleTable_, entityResources, resourceManager, pass,
      geometrySubPass_, /*markup=*/false, /*continuousTextureScale=*/false,
      /*twoEntitiesPerStroke=*/false, /*shaderClip=*/true, *groups);
}

reffed_ptr<kvtcore::vector::AreaGroup> KVTUWFRenderTileImpl::buildIndoorLevelAreaForPass(
    kvtcore::renderer::KVTPassID pass, const std::shared_ptr<KVTEntityResources>& entityResources,
    const std::shared_ptr<KVTServerResourceManager>& resourceManager, bool needStencil) {
  const auto& shared = entityResources != nullptr ? entityResources->sharedResources() : nullptr;
  // One shape serves two purposes, and the style tells them apart: the stencil style for a level
  // seen through the ground, the shadow style otherwise.
  const std::shared_ptr<KVTModelStyle> style =
      shared == nullptr
          ? nullptr
          : (needStencil ? shared->indoorStencilStyle() : shared->indoorShadowStyle());
  // Starts at the largest values so that the first real background replaces them. If the list
  // holds only nulls they stay, and grade - 1 below still does not overflow.
  int32_t plane = INT32_MAX;
  int32_t grade = INT32_MAX;
  for (const auto& background : featureData_->indoor_level_backgrounds) {
    if (background == nullptr) continue;
    const kvtcore::vector::PlaneGradeZOrdering key =
        kvtcore::vector::ordering::PlaneGradeZOrderingForFeature(*background, styleTable_.get(),
                                                                 *coords_);
    // Plane decides first and grade breaks ties. Backgrounds at (2, 5), (1, 7) and (1, 3) give (1,
    // 3), so the group sorts at plane 1, grade 2.
    if (key.plane < plane || (key.plane == plane && key.grade < grade)) {
      plane = key.plane;
      grade = key.grade;
    }
  }
  // One grade below the lowest background and last within it, so the level's own fills draw
  // over the shadow or stencil.
  const kvtcore::vector::ZOrdering ordering(geometrySubPass_, coords_->zoom(), plane, grade - 1,
                                            UINT32_MAX, 0);
  reffed_ptr<kvtcore::vector::AreaGroup> group(
      new kvtcore::vector::AreaGroup(coords_, featureData_->indoor_level_backgrounds, ordering,
                                     nullptr, entityResources, resourceManager, pass, style,
                                     /*absoluteZoomRanges=*/false),
      kvtcore::KVTx_base::kAdoptReference);
  if (needTileStencilOnIndoorFootprint_) group->SetStencilType(StencilType::kStencilTypeCheckTile);
  return group;
}

reffed_ptr<kvtcore::renderer::BaseEntity>
KVTUWFRenderTileImpl::tileStencilEntityWithEntityResources(
    const std::shared_ptr<KVTEntityResources>& entityResources) {
  // A null result is allowed: the users of tileMaskEntity_ test it, and the tile then simply has
  // no mask.
  if (entityResources == nullptr || entityResources->sharedResources() == nullptr) return nullptr;
  const auto& shared = entityResources->sharedResources();
  // Sorts before every feature of its sub-pass: the mask must be written before it is tested.
  const kvtcore::vector::ZOrdering ordering(tileMaskSubPass_, coords_->zoom(), INT32_MIN, 0, 0, 0);
  // The mask has to be built by the back end that will draw it. setTileMaskStencilType makes the
  // same choice, and the two must agree because it works on the entity made here.
  if (shared->isMetalActive()) {
    return kvtcore::vector::MakeMetalTileMaskEntity(*shared, ordering, *coords_, tileMaskPass_);
  }
  return kvtcore::vector::MakeGLTileMaskEntity(*entityResources, ordering, *coords_, tileMaskPass_);
}

// ---------------------------------------------------------------------------- rendering

void KVTUWFRenderTileImpl::addToRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                         kvtcore::renderer::Behavior* behavior, bool animate) {
  // The stencil or shadow group goes in ahead of the groups it belongs under.
  if (stencilGroup_ != nullptr) stencilGroup_->AddEntitiesToRenderer(renderer, behavior, animate);
  for (const FeatureGroupPtr& group : layeredGroups_) {
    group->AddEntitiesToRenderer(renderer, behavior, animate);
  }
  if (tileMaskEntity_ != nullptr) renderer->AddEntity(behavior, tileMaskEntity_);
  setHasBeenDisplayed(true);
  // Handed to the groups at each updateWithRenderer. removeFromRenderer clears it again, so a late
  // update of a removed tile passes false.
  updateCanAddEntities_ = true;
}

void KVTUWFRenderTileImpl::removeFromRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                              kvtcore::renderer::Behavior* behavior,
                                              bool /*animate*/) {
  // Mirrors addToRenderer: whatever that adds has to be removed here, or the renderer would go on
  // drawing it.
  if (stencilGroup_ != nullptr) stencilGroup_->RemoveEntitiesFromRenderer(renderer, behavior);
  for (const FeatureGroupPtr& group : layeredGroups_) {
    group->RemoveEntitiesFromRenderer(renderer, behavior);
  }
  if (tileMaskEntity_ != nullptr) renderer->RemoveEntity(behavior, tileMaskEntity_);
  setFadeState(FeatureGroup::kFadeStateNone);
  lastFadeState_ = fadeState_;
  setVerticalOffset(0);
  updateCanAddEntities_ = false;
}

uint32_t KVTUWFRenderTileImpl::updateWithRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                                  kvtcore::renderer::Behavior* behavior,
                                                  const kvtcore::vector::Camera* camera,
                                                  bool animate, bool reduceMotion) {
  const reffed_ptr<kvtcore::vector::Camera> cameraRef(const_cast<kvtcore::vector::Camera*>(camera));
  bool redraw = false;
  for (const FeatureGroupPtr& group : layeredGroups_) {
    bool needsTransform = false;
    // The |= on bool does not short-circuit, so each group is updated even after an earlier one
    // has asked for a redraw.
    redraw |= group->UpdateEntitiesWithRenderer(renderer, behavior, animate, reduceMotion,
                                                updateCanAddEntities_, &needsTransform);
    // A group that asks for it gets the transform last applied, with the level's lift already in
    // it, and need not wait for the next applyTransform.
    if (needsTransform) group->SetTransform(transform_, cameraRef);
  }
  return redraw ? 1 : 0;
}

void KVTUWFRenderTileImpl::applyTransform(const kvtcore::math::Matrix4f& transform,
                                          const kvtcore::vector::Camera* camera) {
  const reffed_ptr<kvtcore::vector::Camera> cameraRef(const_cast<kvtcore::vector::Camera*>(camera));
  // Uses the plain transform, before the lift is worked out, so the shadow or stencil stays at
  // ground height while the level's groups move.
  if (stencilGroup_ != nullptr) stencilGroup_->SetTransform(transform, cameraRef);
  if (totalZOffset_ != 0) {
    // The camera feeds world points with the eye height as w, so a world z offset becomes
    // offset / w in the tile's homogeneous space.
    const float w = camera != nullptr && camera->eye_offset().z != 0 ? camera->eye_offset().z : 1;
    kvtcore::math::Matrix4f lift = kvtcore::math::Matrix4f::Identity();
    // Row 2, column 3 adds this value times w to z. An offset of 6 with an eye height of 3 stores
    // 2, and a point with w = 3 then rises by 2 x 3 = 6. A missing camera or zero height falls
    // back to 1 and avoids a division by zero.
    lift(2, 3) = totalZOffset_ / w;
    transform_ = lift * transform;
  } else {
    transform_ = transform;
  }
  for (const FeatureGroupPtr& group : layeredGroups_) group->SetTransform(transform_, cameraRef);
  if (tileMaskEntity_ != nullptr) tileMaskEntity_->SetTransform(transform_);
}

void KVTUWFRenderTileImpl::setFadeState(FadeState state) {
  // Repeated calls with the same state cost nothing and do not disturb the groups.
  if (state == fadeState_) return;
  fadeState_ = state;
  for (const FeatureGroupPtr& group : layeredGroups_) group->SetFadeState(state);
  if (stencilGroup_ != nullptr) stencilGroup_->SetFadeState(state);
  // Has to follow the assignment of fadeState_, which the test for covered fills reads. A cover
  // that fades no longer hides what lies under it.
  updateCoveredFills();
}

void KVTUWFRenderTileImpl::setFadeAlpha(float alpha) {
  // Exact comparison is enough here: it only saves work when a caller repeats the same value.
  if (alpha == fadeAlpha_) return;
  fadeAlpha_ = alpha;
  for (const FeatureGroupPtr& group : layeredGroups_) group->SetFadeAlpha(alpha);
  updateCoveredFills();
}

void KVTUWFRenderTileImpl::setFeatureGroupStencilType(StencilType type) {
  // Stored before the covered fills are worked out again, because that step reads it. Fills are
  // skipped only with no stencil or the tile check; an indoor check brings them back.
  groupStencilType_ = type;
  updateCoveredFills();
  for (const FeatureGroupPtr& group : layeredGroups_) group->SetStencilType(type);
}

void KVTUWFRenderTileImpl::setTileMaskStencilType(
    StencilType type, const std::shared_ptr<KVTEntityResources>& entityResources) {
  // Without a mask or shared resources nothing changes, and the mask keeps the stencil type it
  // had.
  if (tileMaskEntity_ == nullptr || entityResources == nullptr ||
      entityResources->sharedResources() == nullptr) {
    return;
  }
  const auto& shared = entityResources->sharedResources();
  if (shared->isMetalActive()) {
    kvtcore::vector::SetMetalTileMaskStencilType(tileMaskEntity_.get(), type, *shared, *coords_,
                                                 tileMaskPass_);
    return;
  }
  kvtcore::vector::SetGLTileMaskStencilType(tileMaskEntity_.get(), type, *shared, *coords_,
                                            tileMaskPass_);
}

void KVTUWFRenderTileImpl::updateRenderer(
    kvtcore::renderer::EntityRenderer* /*renderer*/, kvtcore::renderer::Behavior* /*behavior*/,
    const std::shared_ptr<KVTEntityResources>& entityResources, float /*cameraZoom*/,
    int32_t /*performanceMode*/, KVTFeatureID focusedIndoorLevelID, bool /*navigating*/) {
  // Works only on a change of the focused level. Outlines show just while that level is this
  // tile's own, so a tile of level 2 hides them when the focus goes to level 3.
  if (!indoorLevelOutlines_.empty() &&
      !KVTFeatureIDsAreIdentical(focusedIndoorLevelID, lastActiveIndoorLevelID_)) {
    lastActiveIndoorLevelID_ = focusedIndoorLevelID;
    const bool visible = KVTIndoorIDsAreEqual(focusedIndoorLevelID, indoorID_);
    for (const FeatureGroupPtr& group : indoorLevelOutlines_) group->SetVisible(visible);
  }
  if (verticalOffset_ != lastVerticalOffset_) {
    const float oldOffset = lastVerticalOffset_;
    // The moving offset of an animation is added to the fixed lift of the level. applyTransform
    // reads the sum, so the new height shows from the next transform on.
    totalZOffset_ = verticalOffset_ + staticZOffset_;
    lastVerticalOffset_ = verticalOffset_;
    // Only a change of sign matters, that is, crossing the ground. Going from -1 to -3 keeps the
    // indoor stencil as it is.
    if ((totalZOffset_ < 0) != (lastTotalZOffset_ < 0) && needsIndoorStencil()) {
      updateIndoorStencilStateWithEntityResources(entityResources);
    }
    lastTotalZOffset_ = totalZOffset_;
    // Clipping to the tile depends on whether the offset is zero, not on its size: 0 to 3 switches
    // it, 3 to 5 does not. The early return avoids a second call below, since this one already
    // looks at the fade state too.
    if ((oldOffset == 0) != (verticalOffset_ == 0) && needTileStencil_) {
      updateTileStencilStateWithEntityResources(entityResources);
      lastFadeState_ = fadeState_;
      return;
    }
  }
  // Outside a change of offset, only an indoor tile has to react to a fade, because only it swaps
  // in the animation stencil.
  if (needTileStencilOnIndoorAnimations_ && fadeState_ != lastFadeState_) {
    updateTileStencilStateWithEntityResources(entityResources);
  }
  lastFadeState_ = fadeState_;
}

void KVTUWFRenderTileImpl::setMaskNeeded(
    bool needed, const std::shared_ptr<KVTEntityResources>& entityResources) {
  // Ignored for tiles that never clip to a mask and for indoor tiles, whose animations use the
  // mask for another purpose. In those cases maskNeeded_ keeps its old value.
  if (needed == maskNeeded_ || !needTileStencil_ || needTileStencilOnIndoorAnimations_) return;
  maskNeeded_ = needed;
  updateTileStencilStateWithEntityResources(entityResources);
}

void KVTUWFRenderTileImpl::updateIndoorStencilStateWithEntityResources(
    const std::shared_ptr<KVTEntityResources>& /*entityResources*/) {
  // The flag makes each switch happen once per crossing. An offset of exactly 0 counts as above
  // ground.
  if (undergroundStencilStateActive_ && totalZOffset_ >= 0) {
    setFeatureGroupStencilType(StencilType::kStencilTypeNone);
    undergroundStencilStateActive_ = false;
  } else if (!undergroundStencilStateActive_ && totalZOffset_ < 0) {
    // Below ground the level may show only where its own footprint has marked the stencil, so the
    // groups test the mark and stencilGroup_ is set to write it.
    setFeatureGroupStencilType(StencilType::kStencilTypeCheckIndoor);
    if (stencilGroup_ != nullptr)
      stencilGroup_->SetStencilType(StencilType::kStencilTypeWriteIndoor);
    undergroundStencilStateActive_ = true;
  }
}

// A small state machine over two flags. States that end are left first and new ones entered
// afterwards, because leaving sets the groups to no stencil and hides the mask; in the other order
// that would wipe out the state just entered.
void KVTUWFRenderTileImpl::updateTileStencilStateWithEntityResources(
    const std::shared_ptr<KVTEntityResources>& entityResources) {
  const auto showMask = [&](bool visible) {
    if (tileMaskEntity_ != nullptr) tileMaskEntity_->SetVisible(visible, tileMaskPass_);
  };
  if (needTileStencilOnIndoorAnimations_ && indoorAnimStencilStateActive_ &&
      fadeState_ == FeatureGroup::kFadeStateNone) {
    setFeatureGroupStencilType(StencilType::kStencilTypeNone);
    showMask(false);
    indoorAnimStencilStateActive_ = false;
  }
  // Clipped to the mask at rest, unless the mask has nothing to cut off (setMaskNeeded).
  const bool clip = verticalOffset_ == 0 && maskNeeded_;
  // Offset 0 to 3 on an outdoor tile: clip turns false, the groups stop testing, the mask is
  // hidden and the suppressed flag is set. With the flag set, later calls at other offsets change
  // nothing.
  if (needTileStencil_ && !clip && !tileStencilStateSuppressed_ && !indoorAnimStencilStateActive_) {
    setFeatureGroupStencilType(StencilType::kStencilTypeNone);
    showMask(false);
    tileStencilStateSuppressed_ = true;
  }
  // During a fade the mask entity writes the animation stencil instead of the tile one, and the
  // groups test for it. The mask must be made visible too, as buildEntitiesWithEntityResources
  // hides it on indoor tiles.
  if (needTileStencilOnIndoorAnimations_ && !indoorAnimStencilStateActive_ &&
      fadeState_ != FeatureGroup::kFadeStateNone) {
    setFeatureGroupStencilType(StencilType::kStencilTypeCheckIndoorAnim);
    if (tileMaskEntity_ != nullptr) {
      showMask(true);
      setTileMaskStencilType(StencilType::kStencilTypeWriteIndoorAnim, entityResources);
    }
    indoorAnimStencilStateActive_ = true;
  }
  // The way back: once the offset is 0 again and the mask is needed, the groups test the tile
  // stencil and the mask is shown with the type that writes it. Switching only one of the two
  // would leave the groups testing bits that are not drawn.
  if (needTileStencil_ && clip && tileStencilStateSuppressed_) {
    setFeatureGroupStencilType(StencilType::kStencilTypeCheckTile);
    if (tileMaskEntity_ != nullptr) {
      showMask(true);
      setTileMaskStencilType(StencilType::kStencilTypeWriteTile, entityResources);
    }
    tileStencilStateSuppressed_ = false;
  }
}

// ---------------------------------------------------------------------------- indoor levels

int32_t KVTUWFRenderTileImpl::indoorElevation() const {
  // The shadow flag is looked at first, so it wins if both are set. The result is in metres: 1 for
  // a level above ground, -1 for one below.
  if ((flags_ & kKVTRenderTileNeedsIndoorShadow) != 0) return 1;
  if ((flags_ & kKVTRenderTileNeedsIndoorStencil) != 0) return -1;
  return 0;
}

float KVTUWFRenderTileImpl::calculateZOffset() const {
  // A level with a shadow is lifted by one metre and one with a stencil lowered by one, in world
  // units. Elevation 0 avoids the conversion.
  const int32_t elevation = indoorElevation();
  return elevation != 0 ? worldUnitsFromMeters(static_cast<float>(elevation)) : 0;
}

float KVTUWFRenderTileImpl::worldUnitsFromMeters(float meters) const {
  if (coords_ == nullptr) return 0;
  // The scale of the projection depends on latitude. One value, taken at the south-west corner, is
  // used for the whole tile so that its parts move together.
  const double latitude = coords_->southwestCorner().latitude();
  return static_cast<float>(meters *
                            kvtcore::model::Point2D::worldUnitsPerMeterAtLatitude(latitude));
}

std::vector<std::shared_ptr<const kvtcore::model::TriangleList2D>>
KVTUWFRenderTileImpl::indoorBounds() const {
  std::vector<std::shared_ptr<const kvtcore::model::TriangleList2D>> out;
  if (featureData_ == nullptr) return out;
  for (const auto& background : featureData_->indoor_level_backgrounds) {
    if (background == nullptr) continue;
    // Aliases the area's own list: it lives as long as the area.
    out.emplace_back(background, background->triangleList());
  }
  return out;
}

// ---------------------------------------------------------------------------- queries

const KVTStyleTableProtocol* KVTUWFRenderTileImpl::styleTableProtocol() const {
  return styleTable_.get();
}

std::vector<std::shared_ptr<KVTModelFeature>>
KVTUWFRenderTileImpl::getFeaturesForFeatureType(uint32_t type) const {
  std::vector<std::shared_ptr<KVTModelFeature>> out;
  if (featureData_ == nullptr) return out;
  // Reads the layered features only; buildings and meshes are held in lists of their own. Entries
  // that are not KVTModelFeature objects are left out.
  auto [first, last] = featureData_->layered.RangeForType(type);
  for (; first != last; ++first) {
    if (auto model = std::dynamic_pointer_cast<KVTModelFeature>(first->feature)) {
      out.push_back(std::move(model));
    }
  }
  return out;
}

std::vector<std::shared_ptr<KVTArea>> KVTUWFRenderTileImpl::areas() const {
  return featureData_ != nullptr ? TypedRange<KVTArea>(featureData_->layered, KVTFeatureTypeArea)
                                 : std::vector<std::shared_ptr<KVTArea>>{};
}

std::vector<Feature> KVTUWFRenderTileImpl::meshes() const {
  // Returns a copy of the list, so the caller may keep it or change it without touching the tile.
  if (featureData_ == nullptr || featureData_->meshes == nullptr) return {};
  return {featureData_->meshes->begin(), featureData_->meshes->end()};
}

std::vector<std::shared_ptr<KVTBuilding>> KVTUWFRenderTileImpl::buildings() const {
  std::vector<std::shared_ptr<KVTBuilding>> out;
  if (featureData_ == nullptr || featureData_->buildings == nullptr) return out;
  // The list also holds the meshes that addMeshes appended, and the cast filters them out.
  // Buildings moved to the indoor list because they overlap a footprint are not reported.
  for (const Feature& feature : *featureData_->buildings) {
    if (auto building = std::dynamic_pointer_cast<KVTBuilding>(feature)) {
      out.push_back(std::move(building));
    }
  }
  return out;
}

std::vector<ZRCRef<KVTx_LQVCMapsMetadataContainer>>
KVTUWFRenderTileImpl::mapsMetadataContainers() const {
  std::vector<ZRCRef<KVTx_LQVCMapsMetadataContainer>> out;
  if (featureData_ == nullptr) return out;
  for (const auto& raster : TypedRange<KVTRaster>(featureData_->layered, KVTFeatureTypeRaster)) {
    if (auto* container = raster->mapsMetadataContainer()) {
      // Retained, so a container stays valid after the raster or the tile is gone.
      out.push_back(ZRCRef<KVTx_LQVCMapsMetadataContainer>::retain(container));
    }
  }
  return out;
}

bool KVTUWFRenderTileImpl::hasMapsMetadataContainers() const {
  if (featureData_ == nullptr) return false;
  for (const auto& raster : TypedRange<KVTRaster>(featureData_->layered, KVTFeatureTypeRaster)) {
    // Stops at the first hit; unlike mapsMetadataContainers it retains nothing.
    if (raster->mapsMetadataContainer() != nullptr) return true;
  }
  return false;
}

std::vector<Feature> KVTUWFRenderTileImpl::clickableFeatures() const {
  if (featureData_ == nullptr || featureData_->clickables == nullptr) return {};
  return {featureData_->clickables->begin(), featureData_->clickables->end()};
}

void KVTUWFRenderTileImpl::collectLabelableFeatures(
    const std::function<void(
        const std::vector<std::shared_ptr<kvtcore::vector::LabelableFeature>>&)>& block) const {
  if (!block) return;
  // Static, so the reference given to the block is to an object that exists. A non-empty block is
  // called exactly once, with an empty list when there is no feature data.
  static const std::vector<std::shared_ptr<kvtcore::vector::LabelableFeature>> kNone;
  block(featureData_ != nullptr ? featureData_->labelables : kNone);
}

std::string KVTUWFRenderTileImpl::description() const {
  char buffer[64];
  // The pointer needs the cast because %p expects a void pointer. The 64-byte buffer holds only
  // the address; the longer parts are joined as strings, and null coordinates or source type print
  // as (null).
  std::snprintf(buffer, sizeof buffer, "%p", static_cast<const void*>(this));
  return std::string("KVTUWFRenderTileImpl ") + buffer + ": { " +
         (hybridRoadsMode_ ? "hybridRoadsMode: YES " : "") +
         "coords: " + (coords_ != nullptr ? coords_->stringValue() : "(null)") +
         ", source: " + (sourceTileType_ != nullptr ? sourceTileType_->stringValue() : "(null)") +
         ", version: " + std::to_string(sourceTileDataVersion_) +
         ", epoch: " + std::to_string(majorEpoch_) +
         ",  TileStoreTile:" + (isTileStoreTile_ ? "YES" : "NO") + " }";
}

// ---------------------------------------------------------------------------- provider

std::shared_ptr<KVTVectorRenderTile>
KVTRenderTileProviderImpl::renderTileWithVectorTile(const KVTVectorRenderTileArgs& args) {
  return KVTUWFRenderTileImpl::initWithVectorTile(args);
}

std::shared_ptr<KVTVectorRenderTile>
KVTRenderTileProviderImpl::hybridRoadsTileWithVectorTile(const KVTVectorRenderTileArgs& args) {
  return KVTUWFRenderTileImpl::initHybridRoadsTileWithVectorTile(args);
}

// Unpacking and render tiles arrive together: a vector tile is useless to the overlays without
// the maker of its render tile.
void KVTInstallVectorProvider() {
  KVTSetVectorTileProvider(std::make_shared<KVTVectorProviderImpl>());
  KVTSetRenderTileProvider(std::make_shared<KVTRenderTileProviderImpl>());
}
