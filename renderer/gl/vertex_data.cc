/*
 * Describes vertex data by class name; __PRETTY_FUNCTION__ names this class, not the object's
 * derived one.
 */
#include "renderer/gl/vertex_data.h"

#include "base/class_name.h"

namespace kvtcore {
namespace renderer {

std::string VertexData::StringValue() const {
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) + " (subclass)>";
}

}  // namespace renderer
}  // namespace kvtcore
