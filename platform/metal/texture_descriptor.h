#pragma once

// What a texture is made of: its type, pixel format, size, mipmap levels, array length, usage
// and storage. A plain value.

#include "platform/metal/types.h"

#include <cstdint>

namespace platform::metal {

struct TextureDescriptor {
  TextureType textureType = TextureType::k2D;
  PixelFormat pixelFormat = PixelFormat::kRGBA8Unorm;
  uint64_t width = 1;
  uint64_t height = 1;
  uint64_t depth = 1;
  uint64_t mipmapLevelCount = 1;
  uint64_t arrayLength = 1;
  uint64_t usage = kTextureUsageShaderRead;
  StorageMode storageMode = StorageMode::kShared;

  // A 2D texture; mipmapped, it has every level down to 1 x 1.
  static TextureDescriptor texture2DDescriptor(PixelFormat format, uint64_t width, uint64_t height,
                                               bool mipmapped);
  // The level count of a full chain for the size: floor(log2(max(width, height))) + 1.
  static uint64_t FullMipmapLevelCount(uint64_t width, uint64_t height);
};

}  // namespace platform::metal
