#pragma once

// KVTModelFeatureStyle: how a feature names its style: by a 64-bit styling id of the server's
// table, by a legend named style (resolved to a styling id through the table) or by an index
// into the inline styles that travel with a tile or overlay. Immutable; shared freely.

#include <cstdint>
#include <memory>

// The default style (never looked up) and no styling id.
inline constexpr int64_t kStyleTable_DefaultStylingID = 0;
inline constexpr int64_t kStyleTable_InvalidStylingID = -1;

struct StyleID {
  int64_t value;
};
struct StyleIndex {
  int32_t value;
};

class KVTModelFeatureStyle {
  struct Private {};

 public:
  static std::shared_ptr<KVTModelFeatureStyle> styleWithStyleID(const StyleID* id);
  static std::shared_ptr<KVTModelFeatureStyle> styleWithStyleIndex(const StyleIndex* index);
  static std::shared_ptr<KVTModelFeatureStyle> styleWithNamedStyle(int32_t named_style);
  // Shared: the invalid style (no id, no index, no named style) and the default styling id.
  static const std::shared_ptr<KVTModelFeatureStyle>& invalidStyle();
  static const std::shared_ptr<KVTModelFeatureStyle>& defaultStyle();

  KVTModelFeatureStyle(Private, int64_t style_id, int32_t style_index, int32_t named_style);

  int64_t styleID() const { return style_id_; }
  int32_t styleIndex() const { return style_index_; }
  int32_t namedStyle() const { return named_style_; }
  bool isValid() const { return named_style_ != 0 || style_id_ != -1 || style_index_ != -1; }
  bool isDefault() const { return style_id_ == kStyleTable_DefaultStylingID; }
  bool isEqualToModelFeatureStyle(const KVTModelFeatureStyle* other) const;
  uint64_t hash() const { return hash_; }

 private:
  const int64_t style_id_;
  const int32_t style_index_;
  const int32_t named_style_;
  // styleID + 7 styleIndex + 49 namedStyle + 399, fixed at construction.
  const uint64_t hash_;
};
