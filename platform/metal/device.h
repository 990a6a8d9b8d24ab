#pragma once

// A device: makes the layer's objects and runs its command buffers. Two kinds exist:
// - the recording device (recording_device.h) keeps resources in memory, completes every
//   command buffer at once and keeps its calls, for tests that count what was encoded;
// - the executing device (executing_device.h) replays command buffers on GL ES 3.2 on a thread
//   of its own, so that frames are really drawn.
// CreateSystemDefaultDevice (system_default_device.h) gives the one a setting picks.
//
// What a device refuses (logged, null): buffers longer than kMaxBufferLength; textures of an
// unknown format or type, of a side of 0 or over kMaxTextureSide, with more mipmap levels than
// the size has or an array length of 0 or over kMaxTextureArrayLength, memoryless textures not
// used as render targets; pipelines without a vertex function, with functions of the wrong
// stage or of another device, or with attachment formats that cannot be drawn into.
//
// Thread safety: every member may be called from any thread.

#include "platform/foundation/error.h"
#include "platform/metal/depth_stencil.h"
#include "platform/metal/render_pipeline.h"
#include "platform/metal/texture_descriptor.h"
#include "platform/metal/types.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform::metal {

class Buffer;
class CommandBuffer;
class CommandQueue;
class Drawable;
class Library;
class Texture;

// Error domain of pipelines that cannot be made.
inline constexpr char kPipelineErrorDomain[] = "platform.metal.Pipeline";
enum PipelineError : int64_t {
  kPipelineErrorInvalid = 1,
  kPipelineErrorCompile = 2,
};

class Device : public std::enable_shared_from_this<Device> {
 public:
  static constexpr uint64_t kMaxBufferLength = uint64_t{256} << 20;
  static constexpr uint64_t kMaxTextureSide = 16384;
  static constexpr uint64_t kMaxTextureArrayLength = 2048;

  virtual ~Device() = default;

  virtual std::string name() const = 0;

  std::shared_ptr<CommandQueue> newCommandQueue();
  std::shared_ptr<Buffer> newBufferWithLength(uint64_t length, ResourceOptions options);
  std::shared_ptr<Buffer> newBufferWithBytes(const void* bytes, uint64_t length,
                                             ResourceOptions options);
  std::shared_ptr<Texture> newTextureWithDescriptor(const TextureDescriptor& descriptor);
  // Reads a library file (library.h). Null with `error` set when the file cannot be read or
  // breaks the form.
  std::shared_ptr<Library> newLibraryWithFile(const std::filesystem::path& path,
                                              std::optional<foundation::Error>* error);
  // Null with `error` set when the descriptor is refused or its functions do not build; a
  // device that builds them logs the compiler's words.
  std::shared_ptr<RenderPipelineState>
  newRenderPipelineStateWithDescriptor(const RenderPipelineDescriptor& descriptor,
                                       std::optional<foundation::Error>* error);
  std::shared_ptr<DepthStencilState>
  newDepthStencilStateWithDescriptor(const DepthStencilDescriptor& descriptor);

 protected:
  friend class CommandBuffer;
  friend class Drawable;

  virtual std::shared_ptr<Buffer> makeBuffer(uint64_t length, const void* bytes) = 0;
  // The descriptor has been checked.
  virtual std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor,
                                               uint32_t bytes_per_pixel) = 0;
  // The descriptor has been checked.
  virtual std::shared_ptr<RenderPipelineState>
  makeRenderPipelineState(const RenderPipelineDescriptor& descriptor,
                          std::optional<foundation::Error>* error) = 0;
  // Runs a committed command buffer: marks it scheduled, draws, presents its drawables, marks
  // it completed.
  virtual void run(std::shared_ptr<CommandBuffer> command_buffer) = 0;
  // Presents a drawable after the work committed before.
  virtual void present(std::shared_ptr<Drawable> drawable) = 0;
};

}  // namespace platform::metal
