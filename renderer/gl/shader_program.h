#pragma once

// kvtcore::renderer::ShaderProgram: one linked GLSL ES 1.00 program. It compiles its two
// sources when first used (the program cache of the context's GLState takes that first use),
// binds the engine's fixed attribute locations before linking ("aPosition" 0, "aNormal" 1,
// "aColor" 2, "aTextureCoord" 4), looks up its uniforms after linking, and uploads the
// model-view-projection matrix ("uMVPMatrix") only when it changed. Subclasses add uniforms:
// they override BindUniforms, call this class's first, then look up their own.
//
// A source may offer optional features, each a preprocessor define of its name to 1 that
// guards the feature's code; ShaderSourceWithFeature(s) switches features off by rewriting the
// first "<NAME> 1" into "<NAME> 0" (so the define must come before any other such text).
//
// Failures: a shader that does not compile or a program that does not link is reported, its
// GL objects are deleted and the program refuses to be used (WillStartUsingResource answers
// false); a later use builds it again.
//
// Thread safety: rendering thread (or a thread with a pooled context) only.

#include "renderer/math/matrix4f.h"
#include "renderer/resource.h"

#include <string>
#include <utility>
#include <vector>

namespace kvtcore {
namespace renderer {

class ShaderProgram : public Resource {
 public:
  // The name is not used: programs are known by their shader state's ProgramName().
  ShaderProgram(const std::string& name, const std::string& vertex_source,
                const std::string& fragment_source);
  explicit ShaderProgram(const std::string& name);

  // Replaces both sources; before the first use.
  void SetShaderSources(const std::string& vertex_source, const std::string& fragment_source);

  bool WillStartUsingResource() override;
  void DidStopUsingResource() override;
  // Looks up the uniforms of the linked `program` and marks them for upload.
  virtual void BindUniforms(unsigned program);
  // Binds the fixed attribute locations before linking.
  virtual void BindAttributes(unsigned program);

  int GetUniformLocation(unsigned program, const char* name) const;
  // Uploads `mvp` unless it equals what was uploaded last since BindUniforms. The program must
  // be current.
  void SetMVPMatrix(const math::Matrix4f& mvp);

  // The GL program, 0 while not in use.
  unsigned program() const { return program_; }

  static std::string ShaderSourceWithFeature(const std::string& source, const std::string& feature,
                                             bool enabled);
  static std::string
  ShaderSourceWithFeatures(const std::string& source,
                           const std::vector<std::pair<std::string, bool>>& features);

 protected:
  ~ShaderProgram() override = default;

 private:
  unsigned CreateProgram(const std::string& vertex_source, const std::string& fragment_source);
  static unsigned LoadShader(unsigned type, const std::string& source);

  std::string vertex_source_;
  std::string fragment_source_;
  unsigned program_ = 0;
  int mvp_location_ = -1;
  math::Matrix4f mvp_ = math::Matrix4f::Identity();
  bool mvp_needs_upload_ = true;
};

}  // namespace renderer
}  // namespace kvtcore
