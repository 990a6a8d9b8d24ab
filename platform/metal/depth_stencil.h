#pragma once

// Depth and stencil tests: the depth comparison and whether depth is written, and a stencil
// test per face (none given: no stencil test). Reference values are set on the encoder.
//
// Descriptors are values with a hash, so that caches can key on them.
//
// Thread safety: descriptors are plain values; states are immutable.

#include "platform/metal/object.h"
#include "platform/metal/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::metal {

class Device;

struct StencilDescriptor {
  CompareFunction stencilCompareFunction = CompareFunction::kAlways;
  StencilOperation stencilFailureOperation = StencilOperation::kKeep;
  StencilOperation depthFailureOperation = StencilOperation::kKeep;
  StencilOperation depthStencilPassOperation = StencilOperation::kKeep;
  uint32_t readMask = 0xFFFFFFFFu;
  uint32_t writeMask = 0xFFFFFFFFu;

  friend bool operator==(const StencilDescriptor&, const StencilDescriptor&) = default;
};

struct DepthStencilDescriptor {
  std::string label;
  CompareFunction depthCompareFunction = CompareFunction::kAlways;
  bool depthWriteEnabled = false;
  std::optional<StencilDescriptor> frontFaceStencil;
  std::optional<StencilDescriptor> backFaceStencil;

  friend bool operator==(const DepthStencilDescriptor&, const DepthStencilDescriptor&) = default;
  size_t hash() const;
};

struct DepthStencilDescriptorHash {
  size_t operator()(const DepthStencilDescriptor& d) const { return d.hash(); }
};

class DepthStencilState : public Object {
 public:
  DepthStencilState(std::shared_ptr<Device> device, const DepthStencilDescriptor& descriptor)
      : device_(std::move(device)), descriptor_(descriptor) {
    setLabel(descriptor.label);
  }

  const std::shared_ptr<Device>& device() const { return device_; }
  const DepthStencilDescriptor& descriptor() const { return descriptor_; }

 private:
  const std::shared_ptr<Device> device_;
  const DepthStencilDescriptor descriptor_;
};

}  // namespace platform::metal
