#include "Vector/tiles/label_candidates_factory.h"

#include "platform_messages/coded_input_stream.h"
#include "platform_messages/coded_input_stream_error.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileType.h"

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvt_label_candidates_factory {

// Top-level fields of the paint tile whose bytes travel to the labeler.
constexpr int32_t kCoordsField = 1;
constexpr int32_t kStyleTableField = 3;
constexpr int32_t kLabelGroupField = 10;
constexpr int32_t kAnnotationGroupField = 17;
constexpr int32_t kWireTypeLengthDelimited = 2;

constexpr int32_t LengthDelimitedTag(int32_t field) {
  return (field << 3) | kWireTypeLengthDelimited;
}

// Everything a block needs, copied once when the factory is made: the block may outlive the
// tile, be copied freely and run on any thread, so it shares only this immutable record.
struct Inputs {
  bool isBaseType = false;
  int32_t paintTileType = 0;
  int32_t zoom = 0;
  int32_t x = 0;
  int32_t y = 0;
  std::optional<std::string> coordBytes;
  std::optional<std::string> labelBytes;
  std::optional<std::string> annotationBytes;
  std::vector<std::string> styleBytes;
  int32_t majorEpoch = 0;
  std::optional<int32_t> vertexResolution;
  std::optional<int32_t> vertexEncoding;
  int32_t maxTileZoom = -1;
};

// Collects what the labeler needs from the wire tile's top-level fields in one pass: the first
// coordinates, label group and annotation group (the latter two only where the holder kept
// none), and every style table entry in order. A malformed field ends the scan; what was read
// before it stays.
void ScanWireTile(std::string_view wireTile, Inputs* inputs) {
  KVTx_ZRCCodedInputStream stream(wireTile);
  try {
    for (int32_t tag = stream.readTag(); tag != 0; tag = stream.readTag()) {
      std::optional<std::string>* slot = nullptr;
      if (tag == LengthDelimitedTag(kLabelGroupField)) {
        slot = &inputs->labelBytes;
      } else if (tag == LengthDelimitedTag(kCoordsField)) {
        slot = &inputs->coordBytes;
      } else if (tag == LengthDelimitedTag(kAnnotationGroupField)) {
        slot = &inputs->annotationBytes;
      } else if (tag == LengthDelimitedTag(kStyleTableField)) {
        inputs->styleBytes.emplace_back(stream.readBytes()->view());
        continue;
      }
      if (slot != nullptr && !slot->has_value()) {
        slot->emplace(stream.readBytes()->view());
      } else if (!stream.skipField(tag)) {
        return;
      }
    }
  } catch (const ZRCStreamException&) {
    // Outside bytes: a truncated or malformed field is where the scan stops.
  }
}

// Parses `bytes` into `message`. A failure is reported and leaves the message as the parse
// left it: the rest of the candidates are still worth handing on.
void DeserializeCppProto(const std::string& bytes, KVTx_proto2::KVTx_MessageLite* message) {
  const bool parsed = bytes.size() <= static_cast<size_t>(INT_MAX) &&
                      message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
  if (!parsed) {
    const std::string typeName(message->GetTypeName());
    KVTReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                           "Failed to parse proto %s from data.", typeName);
  }
}

std::shared_ptr<vuvizar::labeler::LabelCandidates> MakeCandidates(const Inputs& in) {
  auto candidates = std::make_shared<vuvizar::labeler::LabelCandidates>();
  if (in.isBaseType && in.paintTileType != 0) candidates->set_paint_tile_type(in.paintTileType);
  if (in.coordBytes) DeserializeCppProto(*in.coordBytes, candidates->mutable_tile());
  if (in.labelBytes) DeserializeCppProto(*in.labelBytes, candidates->mutable_label_group());
  if (in.annotationBytes) {
    DeserializeCppProto(*in.annotationBytes, candidates->mutable_annotation_group());
  }
  for (const std::string& style : in.styleBytes) {
    DeserializeCppProto(style, candidates->add_inline_style());
  }
  candidates->mutable_epoch_resources_identifier()->set_epoch(in.majorEpoch);
  if (in.vertexResolution) {
    candidates->set_vertex_resolution(
        static_cast<dive_raved_client::VertexResolution>(*in.vertexResolution));
  }
  if (in.vertexEncoding) {
    candidates->set_vertex_encoding(
        static_cast<dive_raved_client::VertexEncoding>(*in.vertexEncoding));
  }
  if (!in.coordBytes) {
    maps_util::TileCoordinateProto* tile = candidates->mutable_tile();
    tile->set_zoom(in.zoom);
    tile->set_x(in.x);
    tile->set_y(in.y);
  }
  candidates->set_max_tile_zoom(in.maxTileZoom);
  return candidates;
}

// The tile's maximum zoom: its own zoom under a one-to-one zoom table, else the zoom table's
// answer for the coordinates. Without a zoom table there is no answer: -1, which the labeler
// reads as "no zoom given".
int32_t MaxTileZoom(const KVTTileType& tileType, const KVTTileCoords& coords,
                    const std::shared_ptr<platform::foundation::Object>& clientParameters) {
  if (tileType.useOneToOneZoomTable()) return coords.zoom();
  const auto parameters = std::dynamic_pointer_cast<KVTCoreClientParameters>(clientParameters);
  if (parameters == nullptr) return -1;
  const std::shared_ptr<KVTZoomTableQuadTree> quadTree = parameters->zoomTableQuadTree();
  if (quadTree == nullptr) return -1;
  return quadTree->maxTileZoomForTileCoords(coords, tileType);
}

}  // namespace kvt_label_candidates_factory

KVTLabelCandidatesFactory
KVTMakeLabelCandidatesFactory(const KVTTileType* tileType,
                              std::shared_ptr<const KVTTileCoords> coords,
                              ZRCRef<KVTx_ZRCMessage> vectorTileProto, int32_t majorEpoch,
                              std::shared_ptr<platform::foundation::Object> clientParameters) {
  namespace f = kvt_label_candidates_factory;
  const auto* holder = dynamic_cast<const KVTCVectorTile*>(vectorTileProto.get());
  if (holder == nullptr || tileType == nullptr || coords == nullptr) return nullptr;
  const KVTx_LQVCClientVectorTile* paint = holder->hasPaintTile() ? holder->paintTile() : nullptr;

  const bool paintHasGroups =
      paint != nullptr && (paint->hasLabelGroup() || paint->hasAnnotationGroup());
  if (!paintHasGroups && !holder->hasLabelGroupData() && !holder->hasAnnotationGroupData()) {
    return nullptr;
  }

  auto inputs = std::make_shared<f::Inputs>();
  if (holder->hasLabelGroupData()) inputs->labelBytes.emplace(holder->labelGroupData());
  if (holder->hasAnnotationGroupData()) {
    inputs->annotationBytes.emplace(holder->annotationGroupData());
  }
  f::ScanWireTile(holder->wireTile(), inputs.get());

  if (paint != nullptr && paint->hasTileOptions()) {
    const KVTx_LQVCTileOptions* options = paint->tileOptions();
    if (options->hasVertexResolution()) {
      inputs->vertexResolution = static_cast<int32_t>(options->vertexResolution());
    }
    if (options->hasVertexEncoding()) {
      inputs->vertexEncoding = static_cast<int32_t>(options->vertexEncoding());
    }
  }
  inputs->isBaseType = tileType == KVTTileTypeBase();
  inputs->paintTileType = static_cast<int32_t>(tileType->paintTileType());
  inputs->zoom = coords->zoom();
  inputs->x = coords->x();
  inputs->y = coords->y();
  inputs->majorEpoch = majorEpoch;
  inputs->maxTileZoom = f::MaxTileZoom(*tileType, *coords, clientParameters);

  return [inputs = std::shared_ptr<const f::Inputs>(std::move(inputs))] {
    return f::MakeCandidates(*inputs);
  };
}
