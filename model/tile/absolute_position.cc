/*
 * Turns a label position message into a plain value, compares two such values and prints one as
 * text. Raw numbers are scaled to floats, while the anchor and the box centre are decoded from
 * vertex bytes through the wire context. Parts the message leaves out keep the struct's defaults,
 * and the printing code tests for those same defaults to decide what to show.
 */
#include "model/tile/absolute_position.h"

#include "model/geometry/string_printf.h"
#include "model/tile/vertex_decoder.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTWireContext.h"

namespace kvtcore::model {

bool AbsolutePosition::operator==(const AbsolutePosition& other) const {
  // Floats are compared exactly, with no tolerance, so values converted from the same raw message
  // fields match.
  return position == other.position && rotation == other.rotation &&
         bound_center == other.bound_center && bound_rotation == other.bound_rotation &&
         bound_height == other.bound_height && bound_width == other.bound_width;
}

std::string AbsolutePosition::StringValue() const {
  using kvtcore::utils::kvtutils::StringPrintf;
  const std::string rotation_text =
      rotation != kNotGiven ? StringPrintf(" rotation: %f", rotation) : std::string();
  // The box's rotation alone decides whether the box is printed; the conversion below sets the
  // four box fields together.
  const std::string bound_text = bound_rotation != kNotGiven
                                     ? StringPrintf(" bound: (ctr: %s, rot: %f, hgt: %f wdt: %f)",
                                                    bound_center.StringValue().c_str(),
                                                    bound_rotation, bound_height, bound_width)
                                     : std::string();
  return StringPrintf("position: %s%s%s", position.StringValue().c_str(), rotation_text.c_str(),
                      bound_text.c_str());
}

AbsolutePosition
MakeAbsolutePositionWithLabelPosition(const KVTx_LQVCAbsoluteLabelPosition& message,
                                      const KVTWireContext& context) {
  AbsolutePosition out;
  // Reading an unset sub-message gives an empty placeholder, whose vertex data is empty.
  const std::string_view anchor = message.position()->pointData();
  out.position = MakePoint2DFromUWFData(anchor.data(), anchor.size(), context);
  // A raw 450 becomes 45.0. An unset field must skip the assignment, or it would overwrite
  // kNotGiven.
  if (message.hasRotation()) out.rotation = static_cast<float>(message.rotation() * 0.1);
  if (message.hasBound()) {
    const KVTx_LQVCRotatedBound* bound = message.bound();
    const std::string_view center = bound->centerData();
    out.bound_center = MakePoint2DFromUWFData(center.data(), center.size(), context);
    out.bound_rotation = static_cast<float>(bound->rotation() * 0.1);
    // Eighths are exact in binary: a raw 20 becomes 2.5.
    out.bound_height = static_cast<float>(bound->height()) * 0.125f;
    out.bound_width = static_cast<float>(bound->width()) * 0.125f;
  }
  return out;
}

}  // namespace kvtcore::model
