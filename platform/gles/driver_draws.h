#pragma once

// The draw calls the kit hands the GL driver (glDrawArrays, glDrawElements and their instanced
// forms), counted by the code that makes them (the GL back end's system table and the
// executing Metal device), on whatever thread and at whatever moment it makes them: what a
// frame costs the driver, whatever the renderer's own frame record says. The count only grows;
// a caller takes the difference of two reads around the work it measures.
//
// Thread safety: both functions may be called from any thread; the count is exact once the
// driver calls being measured have returned.

#include <cstdint>

namespace platform::gles {

// Draw calls since the process started.
uint64_t DriverDrawsSoFar();

// Counts one draw call.
void CountDriverDraw();

}  // namespace platform::gles
