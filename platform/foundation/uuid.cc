#include "platform/foundation/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace platform::foundation {
namespace {

// Positions of the dashes in the text form.
constexpr bool IsDashAt(size_t i) {
  return i == 8 || i == 13 || i == 18 || i == 23;
}

int UuidHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

UUID UUID::random() {
  Bytes bytes;
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n > 0) {
      filled += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No kernel random source: fall back to the library's, which reads the same device.
      std::random_device device;
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(device());
      break;
    }
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10
  return UUID(bytes);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Bytes bytes;
  size_t out = 0;
  for (size_t i = 0; i < text.size();) {
    if (IsDashAt(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int high = UuidHexValue(text[i]);
    const int low = UuidHexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[out++] = static_cast<uint8_t>(high << 4 | low);
    i += 2;
  }
  return UUID(bytes);
}

std::array<char, 36> UUID::uuidChars() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::array<char, 36> text;
  size_t out = 0;
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[out++] = '-';
    text[out++] = kHex[bytes_[i] >> 4];
    text[out++] = kHex[bytes_[i] & 0xF];
  }
  return text;
}

std::string UUID::uuidString() const {
  const std::array<char, 36> text = uuidChars();
  return std::string(text.data(), text.size());
}

}  // namespace platform::foundation
