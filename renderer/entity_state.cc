/*
 * Diffs two tables of state slots and maps slot numbers to names and GL texture units. The static
 * lookups answer out-of-range input with a fallback value; the two texture ones report it first.
 */
#include "renderer/entity_state.h"

#include "base/class_name.h"
#include "base/report_error.h"

#include <GLES2/gl2.h>

#include <cstdio>

namespace kvtcore {
namespace renderer {

// The name comes from this function's own signature, so a subclass that does not override it still
// prints EntityState. Text past 159 characters is cut off.
std::string EntityState::StringValue() const {
  const std::string name = KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__);
  char text[160];
  std::snprintf(text, sizeof text, "<%s (subclass): state=%s>", name.c_str(),
                StateToString(state_id_));
  return text;
}

const char* EntityState::StateToString(int state_id) {
  // Indexed by StateId, so the names must keep the enum's order: 7 gives "Blend".
  static constexpr const char* kNames[kNumStates] = {
      "Texture0", "Texture1", "Texture2", "Texture3",  "Shader",  "Stencil",   "Polygon",
      "Blend",    "Line",     "Depth",    "ColorMask", "Scissor", "DepthMask",
  };
  if (state_id < 0 || state_id >= kNumStates) return "UnknownEntityState";
  return kNames[state_id];
}

unsigned EntityState::GLTextureUnitForEntityState(int state_id) {
  if (state_id >= kTexture0State && state_id <= kTexture3State) {
    return GL_TEXTURE0 + static_cast<unsigned>(state_id);
  }
  KVTCReportErrorInternal(true, nullptr, nullptr, 0, nullptr, "Unsupported state: %d", state_id);
  return GL_TEXTURE0;
}

int EntityState::EntityStateForGLTextureUnit(unsigned unit) {
  if (unit >= GL_TEXTURE0 && unit <= GL_TEXTURE3) return static_cast<int>(unit - GL_TEXTURE0);
  KVTCReportErrorInternal(true, nullptr, nullptr, 0, nullptr, "Unsupported texture unit: %d",
                          static_cast<int>(unit));
  return 0;
}

void ApplyEntityStates(EntityRenderer* renderer, EntityStates& applied, const EntityStates& next) {
  for (int slot = 0; slot < EntityState::kNumStates; ++slot) {
    const auto& incoming = next[slot];
    auto& current = applied[slot];
    if (incoming == current) continue;
    if (current) current->PostDraw(renderer, incoming);
    if (incoming) incoming->PreDraw(renderer, current);
    // Assigned last: PreDraw still has to see the predecessor, and the slot's reference keeps the
    // old state alive through both calls.
    current = incoming;
  }
}

}  // namespace renderer
}  // namespace kvtcore
