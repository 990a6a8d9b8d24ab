#include "tiles/KVTTileKey.h"

#include <array>
#include <atomic>

#ifndef KVT_TILE_KEY_CONSTANT
#error "The build defines KVT_TILE_KEY_CONSTANT (32 hexadecimal digits)."
#endif

namespace kvt_tile_key {

constexpr size_t kKeyLength = 16;

constexpr uint8_t HexDigit(char c) {
  return c >= '0' && c <= '9'   ? static_cast<uint8_t>(c - '0')
         : c >= 'a' && c <= 'f' ? static_cast<uint8_t>(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? static_cast<uint8_t>(c - 'A' + 10)
                                : throw "the tile key constant is 32 hexadecimal digits";
}

constexpr std::array<uint8_t, kKeyLength> ParseConstant(std::string_view hex) {
  if (hex.size() != 2 * kKeyLength) throw "the tile key constant is 32 hexadecimal digits";
  std::array<uint8_t, kKeyLength> bytes{};
  for (size_t i = 0; i < kKeyLength; ++i) {
    bytes[i] = static_cast<uint8_t>(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
  }
  return bytes;
}

constexpr std::array<uint8_t, kKeyLength> kConstant = ParseConstant(KVT_TILE_KEY_CONSTANT);

// Relaxed atomics: written once at start-up, then only read.
std::array<std::atomic<uint8_t>, kKeyLength>& Store() {
  static std::array<std::atomic<uint8_t>, kKeyLength> store{};
  return store;
}

}  // namespace kvt_tile_key

namespace kvtcore::cachestorage {

void KVTTileCryptImpl::LoadKey(const uint8_t* key, size_t length) {
  auto& store = kvt_tile_key::Store();
  for (size_t i = 0; i < kvt_tile_key::kKeyLength; ++i) {
    store[i].store(key != nullptr && i < length ? key[i] : 0, std::memory_order_relaxed);
  }
}

void KVTTileCryptImpl::ClearKey() {
  LoadKey(nullptr, 0);
}

uint8_t KVTTileCryptImpl::WorkingKeyByte(size_t index) {
  const size_t i = index % kvt_tile_key::kKeyLength;
  return kvt_tile_key::Store()[i].load(std::memory_order_relaxed) ^ kvt_tile_key::kConstant[i];
}

std::string KVTTileCryptImpl::ObfuscationFast(std::string_view data, size_t offset, size_t index) {
  if (offset >= data.size()) return std::string();
  const uint8_t key = WorkingKeyByte(index);
  std::string out(data.size() - offset, '\0');
  const auto* in = reinterpret_cast<const uint8_t*>(data.data()) + offset;
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  for (size_t i = 0, n = out.size(); i < n; ++i) o[i] = in[i] ^ key;
  return out;
}

}  // namespace kvtcore::cachestorage
