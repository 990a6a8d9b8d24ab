// The Metal rendering device: the OpenGL device's one textured, blended draw, encoded into a
// command buffer per frame on the layer's drawable, with the functions of "JetloShaders".
//
// Draws are gathered while the frame runs and encoded at its end, so that all of a frame's
// vertices go to the device in one buffer: the renderer hands over meshes it may reuse at once,
// and a buffer must not change while a command buffer that reads it runs.

#include "geo/imagery/viewer/render/api/rendering_devices.h"
#include "geo/imagery/viewer/render/core/tile_geometry.h"
#include "platform/foundation/bundle.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/device.h"
#include "platform/metal/drawable.h"
#include "platform/metal/layer.h"
#include "platform/metal/library.h"
#include "platform/metal/render_command_encoder.h"
#include "platform/metal/texture.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_texture.h"

#include <unordered_map>
#include <vector>

namespace geo_imagery_viewer::api {

namespace {

namespace metal = platform::metal;
using kvtcore::renderer::MetalBuffer;
using kvtcore::renderer::MetalTexture;

constexpr char kLibraryName[] = "JetloShaders";
constexpr char kVertexFunction[] = "panoramaVertexShader";
constexpr char kFragmentFunction[] = "panoramaFragmentShader";

// Argument indices of the functions (core/shaders/ABI.md).
constexpr uint64_t kVerticesIndex = 0;
constexpr uint64_t kMatrixIndex = 1;
constexpr uint64_t kOpacityIndex = 0;
constexpr uint64_t kTextureIndex = 0;

static_assert(sizeof(MeshVertex) == 20, "the vertex function reads five floats a vertex");

class MetalRenderingDevice final : public RenderingDevice {
 public:
  MetalRenderingDevice(std::shared_ptr<metal::Layer> layer,
                       std::shared_ptr<platform::foundation::Bundle> bundle)
      : layer_(std::move(layer)), bundle_(std::move(bundle)) {}

  uint32_t CreateTexture(const Image& image) override {
    const std::shared_ptr<metal::Device>& device = Device();
    std::unique_ptr<MetalTexture> texture;
    if (device != nullptr && Usable(image)) {
      texture = std::make_unique<MetalTexture>(device, metal::PixelFormat::kRGBA8Unorm, image.width,
                                               image.height, false, "panorama image");
      const uint64_t row = static_cast<uint64_t>(image.width) * 4;
      if (texture->texture() == nullptr ||
          !texture->texture()->replaceRegion(
              metal::Region::Make2D(0, 0, static_cast<uint64_t>(image.width),
                                    static_cast<uint64_t>(image.height)),
              0, 0, image.pixels.data(), image.pixels.size(), row, 0)) {
        texture.reset();
      }
    }
    // A name even for what could not be made: names are never 0, and drawing it draws nothing.
    uint32_t name = next_name_++;
    while (name == 0 || textures_.contains(name)) name = next_name_++;
    textures_.emplace(name, std::move(texture));
    return name;
  }

  void ReleaseTexture(uint32_t texture) override { textures_.erase(texture); }

  void BeginFrame(int width, int height) override {
    width_ = width;
    height_ = height;
    in_frame_ = true;
    vertices_.clear();
    draws_.clear();
  }

  void DrawTriangles(uint32_t texture, std::span<const MeshVertex> vertices,
                     const std::array<float, 16>& clip_from_model, float opacity,
                     bool wireframe) override {
    if (!in_frame_ || vertices.size() < 3) return;
    auto it = textures_.find(texture);
    if (it == textures_.end() || it->second == nullptr) return;
    Draw draw{it->second->texture(), vertices_.size(), 0, clip_from_model, opacity, wireframe};
    if (wireframe) {
      core::AppendTriangleEdges(vertices, &vertices_);
    } else {
      vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
    }
    draw.count = vertices_.size() - draw.first;
    draws_.push_back(std::move(draw));
  }

  bool EndFrame() override {
    if (!in_frame_) return true;
    in_frame_ = false;
    const std::shared_ptr<metal::Device>& device = Device();
    if (device == nullptr || width_ <= 0 || height_ <= 0 ||
        static_cast<uint64_t>(width_) > metal::Device::kMaxTextureSide ||
        static_cast<uint64_t>(height_) > metal::Device::kMaxTextureSide) {
      return true;
    }
    const metal::PixelSize size = layer_->drawableSize();
    if (size.width != width_ || size.height != height_) layer_->setDrawableSize({width_, height_});
    std::shared_ptr<metal::Drawable> drawable = layer_->nextDrawable();
    if (drawable == nullptr) return false;

    metal::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = drawable->texture();
    pass.colorAttachments[0].loadAction = metal::LoadAction::kClear;
    pass.colorAttachments[0].clearColor = {0, 0, 0, 1};
    command_buffer_->frameStart();
    std::shared_ptr<metal::RenderCommandEncoder> encoder =
        command_buffer_->renderCommandEncoderWithDescriptor(pass);
    if (encoder == nullptr) return false;
    const std::shared_ptr<metal::RenderPipelineState>& pipeline =
        Pipeline(drawable->texture()->pixelFormat());
    if (pipeline != nullptr && !draws_.empty()) {
      const MetalBuffer vertices(device, vertices_.data(), vertices_.size() * sizeof(MeshVertex),
                                 "panorama vertices");
      if (vertices.buffer() != nullptr) {
        encoder->setRenderPipelineState(pipeline);
        encoder->setVertexBuffer(vertices.buffer(), 0, kVerticesIndex);
        for (const Draw& draw : draws_) {
          // Textures made for a device the layer no longer has cannot be drawn here.
          if (draw.texture->device() != device) continue;
          encoder->setVertexBufferOffset(draw.first * sizeof(MeshVertex), kVerticesIndex);
          encoder->setVertexBytes(draw.clip_from_model.data(), sizeof(draw.clip_from_model),
                                  kMatrixIndex);
          encoder->setFragmentBytes(&draw.opacity, sizeof(draw.opacity), kOpacityIndex);
          encoder->setFragmentTexture(draw.texture, kTextureIndex);
          encoder->drawPrimitives(draw.lines ? metal::PrimitiveType::kLine
                                             : metal::PrimitiveType::kTriangle,
                                  0, draw.count, 1);
        }
      }
    }
    encoder->endEncoding();
    command_buffer_->presentDrawable(drawable);
    command_buffer_->commit();
    vertices_.clear();
    draws_.clear();
    return true;
  }

 private:
  struct Draw {
    std::shared_ptr<metal::Texture> texture;
    uint64_t first;  // vertex
    uint64_t count;
    std::array<float, 16> clip_from_model;
    float opacity;
    bool lines;
  };

  static bool Usable(const Image& image) {
    return image.width > 0 && image.height > 0 &&
           static_cast<uint64_t>(image.width) <= metal::Device::kMaxTextureSide &&
           static_cast<uint64_t>(image.height) <= metal::Device::kMaxTextureSide &&
           image.pixels.size() >= static_cast<size_t>(image.width) * image.height * 4;
  }

  // The layer's device now. When it is not the one of the last call, the queue, library and
  // pipeline are made anew for it; textures of the old one stay named but are not drawn.
  const std::shared_ptr<metal::Device>& Device() {
    std::shared_ptr<metal::Device> device = layer_ != nullptr ? layer_->device() : nullptr;
    if (device != device_) {
      device_ = std::move(device);
      command_buffer_ = KVTMetalCommandBuffer::initWithCommandQueue(
          device_ != nullptr ? device_->newCommandQueue() : nullptr);
      library_.reset();
      library_read_ = false;
      pipeline_.reset();
      pipeline_format_ = metal::PixelFormat::kInvalid;
    }
    return device_;
  }

  // The pipeline drawing into `format`, made once per device and format; null without the
  // library or its functions.
  const std::shared_ptr<metal::RenderPipelineState>& Pipeline(metal::PixelFormat format) {
    if (format == pipeline_format_) return pipeline_;
    pipeline_format_ = format;
    pipeline_.reset();
    if (!library_read_) {
      library_read_ = true;
      if (bundle_ != nullptr) {
        if (auto path = bundle_->pathForResource(kLibraryName, "metallib")) {
          library_ = device_->newLibraryWithFile(*path, nullptr);
        }
      }
    }
    if (library_ == nullptr) return pipeline_;
    metal::RenderPipelineDescriptor descriptor;
    descriptor.label = "panorama";
    descriptor.vertexFunction = library_->newFunctionWithName(kVertexFunction);
    descriptor.fragmentFunction = library_->newFunctionWithName(kFragmentFunction);
    if (descriptor.vertexFunction == nullptr || descriptor.fragmentFunction == nullptr) {
      return pipeline_;
    }
    // Straight alpha, source over, on every channel: the OpenGL device's blending.
    metal::RenderPipelineColorAttachmentDescriptor& color = descriptor.colorAttachments[0];
    color.pixelFormat = format;
    color.blendingEnabled = true;
    color.sourceRGBBlendFactor = metal::BlendFactor::kSourceAlpha;
    color.sourceAlphaBlendFactor = metal::BlendFactor::kSourceAlpha;
    color.destinationRGBBlendFactor = metal::BlendFactor::kOneMinusSourceAlpha;
    color.destinationAlphaBlendFactor = metal::BlendFactor::kOneMinusSourceAlpha;
    pipeline_ = device_->newRenderPipelineStateWithDescriptor(descriptor, nullptr);
    return pipeline_;
  }

  const std::shared_ptr<metal::Layer> layer_;
  const std::shared_ptr<platform::foundation::Bundle> bundle_;

  std::shared_ptr<metal::Device> device_;
  std::shared_ptr<KVTMetalCommandBuffer> command_buffer_ =
      KVTMetalCommandBuffer::initWithCommandQueue(nullptr);
  std::shared_ptr<metal::Library> library_;
  bool library_read_ = false;  // for device_
  std::shared_ptr<metal::RenderPipelineState> pipeline_;
  metal::PixelFormat pipeline_format_ = metal::PixelFormat::kInvalid;  // what pipeline_ is for

  // Null where an image could not be made into a texture.
  std::unordered_map<uint32_t, std::unique_ptr<MetalTexture>> textures_;
  uint32_t next_name_ = 1;

  int width_ = 0;
  int height_ = 0;
  bool in_frame_ = false;
  std::vector<MeshVertex> vertices_;
  std::vector<Draw> draws_;
};

}  // namespace

std::unique_ptr<RenderingDevice>
CreateMetalRenderingDevice(std::shared_ptr<platform::metal::Layer> layer,
                           std::shared_ptr<platform::foundation::Bundle> bundle) {
  return std::make_unique<MetalRenderingDevice>(std::move(layer), std::move(bundle));
}

}  // namespace geo_imagery_viewer::api
