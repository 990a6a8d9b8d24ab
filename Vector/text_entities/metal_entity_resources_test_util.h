#pragma once

// For Vector tests and benchmarks (no test framework here, so benchmarks can include it): the
// entity resources of a Metal view on a device of the kind asked for, with the shader library
// the build packed (KVT_RESOURCE_BUNDLE_DIR), completed; null when that kind has no device.

#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "platform/metal/system_default_device.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/metal/kvt_metal_shared_resources.h"

#include <filesystem>
#include <memory>

namespace kvt_vector_testing {

inline std::shared_ptr<KVTEntityResources>
MetalEntityResources(platform::metal::SystemDeviceKind kind) {
  platform::metal::SetSystemDefaultDeviceKind(kind);
  auto shared = KVTVectorMapSharedResources::initWithMetalActive(true);
  platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kExecuting);
  if (shared->metalResources() == nullptr) return nullptr;
  shared->metalResources()->setResourceFinder(
      std::make_unique<kvtcore::renderer::testing::DirectoryResourceFinder>(
          std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"));
  shared->completeInitialization();
  return KVTEntityResources::initWithSharedResources(shared, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr);
}

}  // namespace kvt_vector_testing
