#pragma once

// KVTLazyMultiZoomStyleTable: a style table from the map-data service kept as its serialised
// bytes. Construction makes one shallow pass that records where each multi-zoom style and
// each compact component lies (and reads the small named-style and sub-style entries); a style
// is parsed from the bytes only when asked for, every time it is asked for. Caching parsed
// styles is the business of KVTStyleTable, which wraps this object.
//
// Formats: 0 MultizoomStyleTable; 1 CompactMultizoomStyleTable and 2 its variant with
// inlining, whose styles name area, label, line, volume and raster styles, strokes, icons,
// ranking options, animations and URLs by index into shared tables of the same message. The
// table resolves those indices for the style unpacking (KVTCompactStyleComponentResolver).
//
// Bad input: the bytes come from the service and the disk cache. Bytes the shallow pass cannot
// read, a style without an id and an unsupported format fail construction with an error;
// entries found malformed later answer none and are reported; out-of-range indices answer
// none, 0, all-ones or kKVTLazyStyleTableNotFound without a report. No read leaves the bytes.
//
// Threads: immutable after construction, no lock: every query parses from local streams and
// may run on any thread at once.

#include "model/style/KVTCompactStyleComponentResolver.h"
#include "platform/foundation/error.h"
#include "platform_messages/zrc_object.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class KVTx_LQVCAreaStyle;
class KVTx_LQVCCompactMultiZoomStyle;
class KVTx_LQVCLabelStyle;
class KVTx_LQVCLineStyle;
class KVTx_LQVCMultiZoomStyle;
class KVTx_LQVCRasterStyle;
class KVTx_LQVCStrokeStyle;
class KVTx_LQVCVolumeStyle;

namespace KVTx_proto2 {
class KVTx_MessageLite;
}  // namespace KVTx_proto2
namespace dive_raved_client {
class CompactMultiZoomStyle;
class IconStyle;
class MultiZoomStyle;
}  // namespace dive_raved_client
namespace vuvizar::labeler {
class EpochResources;
}  // namespace vuvizar::labeler
namespace kvtcore::model {
class Stroke;
}  // namespace kvtcore::model

// The answer of indexForStyleID for an unknown id.
inline constexpr uint64_t kKVTLazyStyleTableNotFound = 0x7FFFFFFFFFFFFFFF;
// Errors of construction: domain, code and the reason under ZRCErrorReasonKey ("Reason").
inline constexpr char kKVTLazyMultiZoomStyleTableErrorDomain[] = "KVTLazyMultiZoomStyleTable";
inline constexpr int64_t kKVTLazyMultiZoomStyleTableParseError = 1;

struct KVTLazyMultiZoomStyle {
  uint64_t dataOffset;
  uint64_t dataLength;
  uint64_t styleID;
};

class KVTLazyMultiZoomStyleTable : public KVTCompactStyleComponentResolver {
  struct Private {};

 public:
  // Bounds of the label engine's copy of one style, in bytes: per byte of the table, a fixed
  // allowance for small tables, and the charge of one key zoom.
  static constexpr uint64_t kLabelerCopyPerTableByte = 16;
  static constexpr uint64_t kLabelerCopySlack = 64 * 1024;
  static constexpr uint64_t kLabelerKeyZoomCost = 8;
  static constexpr int32_t kMaxLabelerKeyZoom = 31;

  // Copies the bytes and makes the shallow pass; null with `*error` set when they cannot be
  // read as a table of that format.
  static std::shared_ptr<KVTLazyMultiZoomStyleTable>
  tableFromData(std::string_view data, int32_t format, std::optional<platform::foundation::Error>* error);

  KVTLazyMultiZoomStyleTable(Private, std::string data, int32_t format);

  int32_t format() const { return format_; }
  uint64_t styleCount() const { return styles_.size(); }
  // 0 when out of range.
  uint64_t styleIDAtIndex(uint64_t index) const;
  uint64_t indexForStyleID(uint64_t style_id) const;
  // All ones (-1) when unknown.
  uint64_t styleIDForNamedStyle(int32_t named_style) const;
  // All ones when the index is kKVTLazyStyleTableNotFound or beyond the sub-style maps, or the
  // tag is not in that map.
  uint64_t styleIDForSubStyleTag(int64_t tag, uint64_t substyle_index) const;
  // A copy of all bytes.
  std::string getStyleTableRawBytes() const { return data_; }

  ZRCRef<KVTx_LQVCMultiZoomStyle> multiZoomStyleAtIndex(uint64_t index) const;
  ZRCRef<KVTx_LQVCCompactMultiZoomStyle> compactMultiZoomStyleAtIndex(uint64_t index) const;
  ZRCRef<KVTx_LQVCAreaStyle> parsedCompactAreaStyleAtIndex(uint64_t index) const;
  ZRCRef<KVTx_LQVCLabelStyle> parsedCompactLabelStyleAtIndex(uint64_t index) const;
  ZRCRef<KVTx_LQVCLineStyle> parsedCompactLineStyleAtIndex(uint64_t index) const;
  ZRCRef<KVTx_LQVCVolumeStyle> parsedCompactVolumeStyleAtIndex(uint64_t index) const;
  ZRCRef<KVTx_LQVCRasterStyle> parsedCompactRasterStyleAtIndex(uint64_t index) const;
  // The message of the compact entry whose length prefix is at `offset`; none when the entry
  // does not lie inside the data or does not parse (reported). Defined for the table's own
  // component messages only (in the implementation file).
  template <typename Message>
  ZRCRef<Message> parsedCompactStyleAtDataOffset(uint64_t offset) const;
  // The length-prefixed string at `offset`; none when it does not lie inside the data.
  std::optional<std::string_view> stringFromDataAtOffset(uint64_t offset) const;

  // Resolver.
  ZRCRef<KVTx_LQVCIconStyle> parsedIconAtIndex(uint64_t index) const override;
  ZRCRef<KVTx_LQVCAnnotationRankingOptions>
  parsedAnnotationRankingOptionsAtIndex(uint64_t index) const override;
  ZRCRef<KVTx_LQVCAnimation> parsedAnimationAtIndex(uint64_t index) const override;
  std::optional<std::string> URL(const std::optional<std::string_view>& url,
                                 uint64_t index) const override;

  // Strokes of an area or line style (their fields 1 and 6 agree): the compact stroke indices
  // through a compact table, else the inline strokes. True when strokes were taken (even when
  // every index was skipped).
  template <typename SubStyle>
  static bool extractStrokesFromStyleProto(const SubStyle& style,
                                           const KVTLazyMultiZoomStyleTable* table,
                                           std::vector<kvtcore::model::Stroke>* strokes_out);

  // The label engine's copy of a style: its label styles with icons, box rasters, ranking
  // options and animations inlined, and its sub-styles. Indices and entries that do not lie
  // in the table are skipped (reported once per table); a URL whose prefix index is out of
  // range is cleared. Key zooms outside 0-31 are dropped. A copy that would grow past
  // kLabelerCopyPerTableByte times the table's size (plus kLabelerCopySlack) is left empty
  // (reported once per table).
  void initializeMultiZoomStyle(dive_raved_client::MultiZoomStyle* style, uint64_t style_id) const;
  void multiZoomStyleForLabelerFromCompactProto(const dive_raved_client::CompactMultiZoomStyle& compact,
                                                dive_raved_client::MultiZoomStyle* style) const;
  bool deserializeCompactCppProto(KVTx_proto2::KVTx_MessageLite* message, uint64_t offset) const;
  bool deserializeCppProto(KVTx_proto2::KVTx_MessageLite* message, const char* bytes,
                           uint64_t length) const;
  void maybeCompleteIconURLWithPrefixFromStyle(dive_raved_client::IconStyle* icon) const;
  // One mapping per named style, global id truncated to 32 bits.
  void addLegendNamedStyleMappingToResources(vuvizar::labeler::EpochResources* resources) const;

  std::string description() const;

 private:
  bool shallowParse(std::optional<platform::foundation::Error>* error);
  // The bytes of the entry whose length prefix is at `offset`, or none when they do not lie
  // wholly inside the data.
  std::optional<std::string_view> EntryAtOffset(uint64_t offset) const;
  // The message of entry `index` of a compact kind; none unless the format is compact and the
  // entry lies in the data and parses (a parse failure is reported).
  template <typename Message>
  ZRCRef<Message> parsedCompactStyleAtIndex(const std::vector<uint64_t>& offsets,
                                            uint64_t index) const;
  template <typename Message>
  ZRCRef<Message> ParseReporting(std::string_view bytes) const;
  void ReportBadLabelerEntry() const;

  friend struct KVTLazyMultiZoomStyleTableShallowPass;

  const std::string data_;
  const int32_t format_;
  std::vector<KVTLazyMultiZoomStyle> styles_;
  std::unordered_map<uint64_t, uint64_t> idToStyleIndexMap_;
  std::unordered_map<int32_t, uint64_t> namedStyleIDToStyleIDMap_;
  std::vector<std::unordered_map<int32_t, uint64_t>> substyleTagToStyleIdMapArray_;
  std::vector<uint64_t> compactAreaStyleTableOffsets_;
  std::vector<uint64_t> compactLabelStyleTableOffsets_;
  std::vector<uint64_t> compactLineStyleTableOffsets_;
  std::vector<uint64_t> compactVolumeStyleTableOffsets_;
  std::vector<uint64_t> compactRasterStyleTableOffsets_;
  std::vector<uint64_t> compactStrokeStyleTableOffsets_;
  std::vector<uint64_t> compactIconStyleTableOffsets_;
  std::vector<uint64_t> compactAnnotationRankingOptionsOffsets_;
  std::vector<uint64_t> compactAnimationTableOffsets_;
  std::vector<uint64_t> compactURLTableOffsets_;
  std::vector<uint64_t> compactSubStyleOffsets_;
  std::string compactURLPrefix_;
  std::string compactURLSuffix_;
  mutable std::atomic<bool> reported_bad_labeler_entry_{false};
  mutable std::atomic<bool> reported_labeler_budget_{false};
};
