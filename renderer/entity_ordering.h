#pragma once

// kvtcore::renderer::EntityOrdering: the data that the comparators of sorting render bins read
// from an entity (a z order, a screen y, a draw order). Its kinds belong to the drawing
// subsystems; the renderer only carries it.

#include <string>

namespace kvtcore::renderer {

class EntityOrdering {
 public:
  virtual ~EntityOrdering() = default;
  virtual std::string StringValue() const = 0;
};

}  // namespace kvtcore::renderer
