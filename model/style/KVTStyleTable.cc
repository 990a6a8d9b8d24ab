/*
 * Resolves a feature's style reference to model styles for a zoom. A table holds either an inline
 * list addressed by index or a packed lazy table addressed by id. An id passes through the tag
 * transform, is unpacked into a map on first use and may then give way to a sub-style; a zoom
 * between two key styles gets an interpolated style, kept in a second cache. One mutex guards both
 * caches, while the factories fill the other fields before handing a table out. A resolver pairs a
 * local with a global table, and a builder collects inline styles for a new one.
 */
#include "model/style/KVTStyleTable.h"

#include "model/geometry/string_printf.h"
#include "model/style/KVTLazyMultiZoomStyleTable.h"
#include "model/style/KVTModelStyle.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "schemas/vuvizar/labeler/epoch_resources.schema.h"

#include <algorithm>

using kvtcore::KVTx_base::ReaderMutexLock;
using kvtcore::KVTx_base::WriterMutexLock;
using kvtcore::utils::kvtutils::StringPrintf;

namespace kvt_style_table_internal {

// The one object the lazy map stores for an id that was tried and could not be unpacked.
const std::shared_ptr<KVTMultiZoomStyle>& NullMarker() {
  // The pointer is never deleted, so the marker stays valid during static destruction. Lookups
  // recognise it by address, not by content: another style without key zooms is not the marker.
  static const auto* const marker =
      new std::shared_ptr<KVTMultiZoomStyle>(std::make_shared<KVTMultiZoomStyle>());
  return *marker;
}

// Visible: fill on, or fill off with stroke on.
bool IsVisible(const KVTModelStyle& style) {
  return !style.fillOff() || !style.strokeOff();
}

// Result of Scan. low_ptr points at the shared pointer inside the scanned list, so a caller can
// return that style with shared ownership; it is valid only as long as the list is.
struct Bracket {
  const KVTModelStyle* low = nullptr;
  const std::shared_ptr<KVTModelStyle>* low_ptr = nullptr;
  const KVTModelStyle* high = nullptr;
};

// The last style at or below the zoom and the first above it; zoom -1 (when allowed) picks the
// first style. Styles ascend strictly by tile zoom.
Bracket Scan(const KVTModelStyles& styles, int32_t zoom, bool minus_one_selects_first) {
  // With styles at zooms 10 and 14, zoom 12 gives low 10 and high 14, zoom 14 gives low 14 alone,
  // zoom 16 also gives low 14 alone, and zoom 9 gives only high 10. A missing low therefore means
  // below the first style, and a missing high means nothing to interpolate.
  Bracket b;
  for (const auto& style : styles) {
    if ((minus_one_selects_first && zoom == -1) || style->tileZoom() == zoom) {
      b.low = style.get();
      b.low_ptr = &style;
      b.high = nullptr;
      return b;
    }
    if (style->tileZoom() > zoom) {
      b.high = style.get();
      return b;
    }
    b.low = style.get();
    b.low_ptr = &style;
  }
  return b;
}

}  // namespace kvt_style_table_internal

namespace table_internal = kvt_style_table_internal;

// The sums run in unsigned 64-bit arithmetic, where wrapping is defined even for the index -1. For
// id 5, index -1, named style 0 and zoom 12 the sum is 5 - 7 + 0 + 399 = 397, and 397 XOR 12 = 385
// goes into the final mixing.
size_t KVTStyleTable::SynthesizedKeyHash::operator()(const SynthesizedKey& k) const {
  // The reference's own hash, XOR the zoom sign-extended.
  const uint64_t style_hash = static_cast<uint64_t>(k.style_id) +
                              7 * static_cast<uint64_t>(int64_t{k.style_index}) +
                              49 * static_cast<uint64_t>(int64_t{k.named_style}) + 399;
  const uint64_t h = style_hash ^ static_cast<uint64_t>(int64_t{k.zoom});
  // Spread the bits: ids are small, sequential integers.
  return static_cast<size_t>((h ^ (h >> 29)) * 0x9E3779B97F4A7C15ull);
}

KVTStyleTable::KVTStyleTable(Private, std::vector<std::shared_ptr<KVTMultiZoomStyle>> inline_styles,
                             std::shared_ptr<const KVTLazyMultiZoomStyleTable> lazy,
                             int32_t global_map_style,
                             std::shared_ptr<const KVTStyleTransformTable> transforms)
    : inline_styles_(std::move(inline_styles)),
      lazy_style_table_(std::move(lazy)),
      transforms_(std::move(transforms)),
      global_map_style_(global_map_style) {}

// All callers share this one instance, created on first use and never destroyed.
const std::shared_ptr<KVTStyleTable>& KVTStyleTable::emptyStyleTable() {
  static const auto* const table = new std::shared_ptr<KVTStyleTable>(initEmpty());
  return *table;
}

// A resolver is built only when the local table has styles. Otherwise the global table is returned
// as it is, so the result is null when that is null.
std::shared_ptr<KVTStyleTableInternals> KVTStyleTable::styleTableFromStyleTable(
    const std::shared_ptr<KVTStyleTableInternals>& local,
    const std::shared_ptr<KVTStyleTableInternals>& global) {
  if (local != nullptr && local->styleCount() != 0) {
    return KVTStyleTableResolver::initWithLocalStyleTable(local, global);
  }
  return global;
}

// Position i in the input becomes style index i. The message pointers are dereferenced without a
// check, so none may be null.
std::shared_ptr<KVTStyleTable> KVTStyleTable::styleTableWithMultiZoomStyles(
    const std::vector<const KVTx_LQVCMultiZoomStyle*>& styles) {
  if (styles.empty()) return emptyStyleTable();
  std::vector<std::shared_ptr<KVTMultiZoomStyle>> list;
  list.reserve(styles.size());
  // A message that yields no style keeps its slot, so later indices stay aligned.
  for (const KVTx_LQVCMultiZoomStyle* s : styles) list.push_back(KVTMultiZoomStyle::multiZoomStyleFromProto(*s));
  return initWithStyleList(&list, nullptr, nullptr, nullptr);
}

std::shared_ptr<KVTStyleTable> KVTStyleTable::initWithLazyStyleTable(
    std::shared_ptr<const KVTLazyMultiZoomStyleTable> lazy, int32_t global_map_style,
    const KVTx_LQVLabelRankParameters* label_ranks,
    std::shared_ptr<const KVTStyleTransformTable> transform_table,
    const KVTx_LQVCAnnotationAttributeData* attribute_data,
    std::optional<std::string> common_style_data) {
  // The inline list stays empty here, so references by style index find nothing in a lazy table.
  auto table = std::make_shared<KVTStyleTable>(Private{}, std::vector<std::shared_ptr<KVTMultiZoomStyle>>{},
                                               std::move(lazy), global_map_style,
                                               std::move(transform_table));
  // The table is not shared with any other thread yet, so its fields can be filled without the
  // mutex.
  table->common_style_data_ = std::move(common_style_data);
  if (label_ranks != nullptr)
    table->labelRankParametersData_ = std::string(label_ranks->data()->view());
  table->initLabelRanks(label_ranks);
  table->initAttributeData(attribute_data);
  return table;
}

// Takes the styles out of the caller's vector. A null pointer gives a table with no styles.
std::shared_ptr<KVTStyleTable> KVTStyleTable::initWithStyleList(
    std::vector<std::shared_ptr<KVTMultiZoomStyle>>* styles,
    const KVTx_LQVLabelRankParameters* label_ranks,
    std::shared_ptr<const KVTStyleTransformTable> transform_table,
    const KVTx_LQVCAnnotationAttributeData* attribute_data) {
  std::vector<std::shared_ptr<KVTMultiZoomStyle>> list;
  if (styles != nullptr) list = std::move(*styles);
  // A moved-from vector may hold anything, so it is cleared to leave the caller a list that is
  // certainly empty. KVTStyleTableBuilder can then go on using its own.
  if (styles != nullptr) styles->clear();
  auto table = std::make_shared<KVTStyleTable>(Private{}, std::move(list), nullptr, 0,
                                               std::move(transform_table));
  table->initLabelRanks(label_ranks);
  table->initAttributeData(attribute_data);
  return table;
}

std::shared_ptr<KVTStyleTable> KVTStyleTable::initEmpty() {
  return initWithStyleList(nullptr, nullptr, nullptr, nullptr);
}

void KVTStyleTable::initLabelRanks(const KVTx_LQVLabelRankParameters* ranks) {
  if (ranks == nullptr) return;
  const ZRCObjectArray* boosts = ranks->boostOffsetArray();
  // When an amount occurs twice, try_emplace keeps the first zoom offset.
  for (uint64_t i = 0; i < ranks->boostOffsetArray_Count(); ++i) {
    const auto* b = boosts->objectAtIndexAs<KVTx_LQVLabelRankParameters_BoostOffset>(i);
    boostAmountToZoomOffset_.try_emplace(b->amount(), b->zoomOffset());
  }
  // The position in this list is the zoom level, so the order of the message must be kept.
  // offsetsForBoostAmount also searches it by halving, which needs ranks that do not increase.
  for (uint64_t i = 0; i < ranks->minRankArray_Count(); ++i) {
    minRanksByZoom_.push_back(static_cast<int32_t>(ranks->minRankArray()->valueAtIndex(i)));
  }
}

void KVTStyleTable::initAttributeData(const KVTx_LQVCAnnotationAttributeData* data) {
  if (data == nullptr) return;
  // The two arrays run in parallel: entry i of one belongs to entry i of the other. Entries beyond
  // the shorter one have no partner and are ignored.
  const uint64_t n = std::min(data->styleIdArray_Count(), data->attributesIndexArray_Count());
  const ZRCObjectArray* tables = data->attributesTableArray();
  for (uint64_t i = 0; i < n; ++i) {
    const int32_t style_id = data->styleIdArray()->valueAtIndex(i);
    // As an unsigned number a negative index becomes very large, -1 for example 4294967295, so the
    // single upper bound check below rejects it too.
    const auto table_index = static_cast<uint32_t>(data->attributesIndexArray()->valueAtIndex(i));
    if (table_index >= data->attributesTableArray_Count()) continue;
    const auto* entry =
        tables->objectAtIndexAs<KVTx_LQVCAnnotationAttributeData_StyleAttributes>(table_index);
    // A style id that occurs more than once gathers the attributes of all its entries, in message
    // order.
    auto& attributes = styleIDToAttributesMap_[style_id];
    for (uint64_t j = 0; j < entry->attributeArray_Count(); ++j) {
      const auto* a = entry->attributeArray()->objectAtIndexAs<KVTx_LQVCAnnotationAttribute>(j);
      attributes.push_back({a->namespaceId(), a->attributeId()});
    }
  }
}

// For a lazy table this is the count reported by the packed table, not the number of styles
// unpacked so far.
uint64_t KVTStyleTable::styleCount() const {
  return lazy_style_table_ != nullptr ? lazy_style_table_->styleCount() : inline_styles_.size();
}

StyleID KVTStyleTable::stylingIDForNamedStyle(int32_t named_style) const {
  if (lazy_style_table_ == nullptr) return {kStyleTable_InvalidStylingID};
  const auto id = static_cast<int64_t>(lazy_style_table_->styleIDForNamedStyle(named_style));
  // The lazy table has its own value for an unknown name; it is translated here so that callers
  // need to test for kStyleTable_InvalidStylingID only.
  if (id == kStyleTable_InvalidStyleIDForNamedStyle) return {kStyleTable_InvalidStylingID};
  return {id};
}

StyleID KVTStyleTable::resolvedStylingID(const KVTModelFeatureStyle& style) const {
  return style.resolvedStyleIDWithStyleTable(this);
}

// Unpacks one entry and stores it under the id found in its message, which the caller compares
// with the id it wanted. Returns 0 when the format is unknown or there is no message. The lazy
// table must be present.
uint64_t KVTStyleTable::unpackMultiZoomStyleAtIndex(uint64_t index) const {
  const int32_t format = lazy_style_table_->format();
  std::shared_ptr<KVTMultiZoomStyle> style;
  uint64_t id = 0;
  if (format == 0) {
    ZRCRef<KVTx_LQVCMultiZoomStyle> message = lazy_style_table_->multiZoomStyleAtIndex(index);
    if (!message) return 0;
    id = message->id_p();
    style = KVTMultiZoomStyle::multiZoomStyleFromProto(*message);
  } else if (IsCompactStyleTableFormat(format)) {
    ZRCRef<KVTx_LQVCCompactMultiZoomStyle> message =
        lazy_style_table_->compactMultiZoomStyleAtIndex(index);
    if (!message) return 0;
    id = static_cast<uint64_t>(message->id_p());
    style = KVTMultiZoomStyle::multiZoomStyleFromCompactProto(*message, lazy_style_table_.get());
  } else {
    return 0;
  }
  if (style != nullptr) {
    // Unpacking is done before the lock is taken, so readers wait only for the insertion. Two
    // threads may unpack the same entry; try_emplace keeps the first, so pointers already handed
    // out stay valid.
    WriterMutexLock lock(&lazyIDToStylesMapMutex_);
    lazyIDToStylesOrNullMap_.try_emplace(static_cast<int64_t>(id), std::move(style));
  }
  return id;
}

void KVTStyleTable::unpackLazyStylesForStylingID(int64_t id) const {
  {
    // This lock must end with its block: the code below takes the same mutex for writing, which
    // would block forever if this thread still held it for reading.
    ReaderMutexLock lock(&lazyIDToStylesMapMutex_);
    if (lazyIDToStylesOrNullMap_.contains(id)) return;
  }
  const uint64_t index = lazy_style_table_->indexForStyleID(static_cast<uint64_t>(id));
  // The index alone is not enough: the message found there must carry the requested id. If it has
  // another id, the requested one is marked as failed below.
  if (index != kKVTLazyStyleTableNotFound &&
      unpackMultiZoomStyleAtIndex(index) == static_cast<uint64_t>(id)) {
    return;
  }
  // A style another thread stored meanwhile stays: stored styles are never replaced.
  WriterMutexLock lock(&lazyIDToStylesMapMutex_);
  lazyIDToStylesOrNullMap_.try_emplace(id, table_internal::NullMarker());
}

// Looks in the map, unpacks on a miss and looks once more. The raw pointer may be used after the
// lock is released because the map owns the style and its entries are neither replaced nor erased.
// Needs a lazy table unless the id is already in the map.
const KVTMultiZoomStyle* KVTStyleTable::lookUpOrUnpack(int64_t id) const {
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      ReaderMutexLock lock(&lazyIDToStylesMapMutex_);
      auto it = lazyIDToStylesOrNullMap_.find(id);
      if (it != lazyIDToStylesOrNullMap_.end()) {
        return it->second == table_internal::NullMarker() ? nullptr : it->second.get();
      }
    }
    // The default id is answered from the map alone and never starts an unpack.
    if (attempt == 1 || id == kStyleTable_DefaultStylingID) return nullptr;
    unpackLazyStylesForStylingID(id);
  }
  return nullptr;
}

// The order matters: tags first turn the id into another, and the style found under that id then
// supplies the index in which the sub-style tag is looked up.
const KVTMultiZoomStyle* KVTStyleTable::internalMultiZoomStyleForStylingID(
    const StyleID* id, const KVTStyleTransformTags* tags, int64_t substyle_tag,
    int64_t* out_transformed_id) const {
  int64_t out = id->value;
  if (tags != nullptr && !tags->empty() && transforms_ != nullptr) {
    out = transforms_->stylingIDForStylingID(id, tags);
  }
  // Written before the checks that can return null, so the caller learns the transformed id even
  // when no style is found.
  if (out_transformed_id != nullptr) *out_transformed_id = out;
  if (lazy_style_table_ == nullptr) return nullptr;
  const KVTMultiZoomStyle* style = lookUpOrUnpack(out);
  if (substyle_tag != kKVTNoSubstyle && style != nullptr &&
      style->substyleIndex() != static_cast<uint64_t>(kKVTNoSubstyle)) {
    const auto sub = static_cast<int64_t>(
        lazy_style_table_->styleIDForSubStyleTag(substyle_tag, style->substyleIndex()));
    if (sub != kStyleTable_InvalidStyleIDForSubstyle) {
      if (out_transformed_id != nullptr) *out_transformed_id = sub;
      // When the sub-style cannot be unpacked, the base style is returned instead of null.
      if (const KVTMultiZoomStyle* substyle = lookUpOrUnpack(sub)) return substyle;
    }
  }
  return style;
}

std::shared_ptr<KVTMultiZoomStyle> KVTStyleTable::multiZoomStyleForStylingID(
    const StyleID* id, const KVTStyleTransformTags* tags, int64_t substyle_tag) const {
  const KVTMultiZoomStyle* style = internalMultiZoomStyleForStylingID(id, tags, substyle_tag, nullptr);
  // The new shared pointer joins the ownership held by the map, so the result may outlive the
  // table. The cast is needed because the lookup works with const styles.
  return style != nullptr ? std::const_pointer_cast<KVTMultiZoomStyle>(style->shared_from_this())
                          : nullptr;
}

// The result can be null for an index in range too, since a message that yielded no style still
// occupies its slot.
std::shared_ptr<KVTMultiZoomStyle> KVTStyleTable::multiZoomStyleForStyleIndex(
    const StyleIndex* index) const {
  if (index->value < 0 || static_cast<size_t>(index->value) >= inline_styles_.size()) return nullptr;
  return inline_styles_[static_cast<size_t>(index->value)];
}

// Only looks at what is already in the map and unpacks nothing. Null with is_error false means the
// id has no entry; null with is_error true means its unpacking was tried and failed.
std::shared_ptr<KVTMultiZoomStyle> KVTStyleTable::lazyMultiZoomStyleForStylingID(
    const StyleID* id, bool* is_error) const {
  if (is_error != nullptr) *is_error = false;
  ReaderMutexLock lock(&lazyIDToStylesMapMutex_);
  auto it = lazyIDToStylesOrNullMap_.find(id->value);
  if (it == lazyIDToStylesOrNullMap_.end()) return nullptr;
  if (it->second == table_internal::NullMarker()) {
    if (is_error != nullptr) *is_error = true;
    return nullptr;
  }
  return it->second;
}

// Style index -1 marks a reference by id; any other value addresses the inline list and ignores
// tags and sub-style. The key is filled with zoom 0, which the caller replaces before using it.
const KVTModelStyles* KVTStyleTable::internalStylesForFeatureStyle(
    const KVTModelFeatureStyle& style, const KVTStyleTransformTags* tags, int64_t substyle_tag,
    SynthesizedKey* out_key) const {
  const KVTMultiZoomStyle* multi = nullptr;
  if (style.styleIndex() == -1) {
    const StyleID id = resolvedStylingID(style);
    int64_t transformed = id.value;
    // The key uses the id after transform and sub-style, so different references that end at the
    // same id share their interpolated styles.
    multi = internalMultiZoomStyleForStylingID(&id, tags, substyle_tag, &transformed);
    // The id-based reference the result stands for, transformed or not.
    if (out_key != nullptr) *out_key = {transformed, -1, 0, 0};
  } else {
    if (style.styleIndex() >= 0 && static_cast<size_t>(style.styleIndex()) < inline_styles_.size()) {
      multi = inline_styles_[static_cast<size_t>(style.styleIndex())].get();
    }
    if (out_key != nullptr) *out_key = {style.styleID(), style.styleIndex(), style.namedStyle(), 0};
  }
  // The multi-zoom style is owned by the inline list or the lazy map, both as old as the table.
  return multi != nullptr ? &multi->styles() : nullptr;
}

// The returned list belongs to the table and must not be used after the table is gone.
const KVTModelStyles* KVTStyleTable::stylesForFeatureStyle(const KVTFeatureStylePtr& style,
                                                           const KVTStyleTransformTags* tags,
                                                           int64_t substyle_tag) const {
  if (style == nullptr) return nullptr;
  return internalStylesForFeatureStyle(*style, tags, substyle_tag, nullptr);
}

std::shared_ptr<KVTModelStyle> KVTStyleTable::styleForFeatureStyle(
    const KVTFeatureStylePtr& style, int32_t zoom, const KVTStyleTransformTags* tags,
    int64_t substyle_tag, bool allow_styled_off) const {
  if (style == nullptr) return nullptr;
  SynthesizedKey key{};
  const KVTModelStyles* styles = internalStylesForFeatureStyle(*style, tags, substyle_tag, &key);
  if (styles == nullptr || styles->empty()) {
    // Without any key styles, a default reference still gets the built-in default style; other
    // references get null.
    return style->isDefault() ? KVTModelStyle::defaultStyle() : nullptr;
  }
  const table_internal::Bracket b = table_internal::Scan(*styles, zoom, true);
  if (b.low == nullptr) return nullptr;
  // Tested before the cache is consulted, so allow_styled_off need not be part of the cache key.
  if (b.low->allOff() && !allow_styled_off) return nullptr;
  // An exact key zoom, a zoom above the last one and -1 all end here with the stored style itself.
  // With styles at 10 and 14, only zooms 11 to 13 go on to interpolation.
  if (b.high == nullptr) return *b.low_ptr;
  key.zoom = zoom;
  {
    ReaderMutexLock lock(&lazyIDToStylesMapMutex_);
    auto it = synthesizedCache_.find(key);
    if (it != synthesizedCache_.end()) return it->second;
  }
  // Runs without the lock, so two threads may build the same style. The later one replaces the
  // earlier in the cache, and each caller keeps the one it made through its shared pointer.
  std::shared_ptr<KVTModelStyle> made = KVTModelStyle::interpolatedStyleForTileZoom(zoom, *b.low, *b.high);
  WriterMutexLock lock(&lazyIDToStylesMapMutex_);
  synthesizedCache_[key] = made;
  return made;
}

bool KVTStyleTable::isStyle(const KVTFeatureStylePtr& style, int32_t zoom) const {
  if (style == nullptr) return false;
  const KVTModelStyles* styles = internalStylesForFeatureStyle(*style, nullptr, kKVTNoSubstyle, nullptr);
  if (styles == nullptr || styles->empty()) return style->isDefault();
  // Here -1 is not a request for the first style: it lies below key zooms of 0 or more and so
  // gives false.
  const table_internal::Bracket b = table_internal::Scan(*styles, zoom, false);
  if (b.low == nullptr) return false;
  // Above the last key zoom the lookup keeps the last style, so its visibility answers too.
  if (b.high == nullptr) return table_internal::IsVisible(*b.low);
  // Between two key zooms one visible neighbour is enough; no interpolated style is built to find
  // out.
  return table_internal::IsVisible(*b.low) || table_internal::IsVisible(*b.high);
}

KVTFeatureStylePtr KVTStyleTable::transformStyle(const KVTFeatureStylePtr& style,
                                                 const KVTStyleTransformTags* tags) const {
  // With nothing to transform, the caller gets its own pointer back. Past this check the result is
  // a newly requested reference by id, even if the transform left the id as it was.
  if (style == nullptr || tags == nullptr || tags->empty() || transforms_ == nullptr) return style;
  const StyleID id = resolvedStylingID(*style);
  const StyleID transformed{transforms_->stylingIDForStylingID(&id, tags)};
  return KVTModelFeatureStyle::styleWithStyleID(&transformed);
}

// Example: minimum ranks 100, 80, 60, 40, a boost that maps to zoom offset 1, rank 60 and zoom 2.
// The first level with a minimum of at most 60 is 2, and shifting by 1 gives level 1. The rank
// offset is 80 - 60 = 20 and the zoom offset 2 - 2 - 1 = -1.
void KVTStyleTable::offsetsForBoostAmount(int32_t boost, int16_t rank, int32_t zoom,
                                          int32_t* out_rank_offset,
                                          int32_t* out_zoom_offset) const {
  *out_rank_offset = 0;
  *out_zoom_offset = 0;
  auto it = boostAmountToZoomOffset_.find(boost);
  if (it == boostAmountToZoomOffset_.end()) return;
  const int64_t z = it->second;
  const std::vector<int32_t>& m = minRanksByZoom_;
  int64_t level = zoom;
  // The given zoom stays the level when the list is empty, when the rank already meets the first
  // minimum, or when it meets none.
  if (!m.empty() && m.front() > rank) {
    // The first level whose minimum rank the label reaches; the list does not increase.
    auto found = std::partition_point(m.begin(), m.end(), [&](int32_t r) { return r > rank; });
    if (found != m.end()) level = found - m.begin();
  }
  const int64_t shifted = level - z;
  const auto size = static_cast<int64_t>(m.size());
  // Both levels index the list, so both must be inside it; otherwise the two offsets stay 0. With
  // four ranks, level 2 and zoom offset 3 the shifted level is -1, and nothing is written.
  if (level >= 0 && level < size && shifted >= 0 && shifted < size) {
    *out_rank_offset = static_cast<int32_t>(int64_t{m[static_cast<size_t>(shifted)]} -
                                            m[static_cast<size_t>(level)]);
    *out_zoom_offset = static_cast<int32_t>(level - zoom - z);
  }
}

// Works for references by id or name only, and without any tag transform. The pointer leads into
// the table's own map, so the table must outlive its use.
const std::vector<kvtcore::vector::KVTAnnotationAttribute>* KVTStyleTable::attributesForStyle(
    const KVTFeatureStylePtr& style) const {
  if (style == nullptr || style->styleIndex() != -1) return nullptr;
  const int64_t id = style->namedStyle() != 0 ? stylingIDForNamedStyle(style->namedStyle()).value
                                              : style->styleID();
  auto it = styleIDToAttributesMap_.find(id);
  return it == styleIDToAttributesMap_.end() ? nullptr : &it->second;
}

void KVTStyleTable::addStyleTableInfoToEpochResources(vuvizar::labeler::EpochResources* resources) const {
  if (lazy_style_table_ != nullptr) lazy_style_table_->addLegendNamedStyleMappingToResources(resources);
  if (labelRankParametersData_) {
    // The parameters were kept as serialized bytes when the table was made, so the resources
    // message can parse them into its own type.
    resources->mutable_label_rank_parameters_data()->ParseFromString(*labelRankParametersData_);
  }
  if (common_style_data_) resources->mutable_common_style_data()->ParseFromString(*common_style_data_);
}

// Only a lazy table of format 1 hands out its bytes; for the others the result is an empty string.
std::string KVTStyleTable::getStyleTableRawBytes() const {
  if (lazy_style_table_ != nullptr && lazy_style_table_->format() == 1) {
    return lazy_style_table_->getStyleTableRawBytes();
  }
  return std::string();
}

size_t KVTStyleTable::numStylesInSynthesizedCache() const {
  // The interpolated styles share the mutex of the lazy map, despite its name.
  ReaderMutexLock lock(&lazyIDToStylesMapMutex_);
  return synthesizedCache_.size();
}

std::string KVTStyleTable::description() const {
  if (lazy_style_table_ != nullptr) {
    size_t parsed = 0;
    {
      ReaderMutexLock lock(&lazyIDToStylesMapMutex_);
      // Counts the ids marked as failed as well as the unpacked styles.
      parsed = lazyIDToStylesOrNullMap_.size();
    }
    return StringPrintf("KVTStyleTable %p: lazy styles: %lu parsed styles: %zu",
                        static_cast<const void*>(this),
                        static_cast<unsigned long>(lazy_style_table_->styleCount()), parsed);
  }
  return StringPrintf("KVTStyleTable %p: styles: %zu", static_cast<const void*>(this),
                      inline_styles_.size());
}

// --- Resolver ---

std::shared_ptr<KVTStyleTableResolver> KVTStyleTableResolver::initWithLocalStyleTable(
    std::shared_ptr<KVTStyleTableInternals> local, std::shared_ptr<KVTStyleTableInternals> global) {
  return std::make_shared<KVTStyleTableResolver>(Private{}, std::move(local), std::move(global));
}

KVTStyleTableResolver::KVTStyleTableResolver(Private, std::shared_ptr<KVTStyleTableInternals> local,
                                             std::shared_ptr<KVTStyleTableInternals> global)
    : localTable_(std::move(local)), globalTable_(std::move(global)) {}

uint64_t KVTStyleTableResolver::styleCount() const {
  return (localTable_ ? localTable_->styleCount() : 0) +
         (globalTable_ ? globalTable_->styleCount() : 0);
}

// References by index go to the local table and references by id to the global one, with no
// fallback between them.
bool KVTStyleTableResolver::isStyle(const KVTFeatureStylePtr& style, int32_t zoom) const {
  if (style == nullptr) return false;
  const auto& table = style->styleIndex() == -1 ? globalTable_ : localTable_;
  return table != nullptr && table->isStyle(style, zoom);
}

const KVTModelStyles* KVTStyleTableResolver::stylesForFeatureStyle(const KVTFeatureStylePtr& style,
                                                                   const KVTStyleTransformTags* tags,
                                                                   int64_t substyle_tag) const {
  if (style == nullptr) return nullptr;
  const auto& table = style->styleIndex() == -1 ? globalTable_ : localTable_;
  return table != nullptr ? table->stylesForFeatureStyle(style, tags, substyle_tag) : nullptr;
}

// Unlike the two lookups above, this asks the local table first whatever the kind of reference,
// and goes on to the global table when the answer is null.
std::shared_ptr<KVTModelStyle> KVTStyleTableResolver::styleForFeatureStyle(
    const KVTFeatureStylePtr& style, int32_t zoom, const KVTStyleTransformTags* tags,
    int64_t substyle_tag, bool allow_styled_off) const {
  if (localTable_ != nullptr) {
    if (auto found =
            localTable_->styleForFeatureStyle(style, zoom, tags, substyle_tag, allow_styled_off)) {
      return found;
    }
  }
  return globalTable_ != nullptr
             ? globalTable_->styleForFeatureStyle(style, zoom, tags, substyle_tag, allow_styled_off)
             : nullptr;
}

KVTFeatureStylePtr KVTStyleTableResolver::transformStyle(const KVTFeatureStylePtr& style,
                                                         const KVTStyleTransformTags* tags) const {
  return globalTable_ != nullptr ? globalTable_->transformStyle(style, tags) : style;
}

void KVTStyleTableResolver::offsetsForBoostAmount(int32_t boost, int16_t rank, int32_t zoom,
                                                  int32_t* out_rank_offset,
                                                  int32_t* out_zoom_offset) const {
  *out_rank_offset = 0;
  *out_zoom_offset = 0;
  // The outputs are set to 0 beforehand, so they are defined even without a global table.
  if (globalTable_ != nullptr) {
    globalTable_->offsetsForBoostAmount(boost, rank, zoom, out_rank_offset, out_zoom_offset);
  }
}

int32_t KVTStyleTableResolver::globalMapStyle() const {
  return globalTable_ != nullptr ? globalTable_->globalMapStyle() : 0;
}

StyleID KVTStyleTableResolver::stylingIDForNamedStyle(int32_t named_style) const {
  return globalTable_ != nullptr ? globalTable_->stylingIDForNamedStyle(named_style)
                                 : StyleID{kStyleTable_InvalidStylingID};
}

// Styling ids belong to the global table, while the style indexes below belong to the local one.
std::shared_ptr<KVTMultiZoomStyle> KVTStyleTableResolver::multiZoomStyleForStylingID(
    const StyleID* id, const KVTStyleTransformTags* tags, int64_t substyle_tag) const {
  return globalTable_ != nullptr ? globalTable_->multiZoomStyleForStylingID(id, tags, substyle_tag)
                                 : nullptr;
}

std::shared_ptr<KVTMultiZoomStyle> KVTStyleTableResolver::multiZoomStyleForStyleIndex(
    const StyleIndex* index) const {
  return localTable_ != nullptr ? localTable_->multiZoomStyleForStyleIndex(index) : nullptr;
}

std::vector<std::shared_ptr<KVTMultiZoomStyle>> KVTStyleTableResolver::inlineStyles() const {
  return localTable_ != nullptr ? localTable_->inlineStyles()
                                : std::vector<std::shared_ptr<KVTMultiZoomStyle>>{};
}

const std::vector<kvtcore::vector::KVTAnnotationAttribute>* KVTStyleTableResolver::attributesForStyle(
    const KVTFeatureStylePtr& style) const {
  return globalTable_ != nullptr ? globalTable_->attributesForStyle(style) : nullptr;
}

void KVTStyleTableResolver::addStyleTableInfoToEpochResources(
    vuvizar::labeler::EpochResources* resources) const {
  if (globalTable_ != nullptr) globalTable_->addStyleTableInfoToEpochResources(resources);
}

std::string KVTStyleTableResolver::description() const {
  // The temporary description strings live until the whole call is finished, so their c_str()
  // pointers stay valid while formatting.
  return StringPrintf("KVTStyleTableResolver %p: table: %s globalTable: %s",
                      static_cast<const void*>(this),
                      localTable_ ? localTable_->description().c_str() : "(null)",
                      globalTable_ ? globalTable_->description().c_str() : "(null)");
}

// --- Builder ---

std::shared_ptr<KVTStyleTableBuilder> KVTStyleTableBuilder::initWithInlineStylesFromStyleTable(
    const KVTStyleTableInternals* table) {
  auto builder = std::make_shared<KVTStyleTableBuilder>();
  // The styles are shared, not cloned, and keep their positions, so indexes into the source table
  // also hold in the new one.
  if (table != nullptr) builder->inline_styles_ = table->inlineStyles();
  return builder;
}

KVTFeatureStylePtr KVTStyleTableBuilder::addInlineStyle(std::shared_ptr<KVTMultiZoomStyle> style) {
  inline_styles_.push_back(std::move(style));
  // The index is the position just filled: after three inherited styles, the first one added gets
  // 3.
  const StyleIndex index{static_cast<int32_t>(inline_styles_.size() - 1)};
  return KVTModelFeatureStyle::styleWithStyleIndex(&index);
}

std::shared_ptr<KVTStyleTable> KVTStyleTableBuilder::styleTable() {
  // This moves the collected styles out and leaves the builder empty, so a style added afterwards
  // starts again at index 0 and belongs to the next table.
  return KVTStyleTable::initWithStyleList(&inline_styles_, nullptr, nullptr, nullptr);
}
