#pragma once

// A texture: pixels in mipmap levels and slices (array layers), rows top first. Made by a
// device from a descriptor (device.h), which it keeps alive.
//
// The CPU reaches the pixels through replaceRegion and getBytes; both take the length of the
// caller's bytes and refuse (logging why, returning false) anything that would read or write
// past them or past the level: a region outside the level, a level or slice that does not
// exist, rows shorter than the region's pixels, bytes shorter than the rows, a memoryless
// texture, a depth or stencil format, a region of depth other than 1. Nothing is written when
// a call is refused.
//
// Writes and reads take effect in program order with the work committed to the device before
// them: a write made before a command buffer is committed is what that command buffer reads,
// and a read made after a command buffer has completed sees what it drew.
//
// Thread safety: calls on one texture come from one thread at a time; different textures may be
// used from different threads.

#include "platform/metal/object.h"
#include "platform/metal/texture_descriptor.h"
#include "platform/metal/types.h"

#include <cstdint>
#include <memory>

namespace platform::gles {
class WindowSurface;
}  // namespace platform::gles

namespace platform::metal {

class Device;

class Texture : public Object {
 public:
  Texture(std::shared_ptr<Device> device, const TextureDescriptor& descriptor,
          uint32_t bytes_per_pixel);
  ~Texture() override;

  const std::shared_ptr<Device>& device() const { return device_; }
  TextureType textureType() const { return descriptor_.textureType; }
  PixelFormat pixelFormat() const { return descriptor_.pixelFormat; }
  uint64_t width() const { return descriptor_.width; }
  uint64_t height() const { return descriptor_.height; }
  uint64_t depth() const { return descriptor_.depth; }
  uint64_t mipmapLevelCount() const { return descriptor_.mipmapLevelCount; }
  uint64_t arrayLength() const { return descriptor_.arrayLength; }
  uint64_t usage() const { return descriptor_.usage; }
  StorageMode storageMode() const { return descriptor_.storageMode; }
  uint32_t bytesPerPixel() const { return bytes_per_pixel_; }

  // The size of a mipmap level: each side shifted right by the level, at least 1.
  uint64_t levelWidth(uint64_t level) const;
  uint64_t levelHeight(uint64_t level) const;

  // Copies the region's rows from `bytes` (`length` bytes, rows `bytes_per_row` apart) into the
  // level of the slice. `bytes_per_image` is ignored (regions are one image deep). An empty
  // region writes nothing and succeeds.
  bool replaceRegion(const Region& region, uint64_t level, uint64_t slice, const void* bytes,
                     uint64_t length, uint64_t bytes_per_row, uint64_t bytes_per_image);
  // Copies the region's rows of the level of the slice into `bytes` (`length` bytes, rows
  // `bytes_per_row` apart).
  bool getBytes(void* bytes, uint64_t length, uint64_t bytes_per_row, uint64_t bytes_per_image,
                const Region& region, uint64_t level, uint64_t slice) const;

  // Shows level 0 in a window (platform/gles/window_surface.h), where the device presents
  // drawables; false when the device cannot, and the caller reads the pixels back instead.
  virtual bool presentInWindowSurface(gles::WindowSurface& surface) const {
    (void)surface;
    return false;
  }

 protected:
  // Called with a checked region: rows of `row_bytes` bytes at `bytes_per_row` apart.
  virtual void writeRegion(const Region& region, uint64_t level, uint64_t slice,
                           const uint8_t* bytes, uint64_t bytes_per_row) = 0;
  virtual void readRegion(const Region& region, uint64_t level, uint64_t slice, uint8_t* bytes,
                          uint64_t bytes_per_row) const = 0;

 private:
  // Logs and answers false when the call may not go ahead.
  bool checkAccess(const char* what, const Region& region, uint64_t level, uint64_t slice,
                   uint64_t length, uint64_t bytes_per_row) const;

  const std::shared_ptr<Device> device_;
  const TextureDescriptor descriptor_;
  const uint32_t bytes_per_pixel_;
};

}  // namespace platform::metal
