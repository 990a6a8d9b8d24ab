#include "renderer/gl/gl_api.h"

#include "platform/gles/display.h"

namespace kvtcore {
namespace renderer {
namespace gl {
namespace internal {
std::atomic<const GLApi*> g_api_for_testing{nullptr};
}  // namespace internal

namespace {

template <typename F>
struct Missing;
// Stands in for an extension function the implementation lacks: does nothing and answers 0
// (a failed mapping, no vertex array), so callers see a failure rather than a crash.
template <typename R, typename... A>
struct Missing<R(A...)> {
  static R Call(A...) { return R(); }
};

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
  return api;
}

}  // namespace

const GLApi& SystemApi() {
  static const GLApi api = LoadSystemApi();
  return api;
}

const GLApi* SetApiForTesting(const GLApi* api) {
  return internal::g_api_for_testing.exchange(api, std::memory_order_acq_rel);
}

}  // namespace gl
}  // namespace renderer
}  // namespace kvtcore
