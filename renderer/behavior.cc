/*
 * Stores a behaviour's name pointer, priority and flags; default construction passes one static
 * array, so those names compare equal.
 */
#include "renderer/behavior.h"

namespace kvtcore::renderer {

namespace {
constexpr char kDefaultID[] = "kDefaultID";
}  // namespace

Behavior::Behavior() : Behavior(kDefaultID, 0, 0) {}

Behavior::Behavior(const char* name, int32_t priority, uint32_t flags)
    : name_(name), priority_(priority), flags_(flags) {}

}  // namespace kvtcore::renderer
