#pragma once

// The executing device's resources and the GL objects behind them (executing_device.h says how
// Metal's model maps onto GL ES). A resource's GL objects live in a holder that only the
// device's thread touches: operations queued for that thread keep the holder alive, and the
// resource's destructor queues the last of them, so the GL objects are deleted there, after
// everything queued before.

#include "platform/metal/buffer.h"
#include "platform/metal/render_pipeline.h"
#include "platform/metal/texture.h"

#include <GLES3/gl32.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::metal {

class ExecutingDevice;
class GLCommandRunner;
class GLThread;

// How a pixel format is kept in GL.
struct GLFormat {
  GLenum internal_format;
  GLenum format;        // of uploads
  bool swap_red_blue;   // BGRA8, kept as RGBA8
  bool alpha_from_red;  // A8, kept as R8 and read as alpha
  bool color;
};

// Any format a device accepts (pixel_format.h).
GLFormat GLFormatFor(PixelFormat format);

struct GLTextureObject {
  GLTextureObject(GLCommandRunner* runner, const TextureDescriptor& descriptor);
  // Device's thread: deletes the texture and the framebuffers that use it.
  ~GLTextureObject();

  // Device's thread: the texture, made with its storage on first use.
  GLuint Ensure();

  GLCommandRunner* const runner;
  const GLenum target;
  const GLFormat format;
  const TextureDescriptor descriptor;
  GLuint name = 0;
};

struct GLBufferObject {
  explicit GLBufferObject(GLCommandRunner* runner) : runner(runner) {}
  // Device's thread: deletes the buffer and its view.
  ~GLBufferObject();

  // Device's thread: the buffer texture that shaders read the buffer through, made on first use
  // (the buffer itself must exist).
  GLuint View();

  GLCommandRunner* const runner;
  GLuint name = 0;
  GLuint view = 0;
  // The command buffer that last took the bytes, and the bytes it took (none kept for a buffer
  // whose writes are marked).
  uint64_t epoch = 0;
  std::vector<uint8_t> taken;
};

// What a program's functions read, found when it was linked.
struct GLProgram {
  struct Sampler {
    int unit;
    GLenum target;  // GL_TEXTURE_2D or GL_TEXTURE_2D_ARRAY
  };

  GLuint name = 0;
  uint32_t buffer_bindings = 0;   // bit b: the buffer at binding b
  GLint offset_locations[32];     // of kvt_buffer_offset[b]; -1 when unused
  uint32_t offset_values[32];     // what the program holds now
  std::vector<Sampler> samplers;
};

class ExecutingBuffer final : public Buffer {
 public:
  ExecutingBuffer(std::shared_ptr<Device> device, uint64_t length, const void* bytes,
                  const ExecutingDevice& owner);
  ~ExecutingBuffer() override;

  // Device's thread.
  GLBufferObject& gl() const { return *gl_; }

 private:
  GLThread& thread_;
  std::shared_ptr<GLBufferObject> gl_;
};

class ExecutingTexture final : public Texture {
 public:
  ExecutingTexture(std::shared_ptr<Device> device, const TextureDescriptor& descriptor,
                   uint32_t bytes_per_pixel, const ExecutingDevice& owner);
  ~ExecutingTexture() override;

  // Device's thread: the GL texture, made with its storage on first use.
  GLuint Name() const { return gl_->Ensure(); }
  GLenum target() const { return gl_->target; }

  // Device's thread, where drawables are presented.
  bool presentInWindowSurface(gles::WindowSurface& surface) const override;

 protected:
  void writeRegion(const Region& region, uint64_t level, uint64_t slice, const uint8_t* bytes,
                   uint64_t bytes_per_row) override;
  void readRegion(const Region& region, uint64_t level, uint64_t slice, uint8_t* bytes,
                  uint64_t bytes_per_row) const override;

 private:
  GLThread& thread_;
  std::shared_ptr<GLTextureObject> gl_;
};

class ExecutingPipelineState final : public RenderPipelineState {
 public:
  ExecutingPipelineState(std::shared_ptr<Device> device, const RenderPipelineDescriptor& d,
                         GLProgram* program);

  // Owned by the device's runner, which keeps programs for the process's life.
  GLProgram* const program;
  const bool blending;
  const GLenum rgb_equation;
  const GLenum alpha_equation;
  const GLenum source_rgb;
  const GLenum source_alpha;
  const GLenum destination_rgb;
  const GLenum destination_alpha;
  const uint64_t write_mask;
};

// The texture unit that uploads bind to, apart from the units draws use.
inline constexpr int kUploadTextureUnit = 32;
// Buffer binding b (vertex buffers 0-15, fragment buffers 16-31) is read through a buffer
// texture at unit kBufferTextureUnitBase + b (KVT_BUFFER in the shader library's common part).
inline constexpr int kBufferTextureUnitBase = 64;

// Device's thread: a new buffer texture over the whole of `buffer`, read as 32-bit words.
GLuint MakeBufferView(GLuint buffer);

}  // namespace platform::metal
