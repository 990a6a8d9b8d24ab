#include "Vector/lines/Metal/metal_lines_test_util.h"

#include "Vector/text_entities/text_entities_test_util.h"
#include "platform/foundation/bundle.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/KVTCoreResources.h"

namespace kvt_metal_lines_testing {

std::shared_ptr<KVTEntityResources> MetalEntityResources(platform::metal::SystemDeviceKind kind) {
  // The stroke cache draws its antialias masks from the kit's own images.
  InjectKVTCoreResourcesConfiguration()->setBundle(
      platform::foundation::Bundle::bundleWithPath(KVT_SDK_RESOURCE_BUNDLE_DIR));
  return kvt_vector_text_entities_testing::MetalResources(kind);
}

}  // namespace kvt_metal_lines_testing
