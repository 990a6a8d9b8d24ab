#include "maps/shared/vuvizar/style/legacy/lazy_style_table.h"

#include "corelib/status/status.h"
#include "corelib/strings/cord_reader.h"
#include "corelib/strings/str_cat.h"
#include "messages/cord_proto_reader.h"
#include "schemas/dive_raved_client/three_dimensional_styles.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_client/legend_named_style.schema.h"
#include "schemas/paint_protocol/paint_parameters.schema.h"
#include "strings/cord_varint.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vuvizar {
namespace style {

namespace {

using KVTx_corex::Cord;
using KVTx_corex::Status;
using KVTx_corex::StatusOr;
using KVTx_proto2::contrib::partial_message::kMaxGroupDepth;

constexpr int kVarint = 0;
constexpr int kFixed64 = 1;
constexpr int kLengthDelimited = 2;
constexpr int kStartGroup = 3;
constexpr int kFixed32 = 5;

bool ReadVarint(KVTx_CordReader* reader, uint64_t* value) {
  return strings::CordReaderReadVarint(reader, value);
}

// Skips one value of the wire type; false when the blob ends first or a group is malformed or
// nested too deep. Wire types without a value (an end-group tag, 6 and 7) skip nothing.
bool SkipValue(int wire_type, KVTx_CordReader* reader) {
  switch (wire_type) {
    case kVarint: {
      uint64_t ignored;
      return ReadVarint(reader, &ignored);
    }
    case kFixed64:
      if (reader->Available() < 8) return false;
      reader->Skip(8);
      return true;
    case kLengthDelimited: {
      uint64_t length;
      if (!ReadVarint(reader, &length) || length > reader->Available()) return false;
      reader->Skip(length);
      return true;
    }
    case kStartGroup:
      return KVTx_proto2::contrib::partial_message::cord_impl::SkipGroup(reader, kMaxGroupDepth);
    case kFixed32:
      if (reader->Available() < 4) return false;
      reader->Skip(4);
      return true;
    default:
      return true;
  }
}

// The bytes of one entry, sharing the blob's chunks.
Cord Slice(const Cord& blob, uint64_t offset, uint32_t length) {
  KVTx_CordReader reader(blob);
  reader.Skip(offset);
  return reader.ReadCord(length);
}

std::string ReadString(KVTx_CordReader* reader, uint64_t length) {
  std::string out(length, '\0');
  reader->ReadN(length, out.data());
  return out;
}

// Reads the length of the entry whose tag was just read and where its payload starts. False,
// ending the walk, when the blob ends first or the entry runs past it (or past what 32-bit
// offsets reach): its bytes would be read short and parse as something they are not.
bool ReadEntry(KVTx_CordReader* reader, uint64_t blob_size, uint64_t* offset, uint64_t* length) {
  if (!ReadVarint(reader, length)) return false;
  *offset = blob_size - reader->Available();
  return *length <= reader->Available() &&
         *offset + *length <= std::numeric_limits<uint32_t>::max();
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
  KVTx_CordReader reader(blob_);
  const uint64_t size = blob_.size();
  while (reader.Available() > 0) {
    uint64_t tag;
    if (!ReadVarint(&reader, &tag)) return;
    const uint64_t field = tag >> 3;
    const int wire_type = static_cast<int>(tag & 7);
    if (field == 26 && wire_type == kVarint) {
      uint64_t id;
      if (!ReadVarint(&reader, &id)) return;
      environmental_style_id_ = id;
      continue;
    }
    std::vector<LazyProto>* list = nullptr;
    switch (field) {
      case 1: list = &multi_zoom_styles_; break;
      case 2: list = &area_styles_; break;
      case 3: list = &label_styles_; break;
      case 4: list = &line_styles_; break;
      case 6: list = &volume_styles_; break;
      case 7: list = &raster_styles_; break;
      case 8: list = &stroke_styles_; break;
      case 9: list = &icon_styles_; break;
      case 10: list = &urls_; break;
      case 16: list = &annotation_ranking_options_; break;
      case 17: list = &sub_styles_; break;
      case 18: list = &animations_; break;
      case 19: list = &gltf_material_styles_; break;
      case 20: list = &model_styles_; break;
      case 21: list = &instance_model_styles_; break;
      case 22: list = &depth_alpha_styles_; break;
      case 24: list = &shadow_styles_; break;
      case 27: list = &environmental_styles_; break;
      case 28: list = &edge_outline_styles_; break;
      case 29: list = &unlit_styles_; break;
      case 30: list = &mesh_gradient_styles_; break;
      case 31: list = &extent_compression_styles_; break;
      default: break;
    }
    const bool known = list != nullptr || field == 11 || field == 12 || field == 13 || field == 15;
    if (wire_type != kLengthDelimited || !known) {
      if (!SkipValue(wire_type, &reader)) return;
      continue;
    }
    uint64_t offset, length;
    if (!ReadEntry(&reader, size, &offset, &length)) return;
    const auto length32 = static_cast<uint32_t>(length);
    switch (field) {
      case 11:
        url_prefix_ = ReadString(&reader, length);
        continue;
      case 12:
        url_suffix_ = ReadString(&reader, length);
        continue;
      case 15:
        extra_string_ = ReadString(&reader, length);
        continue;
      case 13:
        ParseNamedStyleMapping(offset, length32);
        break;
      case 17:
        list->push_back({static_cast<uint32_t>(offset), length32});
        ParseSubStyleMapping(offset, length32);
        break;
      default:
        list->push_back({static_cast<uint32_t>(offset), length32});
        break;
    }
    reader.Skip(length);
  }
}

void LazyStyleTable::ShallowParseMultiZoom() {
  KVTx_CordReader reader(blob_);
  const uint64_t size = blob_.size();
  while (reader.Available() > 0) {
    uint64_t tag;
    if (!ReadVarint(&reader, &tag)) return;
    const uint64_t field = tag >> 3;
    const int wire_type = static_cast<int>(tag & 7);
    if (wire_type != kLengthDelimited || (field != 1 && field != 2 && field != 4)) {
      if (!SkipValue(wire_type, &reader)) return;
      continue;
    }
    uint64_t offset, length;
    if (!ReadEntry(&reader, size, &offset, &length)) return;
    if (field == 4) {
      extra_string_ = ReadString(&reader, length);
      continue;
    }
    if (field == 1) {
      multi_zoom_styles_.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(length)});
    } else {
      ParseNamedStyleMapping(offset, static_cast<uint32_t>(length));
    }
    reader.Skip(length);
  }
}

void LazyStyleTable::ParseNamedStyleMapping(uint64_t offset, uint32_t length) {
  const Cord entry = Slice(blob_, offset, length);
  KVTx_CordReader reader(entry);
  uint64_t named_style = 0;
  uint64_t style_id = 0;
  while (reader.Available() > 0) {
    uint64_t tag;
    if (!ReadVarint(&reader, &tag)) return;
    const uint64_t field = tag >> 3;
    const int wire_type = static_cast<int>(tag & 7);
    if ((field == 1 || field == 2) && wire_type == kVarint) {
      if (!ReadVarint(&reader, field == 1 ? &named_style : &style_id)) return;
    } else if (!SkipValue(wire_type, &reader)) {
      return;
    }
  }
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
    KVTx_CordReader reader(blob_);
    reader.Skip(entry.offset);
    const size_t end = reader.Available() - entry.length;
    uint64_t found = 0;
    while (reader.Available() > end) {
      uint64_t tag;
      if (!ReadVarint(&reader, &tag)) return KVTx_corex::InternalError("proto tag parse failure");
      const int wire_type = static_cast<int>(tag & 7);
      if ((tag >> 3) == 1 && wire_type == kFixed64) {
        if (!reader.Read64(&found)) return KVTx_corex::InternalError("proto tag parse failure");
      } else if ((tag >> 3) == 1 && wire_type == kVarint) {
        if (!ReadVarint(&reader, &found)) return KVTx_corex::InternalError("proto tag parse failure");
      } else if (!SkipValue(wire_type, &reader)) {
        return KVTx_corex::InternalError("proto tag parse failure");
      }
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
