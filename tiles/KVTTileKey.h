#pragma once

// The process-wide key of tile de-obfuscation. Start-up loads the 16 stored bytes (the build's
// KVT_TILE_KEY) once, before any tile is decoded; the working key is those bytes XORed with the
// kit's 16-byte constant (the build's KVT_TILE_KEY_CONSTANT). The map-data service is started
// with the same two values, so both sides derive the same key byte. The key is never logged.
//
// Threads: loading happens once during start-up; readers on any thread see whole bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvtcore::cachestorage {

// The tiles folder's side of the interface's `KVTTileCrypt`, which forwards its load here.
class KVTTileCryptImpl {
 public:
  // Copies up to 16 bytes into the store; missing bytes stay zero.
  static void LoadKey(const uint8_t* key, size_t length);
  // Zeroes the store.
  static void ClearKey();
  // Byte `index` (0-15) of the working key.
  static uint8_t WorkingKeyByte(size_t index);
  // The bytes of `data` from `offset` on, each XORed with working-key byte `index`; empty when
  // the offset lies beyond the data.
  static std::string ObfuscationFast(std::string_view data, size_t offset, size_t index);
};

}  // namespace kvtcore::cachestorage
