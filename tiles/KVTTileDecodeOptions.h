#pragma once

// The bits that tell the tile payload decoder what to undo (see KVTTileDecoding.h).

#include <cstdint>

enum KVTTileDecodeOption : uint32_t {
  // XOR the payload with the tile key byte before anything else.
  kKVTTileDecodeOptionDeobfuscate = 0x1,
  // The payload is a raw deflate stream (no zlib or gzip header).
  kKVTTileDecodeOptionRawInflate = 0x2,
  // Legacy vector bytes start with the 8-byte header.
  kKVTTileDecodeOptionLegacyHeader = 0x4,
  // The decoded tile came from a tile store (legacy vector path only).
  kKVTTileDecodeOptionOfflineStoreTile = 0x8,
  // Cut the label group out before parsing and keep its bytes for lazy label building.
  kKVTTileDecodeOptionSplitLabelGroup = 0x10,
};

// Every server tile and every cache hit: 0x17.
inline constexpr uint32_t KVTTileDecodeOptionsForWireData() {
  return kKVTTileDecodeOptionDeobfuscate | kKVTTileDecodeOptionRawInflate |
         kKVTTileDecodeOptionLegacyHeader | kKVTTileDecodeOptionSplitLabelGroup;
}

// Offline tile stores: 0x19.
inline constexpr uint32_t KVTTileDecodeOptionsForOfflineData() {
  return kKVTTileDecodeOptionDeobfuscate | kKVTTileDecodeOptionOfflineStoreTile |
         kKVTTileDecodeOptionSplitLabelGroup;
}
