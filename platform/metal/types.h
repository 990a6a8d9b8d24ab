#pragma once

// The value types of the Metal-shaped layer: the enumerations that its descriptors, encoders and
// resources take, with the numbers the kit stores and compares (pixel formats keep theirs, so a
// format read from a texture is the number the renderer's tables use), and small geometry.
//
// Any 64-bit value converts to an enumeration; operations that receive a value outside the ones
// named here refuse it and say so.

#include <cstdint>

namespace platform::metal {

enum class PixelFormat : uint64_t {
  kInvalid = 0,
  kA8Unorm = 1,
  kR8Unorm = 10,
  kRG8Unorm = 30,
  kRGBA8Unorm = 70,
  kBGRA8Unorm = 80,
  kDepth32Float = 252,
  kStencil8 = 253,
  kDepth32FloatStencil8 = 260,
};

enum class TextureType : uint64_t {
  k2D = 2,
  k2DArray = 3,
  kCube = 5,
};

// Bits.
enum TextureUsage : uint64_t {
  kTextureUsageUnknown = 0,
  kTextureUsageShaderRead = 1,
  kTextureUsageShaderWrite = 2,
  kTextureUsageRenderTarget = 4,
};

enum class StorageMode : uint64_t {
  kShared = 0,
  kManaged = 1,
  kPrivate = 2,
  // Exists only while a render pass runs: never read or written by the CPU.
  kMemoryless = 3,
};

// Buffer options; the layer keeps every buffer in shared storage whatever is asked.
using ResourceOptions = uint64_t;

enum class LoadAction : uint64_t { kDontCare = 0, kLoad = 1, kClear = 2 };
enum class StoreAction : uint64_t { kDontCare = 0, kStore = 1 };

enum class PrimitiveType : uint64_t {
  kPoint = 0,
  kLine = 1,
  kLineStrip = 2,
  kTriangle = 3,
  kTriangleStrip = 4,
};

enum class IndexType : uint64_t { kUInt16 = 0, kUInt32 = 1 };

enum class CullMode : uint64_t { kNone = 0, kFront = 1, kBack = 2 };

// Which order of a primitive's vertices faces front, seen in normalised device coordinates (y up).
enum class Winding : uint64_t { kClockwise = 0, kCounterClockwise = 1 };

enum class DepthClipMode : uint64_t { kClip = 0, kClamp = 1 };

enum class CompareFunction : uint64_t {
  kNever = 0,
  kLess = 1,
  kEqual = 2,
  kLessEqual = 3,
  kGreater = 4,
  kNotEqual = 5,
  kGreaterEqual = 6,
  kAlways = 7,
};

enum class StencilOperation : uint64_t {
  kKeep = 0,
  kZero = 1,
  kReplace = 2,
  kIncrementClamp = 3,
  kDecrementClamp = 4,
  kInvert = 5,
  kIncrementWrap = 6,
  kDecrementWrap = 7,
};

enum class BlendFactor : uint64_t {
  kZero = 0,
  kOne = 1,
  kSourceColor = 2,
  kOneMinusSourceColor = 3,
  kSourceAlpha = 4,
  kOneMinusSourceAlpha = 5,
  kDestinationColor = 6,
  kOneMinusDestinationColor = 7,
  kDestinationAlpha = 8,
  kOneMinusDestinationAlpha = 9,
  kSourceAlphaSaturated = 10,
};

enum class BlendOperation : uint64_t {
  kAdd = 0,
  kSubtract = 1,
  kReverseSubtract = 2,
  kMin = 3,
  kMax = 4,
};

// Bits.
enum ColorWriteMask : uint64_t {
  kColorWriteMaskNone = 0,
  kColorWriteMaskAlpha = 1,
  kColorWriteMaskBlue = 2,
  kColorWriteMaskGreen = 4,
  kColorWriteMaskRed = 8,
  kColorWriteMaskAll = 15,
};

struct Origin {
  uint64_t x = 0;
  uint64_t y = 0;
  uint64_t z = 0;
};

struct Size {
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t depth = 0;
};

// Pixels of a texture, the top row first: y grows downwards.
struct Region {
  Origin origin;
  Size size;

  static Region Make2D(uint64_t x, uint64_t y, uint64_t width, uint64_t height) {
    return {{x, y, 0}, {width, height, 1}};
  }
};

struct ClearColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
};

}  // namespace platform::metal
