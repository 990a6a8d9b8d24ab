#pragma once

// Replays command buffers on the executing device's GL context (executing_device.h), and keeps
// what that needs across them: the GL state as last set (so repeated settings are skipped),
// framebuffers by attachment, compiled shaders and linked programs, the scratch buffer of
// set...Bytes.
//
// Thread safety: the device's thread only.

#include "platform/metal/command.h"
#include "platform/metal/gl_objects.h"
#include "platform/metal/gl_thread.h"
#include "platform/metal/types.h"

#include <GLES3/gl32.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace platform::metal {

class CommandBuffer;
class DepthStencilState;
class ExecutingTexture;
struct DepthStencilDescriptor;
struct RenderPassDescriptor;

class GLCommandRunner {
 public:
  explicit GLCommandRunner(const GLExtensions& extensions);
  GLCommandRunner(const GLCommandRunner&) = delete;
  GLCommandRunner& operator=(const GLCommandRunner&) = delete;

  // Draws the command buffer's passes, waits for GL to finish and presents its drawables.
  void Run(CommandBuffer& command_buffer);

  // The program of two functions' sources (no fragment source: one that writes nothing), built
  // once and kept; null with the compiler's or linker's words in `log`.
  GLProgram* Program(const std::string& vertex_source, const std::string* fragment_source,
                     std::string* log);

  // The framebuffer that texture reads attach to.
  GLuint read_framebuffer() const { return read_framebuffer_; }
  // A texture or buffer (and its view) is going away: forgets where it is bound (GL unbinds it,
  // and may give its name to a new object) and drops the framebuffers that draw into the
  // texture.
  void ForgetTexture(GLuint name);
  void ForgetBuffer(GLuint name, GLuint view);

 private:
  static constexpr int kBindings = 32;  // vertex buffers and textures 0-15, fragment 16-31

  struct Binding {
    bool bound = false;
    GLuint name = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
  };

  // What the current encoder has set; draws read it.
  struct Pass {
    bool drawable = false;  // the attachments make a complete framebuffer
    PixelFormat color_format = PixelFormat::kInvalid;
    PixelFormat depth_format = PixelFormat::kInvalid;
    PixelFormat stencil_format = PixelFormat::kInvalid;
    const ExecutingPipelineState* pipeline = nullptr;
    Binding buffers[kBindings];
    const ExecutingTexture* textures[kBindings] = {};
    const DepthStencilState* depth_stencil = nullptr;  // null: the default
    uint32_t stencil_front = 0;
    uint32_t stencil_back = 0;
    GLuint depth_stencil_texture = 0;  // the attached depth-stencil storage, or 0
    // Whether the depth-stencil state tests or writes depth, tests stencil.
    bool uses_depth = false;
    bool uses_stencil = false;
  };

  // Clears of a depth-stencil texture not made yet: what the texture holds as far as the
  // command buffers know. A pass's draws often touch neither aspect (labels, overlays), and a
  // clear writes every pixel of the attachment, so it waits for the first draw that tests or
  // writes the aspect, in whichever pass that comes. Nothing else sees a depth-stencil
  // texture's contents: sampled it is incomplete (its float depth is not filterable, and it
  // keeps GL's linear default filters) and read back it gives nothing.
  struct PendingClear {
    bool depth = false;
    bool stencil = false;
    GLfloat depth_value = 1;
    GLint stencil_value = 0;
  };

  void BeginPass(const RenderPassDescriptor& descriptor);
  void SetPipeline(const ExecutingPipelineState* pipeline);
  void SetBuffer(int binding, Object* buffer, uint64_t offset);
  void SetBytes(int binding, uint64_t offset);
  void SetTexture(int unit, const ExecutingTexture* texture);
  void ApplyDepthStencil();
  // Makes the pending clears of the aspects the next draw uses.
  void MakePendingClears();
  void SetCullMode(CullMode mode);
  void SetWinding(Winding winding);
  void SetDepthBias(float bias, float slope, float clamp);
  void SetDepthClipMode(DepthClipMode mode);
  // Why the draw may not run, or empty; `index_buffer` is null for a draw without indices.
  std::string CheckDraw(const Command& draw, const ExecutingBuffer* index_buffer) const;
  void Draw(const Command& draw);
  void Refuse(const std::string& reason);

  // Takes over the bytes of a buffer that changed since the last command buffer took them: the
  // ranges marked since then, or what differs from the copy of what was taken. The writer waits
  // for the command buffer before it writes or marks the buffer again (buffer.h).
  void TakeBytes(ExecutingBuffer& buffer);
  // A blit encoder's copy, made on the device: no byte of it goes over.
  void CopyBuffer(const Command& copy);
  // Zeroes the first `length` bytes of the buffer bound at GL_COPY_WRITE_BUFFER on the device,
  // copying from a buffer of zeros made once: no byte goes over for it.
  void Zero(size_t length);
  // Binds the view of the buffer at `binding` to the binding's buffer texture unit.
  void BindBufferView(int binding, GLuint view);
  void BindFramebuffer(GLuint framebuffer);
  void UseProgram(GLuint program);
  void SetColorMask(uint64_t mask);
  void SetDepthMask(bool write);
  void Enable(GLenum capability, bool on, int8_t* shadow);
  GLuint CompileShader(GLenum stage, const std::string& source, std::string* log);

  const GLExtensions extensions_;
  uint64_t epoch_ = 0;
  Pass pass_;
  std::set<std::string> refusals_;  // of the command buffer being run

  GLuint scratch_ = 0;
  GLuint zeros_ = 0;
  static constexpr size_t kZeroBytes = 64 * 1024;
  GLuint scratch_view_ = 0;
  size_t scratch_capacity_ = 0;
  GLuint read_framebuffer_ = 0;
  struct Framebuffer {
    GLuint name = 0;
    bool complete = false;
  };
  std::map<std::pair<GLuint, GLuint>, Framebuffer> framebuffers_;  // by colour, depth-stencil
  std::map<GLuint, PendingClear> pending_clears_;                  // by depth-stencil texture
  std::map<std::string, GLuint> shaders_;                          // by stage letter + source
  std::map<std::pair<GLuint, GLuint>, std::unique_ptr<GLProgram>> programs_;

  // The context's state as last set; -1 (or ~0) until first set.
  GLuint framebuffer_ = ~0u;
  GLuint program_ = ~0u;
  GLuint buffer_views_[kBindings];
  GLuint element_buffer_ = ~0u;
  GLuint units_[kBindings][2];  // 2D, 2D array
  int8_t blend_ = -1;
  GLenum blend_state_[6] = {};
  int64_t color_mask_ = -1;
  int8_t depth_test_ = -1;
  int8_t depth_mask_ = -1;
  GLenum depth_func_ = 0;
  int8_t stencil_test_ = -1;
  int8_t cull_face_ = -1;
  GLenum cull_side_ = 0;
  GLenum front_face_ = 0;
  int8_t polygon_offset_ = -1;
  float depth_bias_[3] = {-1, -1, -1};
  int8_t depth_clamp_ = -1;
};

}  // namespace platform::metal
