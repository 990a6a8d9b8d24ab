#pragma once

// The shared state of a future. A FutureImpl holds either a result or a result producer that
// runs (on an executor, or at once) when its input is ready; continuations, combinations,
// nested futures, callbacks and kept objects hang off it as children and are resolved, in the
// order they were added, when the result is set. A priority given to a waiting future flows
// up to the futures it waits on, and from there to the executor tasks that will produce them.
//
// States: pending (no result, producer not started), started (producer taken or scheduled),
// ready (result set, children resolved, producer and executor dropped). Ready is final.
//
// Every operation takes the future's own mutex; callbacks, producers and child resolution run
// with it released, so they may add children or read results. Priority propagation holds one
// future's lock at a time.

#include "corelib/base/thread_annotations.h"
#include "corelib/status/status.h"
#include "corelib/synchronization/blocking_counter.h"
#include "corelib/synchronization/mutex.h"
#include "vizeduv/core/async/executor.h"
#include "vizeduv/core/async/invocable.h"
#include "vizeduv/core/async/result_holder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace KVTx_imp {

// When a producer runs on its executor.
enum class FutureExecutorMode : int32_t {
  // At once, on the thread that starts it, when that thread's current executor is the
  // future's executor; otherwise scheduled.
  kInlineWhenCurrent = 0,
  // Always scheduled on the executor.
  kAlwaysSchedule = 1,
};

// What a kept (forgotten) future does with a failure when it resolves.
enum class KeptByMode : int32_t {
  kIgnoreError = 0,
  kFatalOnError = 1,  // a failed future ends the process
  kDetached = 2,      // ignores errors too
};

// An object a future keeps alive until it resolves.
class Holdable {
 public:
  virtual ~Holdable() = default;
};

// The priority of a future that has neither a priority of its own nor waiting children.
inline constexpr int kDefaultFuturePriority = 49;

namespace internal {

class FutureImpl : public std::enable_shared_from_this<FutureImpl> {
 public:
  class FutureImplWrapper;
  using WrapperPtr = std::shared_ptr<FutureImplWrapper>;

  // Called with this future and the producer's input; sets this future's result through
  // Return, now or later.
  using ResultProducer =
      Invocable<void(const std::shared_ptr<FutureImpl>& self, const ResultHolder& input)>;
  using StatusConverter = ResultHolder (*)(const KVTx_corex::Status&);
  using HolderConverter = ResultHolder (*)(const ResultHolder&);

  // Ready at once.
  explicit FutureImpl(ResultHolder result);
  // A pass-through future: its producer returns its input, converted, as its result;
  // `from_status` makes its result for Return(Status) and its input from a start status.
  FutureImpl(HolderConverter pass_through, StatusConverter from_status);
  // A future whose producer runs on `executor` (null: at once). `return_converter` makes its
  // result for Return(Status); `input_converter` the producer's input from a start status.
  FutureImpl(ResultProducer producer, KVTx_Executor* executor, FutureExecutorMode mode,
             StatusConverter return_converter, StatusConverter input_converter);
  // The same, with the producer reading the result of `parent`.
  FutureImpl(ResultProducer producer, KVTx_Executor* executor, FutureExecutorMode mode,
             StatusConverter return_converter, StatusConverter input_converter, WrapperPtr parent);

  FutureImpl(const FutureImpl&) = delete;
  FutureImpl& operator=(const FutureImpl&) = delete;
  // A future destroyed without a result resolves its children with CANCELLED
  // "Future is destroyed.".
  ~FutureImpl();

  bool Ready() const LOCKS_EXCLUDED(mu_);
  // The result; reading it before there is one ends the process. Stable once set.
  const ResultHolder& Get() const LOCKS_EXCLUDED(mu_) NO_THREAD_SAFETY_ANALYSIS;

  // Set the result unless there is one already; false when there was.
  bool Return(ResultHolder result) LOCKS_EXCLUDED(mu_);
  bool Return(const KVTx_corex::Status& status) LOCKS_EXCLUDED(mu_);

  // Runs `callback` with the result: now (before returning) when ready, else on resolution.
  void OnReady(Invocable<void(const ResultHolder&)> callback) LOCKS_EXCLUDED(mu_);
  // `child`'s producer reads this future's result: starts it now when ready, else on
  // resolution.
  void AddChild(std::weak_ptr<FutureImpl> child) LOCKS_EXCLUDED(mu_);
  // Runs `forgetter` on resolution (now when ready); with kFatalOnError a failed result ends
  // the process.
  void AddKeptForgetter(Invocable<void()> forgetter, KeptByMode mode) LOCKS_EXCLUDED(mu_);
  // This future is an input of `combined`; see AddFutureToCombineResult.
  void AddCombineChild(std::weak_ptr<FutureImpl> combined, KVTx_corex::BlockingCounter* counter,
                       KVTx_corex::Status* first_error) LOCKS_EXCLUDED(mu_);
  // Records `input` as an input of this combined future and pushes this future's active
  // priority into it.
  void AddCombineParent(WrapperPtr input) LOCKS_EXCLUDED(mu_);
  // `child` takes this future's result, converted, as its own (now when ready); then the
  // priorities are refreshed.
  void AddNestedChild(std::weak_ptr<FutureImpl> child, HolderConverter converter)
      LOCKS_EXCLUDED(mu_);
  // This future's result will come from `nested`; pushes this future's active priority there.
  void SetNestedFuture(WrapperPtr nested) LOCKS_EXCLUDED(mu_);
  // Keeps `object` until resolution (released at once when ready).
  void DependsOn(std::unique_ptr<Holdable> object) LOCKS_EXCLUDED(mu_);

  // Sets or clears this future's own priority (ignored once ready) and propagates the change.
  void UpdatePriority(std::optional<int> priority) LOCKS_EXCLUDED(mu_);
  std::optional<int> GetSelfPriority() const LOCKS_EXCLUDED(mu_);
  // The larger of the own priority and the active priorities of the children still waiting
  // on this future; kDefaultFuturePriority when there is neither.
  int GetActivePriority() const LOCKS_EXCLUDED(mu_);
  // 1 plus the number of ancestors through parent links.
  int GetDepth() const LOCKS_EXCLUDED(mu_);
  // Ready, or the producer is absent or already taken.
  bool HasResultOrIsExecutingResultProducer() const LOCKS_EXCLUDED(mu_);

  // Starts the producer with `input` (when pending); otherwise records the status and lets go
  // of a nested future. Used when the last handle goes without a result.
  void InvokeResultProducer(const KVTx_corex::Status& input) LOCKS_EXCLUDED(mu_);

 private:
  using Targets = std::vector<std::shared_ptr<FutureImpl>>;
  struct ChildFuture {
    std::weak_ptr<FutureImpl> future;
  };
  struct CombineChild {
    std::weak_ptr<FutureImpl> combined;
    KVTx_corex::BlockingCounter* counter;
    KVTx_corex::Status* first_error;
  };
  struct NestedChild {
    std::weak_ptr<FutureImpl> future;
    HolderConverter converter;
  };
  struct KeptForgetter {
    Invocable<void()> forgetter;
    KeptByMode mode;
  };
  struct ReadyCallback {
    Invocable<void(const ResultHolder&)> callback;
  };
  struct HeldObject {
    std::unique_ptr<Holdable> object;
  };
  // The alternatives keep this order.
  using Child = std::variant<ChildFuture, CombineChild, NestedChild, KeptForgetter, ReadyCallback,
                             HeldObject>;

  bool ReadyLocked() const EXCLUSIVE_LOCKS_REQUIRED(mu_) { return !result_.empty(); }
  // Whether this future, as a child of another, still waits on it; the priority it then adds.
  std::optional<int> WaitingPriority(bool as_nested_child) const LOCKS_EXCLUDED(mu_);
  // The futures this one pushes its priority into: parent, combine inputs, nested future.
  Targets CollectTargetsLocked() const EXCLUSIVE_LOCKS_REQUIRED(mu_);

  bool ReturnInternal(ResultHolder result) LOCKS_EXCLUDED(mu_);
  void ResolveChild(Child& child, const KVTx_corex::Status& status);
  // On a combined future: one input resolved with `status`.
  void ResolveCombine(const KVTx_corex::Status& status, KVTx_corex::BlockingCounter* counter,
                      KVTx_corex::Status* first_error) LOCKS_EXCLUDED(mu_);
  // Starts this child's producer with the result of its resolved parent.
  void InvokeResultProducerFromParent(std::shared_ptr<FutureImpl> parent) LOCKS_EXCLUDED(mu_);
  // Runs `task` now, or schedules it under the reserved id; a scheduling failure cancels.
  void RunOrSchedule(Invocable<void()> task, bool schedule, KVTx_Executor* executor, TaskId id,
                     int priority);

  // Recomputes the active priority (taking `bubbled`, a child's new active priority, directly
  // when it is not below the current one) and propagates a change.
  void RefreshActivePriority(std::optional<int> bubbled) LOCKS_EXCLUDED(mu_);
  void SetActivePriority(int priority) LOCKS_EXCLUDED(mu_);

  mutable KVTx_corex::Mutex mu_;
  std::optional<KVTx_corex::Status> start_status_ GUARDED_BY(mu_);
  ResultHolder result_ GUARDED_BY(mu_);
  std::vector<Child> children_ GUARDED_BY(mu_);
  WrapperPtr parent_ GUARDED_BY(mu_);
  WrapperPtr nested_future_ GUARDED_BY(mu_);
  std::vector<WrapperPtr> combine_parents_ GUARDED_BY(mu_);
  ResultProducer result_producer_ GUARDED_BY(mu_);
  KVTx_Executor* executor_ GUARDED_BY(mu_) = nullptr;
  FutureExecutorMode executor_mode_ GUARDED_BY(mu_) = FutureExecutorMode::kInlineWhenCurrent;
  std::optional<int> self_priority_ GUARDED_BY(mu_);
  int active_priority_ GUARDED_BY(mu_) = kDefaultFuturePriority;
  TaskId reserved_task_id_ GUARDED_BY(mu_) = kInvalidTaskId;
  StatusConverter return_converter_ = nullptr;
  StatusConverter input_converter_ = nullptr;
};

// What every handle of one future shares: its destruction is the moment the last handle goes.
// A future still without a result then has its producer started with CANCELLED
// "from ~FutureImplWrapper()".
class FutureImpl::FutureImplWrapper {
 public:
  explicit FutureImplWrapper(std::shared_ptr<FutureImpl> impl) : impl_(std::move(impl)) {}
  FutureImplWrapper(const FutureImplWrapper&) = delete;
  FutureImplWrapper& operator=(const FutureImplWrapper&) = delete;
  ~FutureImplWrapper();

  const std::shared_ptr<FutureImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<FutureImpl> impl_;
};

// Makes `input` an input of `combined`: `combined` completes once `counter` has counted every
// input, with the first error in completion order stored in `*first_error` (OK when none).
// The counter and the error slot must live as long as `combined` has no result.
void AddFutureToCombineResult(const FutureImpl::WrapperPtr& input,
                              const FutureImpl::WrapperPtr& combined,
                              KVTx_corex::BlockingCounter* counter,
                              KVTx_corex::Status* first_error);

// Sets a Status result.
inline bool ReturnResultToFuture(FutureImpl& future, const KVTx_corex::Status& status) {
  return future.Return(status);
}

}  // namespace internal
}  // namespace KVTx_imp
