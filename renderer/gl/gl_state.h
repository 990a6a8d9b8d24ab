#pragma once

// kvtcore::renderer::GLState: the GL back end's shadow of one context's GL state machine.
// Every state change, bind and name allocation of the back end goes through the GLState of
// the context current on the calling thread (Current()), which remembers what it last set and
// skips calls that would change nothing. It also caches one linked program per program name,
// and answers capability questions.
//
// Caching rules. A setter with a dirty flag issues its GL call when the flag is set (at
// construction and after Reset) or the arguments differ from the cached ones; the viewport
// and the active texture unit have no flag and start at 0, so Viewport(0, 0, 0, 0) as the very
// first viewport is skipped and the first ActiveTexture is always issued. Binding buffer or
// texture name 0 is never sent to GL (the next non-zero bind replaces it anyway): it only sets
// the cache. Textures bound while no unit 0-7 is selected are not cached: the call goes to GL
// as it is.
//
// Shared objects. Textures and buffers belong to the sharegroup, so a binding cached by one
// context may go stale when another deletes or reuses the name. RecoverResources invalidates
// these bindings in every GLState, Flush in the calling thread's only; each BindBuffer and
// BindTexture checks first. Texture and buffer names are recycled through process-wide pools
// instead of being deleted: up to 110 texture and 1100 buffer names wait there and are trimmed
// to the 100 and 1000 most recent, with a GL delete, only while a context is current.
//
// Thread safety: a GLState is used only on the thread its context is current on and has no
// lock. The static members may be called from any thread: the pools have a lock each, the
// shared-state counter is atomic and glFlush calls are serialised.

#include "renderer/math/vector3f.h"
#include "renderer/reffed_ptr.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace kvtcore {
namespace renderer {

class ShaderProgram;
class ShaderState;

namespace gl {

// GL object types for debug labels.
enum class LabelType : unsigned {
  kBuffer = 0x9151,
  kVertexArray = 0x9154,
  kTexture = 0x1702,
  kRenderbuffer = 0x8D41,
  kFramebuffer = 0x8D40,
};

// Debug labels and group markers: callers label their objects with resource names and bracket
// framebuffer work. No debug tool reads them here, so they do nothing.
inline void LabelObject(LabelType, unsigned, const std::string&) {}
inline void PushGroupMarker(const char*) {}
inline void PopGroupMarker() {}

}  // namespace gl

class GLState {
 public:
  // Capability bits of the enabled and dirty sets.
  enum Capability : uint32_t {
    kBlend = 1,
    kCullFace = 2,
    kDepthTest = 4,
    kPolygonOffsetFill = 8,
    kStencilTest = 16,
    kScissorTest = 32,
  };

  GLState();
  virtual ~GLState();
  GLState(const GLState&) = delete;
  GLState& operator=(const GLState&) = delete;

  virtual void Viewport(int x, int y, int width, int height);
  virtual void Scissor(int x, int y, int width, int height);
  virtual void ActiveTexture(unsigned unit);
  virtual void BindBuffer(unsigned target, unsigned name);
  virtual void BufferData(unsigned target, intptr_t size, const void* data, unsigned usage);
  // The mapped storage for writing, or null when GL refuses.
  virtual void* MapBuffer(unsigned target, intptr_t length);
  virtual void UnmapBuffer(unsigned target);
  virtual void BindFramebuffer(unsigned name);
  virtual void BindRenderbuffer(unsigned name);
  virtual void BindTexture(unsigned name);
  virtual void ClearColor(const math::Vector4f& color);
  virtual void ClearStencil(int value);
  virtual void ClearDepth(float value);
  virtual void ColorMask(bool red, bool green, bool blue, bool alpha);
  virtual void GenTextures(int n, unsigned* names);
  virtual void GenerateMipmap(unsigned target);
  virtual void TexImage2D(unsigned target, int level, int internal_format, int width, int height,
                          int border, unsigned format, unsigned type, const void* pixels);
  virtual void TexSubImage2D(unsigned target, int level, int x, int y, int width, int height,
                             unsigned format, unsigned type, const void* pixels);
  virtual void ReadPixels(int x, int y, int width, int height, unsigned format, unsigned type,
                          void* pixels);
  virtual void GenFramebuffers(int n, unsigned* names);
  virtual void DeleteFramebuffers(int n, const unsigned* names);
  virtual void FramebufferTexture2D(unsigned target, unsigned attachment, unsigned texture_target,
                                    unsigned texture, int level);
  virtual void GenBuffers(int n, unsigned* names);
  virtual void GenRenderbuffers(int n, unsigned* names);
  virtual void DeleteRenderbuffers(int n, const unsigned* names);
  virtual void BindVertexArray(unsigned name);
  virtual void DeleteVertexArrays(int n, const unsigned* names);
  virtual void GenVertexArrays(int n, unsigned* names);
  virtual void DepthMask(bool write);
  virtual void EnableVertexAttribArray(unsigned index);
  virtual void VertexAttribPointer(unsigned index, int size, unsigned type, bool normalized,
                                   int stride, const void* pointer);
  virtual void DrawElements(unsigned mode, int count, unsigned type, const void* indices);
  virtual void DrawArrays(unsigned mode, int first, int count);
  virtual void DepthFunc(unsigned function);
  virtual void FrontFace(unsigned mode);
  virtual void BlendFunc(unsigned source, unsigned destination);
  virtual void StencilFunc(unsigned function, int reference, unsigned mask);
  virtual void StencilMask(unsigned mask);
  virtual void StencilOp(unsigned fail, unsigned depth_fail, unsigned pass);
  virtual void TexParameteri(unsigned name, int value);
  virtual void UseProgram(unsigned program);
  virtual void EnableCullFace();
  virtual void DisableCullFace();
  virtual void EnableBlend();
  virtual void DisableBlend();
  virtual void EnableDepthTest();
  virtual void DisableDepthTest();
  virtual void EnablePolygonOffsetFill();
  virtual void DisablePolygonOffsetFill();
  virtual void PolygonOffset(float factor, float units);
  virtual void EnableScissorTest();
  virtual void DisableScissorTest();
  virtual void EnableStencilTest();
  virtual void DisableStencilTest();
  virtual void LineWidth(float width);
  // Drops this state's shared-object bindings at their next check.
  virtual void FlushInternalState();

  // Makes every cached value dirty (the values stay, ignored until set again), no texture unit
  // selected, and the shared-object bindings due for a check.
  void Reset();
  // Replaces bytes [offset, offset + size) of the buffer bound to `target`; uncached.
  void BufferSubData(unsigned target, intptr_t offset, intptr_t size, const void* data);
  void EnableCapability(unsigned capability, uint32_t bit);
  void DisableCapability(unsigned capability, uint32_t bit);
  // Forgets the buffer and texture bindings when another context may have changed them.
  void ResetSharedStateIfRequired();

  // This context's program for the state's program name, made (and given the cache's own use,
  // which builds it) on first request. A program that failed to build stays cached without
  // that use: the states that use it build it again.
  KVTx_base::reffed_ptr<ShaderProgram>
  GetShaderProgram(const KVTx_base::reffed_ptr<ShaderState>& state);
  // The texture GL has bound to GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP (asked of GL, not the
  // cache); any other target is reported and answers 0.
  unsigned GetBoundTexture(unsigned target);

  // Returns names to the pools (see above); bindings of the calling thread's state to them are
  // forgotten.
  static void DeleteTextures(int n, const unsigned* names);
  static void DeleteBuffers(int n, const unsigned* names);
  // Forgets the calling thread's state's bindings to these buffer names, which are about to be
  // deleted in GL (GL unbinds them, so a cached binding would skip the next real bind).
  static void ForgetBufferBindings(int n, const unsigned* names);
  // Deletes every pooled name and every buffer kept for its storage (BufferStoragePool), with a
  // pooled context current, and invalidates every GLState's shared-object bindings.
  static void RecoverResources();
  // glFlush, serialised across threads; then the calling thread's state drops its
  // shared-object bindings.
  static void Flush();

  // The GLState of the context made current on this thread through the kit's context class,
  // or null. Making no context current leaves the last one recorded.
  static GLState* Current();
  static GLState* UnsafeCurrent();
  // Whether the calling thread has a current GL context.
  static bool HasCurrentContext();

  // Read once per process, with a pooled context current.
  static int GetMaxTextureSize();
  static float GetMaxLineWidth();
  static int GetOpenGLContextAPI();
  // Whether `name` is one of the extensions GL lists (a whole token, not a prefix).
  static bool ExtensionSupported(const char* name);

 protected:
  // Records `state` as the calling thread's current state (null allowed).
  static void SetCurrentState(GLState* state);

 private:
  static void InitializeCapabilities();
  // The cache entry of the selected texture unit, or null when no unit 0-7 is selected.
  unsigned* BoundTextureEntry();

  struct CachedProgram {
    KVTx_base::reffed_ptr<ShaderProgram> program;
    bool cache_uses_it = false;  // whether the cache's own use was taken
  };

  int viewport_x_ = 0, viewport_y_ = 0, viewport_width_ = 0, viewport_height_ = 0;
  int scissor_x_ = 0, scissor_y_ = 0, scissor_width_ = 0, scissor_height_ = 0;
  bool scissor_dirty_ = true;
  unsigned active_texture_ = 0;
  math::Vector4f clear_color_;
  bool clear_color_dirty_ = true;
  int clear_stencil_ = 0;
  bool clear_stencil_dirty_ = true;
  float clear_depth_ = 0;
  bool clear_depth_dirty_ = true;
  bool color_mask_[4] = {false, false, false, false};
  bool color_mask_dirty_ = true;
  bool depth_mask_ = false;
  bool depth_mask_dirty_ = true;
  unsigned depth_func_ = 0;
  bool depth_func_dirty_ = true;
  unsigned array_buffer_ = 0;
  unsigned element_array_buffer_ = 0;
  static constexpr int kCachedTextureUnits = 8;
  unsigned textures_[kCachedTextureUnits] = {};
  unsigned framebuffer_ = 0;
  bool framebuffer_dirty_ = true;
  unsigned renderbuffer_ = 0;
  bool renderbuffer_dirty_ = true;
  unsigned front_face_ = 0;
  bool front_face_dirty_ = true;
  unsigned vertex_array_ = 0;
  bool vertex_array_dirty_ = true;
  unsigned blend_source_ = 0, blend_destination_ = 0;
  bool blend_func_dirty_ = true;
  unsigned stencil_func_ = 0;
  int stencil_reference_ = 0;
  unsigned stencil_compare_mask_ = 0;
  bool stencil_func_dirty_ = true;
  unsigned stencil_write_mask_ = 0;
  bool stencil_write_mask_dirty_ = true;
  unsigned stencil_fail_ = 0, stencil_depth_fail_ = 0, stencil_pass_ = 0;
  bool stencil_op_dirty_ = true;
  float polygon_offset_factor_ = 0, polygon_offset_units_ = 0;
  bool polygon_offset_dirty_ = true;
  unsigned program_ = 0;
  bool program_dirty_ = true;
  std::map<std::string, CachedProgram> programs_;
  float line_width_ = 0;
  bool line_width_dirty_ = true;
  int64_t shared_state_version_ = 0;
  uint32_t enabled_capabilities_ = 0;
  uint32_t dirty_capabilities_ = ~0u;
};

}  // namespace renderer
}  // namespace kvtcore
