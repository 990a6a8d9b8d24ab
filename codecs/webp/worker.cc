#include "codecs/webp/worker.h"

#include "codecs/webp/memory.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"

#include <new>
#include <system_error>
#include <thread>

namespace kvt_webp {

struct ThreadWorkerImpl {
  KVTx_corex::Mutex mu;
  KVTx_corex::CondVar cond;
  std::thread thread;
};

namespace {

void Init(ThreadWorker* worker);
int Reset(ThreadWorker* worker);
int Sync(ThreadWorker* worker);
void Launch(ThreadWorker* worker);
void Execute(ThreadWorker* worker);
void End(ThreadWorker* worker);

WorkerOps g_worker_ops = {&Init, &Reset, &Sync, &Launch, &Execute, &End};

// `state` is a field of the plain record, so the analysis cannot see its lock; these two say
// which lock every access made once a thread exists holds.
WorkerState GetState(const ThreadWorker* worker, ThreadWorkerImpl* impl)
    EXCLUSIVE_LOCKS_REQUIRED(impl->mu) {
  return worker->state;
}
void SetState(ThreadWorker* worker, ThreadWorkerImpl* impl, WorkerState state)
    EXCLUSIVE_LOCKS_REQUIRED(impl->mu) {
  worker->state = state;
}

void ThreadLoop(ThreadWorker* worker) {
  ThreadWorkerImpl* impl = worker->impl;
  bool done = false;
  while (!done) {
    impl->mu.lock();
    while (GetState(worker, impl) == kIdle) impl->cond.Wait(&impl->mu);
    if (GetState(worker, impl) == kBusy) {
      // The job runs with the mutex held, through the table so that a replaced Execute is used.
      g_worker_ops.Execute(worker);
      SetState(worker, impl, kIdle);
    } else {
      done = true;  // kUnusable: End asked the thread to stop
    }
    impl->mu.unlock();
    // Wakes a waiting Sync, Launch or End.
    impl->cond.Signal();
  }
}

void Init(ThreadWorker* worker) {
  *worker = ThreadWorker{};
  worker->state = kUnusable;
}

void ReleaseImpl(ThreadWorker* worker) {
  worker->impl->~ThreadWorkerImpl();
  WebPSafeFree(worker->impl);
  worker->impl = nullptr;
}

int Reset(ThreadWorker* worker) {
  ThreadWorkerImpl* impl = worker->impl;
  if (impl != nullptr) {
    // A thread exists, so it is idle or busy; `failed` is shared with the job from here on.
    KVTx_corex::MutexLock lock(&impl->mu);
    worker->failed = 0;
    while (GetState(worker, impl) == kBusy) impl->cond.Wait(&impl->mu);
    return worker->failed ? 0 : 1;
  }
  worker->failed = 0;
  if (worker->state != kUnusable) return 1;
  void* block = WebPSafeCalloc(1, sizeof(ThreadWorkerImpl));
  if (block == nullptr) return 0;
  impl = new (block) ThreadWorkerImpl;
  worker->impl = impl;
  bool started = true;
  {
    // The new thread blocks on the mutex until the state says idle.
    KVTx_corex::MutexLock lock(&impl->mu);
    try {
      impl->thread = std::thread(ThreadLoop, worker);
      SetState(worker, impl, kIdle);
    } catch (const std::system_error&) {
      started = false;
    }
  }
  if (!started) {
    ReleaseImpl(worker);
    return 0;
  }
  return 1;
}

int Sync(ThreadWorker* worker) {
  ThreadWorkerImpl* impl = worker->impl;
  if (impl == nullptr) return worker->failed ? 0 : 1;
  KVTx_corex::MutexLock lock(&impl->mu);
  while (GetState(worker, impl) == kBusy) impl->cond.Wait(&impl->mu);
  return worker->failed ? 0 : 1;
}

void Launch(ThreadWorker* worker) {
  ThreadWorkerImpl* impl = worker->impl;
  if (impl == nullptr) return;
  {
    KVTx_corex::MutexLock lock(&impl->mu);
    if (GetState(worker, impl) == kUnusable) return;
    while (GetState(worker, impl) == kBusy) impl->cond.Wait(&impl->mu);
    SetState(worker, impl, kBusy);
  }
  impl->cond.Signal();
}

void Execute(ThreadWorker* worker) {
  if (worker->job != nullptr && worker->job(worker->job_arg1, worker->job_arg2) == 0) {
    worker->failed = 1;
  }
}

void End(ThreadWorker* worker) {
  ThreadWorkerImpl* impl = worker->impl;
  if (impl == nullptr) return;
  bool wake = false;
  {
    KVTx_corex::MutexLock lock(&impl->mu);
    if (GetState(worker, impl) != kUnusable) {
      while (GetState(worker, impl) == kBusy) impl->cond.Wait(&impl->mu);
      SetState(worker, impl, kUnusable);
      wake = true;
    }
  }
  if (wake) impl->cond.Signal();
  impl->thread.join();
  ReleaseImpl(worker);
}

}  // namespace

const WorkerOps* WebPGetWorkerInterface() {
  return &g_worker_ops;
}

int WebPSetWorkerInterface(const WorkerOps* ops) {
  if (ops == nullptr || ops->Init == nullptr || ops->Reset == nullptr || ops->Sync == nullptr ||
      ops->Launch == nullptr || ops->Execute == nullptr || ops->End == nullptr) {
    return 0;
  }
  g_worker_ops = *ops;
  return 1;
}

}  // namespace kvt_webp
