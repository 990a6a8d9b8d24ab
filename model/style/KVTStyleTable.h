#pragma once

// Style tables answer one question for the renderer: how is a feature with this style
// reference drawn at this zoom? A reference (KVTModelFeatureStyle) names a styling id of the
// server's table, a legend named style, or an index into inline styles. The table maps it to a
// multi-zoom style, picks or interpolates the style of the zoom, and carries what the labeler
// needs beside: minimum label ranks by zoom, boost offsets, annotation attributes, the common
// style data and the style transforms.
//
// KVTStyleTable is the concrete table (inline list plus an optional lazily unpacked server
// table), KVTStyleTableResolver a local table layered over a global one, KVTStyleTableBuilder
// collects inline styles into a table.
//
// Threads: tables are shared by the main thread, the tile queues and the labeler. Everything
// but two caches is fixed at construction and read without a lock; the caches (unpacked
// multi-zoom styles by id, with one null marker for ids that cannot be unpacked, and the
// interpolated styles by reference and zoom) are guarded by one read/write lock, never held
// while parsing or interpolating. Entries are never evicted: they live as long as the table.

#include "corelib/container/flat_hash_map.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/KVTStyleTransformTable.h"
#include "model/style/annotation_attribute.h"
#include "renderer/mutex.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class KVTLazyMultiZoomStyleTable;
class KVTModelStyle;
class KVTx_LQVCAnnotationAttributeData;
class KVTx_LQVLabelRankParameters;
namespace vuvizar::labeler {
class EpochResources;
}  // namespace vuvizar::labeler

// Answers of the lazy table for unknown named styles and sub-style tags.
inline constexpr int64_t kStyleTable_InvalidStyleIDForNamedStyle = -1;
inline constexpr int64_t kStyleTable_InvalidStyleIDForSubstyle = -1;

using KVTFeatureStylePtr = std::shared_ptr<KVTModelFeatureStyle>;
using KVTModelStyles = std::vector<std::shared_ptr<KVTModelStyle>>;

class KVTStyleTableProtocol {
 public:
  virtual ~KVTStyleTableProtocol() = default;

  virtual uint64_t styleCount() const = 0;
  virtual bool isStyle(const KVTFeatureStylePtr& style, int32_t zoom) const = 0;
  const KVTModelStyles* stylesForFeatureStyle(const KVTFeatureStylePtr& style) const {
    return stylesForFeatureStyle(style, nullptr, kKVTNoSubstyle);
  }
  // The multi-zoom style's list, or null. The list lives as long as the table.
  virtual const KVTModelStyles* stylesForFeatureStyle(const KVTFeatureStylePtr& style,
                                                      const KVTStyleTransformTags* tags,
                                                      int64_t substyle_tag) const = 0;
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr& style,
                                                      int32_t zoom) const {
    return styleForFeatureStyle(style, zoom, nullptr, kKVTNoSubstyle, false);
  }
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr& style, int32_t zoom,
                                                      const KVTStyleTransformTags* tags,
                                                      int64_t substyle_tag) const {
    return styleForFeatureStyle(style, zoom, tags, substyle_tag, false);
  }
  virtual std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr& style,
                                                              int32_t zoom,
                                                              const KVTStyleTransformTags* tags,
                                                              int64_t substyle_tag,
                                                              bool allow_styled_off) const = 0;
  virtual KVTFeatureStylePtr transformStyle(const KVTFeatureStylePtr& style,
                                            const KVTStyleTransformTags* tags) const = 0;
  virtual void offsetsForBoostAmount(int32_t boost, int16_t rank, int32_t zoom,
                                     int32_t* out_rank_offset, int32_t* out_zoom_offset) const = 0;
  virtual int32_t globalMapStyle() const = 0;
};

class KVTStyleTableInternals : public KVTStyleTableProtocol {
 public:
  virtual StyleID stylingIDForNamedStyle(int32_t named_style) const = 0;
  virtual std::shared_ptr<KVTMultiZoomStyle>
  multiZoomStyleForStylingID(const StyleID* id, const KVTStyleTransformTags* tags,
                             int64_t substyle_tag) const = 0;
  virtual std::shared_ptr<KVTMultiZoomStyle>
  multiZoomStyleForStyleIndex(const StyleIndex* index) const = 0;
  virtual std::vector<std::shared_ptr<KVTMultiZoomStyle>> inlineStyles() const = 0;
  virtual const std::vector<kvtcore::vector::KVTAnnotationAttribute>*
  attributesForStyle(const KVTFeatureStylePtr& style) const = 0;
  virtual void
  addStyleTableInfoToEpochResources(vuvizar::labeler::EpochResources* resources) const = 0;
  virtual std::string description() const = 0;
};

class KVTStyleTable : public KVTStyleTableInternals {
  struct Private {};

 public:
  static const std::shared_ptr<KVTStyleTable>& emptyStyleTable();
  // A resolver over both when the local table has styles; otherwise the global table itself.
  static std::shared_ptr<KVTStyleTableInternals>
  styleTableFromStyleTable(const std::shared_ptr<KVTStyleTableInternals>& local,
                           const std::shared_ptr<KVTStyleTableInternals>& global);
  static std::shared_ptr<KVTStyleTable>
  styleTableWithMultiZoomStyles(const std::vector<const KVTx_LQVCMultiZoomStyle*>& styles);

  static std::shared_ptr<KVTStyleTable>
  initWithLazyStyleTable(std::shared_ptr<const KVTLazyMultiZoomStyleTable> lazy,
                         int32_t global_map_style, const KVTx_LQVLabelRankParameters* label_ranks,
                         std::shared_ptr<const KVTStyleTransformTable> transform_table,
                         const KVTx_LQVCAnnotationAttributeData* attribute_data,
                         std::optional<std::string> common_style_data);
  // The list is moved in and left empty.
  static std::shared_ptr<KVTStyleTable>
  initWithStyleList(std::vector<std::shared_ptr<KVTMultiZoomStyle>>* styles,
                    const KVTx_LQVLabelRankParameters* label_ranks,
                    std::shared_ptr<const KVTStyleTransformTable> transform_table,
                    const KVTx_LQVCAnnotationAttributeData* attribute_data);
  static std::shared_ptr<KVTStyleTable> initEmpty();

  KVTStyleTable(Private, std::vector<std::shared_ptr<KVTMultiZoomStyle>> inline_styles,
                std::shared_ptr<const KVTLazyMultiZoomStyleTable> lazy, int32_t global_map_style,
                std::shared_ptr<const KVTStyleTransformTable> transforms);

  // KVTStyleTableProtocol.
  uint64_t styleCount() const override;
  bool isStyle(const KVTFeatureStylePtr& style, int32_t zoom) const override;
  using KVTStyleTableProtocol::stylesForFeatureStyle;
  const KVTModelStyles* stylesForFeatureStyle(const KVTFeatureStylePtr& style,
                                              const KVTStyleTransformTags* tags,
                                              int64_t substyle_tag) const override;
  using KVTStyleTableProtocol::styleForFeatureStyle;
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr& style, int32_t zoom,
                                                      const KVTStyleTransformTags* tags,
                                                      int64_t substyle_tag,
                                                      bool allow_styled_off) const override;
  KVTFeatureStylePtr transformStyle(const KVTFeatureStylePtr& style,
                                    const KVTStyleTransformTags* tags) const override;
  void offsetsForBoostAmount(int32_t boost, int16_t rank, int32_t zoom, int32_t* out_rank_offset,
                             int32_t* out_zoom_offset) const override;
  int32_t globalMapStyle() const override { return global_map_style_; }

  // KVTStyleTableInternals.
  StyleID stylingIDForNamedStyle(int32_t named_style) const override;
  std::shared_ptr<KVTMultiZoomStyle>
  multiZoomStyleForStylingID(const StyleID* id, const KVTStyleTransformTags* tags,
                             int64_t substyle_tag) const override;
  std::shared_ptr<KVTMultiZoomStyle>
  multiZoomStyleForStyleIndex(const StyleIndex* index) const override;
  std::vector<std::shared_ptr<KVTMultiZoomStyle>> inlineStyles() const override {
    return inline_styles_;
  }
  const std::vector<kvtcore::vector::KVTAnnotationAttribute>*
  attributesForStyle(const KVTFeatureStylePtr& style) const override;
  void
  addStyleTableInfoToEpochResources(vuvizar::labeler::EpochResources* resources) const override;
  std::string description() const override;

  // The stored style; null with *is_error set for an id marked as failing; null with it clear
  // for an id not tried yet.
  std::shared_ptr<KVTMultiZoomStyle> lazyMultiZoomStyleForStylingID(const StyleID* id,
                                                                    bool* is_error) const;
  // The lazy table's bytes when its format is exactly 1; otherwise empty.
  std::string getStyleTableRawBytes() const;
  size_t numStylesInSynthesizedCache() const;

 private:
  struct SynthesizedKey {
    int64_t style_id;
    int32_t style_index;
    int32_t named_style;
    int32_t zoom;
    bool operator==(const SynthesizedKey&) const = default;
  };
  struct SynthesizedKeyHash {
    size_t operator()(const SynthesizedKey& k) const;
  };

  void initLabelRanks(const KVTx_LQVLabelRankParameters* label_ranks);
  void initAttributeData(const KVTx_LQVCAnnotationAttributeData* attribute_data);
  StyleID resolvedStylingID(const KVTModelFeatureStyle& style) const;
  // Looks the id up, unpacking it once when absent (the default id is never unpacked).
  // Stored styles are never replaced or removed, so the pointer lives as long as the table.
  const KVTMultiZoomStyle* lookUpOrUnpack(int64_t id) const;
  void unpackLazyStylesForStylingID(int64_t id) const;
  uint64_t unpackMultiZoomStyleAtIndex(uint64_t index) const;
  const KVTMultiZoomStyle* internalMultiZoomStyleForStylingID(const StyleID* id,
                                                              const KVTStyleTransformTags* tags,
                                                              int64_t substyle_tag,
                                                              int64_t* out_transformed_id) const;
  // The styles of a reference and the reference the cache keys them by.
  const KVTModelStyles* internalStylesForFeatureStyle(const KVTModelFeatureStyle& style,
                                                      const KVTStyleTransformTags* tags,
                                                      int64_t substyle_tag,
                                                      SynthesizedKey* out_key) const;

  const std::vector<std::shared_ptr<KVTMultiZoomStyle>> inline_styles_;
  const std::shared_ptr<const KVTLazyMultiZoomStyleTable> lazy_style_table_;
  mutable kvtcore::KVTx_base::RWMutex lazyIDToStylesMapMutex_;
  // Unpacked styles by id; the null marker records an id that could not be unpacked.
  mutable KVTx_corex::flat_hash_map<int64_t, std::shared_ptr<KVTMultiZoomStyle>>
      lazyIDToStylesOrNullMap_ GUARDED_BY(lazyIDToStylesMapMutex_);
  const std::shared_ptr<const KVTStyleTransformTable> transforms_;
  std::vector<int32_t> minRanksByZoom_;
  std::unordered_map<int32_t, int32_t> boostAmountToZoomOffset_;
  std::unordered_map<int64_t, std::vector<kvtcore::vector::KVTAnnotationAttribute>>
      styleIDToAttributesMap_;
  mutable KVTx_corex::flat_hash_map<SynthesizedKey, std::shared_ptr<KVTModelStyle>,
                                    SynthesizedKeyHash>
      synthesizedCache_ GUARDED_BY(lazyIDToStylesMapMutex_);
  std::optional<std::string> common_style_data_;
  std::optional<std::string> labelRankParametersData_;
  const int32_t global_map_style_;
};

class KVTStyleTableResolver : public KVTStyleTableInternals {
  struct Private {};

 public:
  static std::shared_ptr<KVTStyleTableResolver>
  initWithLocalStyleTable(std::shared_ptr<KVTStyleTableInternals> local,
                          std::shared_ptr<KVTStyleTableInternals> global);
  KVTStyleTableResolver(Private, std::shared_ptr<KVTStyleTableInternals> local,
                        std::shared_ptr<KVTStyleTableInternals> global);

  uint64_t styleCount() const override;
  bool isStyle(const KVTFeatureStylePtr& style, int32_t zoom) const override;
  using KVTStyleTableProtocol::stylesForFeatureStyle;
  const KVTModelStyles* stylesForFeatureStyle(const KVTFeatureStylePtr& style,
                                              const KVTStyleTransformTags* tags,
                                              int64_t substyle_tag) const override;
  using KVTStyleTableProtocol::styleForFeatureStyle;
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr& style, int32_t zoom,
                                                      const KVTStyleTransformTags* tags,
                                                      int64_t substyle_tag,
                                                      bool allow_styled_off) const override;
  KVTFeatureStylePtr transformStyle(const KVTFeatureStylePtr& style,
                                    const KVTStyleTransformTags* tags) const override;
  void offsetsForBoostAmount(int32_t boost, int16_t rank, int32_t zoom, int32_t* out_rank_offset,
                             int32_t* out_zoom_offset) const override;
  int32_t globalMapStyle() const override;
  StyleID stylingIDForNamedStyle(int32_t named_style) const override;
  std::shared_ptr<KVTMultiZoomStyle>
  multiZoomStyleForStylingID(const StyleID* id, const KVTStyleTransformTags* tags,
                             int64_t substyle_tag) const override;
  std::shared_ptr<KVTMultiZoomStyle>
  multiZoomStyleForStyleIndex(const StyleIndex* index) const override;
  std::vector<std::shared_ptr<KVTMultiZoomStyle>> inlineStyles() const override;
  const std::vector<kvtcore::vector::KVTAnnotationAttribute>*
  attributesForStyle(const KVTFeatureStylePtr& style) const override;
  void
  addStyleTableInfoToEpochResources(vuvizar::labeler::EpochResources* resources) const override;
  std::string description() const override;

 private:
  const std::shared_ptr<KVTStyleTableInternals> localTable_;
  const std::shared_ptr<KVTStyleTableInternals> globalTable_;
};

class KVTStyleTableBuilder {
 public:
  // Starts from a copy of the table's inline list (empty for none).
  static std::shared_ptr<KVTStyleTableBuilder>
  initWithInlineStylesFromStyleTable(const KVTStyleTableInternals* table);

  std::vector<std::shared_ptr<KVTMultiZoomStyle>> inlineStyles() const { return inline_styles_; }
  // The reference by index to the appended style.
  KVTFeatureStylePtr addInlineStyle(std::shared_ptr<KVTMultiZoomStyle> style);
  // Moves the list into a new table; the builder is left empty.
  std::shared_ptr<KVTStyleTable> styleTable();

 private:
  std::vector<std::shared_ptr<KVTMultiZoomStyle>> inline_styles_;
};
