#pragma once

// The label-side objects a render tile makes from its point-of-interest and line-label features
// for the labeler. Until label placement exists they only carry what a tile gives them, so that
// the tile's labelable list can be filled and inspected.
//
// Thread safety: made while the tile parses its features, read afterwards; immutable.

#include "corelib/synchronization/mutex.h"
#include "model/geometry/point2d.h"
#include "sdk/features/feature_id.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class KVTLineLabel;
class KVTPointOfInterest;
class KVTStyleTableInternals;
class KVTTileType;
namespace platform::foundation {
class Object;
}  // namespace platform::foundation

namespace kvtcore::vector {

class LabelSource;

// Orders indoor level ids by fingerprint, then cell id.
struct KVTIndoorIDLess {
  bool operator()(const KVTFeatureID& a, const KVTFeatureID& b) const {
    return a.fprint != b.fprint ? a.fprint < b.fprint : a.cellID < b.cellID;
  }
};
using IndoorLevelIDs = std::set<KVTFeatureID, KVTIndoorIDLess>;

// What the labeling thread reads to decide whether a feature must be placed and how it counts
// against density limits.
struct LabelProperties {
  bool is_required = false;
  bool is_required_without_clobbering = false;
  bool is_secondary_label_optional = false;
  uint32_t restriction_bucket = 0;  // 0: in no bucket
};

// The labeling attributes are what the feature labeler orders, culls and tracks features by;
// the defaults describe a feature without a rank, zoom limits or a position.
//
// Label properties change on any thread through UpdateLabelProperties and take effect on the
// labeling thread only at ApplyPendingPropertyChangesOnLabelingThread, so that one pass sees
// one set of properties throughout.
class LabelableFeature {
 public:
  struct ZOrder {
    int32_t grade = 0;
    uint32_t within_grade = 0;
  };

  virtual ~LabelableFeature() = default;
  // The model feature a callout's label stands for, which a tap reports; null for labels of
  // tile points and lines, whose taps go through their own items.
  virtual std::shared_ptr<platform::foundation::Object> feature() const { return nullptr; }

  virtual int16_t rank() const { return 0; }
  virtual bool is_promoted() const { return false; }
  virtual ZOrder z_order() const { return {}; }
  virtual uint64_t sort_code() const { return 0; }
  virtual float min_zoom() const { return 0; }
  virtual float max_zoom() const { return -1; }  // negative: no maximum
  virtual int32_t tile_max_zoom() const { return -1; }
  // Unset for features that are not anchored at a point (callouts).
  virtual std::optional<model::Point2D> center_point() const { return std::nullopt; }
  virtual uint64_t fprint() const { return 0; }
  virtual bool hide_when_tilted() const { return false; }
  virtual bool has_secondary_group() const { return false; }
  // False when the feature has no style to resolve (callouts); such a feature is never styled
  // off.
  virtual bool has_valid_style() const { return false; }
  // The style table gives no style, or an all-off style, for the feature at this tile zoom.
  virtual bool IsStyledOffAtZoom(int32_t zoom) const { return false; }

  // Points of interest: several representations of one place share a multi-representation ID
  // (0: none) and compete by preference value; hysteresis follows them by their keys.
  virtual bool is_point_feature() const { return false; }
  virtual bool is_ad() const { return false; }
  virtual int32_t preference_value() const { return 0; }
  virtual uint32_t multi_representation_id() const { return 0; }
  virtual std::string hysteresis_primary_key() const { return {}; }
  virtual std::string hysteresis_secondary_key() const { return {}; }

  // Labeling thread only.
  const LabelProperties& label_properties() const { return label_properties_; }
  // Any thread: `edit` changes a copy of the latest properties and answers whether it changed
  // anything; a change waits for the labeling thread.
  bool UpdateLabelProperties(const std::function<bool(LabelProperties&)>& edit);
  // Labeling thread: the latest properties take effect.
  void ApplyPendingPropertyChangesOnLabelingThread();

 private:
  LabelProperties label_properties_;
  KVTx_corex::Mutex properties_mutex_;
  std::optional<LabelProperties> pending_label_properties_ GUARDED_BY(properties_mutex_);
};

// One polyline of a line label.
class LineLabelableFeature final : public LabelableFeature {
 public:
  LineLabelableFeature(std::shared_ptr<KVTLineLabel> line_label, int32_t tile_zoom,
                       std::shared_ptr<LabelSource> label_source, IndoorLevelIDs indoor_level_ids,
                       const KVTTileType* tile_type,
                       std::shared_ptr<KVTStyleTableInternals> style_table, int32_t polyline_index,
                       int32_t tile_max_zoom)
      : line_label(std::move(line_label)), tile_zoom(tile_zoom),
        label_source(std::move(label_source)), indoor_level_ids(std::move(indoor_level_ids)),
        tile_type(tile_type), style_table(std::move(style_table)), polyline_index(polyline_index),
        tile_max_zoom_(tile_max_zoom) {}

  int16_t rank() const override;
  float min_zoom() const override;
  float max_zoom() const override;
  int32_t tile_max_zoom() const override { return tile_max_zoom_; }
  bool hide_when_tilted() const override;

  const std::shared_ptr<KVTLineLabel> line_label;
  const int32_t tile_zoom;
  const std::shared_ptr<LabelSource> label_source;
  const IndoorLevelIDs indoor_level_ids;
  const KVTTileType* const tile_type;
  const std::shared_ptr<KVTStyleTableInternals> style_table;
  const int32_t polyline_index;

 private:
  const int32_t tile_max_zoom_;
};

// A point of interest, with the four passes its label pieces draw in.
class POILabelableFeature final : public LabelableFeature {
 public:
  using PassIDs = std::array<uint64_t, 4>;

  POILabelableFeature(std::shared_ptr<KVTPointOfInterest> poi,
                      std::shared_ptr<LabelSource> label_source, IndoorLevelIDs indoor_level_ids,
                      const KVTTileType* tile_type,
                      std::shared_ptr<KVTStyleTableInternals> style_table, PassIDs pass_ids,
                      int32_t tile_max_zoom, uint64_t id_fingerprint)
      : poi(std::move(poi)), label_source(std::move(label_source)),
        indoor_level_ids(std::move(indoor_level_ids)), tile_type(tile_type),
        style_table(std::move(style_table)), pass_ids(pass_ids), id_fingerprint(id_fingerprint),
        tile_max_zoom_(tile_max_zoom) {
    InitLabelProperties();
  }

  // From the point of interest, which the feature keeps for its lifetime.
  int16_t rank() const override;
  bool is_promoted() const override;
  float min_zoom() const override;
  float max_zoom() const override;
  int32_t tile_max_zoom() const override { return tile_max_zoom_; }
  std::optional<model::Point2D> center_point() const override;
  uint64_t fprint() const override;
  bool hide_when_tilted() const override;
  bool has_secondary_group() const override;
  bool is_point_feature() const override { return true; }
  bool is_ad() const override;
  int32_t preference_value() const override;
  // "f<fingerprint>" (or "m<multi-representation ID>" without one), the class and whether it
  // is required: the place, whichever tile it came from.
  std::string hysteresis_primary_key() const override;
  // "<hysteresis ID>,<representation tag>": one representation of the place.
  std::string hysteresis_secondary_key() const override;

  // A feature for `poi` (a merged or split representation of `other`'s point) that keeps
  // `other`'s origin, passes, label properties, class and multi-representation ID; a hysteresis
  // identifier of 0 keeps `other`'s; without `second_pass` the second pass is `other`'s.
  static std::shared_ptr<POILabelableFeature>
  MakeDerived(std::shared_ptr<KVTPointOfInterest> poi, const POILabelableFeature& other,
              uint64_t hysteresis_id, std::optional<uint64_t> second_pass = std::nullopt);

  // The point's source tile zoom; -1 for points no tile gave.
  int32_t source_tile_zoom() const;
  uint32_t multi_representation_id() const override { return multi_representation_id_; }

  const std::shared_ptr<KVTPointOfInterest> poi;
  const std::shared_ptr<LabelSource> label_source;
  const IndoorLevelIDs indoor_level_ids;
  const KVTTileType* const tile_type;
  const std::shared_ptr<KVTStyleTableInternals> style_table;
  const PassIDs pass_ids;
  // The hysteresis identifier.
  const uint64_t id_fingerprint;

  // Set by the label resolver on the labeling thread. The class (CandidateClassification) is 0
  // until the point is classified.
  int32_t classification = 0;
  uint32_t multi_representation_id_ = 0;

 private:
  // Required and optional-secondary as the point says.
  void InitLabelProperties();

  const int32_t tile_max_zoom_;
};

}  // namespace kvtcore::vector
