/*
 * Prepares entity resources for the Metal line tests: it points the core resources at the SDK
 * bundle, builds the shared resources on the requested device kind and wraps them.
 */
#include "Vector/Metal/metal_lines_test_util.h"

#include "Vector/kvt_vector_map_shared_resources.h"
#include "platform/foundation/bundle.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/KVTCoreResources.h"

#include <filesystem>

namespace kvt_metal_lines_testing {

std::shared_ptr<KVTEntityResources> MetalEntityResources(platform::metal::SystemDeviceKind kind) {
  InjectKVTCoreResourcesConfiguration()->setBundle(
      platform::foundation::Bundle::bundleWithPath(KVT_SDK_RESOURCE_BUNDLE_DIR));
  platform::metal::SetSystemDefaultDeviceKind(kind);
  auto shared = KVTVectorMapSharedResources::initWithMetalActive(true);
  // The kind is a global setting, so it goes back to executing straight after the device is
  // chosen, and before the early return, so that a null result does not leave it changed. Callers
  // have to check for null.
  platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kExecuting);
  if (shared->metalResources() == nullptr) return nullptr;
  // Set before completeInitialization, so that the finder is in place for whatever that step
  // loads.
  shared->metalResources()->setResourceFinder(
      std::make_unique<kvtcore::renderer::testing::DirectoryResourceFinder>(
          std::filesystem::path(KVT_SDK_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"));
  shared->completeInitialization();
  return KVTEntityResources::initWithSharedResources(shared, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr);
}

}  // namespace kvt_metal_lines_testing
