#pragma once

// kvtcore::model::TextBoxStyle: the box drawn behind label text: fill, outline stroke, an
// optional image drawn as the box, padding along the major and minor axis (both NaN when not
// set), shape (1 rect, 2 rounded rect, 3 pill), corner radius, drop shadow, the anchor points
// at which the box may show a caret, and the caret's sizes.
//
// A copyable value; copies share the box icon, which is immutable. Safe to share between
// threads.

#include "model/style/alignment.h"
#include "model/style/stroke.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class KVTModelStyleIcon;

namespace kvtcore::model {

struct TextBoxStyle {
  static constexpr uint32_t kDefaultDropShadowColor = 0x7F000000;

  TextBoxStyle() = default;
  TextBoxStyle(const TextBoxStyle&) = default;
  TextBoxStyle& operator=(const TextBoxStyle&) = default;
  // Takes every field over; the source's strings and lists are left empty.
  TextBoxStyle(TextBoxStyle&&) noexcept = default;
  TextBoxStyle& operator=(TextBoxStyle&&) noexcept = default;

  // True when some supported anchor point has the packed value of `anchor`.
  bool supports_caret_for_anchor_point(const Alignment& anchor) const;
  std::string StringValue() const;

  uint32_t fill_color_ = 0;
  Stroke stroke_;
  std::shared_ptr<KVTModelStyleIcon> box_icon_;
  float padding_[2] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::quiet_NaN()};
  int32_t shape_ = 1;
  float corner_radius_ = 0;
  float drop_shadow_offset_[2] = {0, 0};
  float drop_shadow_blur_radius_ = 0;
  uint32_t drop_shadow_color_ = 0;
  std::vector<Alignment> supported_anchor_points_;
  float caret_height_ = 0;
  float caret_height_corner_ = 0;
  float caret_corner_offset_distance_ = 0;
};

}  // namespace kvtcore::model
