#pragma once

// KVTRenderLabelGroupWrapper: a render label group's companion on the platform side. Icon
// caches finish their fetches on queues of their own; their completions hold the wrapper
// weakly and hand it the resource, and the wrapper runs the group's work on the group's own
// thread, so a group learns of its icons' arrival by itself. The group is known by a raw
// pointer that the group forgets (`resetLabelGroup`) as it goes: later completions do nothing.
//
// Threads: `handleResource`, `initOnOwningThread` and `textElements` from any thread; the group's
// work runs on its owning thread (at once when already there) under the wrapper's mutex, which also
// guards the pointer.

#include "corelib/synchronization/mutex.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

class KVTServerResource;

namespace kvtcore::vector {
class RenderLabelElement;
class RenderLabelGroup;
}  // namespace kvtcore::vector

class KVTRenderLabelGroupWrapper : public std::enable_shared_from_this<KVTRenderLabelGroupWrapper> {
 public:
  static std::shared_ptr<KVTRenderLabelGroupWrapper>
  initWithLabelGroup(kvtcore::vector::RenderLabelGroup* group,
                     std::shared_ptr<platform::foundation::Thread> thread);

  // The group is going: nothing reaches it any more.
  void resetLabelGroup();
  // An icon resource arrived: the group takes it on its thread, if it is still there.
  void handleResource(const std::shared_ptr<KVTServerResource>& resource);
  // The group completes its pending elements on its thread (its Init), if it is still there.
  void initOnOwningThread();
  // The group's text elements, those inside its text boxes included, in row order; none once
  // the group is gone.
  std::vector<std::shared_ptr<kvtcore::vector::RenderLabelElement>> textElements() const;

  const std::shared_ptr<platform::foundation::Thread>& thread() const { return thread_; }

 private:
  KVTRenderLabelGroupWrapper(kvtcore::vector::RenderLabelGroup* group,
                             std::shared_ptr<platform::foundation::Thread> thread)
      : group_(group), thread_(std::move(thread)) {}

  mutable KVTx_corex::Mutex mutex_;
  kvtcore::vector::RenderLabelGroup* group_ GUARDED_BY(mutex_);
  const std::shared_ptr<platform::foundation::Thread> thread_;
};
