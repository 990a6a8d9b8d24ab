/*
 * Turns a name and type into a path through the bundle; a null bundle, a null name or a missing
 * file gives null.
 */
#include "sdk/resources/IOSResourceFinder.h"

#include "platform/foundation/bundle.h"

namespace kvtcore::renderer::ios {

IOSResourceFinder::IOSResourceFinder(std::shared_ptr<platform::foundation::Bundle> bundle)
    : bundle_(std::move(bundle)) {}

IOSResourceFinder::~IOSResourceFinder() = default;

const char* IOSResourceFinder::PathForResourceName(const char* name, const char* type) {
  if (bundle_ == nullptr || name == nullptr) return nullptr;
  const auto path = bundle_->pathForResource(name, type != nullptr ? type : "");
  if (!path) return nullptr;
  // Copied into the member because the local path dies on return while the caller still holds the
  // raw pointer.
  path_ = path->string();
  return path_.c_str();
}

}  // namespace kvtcore::renderer::ios
