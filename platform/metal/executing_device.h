#pragma once

// The executing device: draws for real, on GL ES 3.2 (Mesa's software rasteriser in tests), on
// a thread of its own (gl_thread.h) that replays each committed command buffer, in commit order,
// then waits for GL to finish, presents the buffer's drawables and marks it completed.
// Presented handlers run on that thread.
//
// How Metal's model maps onto GL ES (the shader library's side of it is in
// renderer/metal/shaders/ABI.md):
// - vertex buffer i is buffer binding i, fragment buffer i binding 16 + i, read through a buffer
//   texture of 32-bit words over the whole buffer (a shader declares it at unit b, the device
//   moves it to unit 64 + b when it links the program); its offset reaches the shaders in the
//   uniform kvt_buffer_offset[binding] (in 4-byte words); set...Bytes goes through one scratch
//   buffer per command buffer; a function that declares a storage block does not build;
// - vertex texture i is texture unit i, fragment texture i unit 16 + i; textures sample
//   linearly (between mipmap levels too), clamped to the edge;
// - BGRA8 textures are stored as RGBA8, swapped on upload and read-back; depth and stencil share
//   one 32-bit float depth and 8-bit stencil texture (a pass with a separate depth and stencil
//   texture draws both into the depth texture's), A8 is a red texture read as alpha;
// - buffers: the CPU copy is the truth; a command buffer that uses one takes over the bytes
//   that changed since the last took them: the ranges marked since then for a buffer whose
//   writes are marked (each by itself, Buffer::didModifyRange), else what differs from a copy
//   of what was taken; a blit encoder's copy is a copy between the GL buffers
//   (glCopyBufferSubData), after the source's bytes are taken over;
// - attachments are never discarded, so memoryless ones keep their contents for the frame and
//   a restarted pass can load them; a depth or stencil clear is made before the first draw
//   that tests or writes that aspect, in that pass or a later one (until then no pixel of the
//   attachment is touched), so a pass that never uses it costs no clear;
// - a depth test that always passes and writes nothing is left off.
// Each draw is checked before it runs: a pipeline is set and matches the pass's attachment
// formats, every buffer and texture the pipeline's functions read is bound, the offsets lie in
// their buffers, the index range lies in the index buffer, the counts fit. A draw that fails is
// not run, and each distinct reason is logged once per command buffer.
//
// Thread safety: as Device. The device exists once per process and is never destroyed.

#include "platform/metal/device.h"

#include <memory>
#include <string>

namespace platform::metal {

class GLCommandRunner;
class GLThread;

class ExecutingDevice final : public Device {
  struct Private {};

 public:
  // The process's executing device, made on first use; null (logged once) when the system has
  // no GL ES 3.2 with clip control.
  static std::shared_ptr<ExecutingDevice> Shared();

  ExecutingDevice(Private, std::unique_ptr<GLThread> thread);
  ~ExecutingDevice() override;

  std::string name() const override { return "Executing device (GL ES 3.2)"; }

  GLThread& thread() const { return *thread_; }
  // Used on the device's thread only.
  GLCommandRunner& runner() const { return *runner_; }

 protected:
  std::shared_ptr<Buffer> makeBuffer(uint64_t length, const void* bytes) override;
  std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor,
                                       uint32_t bytes_per_pixel) override;
  std::shared_ptr<RenderPipelineState>
  makeRenderPipelineState(const RenderPipelineDescriptor& descriptor,
                          std::optional<foundation::Error>* error) override;
  void run(std::shared_ptr<CommandBuffer> command_buffer) override;
  void present(std::shared_ptr<Drawable> drawable) override;

 private:
  const std::unique_ptr<GLThread> thread_;
  const std::unique_ptr<GLCommandRunner> runner_;
};

}  // namespace platform::metal
