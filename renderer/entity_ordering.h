#pragma once

// kvtcore::renderer::EntityOrdering: the data that the comparators of sorting render bins read
// from an entity (a z order, a screen y, a draw order). Its kinds belong to the drawing
// subsystems; the renderer only carries it.

#include <compare>
#include <cstdint>
#include <string>

namespace kvtcore::renderer {

class EntityOrdering {
 public:
  virtual ~EntityOrdering() = default;
  virtual std::string StringValue() const = 0;
  // Where the entity stands among those of its run, the same in every run of the program
  // (all 0: nowhere): `key`, a number the owner makes of what the entity draws and where, then
  // `copy`, which of the entities of an equal key it is (counted as they were made, so older
  // first). A gathering bin orders the members of a run by it where nothing else does
  // (render_bin.h, Gathering), so that a run's order follows neither the order in which its
  // members were made nor where they lie in memory.
  struct StableKey {
    uint64_t key = 0;
    uint64_t copy = 0;
    friend auto operator<=>(const StableKey&, const StableKey&) = default;
  };
  virtual StableKey StableOrder() const { return {}; }
};

}  // namespace kvtcore::renderer
