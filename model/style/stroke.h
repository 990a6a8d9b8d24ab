#pragma once

// kvtcore::model::Stroke: one line or outline pass of a map style: colours (ARGB), width in
// eighths of a point (and in points, always eighths x 0.125), a dash pattern, an offset across
// the line, stamp and cap texture URLs and an animation duration. A URL field holding
// kNoTextureURL, or the empty string, means the stroke has no such URL.
//
// A plain copyable value, safe to share between threads. Widths and dashes outside 16 bits
// are truncated, not rejected.

#include <cstdint>
#include <string>
#include <vector>

class KVTCompactStyleComponentResolver;
class KVTx_LQVCStrokeStyle;

namespace kvtcore::model {

class Stroke {
 public:
  static const char kNoTextureURL[];

  Stroke();
  Stroke(uint32_t color, uint32_t end_color, uint16_t width_eighths, std::vector<int16_t>&& dashes,
         int32_t orthogonal_offset_eighths, std::string texture_url, std::string start_cap_url,
         std::string end_cap_url, float animation_duration);

  uint32_t color() const { return color_; }
  uint32_t end_color() const { return end_color_; }
  uint16_t width_eighths() const { return width_eighths_; }
  const std::vector<int16_t>& dashes() const { return dashes_; }
  float width() const { return width_; }
  int32_t orthogonal_offset_eighths() const { return orthogonal_offset_eighths_; }
  const std::string& texture_url() const { return texture_url_; }
  const std::string& start_cap_url() const { return start_cap_url_; }
  const std::string& end_cap_url() const { return end_cap_url_; }
  float animation_duration() const { return animation_duration_; }

  bool has_texture_url() const { return IsURL(texture_url_); }
  bool has_start_cap_url() const { return IsURL(start_cap_url_); }
  bool has_end_cap_url() const { return IsURL(end_cap_url_); }

  // Width, colours, dashes, offset and URLs; not the derived width nor the duration.
  bool operator==(const Stroke& other) const;
  // 31-based over colours, width, dash count, offset and the URLs' lengths.
  int32_t Hash() const;
  std::string StringValue() const;

 private:
  static bool IsURL(const std::string& url);

  uint32_t color_;
  uint32_t end_color_;
  uint16_t width_eighths_;
  std::vector<int16_t> dashes_;
  float width_;
  int32_t orthogonal_offset_eighths_;
  std::string texture_url_;
  std::string start_cap_url_;
  std::string end_cap_url_;
  float animation_duration_;
};

// A plain stroke: one colour for both ends, the width truncated to 16 bits, no dashes or URLs.
Stroke MakeSimpleStroke(uint32_t color, int32_t width_eighths);
// The stroke of a stroke-style message; with a resolver, URLs that name a URL-table prefix
// index are completed through it.
Stroke MakeStrokeFromStrokeStyle(const KVTx_LQVCStrokeStyle& style,
                                 const KVTCompactStyleComponentResolver* resolver);

}  // namespace kvtcore::model
