#pragma once

// KVTModelFeatureStyle: how a feature names its style: by a 64-bit styling id of the server's
// table, by a legend named style (resolved to a styling id through the table) or by an index
// into the inline styles that travel with a tile or overlay. Immutable; shared freely between
// threads. Tile building keys hash maps by it, so hash and equality agree: both take the three
// members.

#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <string>

class KVTStyleTableProtocol;
class KVTStyleTableInternals;

// The default style (never looked up) and no styling id.
inline constexpr int64_t kStyleTable_DefaultStylingID = 0;
inline constexpr int64_t kStyleTable_InvalidStylingID = -1;

struct StyleID {
  int64_t value;
};
struct StyleIndex {
  int32_t value;
};

class KVTModelFeatureStyle final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTModelFeatureStyle> initWithStyleID(StyleID id, StyleIndex index,
                                                               int32_t named_style);
  static std::shared_ptr<KVTModelFeatureStyle> styleWithStyleID(const StyleID* id);
  static std::shared_ptr<KVTModelFeatureStyle> styleWithStyleIndex(const StyleIndex* index);
  static std::shared_ptr<KVTModelFeatureStyle> styleWithNamedStyle(int32_t named_style);
  // Shared: the invalid style (no id, no index, no named style) and the default styling id.
  static const std::shared_ptr<KVTModelFeatureStyle>& invalidStyle();
  static const std::shared_ptr<KVTModelFeatureStyle>& defaultStyle();

  KVTModelFeatureStyle(Private, int64_t style_id, int32_t style_index, int32_t named_style);

  // A new object with the same members (so equal, with the same hash).
  std::shared_ptr<KVTModelFeatureStyle> copy() const;

  int64_t styleID() const { return style_id_; }
  int32_t styleIndex() const { return style_index_; }
  int32_t namedStyle() const { return named_style_; }
  int32_t legendNamedStyle() const { return named_style_; }
  bool isValid() const { return named_style_ != 0 || style_id_ != -1 || style_index_ != -1; }
  bool isDefault() const { return style_id_ == kStyleTable_DefaultStylingID; }
  // Whether the table has styles for this reference; an invalid reference never asks it.
  bool isValidWithStyleTable(const KVTStyleTableProtocol* table) const;
  // The table's styling id of the named style when there is one (-1 without a table), else the
  // reference's own id, -1 for a reference by index.
  StyleID resolvedStyleIDWithStyleTable(const KVTStyleTableInternals* table) const;

  // Equal members, and one object's class is the other's or derives from it.
  bool isEqual(const platform::foundation::Object* other) const override;
  // Equal members, with no class test.
  bool isEqualToModelFeatureStyle(const KVTModelFeatureStyle* other) const;
  size_t hash() const override { return static_cast<size_t>(hash_); }
  std::string description() const override;

 private:
  const int64_t style_id_;
  const int32_t style_index_;
  const int32_t named_style_;
  // styleID + 7 styleIndex + 49 namedStyle + 399, fixed at construction: the invalid style
  // hashes to 391 and the default style to 392.
  const uint64_t hash_;
};

namespace kvtcore::model {

// Hash-map key functions for shared feature styles by value, so the equal styles of different
// features share one entry; a null style hashes to 0 and equals only another null.
struct KVTFeatureStyleHash {
  size_t operator()(const std::shared_ptr<KVTModelFeatureStyle>& style) const {
    return style != nullptr ? style->hash() : 0;
  }
};
struct KVTFeatureStyleCompare {
  bool operator()(const std::shared_ptr<KVTModelFeatureStyle>& a,
                  const std::shared_ptr<KVTModelFeatureStyle>& b) const {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return a->isEqualToModelFeatureStyle(b.get());
  }
};

}  // namespace kvtcore::model
