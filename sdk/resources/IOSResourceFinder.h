#pragma once

// The engine's resource finder over a bundle: a resource name and type become the path of the
// bundle's file, or null when the bundle has none.
//
// Thread safety: one finder belongs to one thread at a time (the returned text lives in it
// until it is next asked).

#include "renderer/resource_finder.h"

#include <memory>
#include <string>

namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation

namespace kvtcore::renderer::ios {

class IOSResourceFinder : public ResourceFinder {
 public:
  explicit IOSResourceFinder(std::shared_ptr<platform::foundation::Bundle> bundle);
  ~IOSResourceFinder() override;

  const char* PathForResourceName(const char* name, const char* type) override;

 private:
  const std::shared_ptr<platform::foundation::Bundle> bundle_;
  std::string path_;
};

}  // namespace kvtcore::renderer::ios
