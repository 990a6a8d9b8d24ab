#include "Vector/strokes/kit_bundle_image.h"

#include "base/report_error.h"
#include "platform/uikit/image.h"
#include "renderer/resource_finder.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/IOSResourceFinder.h"
#include "sdk/resources/KVTCoreResources.h"

namespace kvtcore::vector {

std::shared_ptr<platform::uikit::Image> LoadImageForName(const std::string& name) {
  if (auto image = platform::uikit::Image::imageNamed(name)) return image;
  // Found where the renderer finds its own kit files (the GL road masks, the shader library):
  // through the installed kit finder, which a started kit points at the core resources. Asking
  // anything else first let the back ends disagree: the Metal stroke cache lost its antialias
  // masks, and the device then refused every stroke. With no finder installed yet, the core
  // resources are asked directly.
  std::unique_ptr<kvtcore::renderer::ResourceFinder> finder =
      kvtcore::renderer::MakeKitResourceFinder();
  if (finder == nullptr) {
    const auto resources = InjectKVTCoreResources();
    if (resources != nullptr) finder = resources->resourceFinder();
  }
  const char* path = finder != nullptr ? finder->PathForResourceName(name.c_str(), "png") : nullptr;
  if (path == nullptr) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr, "Cannot find image %s",
                            name.c_str());
    return nullptr;
  }
  return platform::uikit::Image::imageWithContentsOfFile(path);
}

}  // namespace kvtcore::vector
