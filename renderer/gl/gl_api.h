#pragma once

// Every GL entry point the GL back end calls, in one table. Code calls through it
// (`gl::Api().BindTexture(GL_TEXTURE_2D, name)`) instead of the GL functions themselves, so
// that a test can put a table in front of GL that records each call and then forwards it
// (recording_gl_api_test_util.h).
//
// The system table takes the OpenGL ES 2.0 core functions from the GL ES library and the
// extension functions (vertex array objects, buffer mapping, framebuffer discard) from EGL's
// lookup, since the library exports none of them; an extension the implementation lacks is
// null. The calls that hand the driver bytes to store (buffer data, texture images, mapped
// buffers), and the draws, count them as they pass (platform/gles/driver_uploads.h). Only
// OpenGL ES 2.0, these extensions and GLSL ES 1.00 are used, whatever version the context
// reports.
//
// Thread safety: Api() may be called from any thread; SetApiForTesting swaps the table for
// every thread and must not race with a test's own GL work.

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <atomic>

namespace kvtcore {
namespace renderer {
namespace gl {

// X(name, function type): the core functions, called as gl<name>.
#define KVT_GL_CORE_FUNCTIONS(X)                                                                   \
  X(ActiveTexture, void(GLenum))                                                                   \
  X(AttachShader, void(GLuint, GLuint))                                                            \
  X(BindAttribLocation, void(GLuint, GLuint, const GLchar*))                                       \
  X(BindBuffer, void(GLenum, GLuint))                                                              \
  X(BindFramebuffer, void(GLenum, GLuint))                                                         \
  X(BindRenderbuffer, void(GLenum, GLuint))                                                        \
  X(BindTexture, void(GLenum, GLuint))                                                             \
  X(BlendFunc, void(GLenum, GLenum))                                                               \
  X(BufferData, void(GLenum, GLsizeiptr, const void*, GLenum))                                     \
  X(BufferSubData, void(GLenum, GLintptr, GLsizeiptr, const void*))                                \
  X(CheckFramebufferStatus, GLenum(GLenum))                                                        \
  X(Clear, void(GLbitfield))                                                                       \
  X(ClearColor, void(GLfloat, GLfloat, GLfloat, GLfloat))                                          \
  X(ClearDepthf, void(GLfloat))                                                                    \
  X(ClearStencil, void(GLint))                                                                     \
  X(ColorMask, void(GLboolean, GLboolean, GLboolean, GLboolean))                                   \
  X(CompileShader, void(GLuint))                                                                   \
  X(CreateProgram, GLuint())                                                                       \
  X(CreateShader, GLuint(GLenum))                                                                  \
  X(DeleteBuffers, void(GLsizei, const GLuint*))                                                   \
  X(DeleteFramebuffers, void(GLsizei, const GLuint*))                                              \
  X(DeleteProgram, void(GLuint))                                                                   \
  X(DeleteRenderbuffers, void(GLsizei, const GLuint*))                                             \
  X(DeleteShader, void(GLuint))                                                                    \
  X(DeleteTextures, void(GLsizei, const GLuint*))                                                  \
  X(DepthFunc, void(GLenum))                                                                       \
  X(DepthMask, void(GLboolean))                                                                    \
  X(DetachShader, void(GLuint, GLuint))                                                            \
  X(Disable, void(GLenum))                                                                         \
  X(DrawArrays, void(GLenum, GLint, GLsizei))                                                      \
  X(DrawElements, void(GLenum, GLsizei, GLenum, const void*))                                      \
  X(Enable, void(GLenum))                                                                          \
  X(EnableVertexAttribArray, void(GLuint))                                                         \
  X(Finish, void())                                                                                \
  X(Flush, void())                                                                                 \
  X(FramebufferRenderbuffer, void(GLenum, GLenum, GLenum, GLuint))                                 \
  X(FramebufferTexture2D, void(GLenum, GLenum, GLenum, GLuint, GLint))                             \
  X(FrontFace, void(GLenum))                                                                       \
  X(GenBuffers, void(GLsizei, GLuint*))                                                            \
  X(GenFramebuffers, void(GLsizei, GLuint*))                                                       \
  X(GenRenderbuffers, void(GLsizei, GLuint*))                                                      \
  X(GenTextures, void(GLsizei, GLuint*))                                                           \
  X(GenerateMipmap, void(GLenum))                                                                  \
  X(GetError, GLenum())                                                                            \
  X(GetFloatv, void(GLenum, GLfloat*))                                                             \
  X(GetIntegerv, void(GLenum, GLint*))                                                             \
  X(GetProgramInfoLog, void(GLuint, GLsizei, GLsizei*, GLchar*))                                   \
  X(GetProgramiv, void(GLuint, GLenum, GLint*))                                                    \
  X(GetRenderbufferParameteriv, void(GLenum, GLenum, GLint*))                                      \
  X(GetShaderInfoLog, void(GLuint, GLsizei, GLsizei*, GLchar*))                                    \
  X(GetShaderiv, void(GLuint, GLenum, GLint*))                                                     \
  X(GetString, const GLubyte*(GLenum))                                                             \
  X(GetUniformLocation, GLint(GLuint, const GLchar*))                                              \
  X(GetUniformfv, void(GLuint, GLint, GLfloat*))                                                   \
  X(IsProgram, GLboolean(GLuint))                                                                  \
  X(IsShader, GLboolean(GLuint))                                                                   \
  X(IsTexture, GLboolean(GLuint))                                                                  \
  X(LineWidth, void(GLfloat))                                                                      \
  X(LinkProgram, void(GLuint))                                                                     \
  X(PixelStorei, void(GLenum, GLint))                                                              \
  X(PolygonOffset, void(GLfloat, GLfloat))                                                         \
  X(ReadPixels, void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                       \
  X(RenderbufferStorage, void(GLenum, GLenum, GLsizei, GLsizei))                                   \
  X(Scissor, void(GLint, GLint, GLsizei, GLsizei))                                                 \
  X(ShaderSource, void(GLuint, GLsizei, const GLchar* const*, const GLint*))                       \
  X(StencilFunc, void(GLenum, GLint, GLuint))                                                      \
  X(StencilMask, void(GLuint))                                                                     \
  X(StencilOp, void(GLenum, GLenum, GLenum))                                                       \
  X(TexImage2D, void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))  \
  X(TexParameteri, void(GLenum, GLenum, GLint))                                                    \
  X(TexSubImage2D,                                                                                 \
    void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*))              \
  X(Uniform1f, void(GLint, GLfloat))                                                               \
  X(Uniform1fv, void(GLint, GLsizei, const GLfloat*))                                              \
  X(Uniform1i, void(GLint, GLint))                                                                 \
  X(Uniform2f, void(GLint, GLfloat, GLfloat))                                                      \
  X(Uniform4f, void(GLint, GLfloat, GLfloat, GLfloat, GLfloat))                                    \
  X(Uniform4fv, void(GLint, GLsizei, const GLfloat*))                                              \
  X(UniformMatrix3fv, void(GLint, GLsizei, GLboolean, const GLfloat*))                             \
  X(UniformMatrix4fv, void(GLint, GLsizei, GLboolean, const GLfloat*))                             \
  X(UseProgram, void(GLuint))                                                                      \
  X(VertexAttribPointer, void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))             \
  X(Viewport, void(GLint, GLint, GLsizei, GLsizei))

// X(name, function type): the extension functions, called as gl<name>.
#define KVT_GL_EXTENSION_FUNCTIONS(X)                                                              \
  X(BindVertexArrayOES, void(GLuint))                                                              \
  X(DeleteVertexArraysOES, void(GLsizei, const GLuint*))                                           \
  X(GenVertexArraysOES, void(GLsizei, GLuint*))                                                    \
  X(MapBufferOES, void*(GLenum, GLenum))                                                           \
  X(UnmapBufferOES, GLboolean(GLenum))                                                             \
  X(DiscardFramebufferEXT, void(GLenum, GLsizei, const GLenum*))                                   \
  X(CopyBufferSubData, void(GLenum, GLenum, GLintptr, GLintptr, GLsizeiptr))

#define KVT_GL_FUNCTIONS(X) KVT_GL_CORE_FUNCTIONS(X) KVT_GL_EXTENSION_FUNCTIONS(X)

// A pointer to a function of type F.
template <typename F>
using FunctionPointer = F*;

struct GLApi {
#define KVT_GL_MEMBER(name, type) FunctionPointer<type> name;
  KVT_GL_FUNCTIONS(KVT_GL_MEMBER)
#undef KVT_GL_MEMBER
};

// The table of the implementation, loaded on first use; once the kit has stopped calling the
// driver at exit (platform/gles/display.h), a table whose calls do nothing and answer 0.
const GLApi& SystemApi();

namespace internal {
extern std::atomic<const GLApi*> g_api_for_testing;
}  // namespace internal

// Whether `api` copies between buffers on the device (GLES 3): a buffer that grows then keeps
// its bytes without their going through the driver again.
bool CopiesBuffers(const GLApi& api);

// The table in use: the system's, unless a test put another in front of it.
inline const GLApi& Api() {
  const GLApi* api = internal::g_api_for_testing.load(std::memory_order_acquire);
  return api != nullptr ? *api : SystemApi();
}

// Makes `api` (which must outlive its use) the table every thread calls through; null goes
// back to the system's. Returns the table set before (null for the system's).
const GLApi* SetApiForTesting(const GLApi* api);

}  // namespace gl
}  // namespace renderer
}  // namespace kvtcore
