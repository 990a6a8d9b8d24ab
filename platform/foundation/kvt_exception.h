#pragma once

// The one exception the kit throws: misuse of its public interface by the host (a bad
// argument, a call in the wrong state). Every other failure is reported as an error value.

#include <exception>
#include <string>

// The kinds of misuse that the platform layer's own building blocks (message objects, arrays,
// geometry values) raise, as the `name` of a KVTException.
inline constexpr const char kInvalidArgumentException[] = "KVTInvalidArgumentException";
inline constexpr const char kRangeException[] = "KVTRangeException";
inline constexpr const char kInternalInconsistencyException[] = "KVTInternalInconsistencyException";
inline constexpr const char kOutOfMemoryException[] = "KVTOutOfMemoryException";
inline constexpr const char kGenericException[] = "KVTGenericException";

class KVTException : public std::exception {
 public:
  // `name` classifies the misuse (for example "KVTServicesException"), `reason` explains it.
  KVTException(std::string name, std::string reason);

  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }

  // "<name>: <reason>".
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string name_;
  std::string reason_;
  std::string what_;
};
