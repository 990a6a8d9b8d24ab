#pragma once

// The queue-making functions the kit uses everywhere, and the calling thread's quality of
// service. Any thread.

#include "platform/foundation/quality_of_service.h"

#include <memory>
#include <string>

namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

enum class KVTDispatchQueueAttributes { kSerial, kConcurrent };

// At utility quality of service.
std::shared_ptr<platform::dispatch::Queue>
KVTDispatchQueueCreate(std::string label, KVTDispatchQueueAttributes attributes);
std::shared_ptr<platform::dispatch::Queue>
KVTDispatchQueueCreateWithQoS(std::string label, KVTDispatchQueueAttributes attributes,
                              platform::foundation::QualityOfService qos);
std::shared_ptr<platform::dispatch::Queue>
KVTDispatchQueueCreateWithTarget(std::string label, KVTDispatchQueueAttributes attributes,
                                 std::shared_ptr<platform::dispatch::Queue> target);
// Targets the global queue of the class.
std::shared_ptr<platform::dispatch::Queue>
KVTDispatchQueueCreateWithGlobalTarget(std::string label, KVTDispatchQueueAttributes attributes,
                                       platform::foundation::QualityOfService qos);

// Sets the calling thread's class and returns the previous one, for the caller to restore;
// 0 (unspecified) without change on the main thread or for class 0. The class is the
// thread's record of how urgent its work is (the worker threads do not change priority).
platform::foundation::QualityOfService
KVTDispatchSetCurrentThreadQOS(platform::foundation::QualityOfService qos);
// The calling thread's class as last set (default for threads that never set one).
platform::foundation::QualityOfService KVTDispatchCurrentThreadQOS();
