// The OpenGL ES rendering device: one textured, blended program over the GL back end's call
// table.

#include "geo/imagery/viewer/render/api/rendering_devices.h"
#include "geo/imagery/viewer/render/core/tile_geometry.h"
#include "renderer/gl/gl_api.h"

#include <vector>

namespace geo_imagery_viewer::api {

namespace {

namespace gl = kvtcore::renderer::gl;

// The attribute and uniform names here and in the fragment shader must match the strings Prepare()
// binds and looks up.
constexpr char kVertexShader[] = R"(
uniform mat4 u_clip_from_model;
attribute vec3 a_position;
attribute vec2 a_uv;
varying vec2 v_uv;
void main() {
  v_uv = a_uv;
  gl_Position = u_clip_from_model * vec4(a_position, 1.0);
}
)";

// Opacity scales alpha only. The colour stays unmultiplied because the blend function set in
// BeginFrame multiplies it by the source alpha.
constexpr char kFragmentShader[] = R"(
precision mediump float;
uniform sampler2D u_texture;
uniform float u_opacity;
varying vec2 v_uv;
void main() {
  vec4 c = texture2D(u_texture, v_uv);
  gl_FragColor = vec4(c.rgb, c.a * u_opacity);
}
)";

constexpr GLuint kPosition = 0;
constexpr GLuint kUv = 1;

// Textures belong to the caller, which frees them through ReleaseTexture; the device itself owns
// just the program and one vertex buffer that is refilled for each draw. BeginFrame sets the blend
// and depth state that the draws rely on, so it must come before them.
class GLRenderingDevice final : public RenderingDevice {
 public:
  // The context that made these objects must be current here. Zero means Prepare() never
  // succeeded, so there is nothing to delete.
  ~GLRenderingDevice() override {
    const gl::GLApi& api = gl::Api();
    if (program_ != 0) api.DeleteProgram(program_);
    if (buffer_ != 0) api.DeleteBuffers(1, &buffer_);
  }

  uint32_t CreateTexture(const Image& image) override {
    const gl::GLApi& api = gl::Api();
    GLuint texture = 0;
    api.GenTextures(1, &texture);
    api.BindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is uploaded, and GL's default minifying filter wants mipmaps; without this the
    // texture would be incomplete and sample as black.
    api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // OpenGL ES 2.0 requires clamping for sizes that are not powers of two, and it keeps the
    // opposite edge from bleeding in at the border.
    api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows of four-byte pixels always meet this alignment, but other code in the context may have
    // left a different value.
    api.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    api.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, image.pixels.data());
    return texture;
  }

  void ReleaseTexture(uint32_t texture) override {
    const GLuint name = texture;
    gl::Api().DeleteTextures(1, &name);
  }

  void BeginFrame(int width, int height) override {
    const gl::GLApi& api = gl::Api();
    // State is set again every frame since the context may be shared with the host's own drawing.
    api.Viewport(0, 0, width, height);
    api.ClearColor(0, 0, 0, 1);
    api.Clear(GL_COLOR_BUFFER_BIT);
    // Without a depth test, later draws cover earlier ones, so the caller's order decides what is
    // in front.
    api.Disable(GL_DEPTH_TEST);
    api.Disable(GL_CULL_FACE);
    api.Enable(GL_BLEND);
    api.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }

  void DrawTriangles(uint32_t texture, std::span<const MeshVertex> vertices,
                     const std::array<float, 16>& clip_from_model, float opacity,
                     bool wireframe) override {
    if (vertices.empty() || !Prepare()) return;
    const gl::GLApi& api = gl::Api();
    std::span<const MeshVertex> drawn = vertices;
    // Edges go into a scratch list as vertex pairs for GL_LINES; it is cleared rather than remade
    // so its storage is reused between draws.
    if (wireframe) {
      lines_.clear();
      core::AppendTriangleEdges(vertices, &lines_);
      drawn = lines_;
    }
    api.UseProgram(program_);
    api.UniformMatrix4fv(clip_from_model_, 1, GL_FALSE, clip_from_model.data());
    api.Uniform1f(opacity_, opacity);
    api.Uniform1i(sampler_, 0);
    api.ActiveTexture(GL_TEXTURE0);
    api.BindTexture(GL_TEXTURE_2D, texture);
    // With a buffer bound, the attribute pointers below are read as byte offsets into it, not as
    // memory addresses.
    api.BindBuffer(GL_ARRAY_BUFFER, buffer_);
    api.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(drawn.size_bytes()), drawn.data(),
                   GL_STREAM_DRAW);
    api.EnableVertexAttribArray(kPosition);
    api.EnableVertexAttribArray(kUv);
    api.VertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                            reinterpret_cast<const void*>(offsetof(MeshVertex, x)));
    api.VertexAttribPointer(kUv, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                            reinterpret_cast<const void*>(offsetof(MeshVertex, u)));
    api.DrawArrays(wireframe ? GL_LINES : GL_TRIANGLES, 0, static_cast<GLsizei>(drawn.size()));
    // Leaving the buffer bound would make later code that passes client memory pointers have them
    // read as offsets.
    api.BindBuffer(GL_ARRAY_BUFFER, 0);
  }

  // Submits the commands without swapping buffers; showing the framebuffer is left to its owner.
  bool EndFrame() override {
    gl::Api().Flush();
    return true;
  }

 private:
  // Builds the program on first use, in the context then current; false if GL refused it.
  bool Prepare() {
    if (program_ != 0) return true;
    // A failed build is remembered, so it is not tried again on each draw.
    if (failed_) return false;
    const gl::GLApi& api = gl::Api();
    const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
    GLuint program = api.CreateProgram();
    api.AttachShader(program, vertex);
    api.AttachShader(program, fragment);
    // Locations take effect only at link time, so they must be bound before LinkProgram.
    api.BindAttribLocation(program, kPosition, "a_position");
    api.BindAttribLocation(program, kUv, "a_uv");
    api.LinkProgram(program);
    // Attached shaders are merely flagged for deletion and go away with the program, so this is
    // right whether or not the link succeeds.
    api.DeleteShader(vertex);
    api.DeleteShader(fragment);
    GLint linked = GL_FALSE;
    api.GetProgramiv(program, GL_LINK_STATUS, &linked);
    // Compile() does not check its result: a shader that failed to compile makes the link fail,
    // which is caught here.
    if (linked != GL_TRUE) {
      api.DeleteProgram(program);
      failed_ = true;
      return false;
    }
    program_ = program;
    clip_from_model_ = api.GetUniformLocation(program_, "u_clip_from_model");
    opacity_ = api.GetUniformLocation(program_, "u_opacity");
    sampler_ = api.GetUniformLocation(program_, "u_texture");
    api.GenBuffers(1, &buffer_);
    return true;
  }

  static GLuint Compile(GLenum type, const char* source) {
    const gl::GLApi& api = gl::Api();
    GLuint shader = api.CreateShader(type);
    api.ShaderSource(shader, 1, &source, nullptr);
    api.CompileShader(shader);
    return shader;
  }

  GLuint program_ = 0;
  GLuint buffer_ = 0;
  GLint clip_from_model_ = -1;
  GLint opacity_ = -1;
  GLint sampler_ = -1;
  bool failed_ = false;
  std::vector<MeshVertex> lines_;
};

}  // namespace

std::unique_ptr<RenderingDevice> CreateOpenGLRenderingDevice() {
  return std::make_unique<GLRenderingDevice>();
}

}  // namespace geo_imagery_viewer::api
