#include "renderer/gl/gl_api.h"

#include "platform/gles/display.h"
#include "platform/gles/driver_uploads.h"

namespace kvtcore {
namespace renderer {
namespace gl {
namespace internal {
std::atomic<const GLApi*> g_api_for_testing{nullptr};
}  // namespace internal

namespace {

template <typename F>
struct Missing;
// Stands in for an extension function the implementation lacks, and for every function once the
// kit has stopped calling the driver: does nothing and answers 0 (a failed mapping, no vertex
// array, no object), so callers see a failure rather than a crash.
template <typename R, typename... A>
struct Missing<R(A...)> {
  static R Call(A...) { return R(); }
};

// The calls that hand the driver bytes to store, and the draws, count them (driver_uploads.h)
// on their way through, whichever thread makes them.
void CountedBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  ::glBufferData(target, size, data, usage);
  if (data != nullptr && size > 0) platform::gles::CountDriverUpload(static_cast<uint64_t>(size));
}

void CountedBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
  ::glBufferSubData(target, offset, size, data);
  if (size > 0) platform::gles::CountDriverUpload(static_cast<uint64_t>(size));
}

void CountedTexImage2D(GLenum target, GLint level, GLint internal_format, GLsizei width,
                       GLsizei height, GLint border, GLenum format, GLenum type, const void* data) {
  ::glTexImage2D(target, level, internal_format, width, height, border, format, type, data);
  if (data != nullptr) {
    platform::gles::CountDriverUpload(
        platform::gles::DriverImageBytes(width, height, format, type));
  }
}

void CountedTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                          GLsizei height, GLenum format, GLenum type, const void* data) {
  ::glTexSubImage2D(target, level, x, y, width, height, format, type, data);
  platform::gles::CountDriverUpload(platform::gles::DriverImageBytes(width, height, format, type));
}

void CountedDrawArrays(GLenum mode, GLint first, GLsizei count) {
  ::glDrawArrays(mode, first, count);
  platform::gles::CountDriverDraw();
}

void CountedDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  ::glDrawElements(mode, count, type, indices);
  platform::gles::CountDriverDraw();
}

// The implementation's own mapping function; a mapped buffer is written whole (the back end
// maps write-only).
FunctionPointer<void*(GLenum, GLenum)> g_map_buffer = nullptr;
void* CountedMapBuffer(GLenum target, GLenum access) {
  void* mapped = g_map_buffer(target, access);
  if (mapped != nullptr) {
    GLint size = 0;
    ::glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    if (size > 0) platform::gles::CountDriverUpload(static_cast<uint64_t>(size));
  }
  return mapped;
}

GLApi LoadSystemApi() {
  GLApi api{};
#define KVT_GL_CORE_ENTRY(name, type) api.name = &::gl##name;
  KVT_GL_CORE_FUNCTIONS(KVT_GL_CORE_ENTRY)
#undef KVT_GL_CORE_ENTRY
#define KVT_GL_EXTENSION_ENTRY(name, type)                                                         \
  api.name =                                                                                       \
      reinterpret_cast<FunctionPointer<type>>(::platform::gles::GetProcAddress("gl" #name));       \
  if (api.name == nullptr) api.name = &Missing<type>::Call;
  KVT_GL_EXTENSION_FUNCTIONS(KVT_GL_EXTENSION_ENTRY)
#undef KVT_GL_EXTENSION_ENTRY
  api.BufferData = &CountedBufferData;
  api.BufferSubData = &CountedBufferSubData;
  api.TexImage2D = &CountedTexImage2D;
  api.TexSubImage2D = &CountedTexSubImage2D;
  api.DrawArrays = &CountedDrawArrays;
  api.DrawElements = &CountedDrawElements;
  if (api.MapBufferOES != &Missing<void*(GLenum, GLenum)>::Call) {
    g_map_buffer = api.MapBufferOES;
    api.MapBufferOES = &CountedMapBuffer;
  }
  return api;
}

// The table once the kit's calls into the driver have ended (platform/gles/display.h): the
// driver may be torn down under any call, and what a call would release goes with the process.
GLApi RestingApi() {
  GLApi api{};
#define KVT_GL_RESTING_ENTRY(name, type) api.name = &Missing<type>::Call;
  KVT_GL_FUNCTIONS(KVT_GL_RESTING_ENTRY)
#undef KVT_GL_RESTING_ENTRY
  return api;
}

}  // namespace

bool CopiesBuffers(const GLApi& api) {
  using Copy = void(GLenum, GLenum, GLintptr, GLintptr, GLsizeiptr);
  return api.CopyBufferSubData != nullptr && api.CopyBufferSubData != &Missing<Copy>::Call;
}

const GLApi& SystemApi() {
  if (platform::gles::DriverCallsEnded()) {
    static const GLApi resting = RestingApi();
    return resting;
  }
  static const GLApi api = LoadSystemApi();
  return api;
}

const GLApi* SetApiForTesting(const GLApi* api) {
  return internal::g_api_for_testing.exchange(api, std::memory_order_acq_rel);
}

}  // namespace gl
}  // namespace renderer
}  // namespace kvtcore
