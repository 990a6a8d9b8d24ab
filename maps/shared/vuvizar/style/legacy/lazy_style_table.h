#pragma once

// A style table kept as the server sent it: one serialised blob in a Cord, walked once at
// construction to record where each entry lies (offset and length of its payload). A style is
// parsed from the blob each time it is asked for, so a large table is cheap to load and small
// in memory; callers that need a style repeatedly keep their own copy.
//
// Formats: the compact multi-zoom format (multi-zoom styles in compact form, with shared lists
// of area, label, line, stroke, icon and the other styles that they index, URL strings with a
// prefix and a suffix, named-style mappings and sub-style lists) and the plain multi-zoom format
// (full multi-zoom styles and named-style mappings). Any other format gives a table without
// entries. The multi-zoom styles must come in ascending order of their id (read unsigned): a
// lookup by id halves the range at each step.
//
// Bad input: construction never fails. A truncated or malformed blob ends the walk early,
// keeping the entries found so far; an entry whose length runs past the end of the blob is
// dropped, and the walk ends there. Lookups report OutOfRange for bad indexes, NotFound for
// missing ids and Internal for entries that do not parse.
//
// Threads: nothing changes after construction, and every query reads the blob through a reader
// of its own, so any number of threads may query one table at once.

#include "corelib/container/flat_hash_map.h"
#include "corelib/status/statusor.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/string_view.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dive_raved {
enum EpochResources_StyleTableFormat : int;
}  // namespace dive_raved

namespace dive_raved_client {
class Animation;
class AnnotationRankingOptions;
class AreaStyle;
class CompactMultiZoomStyle;
class DepthAlphaStyle;
class EdgeOutlineStyle;
class EnvironmentalStyle;
class ExtentCompressionStyle;
class GltfMaterialStyle;
class IconStyle;
class InstanceModelStyle;
class LabelStyle;
class LineStyle;
class MeshGradientStyle;
class ModelStyle;
class RasterStyle;
class ShadowStyle;
class StrokeStyle;
class SubStyles;
class UnlitStyle;
class VolumeStyle;
}  // namespace dive_raved_client

namespace vuvizar {
namespace style {

// A style's 64-bit identifier, compared as unsigned. One made from an int takes the int's value
// sign-extended (so -1 is the largest id).
class StyleId {
 public:
  constexpr StyleId() = default;
  constexpr explicit StyleId(uint64_t value) : value_(value) {}
  constexpr explicit StyleId(int value) : value_(static_cast<uint64_t>(int64_t{value})) {}

  constexpr uint64_t value() const { return value_; }
  friend constexpr auto operator<=>(StyleId, StyleId) = default;

 private:
  uint64_t value_ = 0;
};

class LazyStyleTable {
 public:
  // Where one entry's payload lies in the blob.
  struct LazyProto {
    uint32_t offset;  // bytes from the start of the blob
    uint32_t length;  // bytes of the payload
  };

  LazyStyleTable(KVTx_corex::Cord blob, dive_raved::EpochResources_StyleTableFormat format);
  ~LazyStyleTable();
  LazyStyleTable(const LazyStyleTable&) = delete;
  LazyStyleTable& operator=(const LazyStyleTable&) = delete;

  dive_raved::EpochResources_StyleTableFormat format() const { return format_; }
  // The blob's length in bytes.
  size_t size() const { return blob_.size(); }

  // The index-th entry of one kind, parsed anew: OutOfRange "Proto at index <index> not
  // found." outside the list, Internal "Unable to parse cord." when its bytes do not parse.
  KVTx_corex::StatusOr<dive_raved_client::Animation> ParseAnimationAtIndex(int index) const;
  KVTx_corex::StatusOr<dive_raved_client::AnnotationRankingOptions>
  ParseAnnotationRankingOptionsAtIndex(int index) const;
  KVTx_corex::StatusOr<dive_raved_client::AreaStyle> ParseAreaStyleAtIndex(int index) const;
  KVTx_corex::StatusOr<dive_raved_client::IconStyle> ParseIconStyleAtIndex(int index) const;
  KVTx_corex::StatusOr<dive_raved_client::LabelStyle> ParseLabelStyleAtIndex(int index) const;
  KVTx_corex::StatusOr<dive_raved_client::LineStyle> ParseLineStyleAtIndex(int index) const;
  KVTx_corex::StatusOr<dive_raved_client::StrokeStyle> ParseStrokeStyleAtIndex(int index) const;
  KVTx_corex::StatusOr<dive_raved_client::RasterStyle> ParseRasterStyleAtIndex(int index) const;
  KVTx_corex::StatusOr<dive_raved_client::VolumeStyle> ParseVolumeStyleAtIndex(int index) const;
  KVTx_corex::StatusOr<dive_raved_client::GltfMaterialStyle> ParseGltfMaterialStyleAtIndex(
      int index) const;
  KVTx_corex::StatusOr<dive_raved_client::InstanceModelStyle> ParseInstanceModelStyleAtIndex(
      int index) const;
  KVTx_corex::StatusOr<dive_raved_client::DepthAlphaStyle> ParseDepthAlphaStyleAtIndex(
      int index) const;
  KVTx_corex::StatusOr<dive_raved_client::UnlitStyle> ParseUnlitStyleAtIndex(int index) const;
  KVTx_corex::StatusOr<dive_raved_client::ShadowStyle> ParseShadowStyleAtIndex(int index) const;
  KVTx_corex::StatusOr<dive_raved_client::MeshGradientStyle> ParseMeshGradientStyleAtIndex(
      int index) const;
  KVTx_corex::StatusOr<dive_raved_client::EdgeOutlineStyle> ParseEdgeOutlineStyleAtIndex(
      int index) const;
  // A model style whose material index is set carries the material at that index, parsed into
  // its material field (the index stays).
  KVTx_corex::StatusOr<dive_raved_client::ModelStyle> ParseModelStyleAtIndex(int index) const;
  KVTx_corex::StatusOr<dive_raved_client::EnvironmentalStyle> ParseEnvironmentalStyleAtIndex(
      int index) const;
  KVTx_corex::StatusOr<dive_raved_client::ExtentCompressionStyle>
  ParseExtentCompressionStyleAtIndex(int index) const;
  KVTx_corex::StatusOr<dive_raved_client::SubStyles> ParseSubStylesAtIndex(int index) const;

  // The generic pair behind the operations above, for the message types they name.
  template <typename T>
  KVTx_corex::StatusOr<T> ParseProtoAtIndex(int index, std::span<const LazyProto> list) const;
  template <typename T>
  KVTx_corex::StatusOr<T> ParseProtoFromCordReader(uint64_t offset, uint32_t length) const;

  // The position of the multi-zoom style with this id, found by halving the (sorted) list.
  std::optional<int> FindIndexOfStyleId(const StyleId& id) const;
  // The multi-zoom style with this id; NotFound "Index not found for multi zoom style".
  template <typename T>
  KVTx_corex::StatusOr<T> ParseMultiZoomStyleWithId(const StyleId& id) const;

  // The index-th URL entry (OutOfRange "URL at index not found" outside the list), and the
  // location it stands for: an entry that is a location already ("data:", "http:", "https:")
  // followed by `suffix`; any other the table's prefix, the entry, `suffix` and the table's
  // suffix.
  KVTx_corex::StatusOr<std::string> UrlEntryAtIndex(int index) const;
  KVTx_corex::StatusOr<std::string> FullUrlAtIndex(int index,
                                                   KVTx_corex::string_view suffix) const;

  // The named styles the table maps, in no particular order, and the style one stands for
  // (NotFound "Global style ID not found for named style ID").
  std::vector<int> GetNamedStyles() const;
  KVTx_corex::StatusOr<StyleId> GlobalStyleIdForNamedStyle(int named_style) const;

  // The style of a sub-style tag in the index-th sub-style map: OutOfRange "Did not find a
  // StyleId for substyle <index>", NotFound "Did not find StyleId tag for substyle index
  // <index>".
  KVTx_corex::StatusOr<StyleId> SubStyleIndexToStyleId(int sub_style_index, int key) const;

  std::optional<uint64_t> environmental_style_id() const { return environmental_style_id_; }
  // A string the table carries beside its entries; its meaning is the producer's.
  const std::optional<std::string>& extra_string() const { return extra_string_; }

 private:
  // The compact and the plain multi-zoom walk over the blob.
  void ShallowParseCompact();
  void ShallowParseMultiZoom();
  // Records a named-style mapping from its payload; the first mapping of a named style stays.
  void ParseNamedStyleMapping(uint64_t offset, uint32_t length);
  // Parses a sub-styles entry at once into a map of its own; one that does not parse adds none.
  void ParseSubStyleMapping(uint64_t offset, uint32_t length);
  void ShrinkToFit();

  KVTx_corex::Cord blob_;
  dive_raved::EpochResources_StyleTableFormat format_;
  KVTx_corex::flat_hash_map<int, StyleId> named_styles_;

  std::vector<LazyProto> multi_zoom_styles_;
  std::vector<LazyProto> animations_;
  std::vector<LazyProto> annotation_ranking_options_;
  std::vector<LazyProto> area_styles_;
  std::vector<LazyProto> icon_styles_;
  std::vector<LazyProto> label_styles_;
  std::vector<LazyProto> line_styles_;
  std::vector<LazyProto> stroke_styles_;
  std::vector<LazyProto> raster_styles_;
  std::vector<LazyProto> volume_styles_;
  std::vector<LazyProto> model_styles_;
  std::vector<LazyProto> gltf_material_styles_;
  std::vector<LazyProto> instance_model_styles_;
  std::vector<LazyProto> depth_alpha_styles_;
  std::vector<LazyProto> unlit_styles_;
  std::vector<LazyProto> shadow_styles_;
  std::vector<LazyProto> mesh_gradient_styles_;
  std::vector<LazyProto> edge_outline_styles_;
  std::vector<LazyProto> environmental_styles_;
  std::vector<LazyProto> extent_compression_styles_;
  std::vector<LazyProto> sub_styles_;
  std::vector<LazyProto> urls_;

  std::string url_prefix_;
  std::string url_suffix_;
  std::vector<KVTx_corex::flat_hash_map<uint32_t, StyleId>> sub_style_maps_;
  std::optional<uint64_t> environmental_style_id_;
  std::optional<std::string> extra_string_;
};

}  // namespace style
}  // namespace vuvizar
