#pragma once

// kvtcore::renderer::ios::IOSGLState: the GLState that each of the kit's GL contexts owns
// (kvt_ios_gl_context.h). Making such a context current records its state as the thread's
// current GLState (SetCurrent).
//
// Thread safety: SetCurrent acts on the calling thread only.

#include "renderer/gl/gl_state.h"

namespace kvtcore {
namespace renderer {
namespace ios {

class IOSGLState : public GLState {
 public:
  IOSGLState() = default;
  ~IOSGLState() override;

  // Records `state` (null allowed) as the calling thread's current GLState.
  static void SetCurrent(IOSGLState* state);
};

}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
