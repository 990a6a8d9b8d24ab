#pragma once

// kvtcore::model::TextStyle: the colours, outline and font metrics of label text. Attribute
// bits: 0x01 bold, 0x02 italic, 0x04 vertical orientation allowed, 0x10 light, 0x20 medium
// (0x08 is never set). A plain copyable value; sizes outside 8 bits are truncated.

#include <cstdint>
#include <string>

class KVTx_LQVCLabelStyle;

namespace kvtcore::model {

class TextStyle {
 public:
  static constexpr float kDefaultOutlineWidth = 2.8f;

  TextStyle() = default;
  TextStyle(uint32_t color, uint32_t outline_color, float outline_width, uint8_t size,
            float leading_ratio, float tracking_ratio, int32_t attributes)
      : color_(color),
        outline_color_(outline_color),
        outline_width_(outline_width),
        size_(size),
        leading_ratio_(leading_ratio),
        tracking_ratio_(tracking_ratio),
        attributes_(attributes) {}

  uint32_t color() const { return color_; }
  uint32_t outline_color() const { return outline_color_; }
  float outline_width() const { return outline_width_; }
  uint8_t size() const { return size_; }
  float leading_ratio() const { return leading_ratio_; }
  float tracking_ratio() const { return tracking_ratio_; }
  int32_t attributes() const { return attributes_; }

  // All seven fields; floats as numbers (a NaN never equals).
  bool operator==(const TextStyle& other) const;
  int32_t Hash() const;
  std::string StringValue() const;

 private:
  uint32_t color_ = 0;
  uint32_t outline_color_ = 0;
  float outline_width_ = kDefaultOutlineWidth;
  uint8_t size_ = 0;
  float leading_ratio_ = 1.0f;
  float tracking_ratio_ = 0.0f;
  int32_t attributes_ = 0;
};

// Font flags (Bold 1, Italic 2, AllowVerticalOrientation 4, Medium 8, Light 16) to attribute
// bits: 0x17 kept, Medium moved to 0x20.
int32_t AttributesMaskFromFontFlags(int32_t font_flags);
// The text style of a label style, metrics from its font.
TextStyle MakeTextStyleFromLabelStyle(const KVTx_LQVCLabelStyle& label_style);

}  // namespace kvtcore::model
