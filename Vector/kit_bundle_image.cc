/*
 * Tries two sources in turn and returns the first image it gets. Each step of the second one
 * passes null on, so missing resources, a missing finder and an unknown name all end in the same
 * report.
 */
#include "Vector/kit_bundle_image.h"

#include "base/report_error.h"
#include "platform/uikit/image.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/IOSResourceFinder.h"
#include "sdk/resources/KVTCoreResources.h"

namespace kvtcore::vector {

std::shared_ptr<platform::uikit::Image> LoadKitImageForName(const std::string& name) {
  if (auto image = platform::uikit::Image::imageNamed(name)) return image;
  const auto resources = InjectKVTCoreResources();
  const auto finder = resources != nullptr ? resources->resourceFinder() : nullptr;
  const char* path = finder != nullptr ? finder->PathForResourceName(name.c_str(), "png") : nullptr;
  if (path == nullptr) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr, "Cannot find image %s",
                            name.c_str());
    return nullptr;
  }
  // Only a missing path is reported here; the result of loading the file is returned as it comes.
  return platform::uikit::Image::imageWithContentsOfFile(path);
}

}  // namespace kvtcore::vector
