#pragma once

// A string literal handed through an interface: the pointer to its characters, never copied
// and never freed.

#include <cstddef>

namespace security::types {

class StringLiteral {
 public:
  template <std::size_t N>
  consteval StringLiteral(const char (&literal)[N]) : text_(literal) {}  // NOLINT: implicit.

  constexpr const char* c_str() const { return text_; }

 private:
  const char* text_;
};

}  // namespace security::types
