#include "Vector/groups/feature_z_ordering.h"

#include "Vector/groups/feature_style_answers.h"
#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTLine.h"
#include "Vector/tiles/KVTPointFeature.h"
#include "Vector/tiles/KVTRaster.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileCoords.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <tuple>
#include <utility>

namespace kvtcore::vector::ordering {
namespace feature_z_ordering_internal {

// The zoom offset of a min-zoom extra: its integer part. The value comes from the service, so
// a value no zoom could reach is held to a range where the sum cannot overflow.
int32_t MinZoomOffset(float min_zoom_extra) {
  if (!(std::fabs(min_zoom_extra) < 64.0f)) return 0;  // NaN and the absurd
  return static_cast<int32_t>(min_zoom_extra);
}

// The z-plane of a feature style's style at a zoom, each distinct feature style asked of the
// table once.
class StyleLookup {
 public:
  StyleLookup(const KVTStyleTableProtocol* style_table) : style_table_(style_table) {}

  // The z-plane of the feature's style at the zoom; false when there is none. Features of the
  // tile's own classes are recognised by their style's key; others load their style.
  bool Plane(const KVTModelFeatureBase& feature, int32_t zoom, int32_t* plane) {
    if (style_table_ == nullptr) return false;
    return Answer(planes_.For(feature, zoom, Resolve{style_table_}), plane);
  }
  bool Plane(const KVTModelFeature& feature, int32_t zoom, int32_t* plane) {
    if (style_table_ == nullptr) return false;
    return Answer(planes_.ForStyle(feature.style(), zoom, Resolve{style_table_}), plane);
  }

 private:
  struct Found {
    bool found = false;
    int32_t plane = 0;
  };
  struct Resolve {
    const KVTStyleTableProtocol* table;
    Found operator()(const KVTFeatureStylePtr& style, int32_t zoom) const {
      if (style == nullptr) return Found{};
      const std::shared_ptr<KVTModelStyle> resolved = table->styleForFeatureStyle(style, zoom);
      return Found{resolved != nullptr, resolved != nullptr ? resolved->zPlane() : 0};
    }
  };
  static bool Answer(const Found& found, int32_t* plane) {
    *plane = found.plane;
    return found.found;
  }

  const KVTStyleTableProtocol* const style_table_;
  FeatureStyleAnswers<Found> planes_;
};

// `Feature` is KVTModelFeature, or a class of the tile's own whose style key reads cheaply.
template <typename Feature>
ZOrdering Ordering(const Feature& feature, StyleLookup& lookup, const KVTTileCoords& tile_coords,
                   uint32_t sub_order) {
  const std::shared_ptr<const KVTRenderOpInfo>& info = feature.renderOpInfo();
  int32_t zoom = tile_coords.zoom();
  int32_t plane = 0;
  if (!lookup.Plane(feature, zoom, &plane)) {
    zoom += MinZoomOffset(info != nullptr ? info->minZoomExtra() : 0.0f);
    lookup.Plane(feature, zoom, &plane);
  }
  return ZOrdering(0, zoom, plane, info != nullptr ? info->zGrade() : 0, sub_order,
                   info != nullptr ? static_cast<uint32_t>(info->zWithinGrade()) : 0u);
}

// The sort key without the ordering's object overhead (sub-pass and sub-order are 0 here).
struct Keyed {
  int32_t zoom, plane, grade;
  uint32_t within_grade;
  uint32_t index;
};

// Into drawing order: by zoom, plane, grade and within-grade, equal keys in tile order. Keys
// whose fields fit in 64 bits (the usual case: zooms, planes and grades are small numbers) sort
// as one integer (in a stable radix sort), which gives the stable order at a fraction of the
// cost; other keys take the stable sort.
void SortKeyed(std::vector<Keyed>& keyed) {
  if (keyed.size() < 2) return;
  auto fits = [](const Keyed& k) {
    return k.zoom >= 0 && k.zoom < 256 && k.plane >= -32768 && k.plane < 32768 &&
           k.grade >= -32768 && k.grade < 32768 && k.within_grade < (1u << 24);
  };
  auto pack = [](const Keyed& k) {
    return (static_cast<uint64_t>(k.zoom) << 56) | (static_cast<uint64_t>(k.plane + 32768) << 40) |
           (static_cast<uint64_t>(k.grade + 32768) << 24) | k.within_grade;
  };
  // One walk finds whether the keys fit and whether they come in order already: a tile's
  // features often do (a road layer's lines share one key), and keys that never fall are the
  // stable order as they stand.
  bool all_fit = true;
  bool in_order = true;
  uint64_t previous = 0;
  for (const Keyed& k : keyed) {
    if (!fits(k)) {
      all_fit = false;
      break;
    }
    const uint64_t key = pack(k);
    in_order = in_order && previous <= key;
    previous = key;
  }
  if (!all_fit) {
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
      return std::tie(a.zoom, a.plane, a.grade, a.within_grade) <
             std::tie(b.zoom, b.plane, b.grade, b.within_grade);
    });
    return;
  }
  if (in_order) return;
  // A least-significant-byte-first counting sort, stable at every pass, so equal keys keep
  // tile order. Only the bytes in which some keys differ take a pass: a tile's keys share their
  // zoom and mostly their plane and grade, so two or three passes over a few thousand keys do
  // what a comparison sort needs some ten rounds of compares for.
  struct Packed {
    uint64_t key;
    uint32_t position;  // in `keyed`, which is tile order
  };
  const size_t n = keyed.size();
  // Every element is written before it is read: no need to clear the storage first.
  std::unique_ptr<Packed[]> from_storage(new Packed[n]);
  std::unique_ptr<Packed[]> to_storage(new Packed[n]);
  std::span<Packed> from(from_storage.get(), n);
  std::span<Packed> to(to_storage.get(), n);
  uint64_t differing = 0;
  const uint64_t first_key = pack(keyed[0]);
  for (size_t i = 0; i < n; ++i) {
    from[i] = Packed{pack(keyed[i]), static_cast<uint32_t>(i)};
    differing |= from[i].key ^ first_key;
  }
  for (int shift = 0; shift < 64; shift += 8) {
    if (((differing >> shift) & 0xFF) == 0) continue;
    uint32_t starts[256] = {};
    for (const Packed& p : from) ++starts[(p.key >> shift) & 0xFF];
    uint32_t sum = 0;
    for (uint32_t& start : starts) {
      const uint32_t count = start;
      start = sum;
      sum += count;
    }
    for (const Packed& p : from) to[starts[(p.key >> shift) & 0xFF]++] = p;
    std::swap(from, to);
  }
  std::vector<Keyed> sorted;
  sorted.reserve(n);
  for (const Packed& p : from) sorted.push_back(keyed[p.position]);
  keyed = std::move(sorted);
}

}  // namespace feature_z_ordering_internal
using namespace feature_z_ordering_internal;

ZOrdering ZOrderingForFeature(const KVTModelFeature& feature,
                              const KVTStyleTableProtocol* style_table,
                              const KVTTileCoords& tile_coords, uint32_t sub_order) {
  StyleLookup lookup(style_table);
  return Ordering(feature, lookup, tile_coords, sub_order);
}

PlaneGradeZOrdering PlaneGradeZOrderingForFeature(const KVTModelFeature& feature,
                                                  const KVTStyleTableProtocol* style_table,
                                                  const KVTTileCoords& tile_coords) {
  const ZOrdering ordering = ZOrderingForFeature(feature, style_table, tile_coords, 0);
  return PlaneGradeZOrdering(ordering.plane, ordering.grade);
}

FeatureZOrdering::FeatureZOrdering(std::shared_ptr<const KVTStyleTableProtocol> style_table,
                                   std::shared_ptr<const KVTTileCoords> tile_coords)
    : style_table_(std::move(style_table)), tile_coords_(std::move(tile_coords)) {}

bool FeatureZOrdering::operator()(const KVTModelFeature& a, const KVTModelFeature& b) const {
  return ZOrderingForFeature(a, style_table_.get(), *tile_coords_, 0) <
         ZOrderingForFeature(b, style_table_.get(), *tile_coords_, 0);
}

template <typename T>
ZGradeOrder ZGradeBinGenerator<T>::Order(const FeaturePtr* first, const FeaturePtr* last,
                                         const KVTStyleTableProtocol* style_table,
                                         const KVTTileCoords& tile_coords) const {
  StyleLookup lookup(style_table);
  std::vector<Keyed> keyed;
  keyed.reserve(static_cast<size_t>(last - first));
  for (const FeaturePtr* it = first; it != last; ++it) {
    // Features lie scattered on the heap and each is read briefly: fetch ahead, the feature
    // eight on (its render-op info pointer and style key) and the render-op info of the one
    // four on, whose pointer arrived meanwhile.
    if (last - it > 8 && it[8] != nullptr) it[8]->prefetchRenderOpInfoAndStyleKey();
    if (last - it > 4 && it[4] != nullptr) {
      if (const KVTRenderOpInfo* info = it[4]->renderOpInfo().get()) __builtin_prefetch(info);
    }
    if (*it == nullptr) continue;
    const ZOrdering key = Ordering(**it, lookup, tile_coords, 0);
    keyed.push_back(
        Keyed{key.zoom, key.plane, key.grade, key.within_grade, static_cast<uint32_t>(it - first)});
  }
  SortKeyed(keyed);

  ZGradeOrder order;
  order.positions.reserve(keyed.size());
  for (const Keyed& k : keyed) order.positions.push_back(k.index);
  // The runs of equal plane and grade, then by key; a recurring key's runs keep their order.
  size_t run = 0;
  while (run < keyed.size()) {
    const PlaneGradeZOrdering key(keyed[run].plane, keyed[run].grade);
    size_t end = run + 1;
    while (end < keyed.size() && keyed[end].plane == key.plane && keyed[end].grade == key.grade) {
      ++end;
    }
    order.bins.push_back(ZGradeOrder::Bin{key, run, end});
    run = end;
  }
  std::stable_sort(
      order.bins.begin(), order.bins.end(),
      [](const ZGradeOrder::Bin& a, const ZGradeOrder::Bin& b) { return a.key < b.key; });
  return order;
}

template <typename T>
typename ZGradeBinGenerator<T>::ZGradeFeatureMap
ZGradeBinGenerator<T>::operator()(const FeaturePtr* first, const FeaturePtr* last,
                                  const KVTStyleTableProtocol* style_table,
                                  const KVTTileCoords& tile_coords) const {
  const ZGradeOrder order = Order(first, last, style_table, tile_coords);
  ZGradeFeatureMap map;
  map.features.reserve(order.positions.size());
  for (const uint32_t position : order.positions) map.features.push_back(first[position]);
  // `features` no longer moves, so its iterators hold. The bins come in key order, so each
  // lands after any equal key before it.
  for (const ZGradeOrder::Bin& bin : order.bins) {
    map.bins.emplace_hint(map.bins.end(), bin.key,
                          STLRange{map.features.cbegin() + static_cast<ptrdiff_t>(bin.first),
                                   map.features.cbegin() + static_cast<ptrdiff_t>(bin.end)});
  }
  return map;
}

template class ZGradeBinGenerator<KVTArea>;
template class ZGradeBinGenerator<KVTLine>;
template class ZGradeBinGenerator<KVTPointFeature>;
template class ZGradeBinGenerator<KVTRaster>;

}  // namespace kvtcore::vector::ordering
