/*
 * Works out where a feature is drawn relative to others in its tile: first by the zoom its style
 * resolved at, then by the style's plane, then by the grade values of its render info. One
 * internal function builds that key for the single-feature calls, the comparator and the bin
 * generator, so they agree on the order. The generator shares one style cache across its whole
 * range, sorts the features by key and cuts the sorted list into bins of equal plane and grade,
 * while the comparator resolves its styles afresh on each call.
 */
#include "Vector/feature_z_ordering.h"

#include "Vector/KVTArea.h"
#include "Vector/KVTLine.h"
#include "Vector/KVTPointFeature.h"
#include "Vector/KVTRaster.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileCoords.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace kvtcore::vector::ordering {
namespace feature_z_ordering_internal {

// The zoom offset of a min-zoom extra: its integer part. The value comes from the service, so
// a value no zoom could reach is held to a range where the sum cannot overflow.
int32_t MinZoomOffset(float min_zoom_extra) {
  // The test is negated so that NaN, which fails every comparison, also gives 0. Out-of-range
  // values give 0 and are not clamped to the nearest limit: 64.0 gives 0, while 63.5 gives 63.
  if (!(std::fabs(min_zoom_extra) < 64.0f)) return 0;  // NaN and the absurd
  // The cast drops the fraction toward zero: 2.9 gives 2 and -1.5 gives -1.
  return static_cast<int32_t>(min_zoom_extra);
}

// Resolves styles of one tile at a zoom, each style reference once.
class StyleLookup {
 public:
  // The table is borrowed, not owned, so it must outlive the lookup. It may be null, and then no
  // style is found.
  StyleLookup(const KVTStyleTableProtocol* style_table) : style_table_(style_table) {}

  // The z-plane of the style at the zoom; false when there is none.
  bool Plane(const KVTFeatureStylePtr& style, int32_t zoom, int32_t* plane) {
    if (style_table_ == nullptr || style == nullptr) return false;
    const Key key{style.get(), zoom};
    // A single `try_emplace` both searches the cache and reserves the slot. A style the table
    // doesn't know is cached too, with `found` false and plane 0, so the table isn't asked again
    // for it at that zoom.
    auto [it, inserted] = cache_.try_emplace(key, Answer{});
    if (inserted) {
      std::shared_ptr<KVTModelStyle> resolved = style_table_->styleForFeatureStyle(style, zoom);
      it->second = Answer{resolved != nullptr, resolved != nullptr ? resolved->zPlane() : 0, style};
    }
    *plane = it->second.plane;
    return it->second.found;
  }

 private:
  // Keyed by the style object's address: two equal styles held in separate objects are resolved
  // separately, which costs a lookup but gives no wrong answer.
  struct Key {
    const KVTModelFeatureStyle* style;
    int32_t zoom;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.style) ^ (static_cast<size_t>(k.zoom) * 0x9E3779B97F4A7C15u);
    }
  };
  struct Answer {
    bool found = false;
    int32_t plane = 0;
    // Keeps the address of the key from being reused by another style during the call.
    KVTFeatureStylePtr pin;
  };

  const KVTStyleTableProtocol* const style_table_;
  std::unordered_map<Key, Answer, KeyHash> cache_;
};

// Tries the tile's zoom first, and only if the style has no answer there adds the min-zoom offset
// and tries once more. The zoom that ends up in the key is the one last tried. At tile zoom 12
// with an extra of 2.7, a style missing at 12 is looked up at 14 and the feature sorts after those
// resolved at 12. If the second try fails as well, the key keeps zoom 14 with plane 0.
ZOrdering Ordering(const KVTModelFeature& feature, StyleLookup& lookup,
                   const KVTTileCoords& tile_coords, uint32_t sub_order) {
  const std::shared_ptr<const KVTRenderOpInfo>& info = feature.renderOpInfo();
  const KVTFeatureStylePtr style = feature.style();
  int32_t zoom = tile_coords.zoom();
  int32_t plane = 0;
  if (!lookup.Plane(style, zoom, &plane)) {
    zoom += MinZoomOffset(info != nullptr ? info->minZoomExtra() : 0.0f);
    lookup.Plane(style, zoom, &plane);
  }
  return ZOrdering(0, zoom, plane, info != nullptr ? info->zGrade() : 0, sub_order,
                   info != nullptr ? static_cast<uint32_t>(info->zWithinGrade()) : 0u);
}

}  // namespace feature_z_ordering_internal
using namespace feature_z_ordering_internal;

ZOrdering ZOrderingForFeature(const KVTModelFeature& feature,
                              const KVTStyleTableProtocol* style_table,
                              const KVTTileCoords& tile_coords, uint32_t sub_order) {
  StyleLookup lookup(style_table);
  return Ordering(feature, lookup, tile_coords, sub_order);
}

// Keeps just the plane and grade, the same pair that keys the generator's bins; the resolved zoom
// and the order within the grade are dropped.
PlaneGradeZOrdering PlaneGradeZOrderingForFeature(const KVTModelFeature& feature,
                                                  const KVTStyleTableProtocol* style_table,
                                                  const KVTTileCoords& tile_coords) {
  const ZOrdering ordering = ZOrderingForFeature(feature, style_table, tile_coords, 0);
  return PlaneGradeZOrdering(ordering.plane, ordering.grade);
}

FeatureZOrdering::FeatureZOrdering(std::shared_ptr<const KVTStyleTableProtocol> style_table,
                                   std::shared_ptr<const KVTTileCoords> tile_coords)
    : style_table_(std::move(style_table)), tile_coords_(std::move(tile_coords)) {}

// `tile_coords_` is dereferenced unchecked and so must not be null, whereas a null style table is
// accepted and puts features on plane 0.
bool FeatureZOrdering::operator()(const KVTModelFeature& a, const KVTModelFeature& b) const {
  return ZOrderingForFeature(a, style_table_.get(), *tile_coords_, 0) <
         ZOrderingForFeature(b, style_table_.get(), *tile_coords_, 0);
}

// Sorts small keys carrying an index instead of the shared pointers, so each style is resolved
// before sorting rather than in every comparison, and no reference count changes while elements
// move.
template <typename T>
typename ZGradeBinGenerator<T>::ZGradeFeatureMap
ZGradeBinGenerator<T>::operator()(const FeaturePtr* first, const FeaturePtr* last,
                                  const KVTStyleTableProtocol* style_table,
                                  const KVTTileCoords& tile_coords) const {
  // The sort key without the ordering's object overhead (sub-pass and sub-order are 0 here).
  struct Keyed {
    int32_t zoom, plane, grade;
    uint32_t within_grade;
    uint32_t index;
  };
  StyleLookup lookup(style_table);
  std::vector<Keyed> keyed;
  keyed.reserve(static_cast<size_t>(last - first));
  for (const FeaturePtr* it = first; it != last; ++it) {
    // Null entries are left out, so `index` is the position in the input range and can differ from
    // the position in `keyed`.
    if (*it == nullptr) continue;
    const ZOrdering key = Ordering(**it, lookup, tile_coords, 0);
    keyed.push_back(Keyed{key.zoom, key.plane, key.grade, key.within_grade,
                          static_cast<uint32_t>(it - first)});
  }
  // Stability matters: features with equal keys keep their input order, so the result is the same
  // from run to run.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.zoom, a.plane, a.grade, a.within_grade) <
           std::tie(b.zoom, b.plane, b.grade, b.within_grade);
  });

  ZGradeFeatureMap map;
  map.features.reserve(keyed.size());
  for (const Keyed& k : keyed) map.features.push_back(first[k.index]);
  // Walk the runs of equal plane and grade; `features` no longer moves, so its iterators hold.
  size_t run = 0;
  while (run < keyed.size()) {
    const PlaneGradeZOrdering key(keyed[run].plane, keyed[run].grade);
    size_t end = run + 1;
    while (end < keyed.size() && keyed[end].plane == key.plane && keyed[end].grade == key.grade) {
      ++end;
    }
    // Each bin is the half-open range [run, end). Sorted (plane, grade) pairs (0,1), (0,1), (0,2)
    // give the ranges [0,2) and [2,3). The bins point into `map.features`, which must not be
    // changed afterwards.
    map.bins.emplace(key, STLRange{map.features.cbegin() + static_cast<ptrdiff_t>(run),
                                   map.features.cbegin() + static_cast<ptrdiff_t>(end)});
    run = end;
  }
  return map;
}

// The call operator is defined in this source file, so other files can link only against the types
// instantiated here; another feature type needs its own line.
template class ZGradeBinGenerator<KVTArea>;
template class ZGradeBinGenerator<KVTLine>;
template class ZGradeBinGenerator<KVTPointFeature>;
template class ZGradeBinGenerator<KVTRaster>;

}  // namespace kvtcore::vector::ordering
