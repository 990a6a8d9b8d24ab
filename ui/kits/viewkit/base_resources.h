#pragma once

// The process-wide image cache the UI kits share (KVTx_ZJCSSharedResources): images by key,
// made by a caller's producer on a miss.
//
// The producer runs outside the cache's lock, so two threads missing one key at once may both
// produce; the later store wins and each caller gets the image it produced. A producer that
// answers nothing stores nothing.
//
// Thread safety: any thread.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace platform::uikit {
class Image;
}  // namespace platform::uikit

class KVTx_ZJCSBaseResources {
 public:
  using Producer = std::function<std::shared_ptr<platform::uikit::Image>()>;

  std::shared_ptr<platform::uikit::Image> cachedImageWithKey(std::string_view key,
                                                             const Producer& producer);
  // The platform may evict entries at any time; a memory warning does.
  void removeAllObjects();

 private:
  platform::foundation::Mutex mutex_;
  std::map<std::string, std::shared_ptr<platform::uikit::Image>, std::less<>>
      images_ GUARDED_BY(mutex_);
};

// Made on the first call and kept for the process.
KVTx_ZJCSBaseResources& KVTx_ZJCSSharedResources();
