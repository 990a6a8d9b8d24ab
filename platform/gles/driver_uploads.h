#pragma once

// What the kit hands the GL driver to store: bytes of buffer and texture storage written
// through glBufferData, glBufferSubData, glTexImage*, glTexSubImage* and mapped buffers, counted
// by the code that makes those calls (the GL back end's system table and the executing Metal
// device), on whatever thread and at whatever moment it makes them. What stands for uniforms on
// Metal, a command buffer's inline argument bytes and the buffers marked as holding draws'
// arguments (platform::metal::Buffer::holdsArguments), is counted apart as argument bytes, as
// GL's uniform values are not counted: a frame that moves the camera always sends some. Draw
// calls are counted where they reach the driver too (GL's glDrawArrays and glDrawElements, the
// executing Metal device's instanced draws), so that what a frame costs the driver reads from
// one place on either back end. The counts only grow; a caller takes the difference of two
// reads around the work it measures.
//
// Thread safety: every function may be called from any thread; the counts are exact once the
// driver calls being measured have returned.

#include <cstdint>

namespace platform::gles {

struct DriverUploads {
  uint64_t calls = 0;  // upload calls that carried bytes
  uint64_t bytes = 0;  // bytes of buffer and texture storage they carried
  uint64_t argument_bytes = 0;
  uint64_t draws = 0;  // draw calls

  DriverUploads operator-(const DriverUploads& earlier) const {
    return {calls - earlier.calls, bytes - earlier.bytes, argument_bytes - earlier.argument_bytes,
            draws - earlier.draws};
  }
};

// The counts since the process started.
DriverUploads DriverUploadsSoFar();

// Counts one upload call of `bytes` bytes of storage (none counted for zero bytes).
void CountDriverUpload(uint64_t bytes);
// Counts `bytes` bytes of arguments that stand for uniforms.
void CountDriverArgumentBytes(uint64_t bytes);
// Counts one draw call.
void CountDriverDraw();

// Bytes of a tightly packed `width` x `height` image of `format` and `type` (GL enums; 4 a
// pixel for a pair the function does not know).
uint64_t DriverImageBytes(int width, int height, unsigned format, unsigned type);

}  // namespace platform::gles
