#include "renderer/resource.h"

#include "base/report_error.h"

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
  // A release nobody took (a refused start, a second removal) must not push the count below
  // zero: the next UsingRef would then count up to zero without starting the resource.
  if (use_count_ <= 0) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Resource '%s' released more often than used", name_.c_str());
    return;
  }
  if (--use_count_ == 0) DidStopUsingResource();
}

void Resource::set_name(const std::string& name) {
  name_ = name;
}

}  // namespace renderer
}  // namespace kvtcore
