#pragma once

// The recording device: resources live in memory and nothing is drawn. A committed command
// buffer is scheduled, its drawables presented (their textures' bytes become the layer's frame)
// and it is completed, all before commit returns, on the committing thread; its calls stay
// readable (CommandBuffer::commands) for tests that check what was encoded.
//
// Textures keep their pixels per level and slice, made (zero) on first write; pipelines are
// made from any functions of the right stages without compiling them.
//
// Thread safety: as Device.

#include "platform/metal/device.h"

#include <memory>
#include <string>

namespace platform::metal {

class RecordingDevice final : public Device {
  struct Private {};

 public:
  static std::shared_ptr<RecordingDevice> create();
  explicit RecordingDevice(Private) {}

  std::string name() const override { return "Recording device"; }

 protected:
  std::shared_ptr<Buffer> makeBuffer(uint64_t length, const void* bytes) override;
  std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor,
                                       uint32_t bytes_per_pixel) override;
  std::shared_ptr<RenderPipelineState>
  makeRenderPipelineState(const RenderPipelineDescriptor& descriptor,
                          std::optional<foundation::Error>* error) override;
  void run(std::shared_ptr<CommandBuffer> command_buffer) override;
  void present(std::shared_ptr<Drawable> drawable) override;
};

}  // namespace platform::metal
