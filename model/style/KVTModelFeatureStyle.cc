#include "model/style/KVTModelFeatureStyle.h"

KVTModelFeatureStyle::KVTModelFeatureStyle(Private, int64_t style_id, int32_t style_index,
                                           int32_t named_style)
    : style_id_(style_id),
      style_index_(style_index),
      named_style_(named_style),
      hash_(static_cast<uint64_t>(style_id) + 7 * static_cast<uint64_t>(int64_t{style_index}) +
            49 * static_cast<uint64_t>(int64_t{named_style}) + 399) {}

std::shared_ptr<KVTModelFeatureStyle> KVTModelFeatureStyle::styleWithStyleID(const StyleID* id) {
  return std::make_shared<KVTModelFeatureStyle>(Private{}, id->value, -1, 0);
}

std::shared_ptr<KVTModelFeatureStyle> KVTModelFeatureStyle::styleWithStyleIndex(
    const StyleIndex* index) {
  return std::make_shared<KVTModelFeatureStyle>(Private{}, kStyleTable_InvalidStylingID,
                                                index->value, 0);
}

std::shared_ptr<KVTModelFeatureStyle> KVTModelFeatureStyle::styleWithNamedStyle(int32_t named) {
  return std::make_shared<KVTModelFeatureStyle>(Private{}, kStyleTable_InvalidStylingID, -1, named);
}

const std::shared_ptr<KVTModelFeatureStyle>& KVTModelFeatureStyle::invalidStyle() {
  static const auto* const style = new std::shared_ptr<KVTModelFeatureStyle>(
      std::make_shared<KVTModelFeatureStyle>(Private{}, kStyleTable_InvalidStylingID, -1, 0));
  return *style;
}

const std::shared_ptr<KVTModelFeatureStyle>& KVTModelFeatureStyle::defaultStyle() {
  static const auto* const style = new std::shared_ptr<KVTModelFeatureStyle>(
      std::make_shared<KVTModelFeatureStyle>(Private{}, kStyleTable_DefaultStylingID, -1, 0));
  return *style;
}

bool KVTModelFeatureStyle::isEqualToModelFeatureStyle(const KVTModelFeatureStyle* other) const {
  if (other == this) return true;
  if (other == nullptr) return false;
  return style_id_ == other->style_id_ && style_index_ == other->style_index_ &&
         named_style_ == other->named_style_;
}
