#pragma once

// An error value: a reverse-DNS domain that says which part of the system reported it, a code
// within that domain and a user-info map of details. Operations that can fail take an
// optional out-parameter `std::optional<Error>* error` (null when the caller does not care)
// and write it only when they fail.

#include "platform/foundation/value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::foundation {

// User-info key of a human-readable description of the failure (a string).
inline constexpr char kLocalizedDescriptionKey[] = "LocalizedDescription";
// User-info key of the file path a failure concerns (a string).
inline constexpr char kFilePathErrorKey[] = "FilePath";

// Failures of URL loading; codes are negative (-1009: not connected to the internet, ...).
inline constexpr char kURLErrorDomain[] = "platform.foundation.URL";

// Failures of the system's own file and data handling (259: the data is damaged or in an
// unreadable format).
inline constexpr char kCocoaErrorDomain[] = "platform.foundation.Cocoa";

// Failures of system calls: the code is the errno value.
inline constexpr char kPOSIXErrorDomain[] = "platform.foundation.POSIX";

class Error {
 public:
  Error(std::string domain, int64_t code, Dictionary userInfo = {})
      : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

  const std::string& domain() const { return domain_; }
  int64_t code() const { return code_; }
  const Dictionary& userInfo() const { return userInfo_; }

  // The user info's value for `key`, or null when absent.
  const Value* userInfoValue(std::string_view key) const;

  // The description under kLocalizedDescriptionKey, else "<domain> error <code>".
  std::string localizedDescription() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string domain_;
  int64_t code_;
  Dictionary userInfo_;
};

// A kPOSIXErrorDomain error for `errno_value`, described as "<what>: <system message>", with
// the path it concerns when there is one.
Error POSIXError(int errno_value, std::string_view what, std::string_view path = {});

// Stores `error` through the out-parameter when the caller gave one.
inline void SetError(std::optional<Error>* out, Error error) {
  if (out != nullptr) *out = std::move(error);
}

}  // namespace platform::foundation
