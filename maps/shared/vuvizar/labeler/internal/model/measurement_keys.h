#pragma once

// The keys and measurements of the label engine's three measurement caches: text (size and
// vertical metrics), icon layers (size and nine-patch regions) and points draped onto terrain.
// Keys compare field by field and hash every field through corelib's hash (the text key packs
// its five scalars into two words first); floats compare as numbers, so +0 and -0 are one key,
// and an absent optional differs from a present zero. Plain values.

#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/labeler/internal/model/data_bound_value_provider.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "schemas/dive_raved_client/labeling_geometry.schema.h"
#include "schemas/stored_tiles/labeler.schema.h"
#include "schemas/vuvizar/labeler/placed_icon.schema.h"
#include "schemas/vuvizar/labeler/text_description.schema.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vuvizar::labeler {

struct TextMeasurementKey {
  std::string text;
  float font_size = 0;
  TextDescription_FontWeight font_weight = TextDescription_FontWeight_FONT_WEIGHT_UNSET;
  bool italic = false;
  int32_t tracking_permille = 0;
  int32_t outline_width = 0;

  // The scalars first: they settle a mismatch without reading the text, whose bytes may sit
  // in another cache line.
  friend bool operator==(const TextMeasurementKey& a, const TextMeasurementKey& b) {
    return a.font_size == b.font_size && a.font_weight == b.font_weight && a.italic == b.italic &&
           a.tracking_permille == b.tracking_permille && a.outline_width == b.outline_width &&
           a.text == b.text;
  }
  // The five scalars enter packed in two words, ahead of the text: two multiplies instead of
  // five, and they need none of the text's bytes, so they run while those are loaded instead of
  // after them, on every lookup layout makes. Weights are small enum values, so italic takes
  // the top bit of the word that carries the weight.
  template <typename H>
  friend H CorexHashValue(H state, const TextMeasurementKey& k) {
    const float size = k.font_size == 0 ? 0.0f : k.font_size;  // -0 hashes as +0
    const uint64_t style = uint64_t{std::bit_cast<uint32_t>(size)} |
                           uint64_t{static_cast<uint32_t>(k.font_weight)} << 32 |
                           (k.italic ? uint64_t{1} << 63 : 0);
    const uint64_t shape = uint64_t{static_cast<uint32_t>(k.tracking_permille)} |
                           uint64_t{static_cast<uint32_t>(k.outline_width)} << 32;
    return H::combine(std::move(state), style, shape, k.text);
  }
};

// An icon named by address (icon_url, scale, and the style's width and height when it has
// them), or icon bytes bound from label data (empty icon_url, scale and data_key).
struct IconMeasurementKey {
  std::string icon_url;
  float scale = 0;
  std::optional<DataBoundBytesMeasurementKey> data_key;
  std::optional<float> width;
  std::optional<float> height;

  friend bool operator==(const IconMeasurementKey&, const IconMeasurementKey&) = default;
  template <typename H>
  friend H CorexHashValue(H state, const IconMeasurementKey& k) {
    return H::combine(std::move(state), k.icon_url, k.scale, k.data_key, k.width, k.height);
  }
};

struct DrapePointKey {
  int32_t lat_e7 = 0;
  int32_t lng_e7 = 0;
  LabelCandidateBundleId bundle_id{0};
  // Hundredths of the request's altitude unit.
  std::optional<int32_t> altitude_centi;
  dive_raved_client::GeometrySnapParameters_Strategy snap_strategy{};
  dive_raved_client::GeometrySnapParameters_Data snap_data{};
  dive_raved_client::GeometrySnapParameters_FaceDirection snap_face_direction{};
  dive_raved_client::GeometryProjectionParameters_Strategy projection_strategy{};

  friend bool operator==(const DrapePointKey&, const DrapePointKey&) = default;
  template <typename H>
  friend H CorexHashValue(H state, const DrapePointKey& k) {
    return H::combine(std::move(state), k.lat_e7, k.lng_e7, k.bundle_id, k.altitude_centi,
                      k.snap_strategy, k.snap_data, k.snap_face_direction, k.projection_strategy);
  }
};

struct TextMeasurement {
  Vector2D size;
  float baseline_offset = 0;
  float top_overhang = 0;
  float bottom_overhang = 0;
};

// Usable by layout only with a size and not failed.
struct IconMeasurement {
  bool failed = false;
  std::unique_ptr<Vector2D> size;
  std::unique_ptr<NinePatchRegions> nine_patch_regions;
};

// Not draped (the host answered, and the point stays where it is), a height, or a world point.
using DrapePoint = std::variant<std::monostate, float, KVTx_lumen::math::TVec3<double>>;

}  // namespace vuvizar::labeler
