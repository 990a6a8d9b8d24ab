#pragma once

// Universally unique identifiers: 16 bytes, written as 36 characters in five groups of
// upper-case hexadecimal digits ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

class UUID {
 public:
  using Bytes = std::array<uint8_t, 16>;

  // A fresh random (version 4) identifier from the system's random source.
  static UUID random();
  // Parses the 36-character form, digits in either case; nullopt for anything else.
  static std::optional<UUID> fromString(std::string_view text);

  explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

  const Bytes& bytes() const { return bytes_; }
  std::string uuidString() const;
  // The same 36 characters without a heap block, for callers that compare or hash them.
  std::array<char, 36> uuidChars() const;

  friend auto operator<=>(const UUID&, const UUID&) = default;

 private:
  Bytes bytes_;
};

}  // namespace platform::foundation
