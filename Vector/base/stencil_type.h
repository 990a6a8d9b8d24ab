#pragma once

// kvtcore::vector::StencilType: how a drawn feature uses the shared stencil buffer, and the
// bits each use owns in it. Both back ends' shared resources answer the same numbering. Types
// arrive from tiles as plain integers, so any value above kStencilTypeIndoorInverseRead means no
// stencil test, like kStencilTypeNone.
//
// Bits: 1 indoor areas; 2, 4, 8 the tile's parity (odd x, odd y, odd zoom); 16, 32, 64 the
// indoor animation's parity. A tile's parity index (x & 1) | (y & 1) << 1 | (zoom & 1) << 2
// picks one of eight states, so that neighbouring tiles never share a stencil reference.
//
// StencilStates holds one back end's states for every use, so that the choice of a state for a
// type is written once; `State` is the back end's shared state handle, empty meaning no test.

#include <array>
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

template <typename State>
struct StencilStates {
  // The state of a stencil type for a tile of the given parity index: empty (no stencil test)
  // for kStencilTypeNone and any type above kStencilTypeIndoorInverseRead; the indoor types
  // ignore the parity.
  State ForType(uint32_t type, int parity_index) const {
    switch (type) {
    case kStencilTypeTileRead:
      return tile_read[parity_index];
    case kStencilTypeTileWrite:
      return tile_write[parity_index];
    case kStencilTypeIndoorAnimRead:
      return indoor_anim_read[parity_index];
    case kStencilTypeIndoorAnimWrite:
      return indoor_anim_write[parity_index];
    case kStencilTypeIndoorRead:
      return indoor_read;
    case kStencilTypeIndoorWrite:
      return indoor_write;
    case kStencilTypeIndoorInverseRead:
      return indoor_inverse_read;
    default:
      return State();
    }
  }

  // By parity index.
  std::array<State, 8> tile_write;
  std::array<State, 8> tile_read;
  std::array<State, 8> indoor_anim_write;
  std::array<State, 8> indoor_anim_read;
  State indoor_write;
  State indoor_read;
  State indoor_inverse_read;
};

}  // namespace kvtcore::vector
