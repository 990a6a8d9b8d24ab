#include "renderer/resource.h"

namespace kvtcore {
namespace renderer {

bool Resource::UsingRef() {
  if (use_count_++ == 0 && !WillStartUsingResource()) {
    use_count_ = 0;
    return false;
  }
  return true;
}

void Resource::UsingUnref() {
  if (--use_count_ == 0) DidStopUsingResource();
}

void Resource::set_name(const std::string& name) {
  name_ = name;
}

}  // namespace renderer
}  // namespace kvtcore
