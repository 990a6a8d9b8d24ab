#pragma once

// What a render tile keeps of its vector tile's features before any group exists, and how each
// feature is routed there.
//
// LayeredFeatureGroup: the drawable features (areas, rasters, lines, shader features, point
// geometry) grouped by ascending type code; within a type, in the tile's order.
// RangeForType(type) is that type's run, empty when the type has none.
//
// FeatureData: the layered features, buildings and meshes (with and without indoor data),
// indoor level backgrounds and footprints, clickable features and labelable features. The
// building, mesh, footprint and clickable lists exist only when the tile accepts buildings
// (type 4): otherwise additions to them are dropped and they count as empty.
//
// FeatureParser routes one feature by its type:
//   3 area          indoor level background on an indoor tile -> indoor_level_backgrounds;
//                   otherwise, on a tile that checks overlaps, one with indoor building
//                   metadata -> indoor_footprints; then as a line (below)
//   4 building      when the tile includes buildings: indoor_buildings or buildings
//   6, 13           layered
//   7 point of interest, 11 line label (with label groups): labelables, through the tile
//   8, 14 (and 3)   clickables when clickable, then layered
//   12 mesh         when the tile includes buildings: indoor_meshes or meshes (and their
//                   smooth-shaded counts)
// Other types, and null features, are ignored.
//
// Thread safety: filled on the thread that makes the render tile, read afterwards; no lock.

#include "platform/foundation/object.h"
#include "sdk/features/feature_id.h"

#include <bitset>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class KVTArea;

namespace kvtcore::vector {

// A label-side object made from a tile feature (point or line labels); opaque here.
class LabelableFeature;

namespace detail {

using Feature = std::shared_ptr<platform::foundation::Object>;

// The type code of a tile feature (3 area ... 14 point geometry); 0 for anything else.
uint32_t FeatureTypeOf(const platform::foundation::Object& feature);
// "KVTFeatureTypeArea" and the other names; "Unknown: <code>" otherwise.
std::string FeatureCodeToString(uint32_t code);

class LayeredFeatureGroup {
 public:
  struct Entry {
    uint32_t type;
    Feature feature;
  };
  struct TypeOrdering {
    bool operator()(const Entry& a, const Entry& b) const { return a.type < b.type; }
  };
  using Features = std::multiset<Entry, TypeOrdering>;
  using Iterator = Features::const_iterator;

  void AddFeature(Feature feature);
  std::pair<Iterator, Iterator> RangeForType(uint32_t type) const;

  const Features& features() const { return features_; }

 private:
  Features features_;
  // The first feature of each type present.
  std::map<uint32_t, Iterator> first_of_type_;
};

struct FeatureData {
  explicit FeatureData(const std::bitset<16>& feature_codes);

  // Buildings, indoor buildings, level backgrounds, labelables or layered features.
  bool has_renderable_features() const;

  LayeredFeatureGroup layered;
  // The optional lists: present only when the tile accepts buildings.
  std::unique_ptr<std::list<Feature>> buildings;
  std::unique_ptr<std::list<Feature>> meshes;
  int32_t smooth_mesh_count = 0;
  std::unique_ptr<std::list<Feature>> indoor_buildings;
  std::vector<std::shared_ptr<KVTArea>> indoor_level_backgrounds;
  std::unique_ptr<std::list<std::shared_ptr<KVTArea>>> indoor_footprints;
  std::unique_ptr<std::list<Feature>> indoor_meshes;
  int32_t indoor_smooth_mesh_count = 0;
  std::unique_ptr<std::list<Feature>> clickables;
  std::vector<std::shared_ptr<LabelableFeature>> labelables;
};

// What the parser asks of the render tile that filters.
class FeatureParserTile {
 public:
  virtual ~FeatureParserTile() = default;
  virtual KVTFeatureID indoorID() const = 0;
  virtual bool checkIndoorOverlapping3DBuildings() const = 0;
  virtual bool includeBuildings() const = 0;
  virtual bool contributesLabels() const = 0;
  virtual bool shouldIncludeIndoorRelations() const = 0;
  virtual std::vector<std::shared_ptr<LabelableFeature>>
  labelableFeaturesFromFeature(const Feature& feature, bool includeIndoorRelations) = 0;
};

class FeatureParser {
 public:
  FeatureParser(FeatureData* data, FeatureParserTile* tile) : data_(data), tile_(tile) {}

  void ParseFeature(const Feature& feature);
  void AddLabelableFeature(const Feature& feature, bool include_indoor_relations);

 private:
  FeatureData* const data_;
  FeatureParserTile* const tile_;
};

}  // namespace detail
}  // namespace kvtcore::vector
