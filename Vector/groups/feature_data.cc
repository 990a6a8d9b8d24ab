/*
 * Routes tile features into the containers of a FeatureData. The parser reads a feature's type
 * code, asks the tile which kinds it wants, and appends to the lists or to the layered set. The
 * FeatureData must be built first, because its constructor decides from the accepted type codes
 * which lists exist. The parser holds plain pointers, so the data and the tile must outlive it.
 */
#include "Vector/groups/feature_data.h"

#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTBuilding.h"
#include "Vector/tiles/KVTLine.h"
#include "Vector/tiles/KVTModelFeature.h"
#include "model/tile/KVTPointOfInterest.h"
#include "model/tile/KVTPointOfInterestFunctions.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"

namespace kvtcore::vector::detail {

// Model features carry their own code, while a point of interest is recognised by its class. The
// result 0 matches no case in ParseFeature, so such an object is skipped there.
uint32_t FeatureTypeOf(const platform::foundation::Object& feature) {
  if (const auto* model = dynamic_cast<const KVTModelFeature*>(&feature)) return model->type();
  if (feature.isKindOfClass(KVTPointOfInterest::kClass)) return KVTFeatureTypePointOfInterest;
  return 0;
}

std::string FeatureCodeToString(uint32_t code) {
  switch (code) {
  case KVTFeatureTypeArea:
    return "KVTFeatureTypeArea";
  case KVTFeatureTypeBuilding:
    return "KVTFeatureTypeBuilding";
  case KVTFeatureTypeRaster:
    return "KVTFeatureTypeRaster";
  case KVTFeatureTypePointOfInterest:
    return "KVTFeatureTypePointOfInterest";
  case KVTFeatureTypeLine:
    return "KVTFeatureTypeLine";
  case KVTFeatureTypeLineLabel:
    return "KVTFeatureTypeLineLabel";
  case KVTFeatureTypeShader:
    return "KVTFeatureTypeShader";
  case KVTFeatureTypePointGeometry:
    return "KVTFeatureTypePointGeometry";
  default:
    return "Unknown: " + std::to_string(code);
  }
}

void LayeredFeatureGroup::AddFeature(Feature feature) {
  // The type is read before the feature is moved into the entry; a null feature is filed under 0.
  const uint32_t type = feature != nullptr ? FeatureTypeOf(*feature) : 0;
  // A multiset puts an equivalent element after those already present: tile order per type.
  Iterator it = features_.insert(Entry{type, std::move(feature)});
  // The first insert of a type stores its iterator, and later equals land behind it, so it keeps
  // marking the start of the run. Multiset iterators stay valid across inserts, but code that
  // erased an entry would have to mend this map too.
  first_of_type_.try_emplace(type, it);
}

std::pair<LayeredFeatureGroup::Iterator, LayeredFeatureGroup::Iterator>
LayeredFeatureGroup::RangeForType(uint32_t type) const {
  auto it = first_of_type_.find(type);
  if (it == first_of_type_.end()) return {features_.end(), features_.end()};
  // Map and multiset both ascend by type, so the next type's first entry ends this run: with types
  // 3, 6, 8, 8 the range for 6 stops at the first 8.
  auto next = std::next(it);
  return {it->second, next != first_of_type_.end() ? next->second : features_.end()};
}

FeatureData::FeatureData(const std::bitset<16>& feature_codes) {
  // One bit governs all six lists, so after construction they exist together or not at all.
  if (feature_codes.test(KVTFeatureTypeBuilding)) {
    buildings = std::make_unique<std::list<Feature>>();
    meshes = std::make_unique<std::list<Feature>>();
    indoor_buildings = std::make_unique<std::list<Feature>>();
    indoor_footprints = std::make_unique<std::list<std::shared_ptr<KVTArea>>>();
    indoor_meshes = std::make_unique<std::list<Feature>>();
    clickables = std::make_unique<std::list<Feature>>();
  }
}

// Meshes, footprints and clickables do not count here. What the parser puts in clickables also
// goes to the layered set and is counted there.
bool FeatureData::has_renderable_features() const {
  return (buildings != nullptr && !buildings->empty()) ||
         (indoor_buildings != nullptr && !indoor_buildings->empty()) ||
         !indoor_level_backgrounds.empty() || !labelables.empty() ||
         !layered.features().empty();
}

namespace feature_data_internal {

template <typename L, typename F>
void AppendIfPresent(const std::unique_ptr<L>& list, F&& feature) {
  if (list != nullptr) list->push_back(std::forward<F>(feature));
}

bool HasIndoorBuildingMetadata(const KVTModelFeature& feature) {
  const std::shared_ptr<const KVTRenderOpInfo>& info = feature.renderOpInfo();
  return info != nullptr && info->featureMetadata() != nullptr &&
         info->featureMetadata()->hasIndoorBuildingMetadata();
}

}  // namespace feature_data_internal
using namespace feature_data_internal;

void FeatureParser::ParseFeature(const Feature& feature) {
  if (feature == nullptr) return;
  const uint32_t type = FeatureTypeOf(*feature);
  switch (type) {
  case KVTFeatureTypeArea: {
    // A failed cast drops the area entirely, before the clickable and layered steps.
    auto area = std::dynamic_pointer_cast<KVTArea>(feature);
    if (area == nullptr) return;
    if (KVTIndoorIDIsValid(tile_->indoorID())) {
      if (area->isIndoorLevelBackground()) data_->indoor_level_backgrounds.push_back(area);
    } else if (tile_->checkIndoorOverlapping3DBuildings() && HasIndoorBuildingMetadata(*area)) {
      AppendIfPresent(data_->indoor_footprints, area);
    }
    break;  // then as lines and points, below
  }
  case KVTFeatureTypeBuilding:
    if (tile_->includeBuildings()) {
      const auto* building = dynamic_cast<const KVTBuilding*>(feature.get());
      if (building == nullptr) return;
      AppendIfPresent(building->hasIndoorData() ? data_->indoor_buildings : data_->buildings,
                      feature);
    }
    return;
  case KVTFeatureTypeRaster:
  case KVTFeatureTypeShader:
    data_->layered.AddFeature(feature);
    return;
  case KVTFeatureTypePointOfInterest:
    AddLabelableFeature(feature, tile_->shouldIncludeIndoorRelations());
    return;
  case KVTFeatureTypeLineLabel:
    if (const auto* label = dynamic_cast<const KVTLineLabel*>(feature.get());
        label != nullptr && !label->labelGroups().empty()) {
      AddLabelableFeature(feature, false);
    }
    return;
  case KVTFeatureTypeLine:
  case KVTFeatureTypePointGeometry:
    break;
  case KVTFeatureTypeStripifiedMesh:
    if (tile_->includeBuildings()) {
      const auto* mesh = dynamic_cast<const KVTStripifiedMesh*>(feature.get());
      if (mesh == nullptr) return;
      const bool indoor = mesh->hasIndoorData();
      AppendIfPresent(indoor ? data_->indoor_meshes : data_->meshes, feature);
      // The count rises only when the list exists, so it matches the smooth meshes the parser has
      // put in that list.
      if (mesh->isSmoothShaded() && (indoor ? data_->indoor_meshes : data_->meshes) != nullptr) {
        ++(indoor ? data_->indoor_smooth_mesh_count : data_->smooth_mesh_count);
      }
    }
    return;
  default:
    return;
  }
  // Areas, lines and point geometry.
  const auto* model = dynamic_cast<const KVTModelFeature*>(feature.get());
  // Only the cases that break get here; the others have returned. A clickable feature is stored
  // twice, sharing ownership, and stays drawable even when the clickables list is missing.
  if (model != nullptr && model->clickability() != 0) {
    AppendIfPresent(data_->clickables, feature);
  }
  data_->layered.AddFeature(feature);
}

void FeatureParser::AddLabelableFeature(const Feature& feature, bool include_indoor_relations) {
  // Tested before the tile is asked, so a tile without labels makes no labelables.
  if (!tile_->contributesLabels()) return;
  for (std::shared_ptr<LabelableFeature>& labelable :
       tile_->labelableFeaturesFromFeature(feature, include_indoor_relations)) {
    data_->labelables.push_back(std::move(labelable));
  }
}

}  // namespace kvtcore::vector::detail
