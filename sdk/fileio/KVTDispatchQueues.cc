/*
 * Makes serial and concurrent dispatch queues, and keeps a quality of service for each thread. The
 * making functions differ in what they hand to Make: a class of their own without a target, or a
 * target with the class left unspecified. The per-thread class is a separate record that shares no
 * state with the queues.
 */
#include "sdk/fileio/KVTDispatchQueues.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/thread.h"

using platform::dispatch::Queue;
using platform::foundation::QualityOfService;

namespace {

// One copy for each thread, so it is read and swapped without a lock.
thread_local QualityOfService current_qos = QualityOfService::kDefault;

std::shared_ptr<Queue> Make(std::string label, KVTDispatchQueueAttributes attributes,
                            QualityOfService qos, std::shared_ptr<Queue> target) {
  return attributes == KVTDispatchQueueAttributes::kConcurrent
             ? Queue::createConcurrent(std::move(label), qos, std::move(target))
             : Queue::createSerial(std::move(label), qos, std::move(target));
}

}  // namespace

std::shared_ptr<Queue> KVTDispatchQueueCreate(std::string label,
                                              KVTDispatchQueueAttributes attributes) {
  return KVTDispatchQueueCreateWithQoS(std::move(label), attributes, QualityOfService::kUtility);
}

std::shared_ptr<Queue> KVTDispatchQueueCreateWithQoS(std::string label,
                                                     KVTDispatchQueueAttributes attributes,
                                                     QualityOfService qos) {
  return Make(std::move(label), attributes, qos, nullptr);
}

std::shared_ptr<Queue> KVTDispatchQueueCreateWithTarget(std::string label,
                                                        KVTDispatchQueueAttributes attributes,
                                                        std::shared_ptr<Queue> target) {
  return Make(std::move(label), attributes, QualityOfService::kUnspecified, std::move(target));
}

std::shared_ptr<Queue> KVTDispatchQueueCreateWithGlobalTarget(std::string label,
                                                              KVTDispatchQueueAttributes attributes,
                                                              QualityOfService qos) {
  return Make(std::move(label), attributes, QualityOfService::kUnspecified, Queue::global(qos));
}

QualityOfService KVTDispatchSetCurrentThreadQOS(QualityOfService qos) {
  // Unspecified is both the refused input and the answer to a refused call, so a caller can pass
  // the returned value back without checking it: after a refusal, restoring does nothing. The
  // record itself never becomes unspecified.
  if (qos == QualityOfService::kUnspecified || platform::foundation::Thread::isMainThread()) {
    return QualityOfService::kUnspecified;
  }
  return std::exchange(current_qos, qos);
}

QualityOfService KVTDispatchCurrentThreadQOS() {
  return current_qos;
}
