#pragma once

// The GL stroke layer's table of its lines' styles (GLStrokeLayer::LineStyleTable), for the
// layer's two files: gl_stroke_layer_style_table.cc reads the table and what the layer needs
// from it before entities exist (stroke counts, dashes, images), gl_stroke_layer.cc makes the
// entities from it. Internal to the layer.

#include "Vector/lines/gl_stroke_layer.h"
#include "Vector/tiles/KVTModelFeature.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/stroke.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kvtcore::vector {

inline bool HasURL(const std::string& url) {
  return !url.empty() && url != model::Stroke::kNoTextureURL;
}

struct FeatureStyleKeyHash {
  size_t operator()(const KVTFeatureStyleKey& key) const { return key.Hash(); }
};

// The styles of a run's lines at each zoom of [min_zoom, max_zoom], asked of the style table
// once per distinct feature style: a tile's lines share a handful of styles, and a lookup per
// line and zoom was most of a layer's build. Styles are told apart by their keys (which the
// records hold), so a line's style itself is asked for only when it is a new one.
class GLStrokeLayer::LineStyleTable {
 public:
  // `key_of(j)`: the key of line j's feature style, which tells equal styles; `style_of(j)`:
  // the style itself, asked once per distinct key.
  template <typename KeyOf, typename StyleOf>
  LineStyleTable(const KVTStyleTableProtocol* table, size_t line_count, const KeyOf& key_of,
                 const StyleOf& style_of, int32_t min_zoom, int32_t max_zoom)
      : min_zoom_(min_zoom), zooms_(static_cast<size_t>(std::max(0, max_zoom - min_zoom + 1))) {
    std::unordered_map<KVTFeatureStyleKey, uint32_t, FeatureStyleKeyHash> slots;
    line_slots_.reserve(line_count);
    constexpr uint32_t kNoSlot = UINT32_MAX;
    uint32_t last_slot = kNoSlot;
    KVTFeatureStyleKey last_key;
    for (size_t j = 0; j < line_count; ++j) {
      // Lines of one style mostly follow one another.
      const KVTFeatureStyleKey key = key_of(j);
      if (last_slot != kNoSlot && key == last_key) {
        line_slots_.push_back(last_slot);
        continue;
      }
      const auto [it, added] =
          slots.try_emplace(key, static_cast<uint32_t>(feature_styles_.size()));
      if (added) {
        KVTModelFeatureStylePtr style = style_of(j);
        for (size_t z = 0; z < zooms_; ++z) {
          styles_.push_back(table != nullptr ? table->styleForFeatureStyle(
                                                   style, min_zoom_ + static_cast<int32_t>(z))
                                             : nullptr);
        }
        feature_styles_.push_back(std::move(style));
      }
      line_slots_.push_back(it->second);
      last_slot = it->second;
      last_key = key;
    }
  }

  // Line `line`'s style at `zoom`; null outside the range.
  const std::shared_ptr<KVTModelStyle>& At(size_t line, int32_t zoom) const {
    static const std::shared_ptr<KVTModelStyle> kNone;
    if (zoom < min_zoom_ || static_cast<size_t>(zoom - min_zoom_) >= zooms_) return kNone;
    return styles_[line_slots_[line] * zooms_ + static_cast<size_t>(zoom - min_zoom_)];
  }
  // Line `line`'s styles from zoom `from` (in the range) on, one per zoom.
  std::span<const std::shared_ptr<KVTModelStyle>> ForLine(size_t line, int32_t from) const {
    const size_t skipped = static_cast<size_t>(from - min_zoom_);
    return std::span(styles_).subspan(line_slots_[line] * zooms_ + skipped, zooms_ - skipped);
  }
  // Lines with one slot have the same styles at every zoom.
  uint32_t Slot(size_t line) const { return line_slots_[line]; }
  size_t slot_count() const { return feature_styles_.size(); }

 private:
  const int32_t min_zoom_;
  const size_t zooms_;
  std::vector<uint32_t> line_slots_;
  std::vector<KVTModelFeatureStylePtr> feature_styles_;
  std::vector<std::shared_ptr<KVTModelStyle>> styles_;  // [slot][zoom]
};

}  // namespace kvtcore::vector
