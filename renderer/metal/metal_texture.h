#pragma once

// kvtcore::renderer::MetalTexture: one Metal texture and its device, with whole-level and region
// copies in and out and its size in bytes.
//
// Image data comes from outside (tile rasters, decoded images): a copy in is refused, and
// reported, when the data is shorter than what it must cover: a whole level for ReplaceImage
// (width x bytes per pixel x height of the level), bytes per row x height for a region. A
// region outside the level, or a negative coordinate or size, is refused as well; reads of such
// a region give null. Nothing is written by a refused copy.
//
// A texture the device refused to make (an unsupported format or size) is empty: texture() is
// null, copies in do nothing and reads give null.
//
// Thread safety: one thread at a time per texture (usually the one that builds it, then the
// renderer's).

#include "platform/metal/texture_descriptor.h"
#include "platform/metal/types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::foundation {
class Data;
}  // namespace platform::foundation

namespace platform::metal {
class Device;
class Texture;
}  // namespace platform::metal

namespace kvtcore::renderer {

class MetalTexture {
 public:
  MetalTexture(std::shared_ptr<platform::metal::Device> device, platform::metal::PixelFormat format,
               int width, int height, bool mipmapped, const std::string& label);
  // An array of `array_length` 2D textures when that is above 1.
  MetalTexture(std::shared_ptr<platform::metal::Device> device, platform::metal::PixelFormat format,
               int width, int height, int array_length, bool mipmapped, const std::string& label);
  MetalTexture(std::shared_ptr<platform::metal::Device> device,
               const platform::metal::TextureDescriptor& descriptor, const std::string& label);
  virtual ~MetalTexture();
  MetalTexture(const MetalTexture&) = delete;
  MetalTexture& operator=(const MetalTexture&) = delete;

  // Writes a whole mipmap level of a slice; the rows are the data's length / the level's height
  // bytes apart.
  void ReplaceImage(const std::shared_ptr<const platform::foundation::Data>& data, int slice,
                    int mipmap_level);
  void ReplaceImageRegion(const std::shared_ptr<const platform::foundation::Data>& data, int x,
                          int y, int width, int height, int bytes_per_row, int slice,
                          int mipmap_level);
  // The pixels of a whole level, or of a region of it, in tight rows.
  std::shared_ptr<platform::foundation::Data> GetImageData(int slice, int mipmap_level) const;
  std::shared_ptr<platform::foundation::Data>
  GetImageDataForRegion(int x, int y, int width, int height, int slice, int mipmap_level) const;

  // Takes `other`'s Metal texture and device in place of this one's, so that everything sharing
  // this object samples the new texture (atlases grow their texture arrays this way).
  void ReplaceMetalTexture(const MetalTexture& other);

  // Every level of every slice (six per cube): depth x bytes per pixel x each level's size.
  uint64_t size_bytes() const;

  // 0 for a format not in the table (compressed or unknown).
  static int BytesPerPixelForFormat(platform::metal::PixelFormat format);

  const std::shared_ptr<platform::metal::Device>& device() const { return device_; }
  const std::shared_ptr<platform::metal::Texture>& texture() const { return texture_; }

 protected:
  // Shares another texture's device and texture.
  MetalTexture(std::shared_ptr<platform::metal::Device> device,
               std::shared_ptr<platform::metal::Texture> texture);

 private:
  std::shared_ptr<platform::metal::Device> device_;
  std::shared_ptr<platform::metal::Texture> texture_;
};

}  // namespace kvtcore::renderer
