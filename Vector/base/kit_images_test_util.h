#pragma once

// For tests that make the shared vector-map resources: the kit's images (polyline colour strips,
// road masks) for the scope, from the bundle the build packed, as a host's bundle gives them.
// Without them the resources still work, but report every image they miss. The test target
// defines KVT_RESOURCE_BUNDLE_DIR and depends on kvt_sdk_resource_bundle.

#include "renderer/directory_resource_finder_test_util.h"

#include <filesystem>

namespace kvt_vector_testing {

class KitImages : public kvtcore::renderer::testing::ScopedKitResourceDirectory {
 public:
  KitImages()
      : ScopedKitResourceDirectory(std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) /
                                   "KVTCoreResources.bundle") {}
};

}  // namespace kvt_vector_testing
