#include "maps/shared/vuvizar/style/legacy/lazy_style_table.h"

#include "corelib/base/macros.h"
#include "corelib/status/status.h"
#include "corelib/strings/cord_reader.h"
#include "corelib/strings/str_cat.h"
#include "schemas/dive_raved_client/three_dimensional_styles.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_client/legend_named_style.schema.h"
#include "schemas/paint_protocol/paint_parameters.schema.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace vuvizar {
namespace style {

namespace {

using KVTx_corex::Cord;
using KVTx_corex::Status;
using KVTx_corex::StatusOr;

constexpr int kVarint = 0;
constexpr int kFixed64 = 1;
constexpr int kLengthDelimited = 2;
constexpr int kStartGroup = 3;
constexpr int kEndGroup = 4;
constexpr int kFixed32 = 5;
// How deep groups may nest inside a table.
constexpr int kMaxGroupDepth = 100;

// Reads wire values from a cord in place, a chunk at a time: values inside the current chunk
// are decoded where they lie, and only a value that straddles two chunks is gathered byte by
// byte. A table is walked once at load, entry by entry, so this path decides load times: the
// cursor keeps the cord offset of its chunk's end so that positions cost a subtraction.
class WireCursor {
 public:
  WireCursor(const Cord& cord, uint64_t start) : reader_(cord), size_(cord.size()) {
    reader_.Skip(start);
    Load();
  }

  // Bytes from the start of the cord to the cursor, and from the cursor to the end.
  uint64_t offset() const { return limit_offset_ - static_cast<uint64_t>(limit_ - p_); }
  uint64_t available() const { return size_ - offset(); }
  bool at_end() const { return p_ == limit_ && limit_offset_ == size_; }

  // False when the cord ends inside the varint or it is longer than ten bytes.
  KVTX_ATTRIBUTE_ALWAYS_INLINE bool ReadVarint(uint64_t* value) {
    if (KVTX_PREDICT_TRUE(p_ != limit_ && static_cast<uint8_t>(*p_) < 0x80)) {
      *value = static_cast<uint8_t>(*p_++);
      return true;
    }
    return ReadLongVarint(value);
  }

  bool ReadFixed64(uint64_t* value) {
    char bytes[8];
    if (!Read(bytes, 8)) return false;
    std::memcpy(value, bytes, 8);  // the wire is little-endian, like the machines the kit runs on
    return true;
  }

  bool ReadString(uint64_t length, std::string* out) {
    if (length > available()) return false;
    out->resize(length);
    return Read(out->data(), length);
  }

  // Reads the length of a length-delimited value and steps over the value, giving where it
  // starts. False when the cord ends first.
  KVTX_ATTRIBUTE_ALWAYS_INLINE bool SkipEntry(uint64_t* start, uint64_t* length) {
    if (!ReadVarint(length)) return false;
    *start = offset();
    if (KVTX_PREDICT_TRUE(*length <= static_cast<uint64_t>(limit_ - p_))) {
      p_ += *length;
      return true;
    }
    return Skip(*length);
  }

  // False, stopping at the end, when fewer than n bytes are left.
  bool Skip(uint64_t n) {
    if (n <= static_cast<uint64_t>(limit_ - p_)) {
      p_ += n;
      return true;
    }
    if (n > available()) return false;
    reader_.Skip(static_cast<size_t>(p_ - chunk_) + n);
    Load();
    return true;
  }

  // Skips one value of the wire type. An end-group tag and wire types 6 and 7 have no value:
  // nothing is skipped.
  bool SkipValue(int wire_type) {
    switch (wire_type) {
      case kVarint: {
        uint64_t ignored;
        return ReadVarint(&ignored);
      }
      case kFixed64:
        return Skip(8);
      case kLengthDelimited: {
        uint64_t length;
        return ReadVarint(&length) && Skip(length);
      }
      case kStartGroup:
        return SkipGroup(kMaxGroupDepth);
      case kFixed32:
        return Skip(4);
      default:
        return true;
    }
  }

 private:
  // The rest of a group after its start tag, up to and including its end tag.
  bool SkipGroup(int depth) {
    if (depth <= 0) return false;
    for (;;) {
      uint64_t tag;
      if (!ReadVarint(&tag)) return false;
      const int wire_type = static_cast<int>(tag & 7);
      if (wire_type == kEndGroup) return true;
      if (wire_type == kStartGroup) {
        if (!SkipGroup(depth - 1)) return false;
      } else if (wire_type > kFixed32 || !SkipValue(wire_type)) {
        return false;
      }
    }
  }

  void Load() {
    const KVTx_corex::string_view chunk = reader_.Peek();
    chunk_ = p_ = chunk.data();
    limit_ = chunk_ + chunk.size();
    limit_offset_ = size_ - reader_.Available() + chunk.size();
  }

  // Moves to the next chunk; false at the end of the cord.
  bool NextChunk() {
    reader_.Skip(static_cast<size_t>(limit_ - chunk_));
    Load();
    return p_ != limit_;
  }

  bool Read(char* out, uint64_t n) {
    while (n > 0) {
      if (p_ == limit_ && !NextChunk()) return false;
      const size_t take = std::min<uint64_t>(n, static_cast<uint64_t>(limit_ - p_));
      std::memcpy(out, p_, take);
      p_ += take;
      out += take;
      n -= take;
    }
    return true;
  }

  // A varint of two bytes or more, or one that starts at the end of a chunk.
  KVTX_ATTRIBUTE_NOINLINE bool ReadLongVarint(uint64_t* value) {
    const size_t in_chunk = static_cast<size_t>(limit_ - p_);
    if (in_chunk >= 10) {
      uint64_t result = 0;
      for (size_t i = 0; i < 10; ++i) {
        const auto byte = static_cast<uint8_t>(p_[i]);
        result |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
        if (byte < 0x80) {
          if (i == 9 && byte > 1) return false;
          p_ += i + 1;
          *value = result;
          return true;
        }
      }
      return false;
    }
    uint64_t result = 0;
    for (int i = 0; i < 10; ++i) {
      char byte;
      if (!Read(&byte, 1)) return false;
      const auto bits = static_cast<uint8_t>(byte);
      result |= static_cast<uint64_t>(bits & 0x7F) << (7 * i);
      if (bits < 0x80) {
        if (i == 9 && bits > 1) return false;
        *value = result;
        return true;
      }
    }
    return false;
  }

  // The reader stands at the start of the chunk the cursor is in.
  KVTx_CordReader reader_;
  const uint64_t size_;
  const char* chunk_ = nullptr;
  const char* p_ = nullptr;
  const char* limit_ = nullptr;
  // The cord offset of limit_.
  uint64_t limit_offset_ = 0;
};

// The bytes of one entry, sharing the blob's chunks.
Cord Slice(const Cord& blob, uint64_t offset, uint32_t length) {
  KVTx_CordReader reader(blob);
  reader.Skip(offset);
  return reader.ReadCord(length);
}

// Whether an entry lies where 32-bit offsets reach.
bool FitsOffsets(uint64_t offset, uint64_t length) {
  return offset + length <= std::numeric_limits<uint32_t>::max();
}

// Reads the length of the entry whose tag was just read and where its payload starts. False,
// ending the walk, when the blob ends first or the entry runs past it (or past what 32-bit
// offsets reach): its bytes would be read short and parse as something they are not.
bool ReadEntry(WireCursor* cursor, uint64_t* offset, uint64_t* length) {
  if (!cursor->ReadVarint(length)) return false;
  *offset = cursor->offset();
  return *length <= cursor->available() && FitsOffsets(*offset, *length);
}

bool StartsWith(KVTx_corex::string_view text, KVTx_corex::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

LazyStyleTable::LazyStyleTable(Cord blob, dive_raved::EpochResources_StyleTableFormat format)
    : blob_(std::move(blob)), format_(format) {
  if (format == dive_raved::EpochResources_StyleTableFormat_CompactMultizoomStyleTable) {
    ShallowParseCompact();
    ShrinkToFit();
  } else if (format == dive_raved::EpochResources_StyleTableFormat_MultizoomStyleTable) {
    ShallowParseMultiZoom();
  }
}

LazyStyleTable::~LazyStyleTable() = default;

void LazyStyleTable::ShallowParseCompact() {
  // The lists by field number. Entries of these fields are only recorded, and they are nearly
  // all of a table, so they take a path without branches on the field.
  std::array<std::vector<LazyProto>*, 32> lists{};
  lists[1] = &multi_zoom_styles_;
  lists[2] = &area_styles_;
  lists[3] = &label_styles_;
  lists[4] = &line_styles_;
  lists[6] = &volume_styles_;
  lists[7] = &raster_styles_;
  lists[8] = &stroke_styles_;
  lists[9] = &icon_styles_;
  lists[10] = &urls_;
  lists[16] = &annotation_ranking_options_;
  lists[18] = &animations_;
  lists[19] = &gltf_material_styles_;
  lists[20] = &model_styles_;
  lists[21] = &instance_model_styles_;
  lists[22] = &depth_alpha_styles_;
  lists[24] = &shadow_styles_;
  lists[27] = &environmental_styles_;
  lists[28] = &edge_outline_styles_;
  lists[29] = &unlit_styles_;
  lists[30] = &mesh_gradient_styles_;
  lists[31] = &extent_compression_styles_;

  WireCursor cursor(blob_, 0);
  while (!cursor.at_end()) {
    uint64_t tag;
    if (!cursor.ReadVarint(&tag)) return;
    const uint64_t field = tag >> 3;
    const int wire_type = static_cast<int>(tag & 7);
    const bool entry = wire_type == kLengthDelimited;
    if (entry && field < lists.size() && lists[field] != nullptr) {
      uint64_t offset, length;
      if (!cursor.SkipEntry(&offset, &length) || !FitsOffsets(offset, length)) return;
      lists[field]->push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(length)});
      continue;
    }
    if (field == 26 && wire_type == kVarint) {
      uint64_t id;
      if (!cursor.ReadVarint(&id)) return;
      environmental_style_id_ = id;
      continue;
    }
    if (!entry || (field != 11 && field != 12 && field != 13 && field != 15 && field != 17)) {
      if (!cursor.SkipValue(wire_type)) return;
      continue;
    }
    uint64_t offset, length;
    if (!ReadEntry(&cursor, &offset, &length)) return;
    const auto length32 = static_cast<uint32_t>(length);
    switch (field) {
      case 11:
        if (!cursor.ReadString(length, &url_prefix_)) return;
        continue;
      case 12:
        if (!cursor.ReadString(length, &url_suffix_)) return;
        continue;
      case 15:
        if (!cursor.ReadString(length, &extra_string_.emplace())) return;
        continue;
      case 13:
        ParseNamedStyleMapping(offset, length32);
        break;
      default:  // 17
        sub_styles_.push_back({static_cast<uint32_t>(offset), length32});
        ParseSubStyleMapping(offset, length32);
        break;
    }
    cursor.Skip(length);
  }
}

void LazyStyleTable::ShallowParseMultiZoom() {
  WireCursor cursor(blob_, 0);
  while (!cursor.at_end()) {
    uint64_t tag;
    if (!cursor.ReadVarint(&tag)) return;
    const uint64_t field = tag >> 3;
    const int wire_type = static_cast<int>(tag & 7);
    if (wire_type != kLengthDelimited || (field != 1 && field != 2 && field != 4)) {
      if (!cursor.SkipValue(wire_type)) return;
      continue;
    }
    uint64_t offset, length;
    if (!ReadEntry(&cursor, &offset, &length)) return;
    if (field == 4) {
      if (!cursor.ReadString(length, &extra_string_.emplace())) return;
      continue;
    }
    if (field == 1) {
      multi_zoom_styles_.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(length)});
    } else {
      ParseNamedStyleMapping(offset, static_cast<uint32_t>(length));
    }
    cursor.Skip(length);
  }
}

void LazyStyleTable::ParseNamedStyleMapping(uint64_t offset, uint32_t length) {
  WireCursor cursor(blob_, offset);
  const uint64_t end = offset + length;
  uint64_t named_style = 0;
  uint64_t style_id = 0;
  while (cursor.offset() < end) {
    uint64_t tag;
    if (!cursor.ReadVarint(&tag)) return;
    const uint64_t field = tag >> 3;
    const int wire_type = static_cast<int>(tag & 7);
    if ((field == 1 || field == 2) && wire_type == kVarint) {
      if (!cursor.ReadVarint(field == 1 ? &named_style : &style_id)) return;
    } else if (!cursor.SkipValue(wire_type)) {
      return;
    }
  }
  if (cursor.offset() != end) return;  // the last field ran past the entry
  // The named style is an int32 on the wire: a negative one arrives sign-extended.
  const int named = static_cast<int>(static_cast<int32_t>(named_style));
  if (!dive_raved_client::LegendNamedStyle_IsValid(named)) return;
  named_styles_.try_emplace(named, StyleId(style_id));
}

void LazyStyleTable::ParseSubStyleMapping(uint64_t offset, uint32_t length) {
  StatusOr<dive_raved_client::SubStyles> parsed =
      ParseProtoFromCordReader<dive_raved_client::SubStyles>(offset, length);
  if (!parsed.ok()) return;
  const dive_raved_client::SubStyles& styles = *parsed;
  // The lists should pair up one to one; when they do not, only the pairs both hold count.
  const int pairs = std::min(styles.sub_style_tag_size(), styles.global_style_id_size());
  KVTx_corex::flat_hash_map<uint32_t, StyleId>& map = sub_style_maps_.emplace_back();
  map.reserve(pairs);
  for (int i = 0; i < pairs; ++i) {
    map.try_emplace(static_cast<uint32_t>(styles.sub_style_tag(i)),
                    StyleId(styles.global_style_id(i)));
  }
}

void LazyStyleTable::ShrinkToFit() {
  for (std::vector<LazyProto>* list :
       {&multi_zoom_styles_, &animations_, &annotation_ranking_options_, &area_styles_,
        &icon_styles_, &label_styles_, &line_styles_, &stroke_styles_, &raster_styles_,
        &volume_styles_, &model_styles_, &gltf_material_styles_, &instance_model_styles_,
        &depth_alpha_styles_, &unlit_styles_, &shadow_styles_, &mesh_gradient_styles_,
        &edge_outline_styles_, &environmental_styles_, &extent_compression_styles_, &sub_styles_,
        &urls_}) {
    list->shrink_to_fit();
  }
}

template <typename T>
StatusOr<T> LazyStyleTable::ParseProtoAtIndex(int index, std::span<const LazyProto> list) const {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    return KVTx_corex::OutOfRangeError(KVTx_corex::StrCat("Proto at index ", index, " not found."));
  }
  return ParseProtoFromCordReader<T>(list[index].offset, list[index].length);
}

template <typename T>
StatusOr<T> LazyStyleTable::ParseProtoFromCordReader(uint64_t offset, uint32_t length) const {
  T message;
  if (!message.ParseFromString(Slice(blob_, offset, length))) {
    return KVTx_corex::InternalError("Unable to parse cord.");
  }
  return message;
}

#define KVT_LAZY_STYLE_TABLE_PARSE(Type, list)                                                   \
  StatusOr<dive_raved_client::Type> LazyStyleTable::Parse##Type##AtIndex(int index) const {     \
    return ParseProtoAtIndex<dive_raved_client::Type>(index, list);                              \
  }
KVT_LAZY_STYLE_TABLE_PARSE(Animation, animations_)
KVT_LAZY_STYLE_TABLE_PARSE(AnnotationRankingOptions, annotation_ranking_options_)
KVT_LAZY_STYLE_TABLE_PARSE(AreaStyle, area_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(IconStyle, icon_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(LabelStyle, label_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(LineStyle, line_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(StrokeStyle, stroke_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(RasterStyle, raster_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(VolumeStyle, volume_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(GltfMaterialStyle, gltf_material_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(InstanceModelStyle, instance_model_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(DepthAlphaStyle, depth_alpha_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(UnlitStyle, unlit_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(ShadowStyle, shadow_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(MeshGradientStyle, mesh_gradient_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(EdgeOutlineStyle, edge_outline_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(EnvironmentalStyle, environmental_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(ExtentCompressionStyle, extent_compression_styles_)
KVT_LAZY_STYLE_TABLE_PARSE(SubStyles, sub_styles_)
#undef KVT_LAZY_STYLE_TABLE_PARSE

StatusOr<dive_raved_client::ModelStyle> LazyStyleTable::ParseModelStyleAtIndex(int index) const {
  StatusOr<dive_raved_client::ModelStyle> model =
      ParseProtoAtIndex<dive_raved_client::ModelStyle>(index, model_styles_);
  if (!model.ok()) {
    Status status = model.status();
    status.AddSourceLocation();
    return status;
  }
  if (model->has_gltf_material_style_index()) {
    StatusOr<dive_raved_client::GltfMaterialStyle> material =
        ParseGltfMaterialStyleAtIndex(model->gltf_material_style_index());
    if (!material.ok()) {
      Status status = material.status();
      status.AddSourceLocation();
      return status;
    }
    model->mutable_gltf_material_style()->Swap(&*material);
  }
  return model;
}

std::optional<int> LazyStyleTable::FindIndexOfStyleId(const StyleId& id) const {
  // The id of one entry: field 1, fixed64 in full styles and a varint in compact ones; 0 when
  // absent. An entry whose fields cannot be read counts as not less than any id.
  auto scan = [this](const LazyProto& entry) -> StatusOr<uint64_t> {
    WireCursor cursor(blob_, entry.offset);
    const uint64_t end = uint64_t{entry.offset} + entry.length;
    uint64_t found = 0;
    while (cursor.offset() < end) {
      uint64_t tag;
      if (!cursor.ReadVarint(&tag)) return KVTx_corex::InternalError("proto tag parse failure");
      const int wire_type = static_cast<int>(tag & 7);
      bool read = true;
      if ((tag >> 3) == 1 && wire_type == kFixed64) {
        read = cursor.ReadFixed64(&found);
      } else if ((tag >> 3) == 1 && wire_type == kVarint) {
        read = cursor.ReadVarint(&found);
      } else {
        read = cursor.SkipValue(wire_type);
      }
      if (!read) return KVTx_corex::InternalError("proto tag parse failure");
    }
    return found;
  };
  size_t first = 0;
  size_t count = multi_zoom_styles_.size();
  while (count > 0) {
    const size_t step = count / 2;
    const size_t middle = first + step;
    StatusOr<uint64_t> scanned = scan(multi_zoom_styles_[middle]);
    if (scanned.ok() && StyleId(*scanned) < id) {
      first = middle + 1;
      count -= step + 1;
    } else {
      count = step;
    }
  }
  if (first == multi_zoom_styles_.size()) return std::nullopt;
  StatusOr<uint64_t> scanned = scan(multi_zoom_styles_[first]);
  if (!scanned.ok() || StyleId(*scanned) != id) return std::nullopt;
  return static_cast<int>(first);
}

template <typename T>
StatusOr<T> LazyStyleTable::ParseMultiZoomStyleWithId(const StyleId& id) const {
  const std::optional<int> index = FindIndexOfStyleId(id);
  if (!index.has_value()) return KVTx_corex::NotFoundError("Index not found for multi zoom style");
  return ParseProtoAtIndex<T>(*index, multi_zoom_styles_);
}

StatusOr<std::string> LazyStyleTable::UrlEntryAtIndex(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= urls_.size()) {
    return KVTx_corex::OutOfRangeError("URL at index not found");
  }
  return std::string(Slice(blob_, urls_[index].offset, urls_[index].length));
}

StatusOr<std::string> LazyStyleTable::FullUrlAtIndex(int index,
                                                     KVTx_corex::string_view suffix) const {
  StatusOr<std::string> entry = UrlEntryAtIndex(index);
  if (!entry.ok()) return entry;
  const KVTx_corex::string_view text = *entry;
  // An entry that already names its scheme is a location of its own.
  const bool absolute = text.size() > 4 && (StartsWith(text, "data:") || StartsWith(text, "http:") ||
                                            (text.size() > 5 && StartsWith(text, "https:")));
  if (absolute) return KVTx_corex::StrCat(text, suffix);
  return KVTx_corex::StrCat(url_prefix_, text, suffix, url_suffix_);
}

std::vector<int> LazyStyleTable::GetNamedStyles() const {
  std::vector<int> out;
  out.reserve(named_styles_.size());
  for (const auto& [named, id] : named_styles_) out.push_back(named);
  return out;
}

StatusOr<StyleId> LazyStyleTable::GlobalStyleIdForNamedStyle(int named_style) const {
  const auto it = named_styles_.find(named_style);
  if (it == named_styles_.end()) {
    return KVTx_corex::NotFoundError("Global style ID not found for named style ID");
  }
  return it->second;
}

StatusOr<StyleId> LazyStyleTable::SubStyleIndexToStyleId(int sub_style_index, int key) const {
  if (sub_style_index < 0 || static_cast<size_t>(sub_style_index) >= sub_style_maps_.size()) {
    return KVTx_corex::OutOfRangeError(
        KVTx_corex::StrCat("Did not find a StyleId for substyle ", sub_style_index));
  }
  const auto& map = sub_style_maps_[sub_style_index];
  const auto it = map.find(static_cast<uint32_t>(key));
  if (it == map.end()) {
    return KVTx_corex::NotFoundError(
        KVTx_corex::StrCat("Did not find StyleId tag for substyle index ", sub_style_index));
  }
  return it->second;
}

// The message types read from tables.
#define KVT_LAZY_STYLE_TABLE_INSTANTIATE(Type)                                                   \
  template StatusOr<dive_raved_client::Type> LazyStyleTable::ParseProtoAtIndex<                 \
      dive_raved_client::Type>(int, std::span<const LazyProto>) const;                          \
  template StatusOr<dive_raved_client::Type> LazyStyleTable::ParseProtoFromCordReader<          \
      dive_raved_client::Type>(uint64_t, uint32_t) const;
KVT_LAZY_STYLE_TABLE_INSTANTIATE(CompactMultiZoomStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(MultiZoomStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(SubStyles)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(Animation)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(AnnotationRankingOptions)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(AreaStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(IconStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(LabelStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(LineStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(StrokeStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(RasterStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(VolumeStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(GltfMaterialStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(InstanceModelStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(DepthAlphaStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(UnlitStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(ShadowStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(MeshGradientStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(EdgeOutlineStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(ModelStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(EnvironmentalStyle)
KVT_LAZY_STYLE_TABLE_INSTANTIATE(ExtentCompressionStyle)
template StatusOr<dive_raved_client::CompactMultiZoomStyle>
LazyStyleTable::ParseMultiZoomStyleWithId<dive_raved_client::CompactMultiZoomStyle>(
    const StyleId&) const;
template StatusOr<dive_raved_client::MultiZoomStyle>
LazyStyleTable::ParseMultiZoomStyleWithId<dive_raved_client::MultiZoomStyle>(const StyleId&) const;
#undef KVT_LAZY_STYLE_TABLE_INSTANTIATE

}  // namespace style
}  // namespace vuvizar
