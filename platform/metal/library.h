#pragma once

// A shader library: functions by name, each a vertex or fragment stage written in GLSL ES 3.20
// (what a device that draws on GL ES compiles; a device that only records keeps the text).
//
// The library file, as packed at build time:
//
//   "KVTShaders library 1\n"
//   then per function: "function <name> <vertex|fragment> <byte length>\n", the source of that
//   many bytes, "\n".
//
// A file is outside input: a device reads at most kMaxLibraryFileBytes of it and refuses (with
// an error, never a partial library) any file that breaks the form: a wrong header, a name that
// is not an identifier of at most 128 characters, an unknown stage, a length past the end of the
// file, a missing line end, a name given twice, more than kMaxFunctions functions.
//
// Thread safety: immutable; shared freely.

#include "platform/foundation/error.h"
#include "platform/metal/object.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::metal {

class Device;

// Error domain of libraries that cannot be read.
inline constexpr char kLibraryErrorDomain[] = "platform.metal.Library";
enum LibraryError : int64_t {
  kLibraryErrorFileNotFound = 1,
  kLibraryErrorMalformed = 2,
};

enum class FunctionType { kVertex = 1, kFragment = 2 };

class Function : public Object {
 public:
  Function(std::shared_ptr<Device> device, std::string name, FunctionType type,
           std::shared_ptr<const std::string> source);

  const std::shared_ptr<Device>& device() const { return device_; }
  const std::string& name() const { return name_; }
  FunctionType functionType() const { return type_; }
  const std::string& source() const { return *source_; }

 private:
  const std::shared_ptr<Device> device_;
  const std::string name_;
  const FunctionType type_;
  const std::shared_ptr<const std::string> source_;
};

class Library : public Object {
 public:
  static constexpr size_t kMaxLibraryFileBytes = size_t{16} << 20;
  static constexpr size_t kMaxFunctions = 1024;

  // The library of a file's bytes, or null with `error` set when they break the form.
  static std::shared_ptr<Library> Parse(std::shared_ptr<Device> device, std::string_view bytes,
                                        std::optional<foundation::Error>* error);

  const std::shared_ptr<Device>& device() const { return device_; }
  // A new function object each call, or null when the library has no function of that name.
  std::shared_ptr<Function> newFunctionWithName(std::string_view name) const;
  std::vector<std::string> functionNames() const;

  struct Entry {
    FunctionType type;
    std::shared_ptr<const std::string> source;
  };
  Library(std::shared_ptr<Device> device, std::map<std::string, Entry, std::less<>> functions);

 private:
  const std::shared_ptr<Device> device_;
  const std::map<std::string, Entry, std::less<>> functions_;
};

}  // namespace platform::metal
