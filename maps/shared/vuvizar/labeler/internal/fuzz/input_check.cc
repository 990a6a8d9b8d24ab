/*
 * Reads five header bytes as unpacking parameters, hands the rest to one of five label vertex
 * decoders and compares the size of the result with the size of the blob. A decoder's error is an
 * accepted outcome and gives "refused"; only a result that breaks a bound ends the process.
 */
#include "maps/shared/vuvizar/labeler/internal/fuzz/input_check.h"

#include "maps/shared/vuvizar/labeler/internal/model/vertex_utils.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kvt_fuzz {
namespace {

using namespace vuvizar::labeler;

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "label vertex check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace

std::string CheckLabelVertexInput(const uint8_t* data, size_t size) {
  // The header reads below rely on this check. Exactly five bytes are accepted and leave an empty
  // blob.
  if (size < 5) return "refused";
  const int mode = data[0] % 5;
  // The byte is cast without a range check, so the decoders also meet values that no enumerator
  // names. Both enums are made from it, and the mode decides which one is used.
  const auto encoding = static_cast<dive_raved_client::VertexEncoding>(data[1]);
  const auto world_encoding = static_cast<dive_raved_client::WorldBasedVertexEncoding>(data[1]);
  // Going through int8_t makes byte 255 a -1, so negative values are covered too.
  const auto resolution =
      static_cast<dive_raved_client::VertexResolution>(static_cast<int8_t>(data[2]));
  const auto frame = static_cast<LabelerOptions_UnpackerCoordinateFrame>(data[3] % 3);
  const vuvizar::TileCoord tile(static_cast<int8_t>(data[4]), 3, 5);
  size_t offset = 5;

  if (mode == 4) {
    dive_raved_client::PolyPolyline pp;
    if (offset < size) {
      const int breaks = data[offset++] % 9;
      // The input may end before all breaks are read. A count byte of 11 asks for 11 % 9 = 2
      // breaks, but one remaining byte yields one, which is why the later check uses the message's
      // own break count.
      for (int i = 0; i < breaks && offset < size; ++i) {
        pp.add_vertex_break(static_cast<int8_t>(data[offset++]));
      }
    }
    const std::string_view blob(reinterpret_cast<const char*>(data + offset), size - offset);
    pp.set_vertex_data(blob);
    const auto lines = DecodeAndSplitPolyPolylineIntoLatLngAltPolylines(pp);
    if (!lines.ok()) return "refused";
    size_t total = 0;
    for (const auto& line : *lines) {
      Require(!line.empty(), "an empty polyline");
      total += line.size();
    }
    // A 30-byte blob may give 2 points (24 bytes) but not 3 (36 bytes).
    Require(total * 12 <= blob.size(), "more points than records");
    Require(lines->size() == static_cast<size_t>(pp.vertex_break_size()) + 1,
            "one polyline per break plus one");
    return "unpacked";
  }

  const std::string_view blob(reinterpret_cast<const char*>(data + offset), size - offset);
  dive_raved_client::LabelRenderOp op;
  if (mode == 0 || mode == 2) {
    op.mutable_point_position()->mutable_position()->set_point_data(blob);
    const auto point = mode == 0 ? UnpackPointLabelVertex(op, resolution, encoding, tile, frame)
                                 : UnpackWorldBasedPointLabelVertex(op, world_encoding, frame);
    return point.ok() ? "unpacked" : "refused";
  }
  op.mutable_line_position()->set_vertex_data(blob);
  const auto line = mode == 1 ? UnpackLineLabelVertices(op, resolution, encoding, tile, frame)
                              : UnpackWorldBasedLineLabelVertices(op, world_encoding, frame);
  if (!line.ok()) return "refused";
  Require(line->size() <= blob.size(), "more points than bytes");
  // A line that decodes without error but holds no points counts as refused.
  return line->empty() ? "refused" : "unpacked";
}

}  // namespace kvt_fuzz
