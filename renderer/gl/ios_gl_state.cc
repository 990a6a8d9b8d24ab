#include "renderer/gl/ios_gl_state.h"

namespace kvtcore {
namespace renderer {
namespace ios {

IOSGLState::~IOSGLState() = default;

void IOSGLState::SetCurrent(IOSGLState* state) {
  SetCurrentState(state);
}

}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
