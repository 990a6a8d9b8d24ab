/*
 * Implements a device whose textures are plain byte vectors and whose command buffers finish
 * inside run. The make functions hand the device itself to each resource through shared_from_this.
 * At run time just the present commands have an effect; the others stay in the command buffer as a
 * record.
 */
#include "platform/metal/recording_device.h"

#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/drawable.h"
#include "platform/metal/texture.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace platform::metal {
namespace {

class RecordingTexture final : public Texture {
 public:
  using Texture::Texture;

 protected:
  void writeRegion(const Region& region, uint64_t level, uint64_t slice, const uint8_t* bytes,
                   uint64_t bytes_per_row) override {
    // Fetching the image through Image makes it on first write, zero-filled, so pixels outside
    // this region read as zero until written.
    std::vector<uint8_t>& image = Image(level, slice);
    const uint64_t stride = levelWidth(level) * bytesPerPixel();
    const uint64_t row_bytes = region.size.width * bytesPerPixel();
    for (uint64_t row = 0; row < region.size.height; ++row) {
      // The image is packed with no row padding, while the caller's rows lie bytes_per_row apart.
      // In a level 4 pixels wide with 4-byte pixels, origin (2, 1) starts at 1 * 16 + 2 * 4 = 24.
      // The region must already fit the level, as nothing is clipped here.
      std::memcpy(image.data() + (region.origin.y + row) * stride +
                      region.origin.x * bytesPerPixel(),
                  bytes + row * bytes_per_row, row_bytes);
    }
  }

  void readRegion(const Region& region, uint64_t level, uint64_t slice, uint8_t* bytes,
                  uint64_t bytes_per_row) const override {
    const uint64_t row_bytes = region.size.width * bytesPerPixel();
    // Looks up with find because this method is const and a read must not create an image. A level
    // and slice not yet written gives zeros.
    const auto it = images_.find({level, slice});
    for (uint64_t row = 0; row < region.size.height; ++row) {
      uint8_t* out = bytes + row * bytes_per_row;
      if (it == images_.end()) {
        std::memset(out, 0, row_bytes);
        continue;
      }
      const uint64_t stride = levelWidth(level) * bytesPerPixel();
      std::memcpy(out,
                  it->second.data() + (region.origin.y + row) * stride +
                      region.origin.x * bytesPerPixel(),
                  row_bytes);
    }
  }

 private:
  std::vector<uint8_t>& Image(uint64_t level, uint64_t slice) {
    std::vector<uint8_t>& image = images_[{level, slice}];
    // operator[] has just inserted an empty vector if the key was new, so emptiness marks an image
    // still to be sized. Later calls leave the pixels alone.
    if (image.empty()) image.resize(levelWidth(level) * levelHeight(level) * bytesPerPixel());
    return image;
  }

  std::map<std::pair<uint64_t, uint64_t>, std::vector<uint8_t>> images_;
};

}  // namespace

std::shared_ptr<RecordingDevice> RecordingDevice::create() {
  // make_shared puts the device under a shared_ptr from the start, which the shared_from_this
  // calls in the make functions depend on.
  return std::make_shared<RecordingDevice>(Private{});
}

std::shared_ptr<Buffer> RecordingDevice::makeBuffer(uint64_t length, const void* bytes) {
  return std::make_shared<Buffer>(shared_from_this(), length, bytes);
}

std::shared_ptr<Texture> RecordingDevice::makeTexture(const TextureDescriptor& descriptor,
                                                      uint32_t bytes_per_pixel) {
  return std::make_shared<RecordingTexture>(shared_from_this(), descriptor, bytes_per_pixel);
}

std::shared_ptr<RenderPipelineState>
RecordingDevice::makeRenderPipelineState(const RenderPipelineDescriptor& descriptor,
                                         std::optional<foundation::Error>* error) {
  return std::make_shared<RenderPipelineState>(shared_from_this(), descriptor);
}

void RecordingDevice::run(std::shared_ptr<CommandBuffer> command_buffer) {
  // The order is scheduled, presented, completed, so by the time the buffer is marked completed
  // its drawables have been presented.
  command_buffer->markScheduled();
  for (const Command& command : command_buffer->commands()) {
    if (command.kind == CommandKind::kPresentDrawable) {
      // The cast is unchecked: a kPresentDrawable command must carry a Drawable as its object.
      static_cast<Drawable*>(command.object.get())->presentNow();
    }
  }
  command_buffer->markCompleted();
}

void RecordingDevice::present(std::shared_ptr<Drawable> drawable) {
  drawable->presentNow();
}

}  // namespace platform::metal
