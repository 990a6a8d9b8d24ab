/*
 * Turns two source strings into a linked program and avoids repeated matrix uploads.
 * WillStartUsingResource drives the work: CreateProgram compiles through LoadShader, binds
 * attributes, links, and hands back a name whose uniforms are then looked up. Failure travels
 * upwards as 0, and the step that fails deletes what exists so far. The thread needs a current
 * GLState by the time uniforms are bound.
 */
#include "renderer/gl/shader_program.h"

#include "base/report_error.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"

namespace kvtcore {
namespace renderer {
namespace {

// The info log of a shader or program, or "Unknown" when GL has none.
std::string InfoLog(GLuint object, void (*get_length)(GLuint, GLenum, GLint*),
                    void (*get_log)(GLuint, GLsizei, GLsizei*, GLchar*)) {
  GLint length = 0;
  get_length(object, GL_INFO_LOG_LENGTH, &length);
  // The length counts the terminating null, so 0 means that there is no log.
  if (length < 1) return "Unknown";
  std::string log(static_cast<size_t>(length), '\0');
  GLsizei written = 0;
  get_log(object, length, &written, log.data());
  // GL reports the characters written without the terminator: a length of 12 normally gives 11,
  // and the string shrinks to 11. The clamp keeps the size within the buffer whatever is reported.
  log.resize(static_cast<size_t>(std::max<GLsizei>(0, std::min<GLsizei>(written, length))));
  return log;
}

}  // namespace

ShaderProgram::ShaderProgram(const std::string& name, const std::string& vertex_source,
                             const std::string& fragment_source)
    : vertex_source_(vertex_source), fragment_source_(fragment_source) {}

// Both sources stay empty until SetShaderSources is called.
ShaderProgram::ShaderProgram(const std::string& name) {}

void ShaderProgram::SetShaderSources(const std::string& vertex_source,
                                     const std::string& fragment_source) {
  vertex_source_ = vertex_source;
  fragment_source_ = fragment_source;
}

bool ShaderProgram::WillStartUsingResource() {
  program_ = CreateProgram(vertex_source_, fragment_source_);
  if (program_ == 0) return false;
  GLint previous = 0;
  // The program in use is read from GL and put back afterwards, so a first use in the middle of
  // drawing does not change the caller's program. Ours is current in between because a
  // BindUniforms override may set uniform values, which GL applies to the current program.
  gl::Api().GetIntegerv(GL_CURRENT_PROGRAM, &previous);
  GLState* state = GLState::Current();
  state->UseProgram(program_);
  BindUniforms(program_);
  state->UseProgram(static_cast<unsigned>(previous));
  return true;
}

void ShaderProgram::DidStopUsingResource() {
  gl::Api().DeleteProgram(program_);
  program_ = 0;
}

// These numbers must agree with the locations InterleavedVertexData uses for its arrays. GL
// accepts names the shader lacks, so a program without normals needs no special case.
void ShaderProgram::BindAttributes(unsigned program) {
  const gl::GLApi& api = gl::Api();
  api.BindAttribLocation(program, 0, "aPosition");
  api.BindAttribLocation(program, 1, "aNormal");
  api.BindAttribLocation(program, 2, "aColor");
  api.BindAttribLocation(program, 4, "aTextureCoord");
}

void ShaderProgram::BindUniforms(unsigned program) {
  mvp_location_ = GetUniformLocation(program, "uMVPMatrix");
  // Linking resets uniforms to zero, so mvp_ no longer tells what the program holds. The flag
  // forces the next upload even when the matrix is equal, as with a first identity matrix.
  mvp_needs_upload_ = true;
}

int ShaderProgram::GetUniformLocation(unsigned program, const char* name) const {
  return gl::Api().GetUniformLocation(program, name);
}

void ShaderProgram::SetMVPMatrix(const math::Matrix4f& mvp) {
  if (!mvp_needs_upload_ && mvp == mvp_) return;
  mvp_ = mvp;
  mvp_needs_upload_ = false;
  // A location of -1, for a program without this uniform, is silently ignored by GL. The matrix
  // goes up column by column, untransposed.
  gl::Api().UniformMatrix4fv(mvp_location_, 1, GL_FALSE, &mvp_.columns[0][0]);
}

unsigned ShaderProgram::CreateProgram(const std::string& vertex_source,
                                      const std::string& fragment_source) {
  const gl::GLApi& api = gl::Api();
  const GLuint vertex_shader = LoadShader(GL_VERTEX_SHADER, vertex_source);
  if (vertex_shader == 0) return 0;
  const GLuint fragment_shader = LoadShader(GL_FRAGMENT_SHADER, fragment_source);
  if (fragment_shader == 0) {
    api.DeleteShader(vertex_shader);
    return 0;
  }
  const GLuint program = api.CreateProgram();
  if (program == 0) {
    api.DeleteShader(vertex_shader);
    api.DeleteShader(fragment_shader);
    return 0;
  }
  api.AttachShader(program, vertex_shader);
  api.AttachShader(program, fragment_shader);
  // Must precede linking: GL applies attribute bindings only at the next link.
  BindAttributes(program);
  api.LinkProgram(program);
  // GL keeps a deleted shader alive while it is attached, so detaching first lets both go at once,
  // whether or not the link worked.
  api.DetachShader(program, vertex_shader);
  api.DetachShader(program, fragment_shader);
  api.DeleteShader(vertex_shader);
  api.DeleteShader(fragment_shader);
  GLint linked = GL_FALSE;
  api.GetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) return program;
  // The log belongs to the program and has to be copied before the program is deleted.
  const std::string log = InfoLog(program, api.GetProgramiv, api.GetProgramInfoLog);
  KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                          "Could not link program:\n%s", log.c_str());
  api.DeleteProgram(program);
  return 0;
}

unsigned ShaderProgram::LoadShader(unsigned type, const std::string& source) {
  const gl::GLApi& api = gl::Api();
  const GLuint shader = api.CreateShader(type);
  if (shader == 0) return 0;
  const GLchar* text = source.data();
  const GLint length = static_cast<GLint>(source.size());
  api.ShaderSource(shader, 1, &text, &length);
  api.CompileShader(shader);
  GLint compiled = 0;
  api.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != 0) return shader;
  const std::string log = InfoLog(shader, api.GetShaderiv, api.GetShaderInfoLog);
  KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                          "Could not compile shader %d:\n%s", static_cast<int>(type), log.c_str());
  api.DeleteShader(shader);
  return 0;
}

std::string ShaderProgram::ShaderSourceWithFeature(const std::string& source,
                                                   const std::string& feature, bool enabled) {
  // Switching on is a no-op rather than a rewrite of 0 to 1, so sources must be written with their
  // features on.
  if (enabled) return source;
  return ShaderSourceWithFeatures(source, {{feature, false}});
}

std::string
ShaderProgram::ShaderSourceWithFeatures(const std::string& source,
                                        const std::vector<std::pair<std::string, bool>>& features) {
  std::string result = source;
  for (const auto& [feature, enabled] : features) {
    if (enabled) continue;
    // With feature "FOG" the text sought is "FOG 1", and its last character becomes '0', so the
    // length stays the same. The search is plain text: a name that ends another feature's name
    // would match inside that one too. An absent name changes nothing.
    const std::string on = feature + " 1";
    if (const size_t at = result.find(on); at != std::string::npos) {
      result[at + on.size() - 1] = '0';
    }
  }
  return result;
}

}  // namespace renderer
}  // namespace kvtcore
