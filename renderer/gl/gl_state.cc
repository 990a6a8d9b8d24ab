/*
 * Keeps a copy of GL state per GLState object, so that a setter whose value is already cached and
 * not marked dirty returns without a GL call. Each thread works on the state installed with
 * SetCurrentState. Buffer and texture bindings are further tied to a process-wide counter: when a
 * state's version differs from it, those bindings are dropped before the next bind. Texture and
 * buffer names pass through process-wide locked pools, from which they are reused before new ones
 * are generated. Device limits are read once, in a context borrowed from the pool, and calls that
 * reach GL feed the frame statistics.
 */
#include "renderer/gl/gl_state.h"

#include "base/report_error.h"
#include "renderer/frame_stats.h"
#include "renderer/gl/buffer_storage_pool.h"
#include "renderer/gl/extension_list.h"
#include "platform/gles/context.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/shader_program.h"
#include "renderer/gl/shader_state.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/mutex.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace kvtcore {
namespace renderer {
namespace {

using KVTx_base::Mutex;
using KVTx_base::MutexLock;

// Pooled names wait for reuse; past `threshold` the oldest are deleted down to `keep`.
struct NamePool {
  Mutex lock;
  // Ordered oldest first: returned names are appended at the back, and reuse takes from the back
  // too.
  std::vector<unsigned> names GUARDED_BY(lock);
};

// The gap between the two limits groups the deletes. With names returned one at a time and a
// context current, the 111th texture name triggers a delete of the 11 oldest and leaves 100; for
// buffers, the 1101st deletes 101.
constexpr size_t kTexturePoolKeep = 100;
constexpr size_t kTexturePoolThreshold = 110;
constexpr size_t kBufferPoolKeep = 1000;
constexpr size_t kBufferPoolThreshold = 1100;

// Never destroyed: threads may return names while the process exits.
NamePool& TexturePool() {
  static NamePool* const pool = new NamePool;
  return *pool;
}

NamePool& BufferPool() {
  static NamePool* const pool = new NamePool;
  return *pool;
}

// Shared by all threads so that their glFlush calls run one after another.
Mutex& FlushLock() {
  static Mutex* const lock = new Mutex;
  return *lock;
}

// Raised when resources are recovered. A state compares its own version with this value before it
// trusts its cached buffer and texture bindings.
std::atomic<int64_t> s_shared_state_value{0};

// Null on a thread until SetCurrentState installs a state there.
thread_local GLState* t_current_state = nullptr;

// Capabilities, read once.
struct GLCapabilities {
  int max_texture_size = 0;
  float max_line_width = 0;
  const char* extensions_string = nullptr;
  int opengl_context_api = 0;
};

// A function-local static rather than a once flag: the sanitizer sees the guard's ordering, so
// threads reading the values after another thread filled them are not reported as racing.
const GLCapabilities& Capabilities() {
  static const GLCapabilities capabilities = [] {
    GLCapabilities read;
    // The queries below need a current context, which the calling thread may not have, so one is
    // borrowed for the length of this lambda.
    GLScopedContextFromPool context(false);
    GLint max_texture_size = 0;
    gl::Api().GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size);
    read.max_texture_size = max_texture_size;
    GLfloat line_widths[2] = {0, 0};
    gl::Api().GetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, line_widths);
    // GL returns the range as minimum and maximum; only the upper end is kept.
    read.max_line_width = line_widths[1];
    if (const GLubyte* extensions = gl::Api().GetString(GL_EXTENSIONS); extensions != nullptr) {
      // The string belongs to GL and the borrowed context is about to be given back, so a copy is
      // kept for the life of the process.
      read.extensions_string = ::strdup(reinterpret_cast<const char*>(extensions));
    }
    return read;
  }();
  return capabilities;
}

// Takes up to n names from the end of the pool (in pool order) and generates the rest.
void TakeNames(NamePool& pool, int n, unsigned* out, void (*generate)(GLsizei, GLuint*)) {
  // Also keeps a negative count from turning into a huge size_t below.
  if (n <= 0) return;
  size_t taken = 0;
  {
    // The lock covers the pool only; generating the missing names happens after it is released, so
    // other threads do not wait on GL.
    MutexLock lock(&pool.lock);
    taken = std::min(static_cast<size_t>(n), pool.names.size());
    // With names 5, 6, 7 in the pool and n = 2, first is 1: 6 and 7 are handed out and 5 stays.
    // With n = 5 all three are taken and two more are generated behind them.
    const size_t first = pool.names.size() - taken;
    std::copy(pool.names.begin() + static_cast<ptrdiff_t>(first), pool.names.end(), out);
    pool.names.resize(first);
  }
  if (static_cast<size_t>(n) > taken) {
    generate(static_cast<GLsizei>(n - taken), out + taken);
  }
}

// Names are not checked for duplicates, so a caller must return each name once; a name pooled
// twice could be handed to two owners.
void RecycleNames(NamePool& pool, int n, const unsigned* names, size_t keep, size_t threshold,
                  void (*remove)(GLsizei, const GLuint*)) {
  if (n <= 0 || names == nullptr) return;
  MutexLock lock(&pool.lock);
  pool.names.insert(pool.names.end(), names, names + n);
  // Names are only deleted in GL while a context is current; otherwise they wait here.
  if (pool.names.size() > threshold && GLState::HasCurrentContext()) {
    // Trims from the front, where the longest-waiting names are, and down to `keep` rather than to
    // the threshold, so the next returns do not trigger a delete again.
    const size_t excess = pool.names.size() - keep;
    remove(static_cast<GLsizei>(excess), pool.names.data());
    pool.names.erase(pool.names.begin(), pool.names.begin() + static_cast<ptrdiff_t>(excess));
  }
}

void GenerateTextures(GLsizei n, GLuint* out) {
  gl::Api().GenTextures(n, out);
}
void GenerateBuffers(GLsizei n, GLuint* out) {
  gl::Api().GenBuffers(n, out);
}
void RemoveTextures(GLsizei n, const GLuint* names) {
  gl::Api().DeleteTextures(n, names);
}
void RemoveBuffers(GLsizei n, const GLuint* names) {
  gl::Api().DeleteBuffers(n, names);
}

// The bytes of a tightly packed image, for the frame statistics.
uint64_t ImageBytes(int width, int height, unsigned format, unsigned type) {
  uint64_t pixel = 2;  // the packed 16-bit types
  if (type == GL_UNSIGNED_BYTE) {
    // One byte per channel: 4 for RGBA, 3 for RGB, 2 for luminance with alpha, 1 for the other
    // formats. A 4 by 2 RGB image counts 3 * 4 * 2 = 24 bytes.
    pixel = format == GL_RGBA ? 4 : format == GL_RGB ? 3 : format == GL_LUMINANCE_ALPHA ? 2 : 1;
  } else if (type == GL_FLOAT) {
    // Float images are counted as four 4-byte channels whatever their format.
    pixel = 16;
  }
  // The widening of width makes the whole product 64-bit, and an empty or negative size counts as
  // 0.
  return width > 0 && height > 0 ? pixel * static_cast<uint64_t>(width) * height : 0;
}

}  // namespace

GLState::GLState() = default;

GLState::~GLState() {
  for (auto& [name, cached] : programs_) {
    // Only programs whose UsingRef succeeded are released, so each release matches a use this
    // cache really holds.
    if (cached.cache_uses_it) cached.program->UsingUnref();
  }
  programs_.clear();
}

void GLState::Viewport(int x, int y, int width, int height) {
  if (x == viewport_x_ && y == viewport_y_ && width == viewport_width_ &&
      height == viewport_height_) {
    return;
  }
  gl::Api().Viewport(x, y, width, height);
  viewport_x_ = x, viewport_y_ = y, viewport_width_ = width, viewport_height_ = height;
}

void GLState::Scissor(int x, int y, int width, int height) {
  // The cached rectangle counts only while the dirty flag is clear. After Reset the next call goes
  // to GL even with equal values, then clears the flag; the other setters with a dirty flag follow
  // the same pattern.
  if (!scissor_dirty_ && x == scissor_x_ && y == scissor_y_ && width == scissor_width_ &&
      height == scissor_height_) {
    return;
  }
  gl::Api().Scissor(x, y, width, height);
  scissor_x_ = x, scissor_y_ = y, scissor_width_ = width, scissor_height_ = height;
  scissor_dirty_ = false;
}

void GLState::ActiveTexture(unsigned unit) {
  // There is no dirty flag here: Reset stores 0, which differs from every GL_TEXTURE0-based unit,
  // so the next selection reaches GL.
  if (unit == active_texture_) return;
  gl::Api().ActiveTexture(unit);
  active_texture_ = unit;
}

void GLState::BindBuffer(unsigned target, unsigned name) {
  // Must run before the cached name is read, because it may set that name to 0.
  ResetSharedStateIfRequired();
  // Any target other than GL_ARRAY_BUFFER is cached as the element array binding.
  unsigned& cached = target == GL_ARRAY_BUFFER ? array_buffer_ : element_array_buffer_;
  if (cached == name) return;
  // Binding 0 changes the cache alone and leaves GL's binding in place. The next non-zero name
  // then differs from the cached 0 and is sent to GL.
  if (name != 0) {
    gl::Api().BindBuffer(target, name);
    frame_stats::CountStateChange();
  }
  cached = name;
}

void GLState::BufferData(unsigned target, intptr_t size, const void* data, unsigned usage) {
  gl::Api().BufferData(target, size, data, usage);
  // A null pointer only allocates storage, so no upload is counted.
  if (data != nullptr) frame_stats::CountUpload(0, static_cast<uint64_t>(size));
}

void GLState::BufferSubData(unsigned target, intptr_t offset, intptr_t size, const void* data) {
  gl::Api().BufferSubData(target, offset, size, data);
  frame_stats::CountUpload(0, static_cast<uint64_t>(size));
}

void* GLState::MapBuffer(unsigned target, intptr_t length) {
  InitializeCapabilities();
  // Mapped write-only: the caller writes the whole length.
  frame_stats::CountUpload(0, static_cast<uint64_t>(length));
  return gl::Api().MapBufferOES(target, GL_WRITE_ONLY_OES);
}

void GLState::UnmapBuffer(unsigned target) {
  gl::Api().UnmapBufferOES(target);
}

void GLState::BindFramebuffer(unsigned name) {
  if (!framebuffer_dirty_ && name == framebuffer_) return;
  gl::Api().BindFramebuffer(GL_FRAMEBUFFER, name);
  // Counted after the early return, so the statistics show changes sent to GL, not changes asked
  // for.
  frame_stats::CountStateChange();
  framebuffer_ = name;
  framebuffer_dirty_ = false;
}

void GLState::BindRenderbuffer(unsigned name) {
  if (!renderbuffer_dirty_ && name == renderbuffer_) return;
  gl::Api().BindRenderbuffer(GL_RENDERBUFFER, name);
  renderbuffer_ = name;
  renderbuffer_dirty_ = false;
}

unsigned* GLState::BoundTextureEntry() {
  // GL_TEXTURE0 + 3 gives index 3. Below GL_TEXTURE0, as after Reset, the unsigned subtraction
  // wraps, and the comparison in the return line turns that into null.
  const unsigned index = active_texture_ - GL_TEXTURE0;
  return active_texture_ >= GL_TEXTURE0 && index < kCachedTextureUnits ? &textures_[index]
                                                                       : nullptr;
}

void GLState::BindTexture(unsigned name) {
  // As in BindBuffer, stale bindings have to be dropped before the cached entry is compared.
  ResetSharedStateIfRequired();
  unsigned* cached = BoundTextureEntry();
  if (cached == nullptr) {
    // No unit the cache covers is selected: GL decides which unit this binds.
    gl::Api().BindTexture(GL_TEXTURE_2D, name);
    return;
  }
  if (*cached == name) return;
  // Name 0 is only noted in the cache, as for buffers, so binding the earlier texture again will
  // reach GL.
  if (name != 0) {
    gl::Api().BindTexture(GL_TEXTURE_2D, name);
    frame_stats::CountStateChange();
  }
  *cached = name;
}

void GLState::ClearColor(const math::Vector4f& color) {
  if (!clear_color_dirty_ && color == clear_color_) return;
  gl::Api().ClearColor(color.x, color.y, color.z, color.w);
  clear_color_ = color;
  clear_color_dirty_ = false;
}

void GLState::ClearStencil(int value) {
  if (!clear_stencil_dirty_ && value == clear_stencil_) return;
  gl::Api().ClearStencil(value);
  clear_stencil_ = value;
  clear_stencil_dirty_ = false;
}

void GLState::ClearDepth(float value) {
  if (!clear_depth_dirty_ && value == clear_depth_) return;
  gl::Api().ClearDepthf(value);
  clear_depth_ = value;
  clear_depth_dirty_ = false;
}

void GLState::ColorMask(bool red, bool green, bool blue, bool alpha) {
  if (!color_mask_dirty_ && red == color_mask_[0] && green == color_mask_[1] &&
      blue == color_mask_[2] && alpha == color_mask_[3]) {
    return;
  }
  gl::Api().ColorMask(red, green, blue, alpha);
  frame_stats::CountStateChange();
  color_mask_[0] = red, color_mask_[1] = green, color_mask_[2] = blue, color_mask_[3] = alpha;
  color_mask_dirty_ = false;
}

void GLState::GenTextures(int n, unsigned* names) {
  // A name from the pool was never deleted, so it still has its earlier image and parameters;
  // callers must set everything they rely on.
  TakeNames(TexturePool(), n, names, &GenerateTextures);
}

void GLState::GenerateMipmap(unsigned target) {
  gl::Api().GenerateMipmap(target);
}

void GLState::TexImage2D(unsigned target, int level, int internal_format, int width, int height,
                         int border, unsigned format, unsigned type, const void* pixels) {
  gl::Api().TexImage2D(target, level, internal_format, width, height, border, format, type, pixels);
  // Without pixels the call only reserves the image, so nothing is counted as uploaded.
  if (pixels != nullptr) frame_stats::CountUpload(0, ImageBytes(width, height, format, type));
}

void GLState::TexSubImage2D(unsigned target, int level, int x, int y, int width, int height,
                            unsigned format, unsigned type, const void* pixels) {
  gl::Api().TexSubImage2D(target, level, x, y, width, height, format, type, pixels);
  frame_stats::CountUpload(0, ImageBytes(width, height, format, type));
}

void GLState::ReadPixels(int x, int y, int width, int height, unsigned format, unsigned type,
                         void* pixels) {
  gl::Api().ReadPixels(x, y, width, height, format, type, pixels);
}

void GLState::GenFramebuffers(int n, unsigned* names) {
  gl::Api().GenFramebuffers(n, names);
}

void GLState::DeleteFramebuffers(int n, const unsigned* names) {
  gl::Api().DeleteFramebuffers(n, names);
  // GL binds framebuffer 0 when the bound one is deleted; the cache cannot tell which it was.
  framebuffer_dirty_ = true;
}

void GLState::FramebufferTexture2D(unsigned target, unsigned attachment, unsigned texture_target,
                                   unsigned texture, int level) {
  gl::Api().FramebufferTexture2D(target, attachment, texture_target, texture, level);
}

void GLState::GenBuffers(int n, unsigned* names) {
  // Reused names come first here too, and such a buffer keeps its old storage until BufferData
  // replaces it.
  TakeNames(BufferPool(), n, names, &GenerateBuffers);
}

void GLState::GenRenderbuffers(int n, unsigned* names) {
  gl::Api().GenRenderbuffers(n, names);
}

void GLState::DeleteRenderbuffers(int n, const unsigned* names) {
  for (int i = 0; i < n; ++i) {
    // GL falls back to binding 0 when the bound renderbuffer is deleted. Without the flag, a new
    // renderbuffer given the same name would look bound already and its bind would be skipped.
    if (names[i] == renderbuffer_) renderbuffer_dirty_ = true;
  }
  gl::Api().DeleteRenderbuffers(n, names);
}

// The cached element buffer is set to 0 on a real switch, so the next element buffer bind reaches
// GL and is recorded in the new vertex array. When the array is already bound, the early return
// keeps the cached name.
void GLState::BindVertexArray(unsigned name) {
  if (!vertex_array_dirty_ && name == vertex_array_) return;
  // The element array binding is part of the vertex array's state.
  element_array_buffer_ = 0;
  gl::Api().BindVertexArrayOES(name);
  frame_stats::CountStateChange();
  vertex_array_ = name;
  vertex_array_dirty_ = false;
}

void GLState::DeleteVertexArrays(int n, const unsigned* names) {
  for (int i = 0; i < n; ++i) {
    // Deleting the bound vertex array returns GL to array 0, so the cached name no longer holds.
    if (names[i] == vertex_array_) vertex_array_dirty_ = true;
  }
  gl::Api().DeleteVertexArraysOES(n, names);
}

void GLState::GenVertexArrays(int n, unsigned* names) {
  gl::Api().GenVertexArraysOES(n, names);
}

void GLState::DepthMask(bool write) {
  if (!depth_mask_dirty_ && write == depth_mask_) return;
  gl::Api().DepthMask(write);
  frame_stats::CountStateChange();
  depth_mask_ = write;
  depth_mask_dirty_ = false;
}

void GLState::EnableVertexAttribArray(unsigned index) {
  gl::Api().EnableVertexAttribArray(index);
}

void GLState::VertexAttribPointer(unsigned index, int size, unsigned type, bool normalized,
                                  int stride, const void* pointer) {
  gl::Api().VertexAttribPointer(index, size, type, normalized, stride, pointer);
}

void GLState::DrawElements(unsigned mode, int count, unsigned type, const void* indices) {
  gl::Api().DrawElements(mode, count, type, indices);
  frame_stats::CountDraw();
}

void GLState::DrawArrays(unsigned mode, int first, int count) {
  gl::Api().DrawArrays(mode, first, count);
  frame_stats::CountDraw();
}

void GLState::DepthFunc(unsigned function) {
  if (!depth_func_dirty_ && function == depth_func_) return;
  gl::Api().DepthFunc(function);
  frame_stats::CountStateChange();
  depth_func_ = function;
  depth_func_dirty_ = false;
}

void GLState::FrontFace(unsigned mode) {
  if (!front_face_dirty_ && mode == front_face_) return;
  gl::Api().FrontFace(mode);
  frame_stats::CountStateChange();
  front_face_ = mode;
  front_face_dirty_ = false;
}

void GLState::BlendFunc(unsigned source, unsigned destination) {
  if (!blend_func_dirty_ && source == blend_source_ && destination == blend_destination_) return;
  gl::Api().BlendFunc(source, destination);
  frame_stats::CountStateChange();
  blend_source_ = source, blend_destination_ = destination;
  blend_func_dirty_ = false;
}

void GLState::StencilFunc(unsigned function, int reference, unsigned mask) {
  if (!stencil_func_dirty_ && function == stencil_func_ && reference == stencil_reference_ &&
      mask == stencil_compare_mask_) {
    return;
  }
  gl::Api().StencilFunc(function, reference, mask);
  frame_stats::CountStateChange();
  stencil_func_ = function, stencil_reference_ = reference, stencil_compare_mask_ = mask;
  stencil_func_dirty_ = false;
}

void GLState::StencilMask(unsigned mask) {
  if (!stencil_write_mask_dirty_ && mask == stencil_write_mask_) return;
  gl::Api().StencilMask(mask);
  frame_stats::CountStateChange();
  stencil_write_mask_ = mask;
  stencil_write_mask_dirty_ = false;
}

void GLState::StencilOp(unsigned fail, unsigned depth_fail, unsigned pass) {
  if (!stencil_op_dirty_ && fail == stencil_fail_ && depth_fail == stencil_depth_fail_ &&
      pass == stencil_pass_) {
    return;
  }
  gl::Api().StencilOp(fail, depth_fail, pass);
  frame_stats::CountStateChange();
  stencil_fail_ = fail, stencil_depth_fail_ = depth_fail, stencil_pass_ = pass;
  stencil_op_dirty_ = false;
}

void GLState::TexParameteri(unsigned name, int value) {
  // Fixed to the 2D target, the same one BindTexture uses, so it changes the texture bound to the
  // active unit.
  gl::Api().TexParameteri(GL_TEXTURE_2D, name, value);
}

void GLState::UseProgram(unsigned program) {
  if (!program_dirty_ && program == program_) return;
  gl::Api().UseProgram(program);
  frame_stats::CountStateChange();
  program_ = program;
  program_dirty_ = false;
}

void GLState::EnableCullFace() {
  EnableCapability(GL_CULL_FACE, kCullFace);
}
void GLState::DisableCullFace() {
  DisableCapability(GL_CULL_FACE, kCullFace);
}
void GLState::EnableBlend() {
  EnableCapability(GL_BLEND, kBlend);
}
void GLState::DisableBlend() {
  DisableCapability(GL_BLEND, kBlend);
}
void GLState::EnableDepthTest() {
  EnableCapability(GL_DEPTH_TEST, kDepthTest);
}
void GLState::DisableDepthTest() {
  DisableCapability(GL_DEPTH_TEST, kDepthTest);
}
void GLState::EnablePolygonOffsetFill() {
  EnableCapability(GL_POLYGON_OFFSET_FILL, kPolygonOffsetFill);
}
void GLState::DisablePolygonOffsetFill() {
  DisableCapability(GL_POLYGON_OFFSET_FILL, kPolygonOffsetFill);
}

void GLState::PolygonOffset(float factor, float units) {
  if (!polygon_offset_dirty_ && factor == polygon_offset_factor_ &&
      units == polygon_offset_units_) {
    return;
  }
  gl::Api().PolygonOffset(factor, units);
  frame_stats::CountStateChange();
  polygon_offset_factor_ = factor, polygon_offset_units_ = units;
  polygon_offset_dirty_ = false;
}

void GLState::EnableScissorTest() {
  EnableCapability(GL_SCISSOR_TEST, kScissorTest);
}
void GLState::DisableScissorTest() {
  DisableCapability(GL_SCISSOR_TEST, kScissorTest);
}
void GLState::EnableStencilTest() {
  EnableCapability(GL_STENCIL_TEST, kStencilTest);
}
void GLState::DisableStencilTest() {
  DisableCapability(GL_STENCIL_TEST, kStencilTest);
}

void GLState::LineWidth(float width) {
  if (!line_width_dirty_ && width == line_width_) return;
  gl::Api().LineWidth(width);
  frame_stats::CountStateChange();
  line_width_ = width;
  line_width_dirty_ = false;
}

void GLState::FlushInternalState() {
  // The shared counter only grows, so a version lowered below it cannot match again. The next
  // buffer or texture bind therefore drops the cached bindings and adopts the counter's value.
  --shared_state_version_;
}

// Makes no GL call: it marks cached values as unknown, so the next setter for each sends its value
// even if it seems unchanged.
void GLState::Reset() {
  scissor_dirty_ = clear_color_dirty_ = clear_stencil_dirty_ = clear_depth_dirty_ = true;
  color_mask_dirty_ = depth_mask_dirty_ = depth_func_dirty_ = framebuffer_dirty_ = true;
  renderbuffer_dirty_ = front_face_dirty_ = vertex_array_dirty_ = blend_func_dirty_ = true;
  stencil_func_dirty_ = stencil_write_mask_dirty_ = stencil_op_dirty_ = true;
  polygon_offset_dirty_ = program_dirty_ = line_width_dirty_ = true;
  // With every bit dirty, the first enable or disable of each capability goes to GL whatever the
  // enabled bits say.
  dirty_capabilities_ = ~0u;
  // Zero is not a texture unit, so until ActiveTexture is called again BindTexture bypasses the
  // cache and binds directly.
  active_texture_ = 0;
  shared_state_version_ = 0;
}

void GLState::EnableCapability(unsigned capability, uint32_t bit) {
  // Starting clean and disabled, a first enable of blending calls GL and sets the bit, and a
  // second one does nothing. A dirty bit forces the call because the enabled bit cannot be relied
  // on.
  if ((dirty_capabilities_ & bit) != 0 || (enabled_capabilities_ & bit) == 0) {
    gl::Api().Enable(capability);
    frame_stats::CountStateChange();
  }
  enabled_capabilities_ |= bit;
  // The call has made GL and the cache agree, so the bit is trusted from here on.
  dirty_capabilities_ &= ~bit;
}

void GLState::DisableCapability(unsigned capability, uint32_t bit) {
  if ((dirty_capabilities_ & bit) != 0 || (enabled_capabilities_ & bit) != 0) {
    gl::Api().Disable(capability);
    frame_stats::CountStateChange();
  }
  enabled_capabilities_ &= ~bit;
  dirty_capabilities_ &= ~bit;
}

void GLState::ResetSharedStateIfRequired() {
  // Pairs with the release in RecoverResources, so a thread that sees the new value also sees what
  // was written before it was raised.
  const int64_t shared = s_shared_state_value.load(std::memory_order_acquire);
  if (shared == shared_state_version_) return;
  // Zero differs from any real name, so the next non-zero bind of each target or unit is issued.
  array_buffer_ = element_array_buffer_ = 0;
  std::fill(std::begin(textures_), std::end(textures_), 0u);
  shared_state_version_ = shared;
}

KVTx_base::reffed_ptr<ShaderProgram>
GLState::GetShaderProgram(const KVTx_base::reffed_ptr<ShaderState>& state) {
  // Programs are shared by name within this state: the lookup inserts an empty entry on the first
  // request, and later states with the same program name get the program built then.
  CachedProgram& cached = programs_[state->ProgramName()];
  if (cached.program == nullptr) {
    cached.program = state->InstantiateProgram();
    // The result is kept so the destructor knows whether there is a use to give back. A program
    // that refuses stays cached and is still returned, and it is not asked again here.
    cached.cache_uses_it = cached.program->UsingRef();
  }
  return cached.program;
}

// Asks GL rather than the cache, which does not record cube map bindings and may hold 0 while GL
// still has a texture bound.
unsigned GLState::GetBoundTexture(unsigned target) {
  GLint name = 0;
  if (target == GL_TEXTURE_2D) {
    gl::Api().GetIntegerv(GL_TEXTURE_BINDING_2D, &name);
  } else if (target == GL_TEXTURE_CUBE_MAP) {
    gl::Api().GetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &name);
  } else {
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "Invalid target %d received", static_cast<int>(target));
  }
  return static_cast<unsigned>(name);
}

void GLState::DeleteTextures(int n, const unsigned* names) {
  if (GLState* state = Current(); state != nullptr) {
    for (int i = 0; i < n; ++i) {
      for (unsigned& bound : state->textures_) {
        // Cleared in every cached unit, since one texture may be bound to several. Otherwise a
        // later texture with the same name could look bound already.
        if (bound == names[i]) bound = 0;
      }
    }
  }
  // Comes after the cache is cleared, because once pooled the name can be handed to another
  // thread.
  RecycleNames(TexturePool(), n, names, kTexturePoolKeep, kTexturePoolThreshold, &RemoveTextures);
}

// Touches the calling thread's state only, and does nothing when that thread has none.
void GLState::ForgetBufferBindings(int n, const unsigned* names) {
  if (GLState* state = Current(); state != nullptr) {
    for (int i = 0; i < n; ++i) {
      if (state->array_buffer_ == names[i]) state->array_buffer_ = 0;
      if (state->element_array_buffer_ == names[i]) state->element_array_buffer_ = 0;
    }
  }
}

void GLState::DeleteBuffers(int n, const unsigned* names) {
  // Done before the names enter the pool, where they may be reused or deleted at once.
  ForgetBufferBindings(n, names);
  RecycleNames(BufferPool(), n, names, kBufferPoolKeep, kBufferPoolThreshold, &RemoveBuffers);
}

void GLState::RecoverResources() {
  // Raised first, so that every state drops its cached bindings at its next buffer or texture bind
  // and does not go on relying on names deleted below.
  s_shared_state_value.fetch_add(1, std::memory_order_acq_rel);
  std::vector<unsigned> textures, buffers;
  {
    MutexLock lock(&TexturePool().lock);
    // Swapping empties the pool under the lock and leaves the GL deletes for later, outside it.
    // The same is done for buffers.
    textures.swap(TexturePool().names);
  }
  {
    MutexLock lock(&BufferPool().lock);
    buffers.swap(BufferPool().names);
  }
  // Names held by the buffer storage pool join the pooled ones, so a single call deletes them all.
  const std::vector<unsigned> stored = BufferStoragePool::Shared().TakeAll();
  buffers.insert(buffers.end(), stored.begin(), stored.end());
  // The deletes need a current context, and the calling thread may have none of its own.
  GLScopedContextFromPool context(false);
  if (!textures.empty()) {
    gl::Api().DeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
  }
  if (!buffers.empty()) {
    gl::Api().DeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
  }
}

void GLState::Flush() {
  {
    MutexLock lock(&FlushLock());
    gl::Api().Flush();
  }
  // GL shows changes made to a shared object in another context once the object is bound again, so
  // after a flush the next binds must not be skipped as already done.
  if (GLState* state = Current(); state != nullptr) state->FlushInternalState();
}

GLState* GLState::Current() {
  return t_current_state;
}

GLState* GLState::UnsafeCurrent() {
  return t_current_state;
}

// Looks at the platform's context, not at the installed GLState, so the two answers may differ on
// a thread that has only one of them.
bool GLState::HasCurrentContext() {
  return platform::gles::Context::currentContext() != nullptr;
}

void GLState::SetCurrentState(GLState* state) {
  // Only the pointer is kept, so the caller must replace or clear it before the state is
  // destroyed.
  t_current_state = state;
}

void GLState::InitializeCapabilities() {
  // Called for its effect: the first call does the read, later ones find the values in place.
  Capabilities();
}

// May borrow a context on the first call; after that it returns the stored value without touching
// GL.
int GLState::GetMaxTextureSize() {
  return Capabilities().max_texture_size;
}

float GLState::GetMaxLineWidth() {
  return Capabilities().max_line_width;
}

int GLState::GetOpenGLContextAPI() {
  return Capabilities().opengl_context_api;
}

bool GLState::ExtensionSupported(const char* name) {
  return ExtensionListContains(Capabilities().extensions_string, name);
}

}  // namespace renderer
}  // namespace kvtcore
