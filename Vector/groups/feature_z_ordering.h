#pragma once

// How the features of a tile are put in drawing order and split into bins.
//
// A feature's ordering values come from its style at the tile zoom: the style's z-plane, and
// the render-op info's z-grade and z-within-grade. A feature with no style at the tile zoom
// is looked up again at the tile zoom plus the integer part of its `minZoomExtra`, and keeps
// that zoom in its key, so it sorts after the features styled at the tile zoom. A style that
// still does not resolve gives plane 0; a missing render-op info gives grade and within-grade 0.
//
// ZGradeBinGenerator<T> sorts features (stably: equal keys keep the tile's order) by zoom,
// plane, grade and within-grade, then cuts the sorted list into runs of equal plane and grade.
// Every run is a bin, in key order; a key that recurs after runs of other keys (some features
// needed the min-zoom lookup, others not) gives a further bin of that key after the first, so
// that no feature is left out. Bins point into the map's own feature list: keep the map alive
// while its bins are used.
//
// Each feature's key is computed once per generator call, and one style lookup serves every
// feature of an equal feature style.
//
// Thread safety: the generator keeps no state; style tables may be read from any thread.

#include "Vector/base/entity_orderings.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class KVTArea;
class KVTLine;
class KVTModelFeature;
class KVTPointFeature;
class KVTRaster;
class KVTStyleTableProtocol;
class KVTTileCoords;

namespace kvtcore::vector::ordering {

ZOrdering ZOrderingForFeature(const KVTModelFeature& feature,
                              const KVTStyleTableProtocol* style_table,
                              const KVTTileCoords& tile_coords, uint32_t sub_order);
PlaneGradeZOrdering PlaneGradeZOrderingForFeature(const KVTModelFeature& feature,
                                                  const KVTStyleTableProtocol* style_table,
                                                  const KVTTileCoords& tile_coords);

// Whether feature a orders strictly before feature b (their keys with sub-order 0).
class FeatureZOrdering {
 public:
  FeatureZOrdering(std::shared_ptr<const KVTStyleTableProtocol> style_table,
                   std::shared_ptr<const KVTTileCoords> tile_coords);
  bool operator()(const KVTModelFeature& a, const KVTModelFeature& b) const;

 private:
  std::shared_ptr<const KVTStyleTableProtocol> style_table_;
  std::shared_ptr<const KVTTileCoords> tile_coords_;
};

// The drawing order of features alone, without references to them: positions into the
// caller's features in drawing order, and the bins as runs of those positions, by plane and
// grade (a key that recurs gives a later bin after the first).
struct ZGradeOrder {
  struct Bin {
    PlaneGradeZOrdering key;
    size_t first;  // [first, end) of `positions`
    size_t end;
  };
  std::vector<uint32_t> positions;
  std::vector<Bin> bins;
};

template <typename T>
class ZGradeBinGenerator {
 public:
  using FeaturePtr = std::shared_ptr<T>;
  using Features = std::vector<FeaturePtr>;

  // A run [first, end) of the map's features.
  struct STLRange {
    typename Features::const_iterator first;
    typename Features::const_iterator end;
  };

  struct ZGradeFeatureMap {
    ZGradeFeatureMap() = default;
    ZGradeFeatureMap(const ZGradeFeatureMap&) = delete;
    ZGradeFeatureMap& operator=(const ZGradeFeatureMap&) = delete;
    ZGradeFeatureMap(ZGradeFeatureMap&&) = default;
    ZGradeFeatureMap& operator=(ZGradeFeatureMap&&) = default;

    // In drawing order.
    Features features;
    // By plane, then grade; runs of one key in drawing order.
    std::multimap<PlaneGradeZOrdering, STLRange> bins;
  };

  // Null features are skipped.
  ZGradeFeatureMap operator()(const FeaturePtr* first, const FeaturePtr* last,
                              const KVTStyleTableProtocol* style_table,
                              const KVTTileCoords& tile_coords) const;
  // The same order and bins for callers that keep [first, last) alive and need no references
  // of their own (null features are skipped).
  ZGradeOrder Order(const FeaturePtr* first, const FeaturePtr* last,
                    const KVTStyleTableProtocol* style_table,
                    const KVTTileCoords& tile_coords) const;
  ZGradeFeatureMap operator()(const Features& features, const KVTStyleTableProtocol* style_table,
                              const KVTTileCoords& tile_coords) const {
    return (*this)(features.data(), features.data() + features.size(), style_table, tile_coords);
  }
};

extern template class ZGradeBinGenerator<KVTArea>;
extern template class ZGradeBinGenerator<KVTLine>;
extern template class ZGradeBinGenerator<KVTPointFeature>;
extern template class ZGradeBinGenerator<KVTRaster>;

}  // namespace kvtcore::vector::ordering
