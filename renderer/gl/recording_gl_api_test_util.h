#pragma once

// Records every GL call made through the GL table while it lives, then forwards the call to
// the table that was in use before (normally the real GL), so recorded code still draws.
// Calls read "glName(arg, arg, ...)": integers in decimal, floats as %g, strings as they are,
// other pointers as "ptr" or "null". Only one recorder may live at a time.

#include "renderer/gl/gl_api.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kvtcore {
namespace renderer {
namespace gl {

class RecordingGLApi {
 public:
  RecordingGLApi();
  ~RecordingGLApi();
  RecordingGLApi(const RecordingGLApi&) = delete;
  RecordingGLApi& operator=(const RecordingGLApi&) = delete;

  std::vector<std::string> calls() const;
  // The calls of one function ("glBindTexture"), with their arguments.
  std::vector<std::string> calls(std::string_view function) const;
  void clear();

 private:
  GLApi recording_;
  const GLApi* forward_;
};

namespace internal {
std::string FormatArgument(long long value);
std::string FormatArgument(unsigned long long value);
std::string FormatArgument(double value);
std::string FormatArgument(const char* value);
std::string FormatArgument(const void* value);
std::string FormatCall(const char* function, const std::vector<std::string>& arguments);
}  // namespace internal

// A call as the recorder writes it: Call("glViewport", 0, 0, 4, 4).
template <typename... A>
std::string Call(const char* function, A... arguments) {
  auto format = [](auto value) {
    using T = decltype(value);
    if constexpr (std::is_floating_point_v<T>) {
      return internal::FormatArgument(static_cast<double>(value));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      return internal::FormatArgument(static_cast<long long>(value));
    } else if constexpr (std::is_integral_v<T>) {
      return internal::FormatArgument(static_cast<unsigned long long>(value));
    } else if constexpr (std::is_convertible_v<T, const char*>) {
      return internal::FormatArgument(static_cast<const char*>(value));
    } else {
      return internal::FormatArgument(static_cast<const void*>(value));
    }
  };
  return internal::FormatCall(function, {format(arguments)...});
}

}  // namespace gl
}  // namespace renderer
}  // namespace kvtcore
