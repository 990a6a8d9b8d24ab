#pragma once

// kvtcore::vector::StencilType: how a drawn feature uses the shared stencil buffer, and the
// bits each use owns in it. Both back ends' shared resources answer the same numbering. Types
// arrive from tiles as plain integers, so any value above kStencilTypeIndoorInverseRead means no
// stencil test, like kStencilTypeNone.
//
// Bits: 1 indoor areas; 2, 4, 8 the tile's parity (odd x, odd y, odd zoom); 16, 32, 64 the
// indoor animation's parity. A tile's parity index (x & 1) | (y & 1) << 1 | (zoom & 1) << 2
// picks one of eight states, so that neighbouring tiles never share a stencil reference.

#include <cstdint>

namespace kvtcore::vector {

enum StencilType : uint32_t {
  kStencilTypeNone = 0,
  kStencilTypeTileRead = 1,
  kStencilTypeTileWrite = 2,
  kStencilTypeIndoorAnimRead = 3,
  kStencilTypeIndoorAnimWrite = 4,
  kStencilTypeIndoorRead = 5,
  kStencilTypeIndoorWrite = 6,
  kStencilTypeIndoorInverseRead = 7,
  // The same values as feature groups name them: what the group's entities do with the stencil.
  kStencilTypeCheckTile = kStencilTypeTileRead,
  kStencilTypeWriteTile = kStencilTypeTileWrite,
  kStencilTypeCheckIndoorAnim = kStencilTypeIndoorAnimRead,
  kStencilTypeWriteIndoorAnim = kStencilTypeIndoorAnimWrite,
  kStencilTypeCheckIndoor = kStencilTypeIndoorRead,
  kStencilTypeWriteIndoor = kStencilTypeIndoorWrite,
  kStencilTypeCheckIndoorInverse = kStencilTypeIndoorInverseRead,
};

inline constexpr uint32_t kIndoorStencilMask = 0x01;
inline constexpr uint32_t kTileStencilMask = 0x0E;
inline constexpr uint32_t kIndoorAnimStencilMask = 0x70;
// The stencil bit of odd x, odd y and odd zoom, for bits 0, 1 and 2 of a parity index.
inline constexpr uint32_t kTileStencilBits[3] = {2, 4, 8};
inline constexpr uint32_t kIndoorAnimStencilBits[3] = {16, 32, 64};

inline int StencilParityIndex(int32_t x, int32_t y, int32_t zoom) {
  return (x & 1) | ((y & 1) << 1) | ((zoom & 1) << 2);
}

inline uint32_t StencilParityReference(int index, const uint32_t (&bits)[3]) {
  uint32_t reference = 0;
  for (int bit = 0; bit < 3; ++bit) {
    if ((index >> bit) & 1) reference |= bits[bit];
  }
  return reference;
}

}  // namespace kvtcore::vector
