/*
 * Builds a GL table whose entries write their call as text into a shared list and then call the
 * same entry of the table used before. The list and the forwarding pointer are file-wide because
 * the entries are plain function pointers and carry no object. The constructor sets both before it
 * installs the table, since a call arriving earlier would have no table to go to.
 */
#include "renderer/gl/recording_gl_api_test_util.h"

#include <cstdio>
#include <mutex>

namespace kvtcore {
namespace renderer {
namespace gl {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_calls;
const GLApi* g_forward = nullptr;

template <typename F>
struct Thunk;

template <typename R, typename... A>
struct Thunk<R(A...)> {
  // Instantiated once for each table member, so the function has exactly that member's signature
  // and knows its name without a lookup.
  template <R (*GLApi::*kMember)(A...), const char* kName>
  static R Call(A... arguments) {
    std::string call = gl::Call(kName, arguments...);
    {
      // The lock covers the append alone; GL is called outside it, so other threads are not held
      // up by a slow call.
      std::lock_guard<std::mutex> lock(g_mutex);
      g_calls.push_back(std::move(call));
    }
    return (g_forward->*kMember)(arguments...);
  }
};

// Template arguments need arrays with static storage, not literals: CreateShader gets
// kNameCreateShader, holding "glCreateShader".
#define KVT_GL_NAME(name, type) constexpr char kName##name[] = "gl" #name;
KVT_GL_FUNCTIONS(KVT_GL_NAME)
#undef KVT_GL_NAME

}  // namespace

namespace internal {

std::string FormatArgument(long long value) {
  return std::to_string(value);
}
std::string FormatArgument(unsigned long long value) {
  return std::to_string(value);
}
std::string FormatArgument(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}
std::string FormatArgument(const char* value) {
  return value != nullptr ? value : "null";
}
std::string FormatArgument(const void* value) {
  return value != nullptr ? "ptr" : "null";
}
std::string FormatCall(const char* function, const std::vector<std::string>& arguments) {
  std::string call = function;
  call += '(';
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) call += ", ";
    call += arguments[i];
  }
  call += ')';
  return call;
}

}  // namespace internal

RecordingGLApi::RecordingGLApi() {
#define KVT_GL_RECORD(name, type)                                                                  \
  recording_.name = &Thunk<type>::template Call<&GLApi::name, kName##name>;
  KVT_GL_FUNCTIONS(KVT_GL_RECORD)
#undef KVT_GL_RECORD
  forward_ = &Api();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
    g_forward = forward_;
  }
  SetApiForTesting(&recording_);
}

RecordingGLApi::~RecordingGLApi() {
  SetApiForTesting(forward_ == &SystemApi() ? nullptr : forward_);
}

std::vector<std::string> RecordingGLApi::calls() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_calls;
}

std::vector<std::string> RecordingGLApi::calls(std::string_view function) const {
  std::vector<std::string> out;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const std::string& call : g_calls) {
    // The bracket check keeps "glUniform4f" from matching "glUniform4fv(...)"; the size check
    // comes first so that the index is in range.
    if (call.size() > function.size() && call.compare(0, function.size(), function) == 0 &&
        call[function.size()] == '(') {
      out.push_back(call);
    }
  }
  return out;
}

void RecordingGLApi::clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.clear();
}

}  // namespace gl
}  // namespace renderer
}  // namespace kvtcore
