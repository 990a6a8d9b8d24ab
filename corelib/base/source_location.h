#pragma once

// Where in the source a status was made or passed through: a line and a file name. The
// default argument `SourceLocation::current()` captures the caller's position.

#include <cstdint>

namespace KVTx_corex {

class SourceLocation {
 public:
  // Line 0 in a file with an empty name: no location at all.
  constexpr SourceLocation() : line_(0), file_name_("") {}
  constexpr SourceLocation(uint32_t line, const char* file_name)
      : line_(line), file_name_(file_name == nullptr ? "" : file_name) {}

  static consteval SourceLocation current(uint32_t line = __builtin_LINE(),
                                          const char* file_name = __builtin_FILE()) {
    return SourceLocation(line, file_name);
  }

  constexpr uint32_t line() const { return line_; }
  // Never null; points to a string with static storage duration.
  constexpr const char* file_name() const { return file_name_; }
  // A location whose file name is empty stands for none.
  constexpr bool empty() const { return file_name_[0] == '\0'; }

 private:
  uint32_t line_;
  const char* file_name_;
};

}  // namespace KVTx_corex
