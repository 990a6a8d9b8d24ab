// Linked into test programs whose tests make map objects without starting the kit: without it
// every texture the kit ships (road masks, route colour strips) is reported missing and the
// objects draw without them. The bundle is the one the build packs.

#include "renderer/directory_resource_finder_test_util.h"

#include <filesystem>

namespace {

const bool kKitBundleInstalled = [] {
  kvtcore::renderer::testing::ScopedKitResourceDirectory::UseKitResourceDirectoryForProgram(
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle");
  return true;
}();

}  // namespace
