/*
 * Resolves futures and carries results, cancellation and priorities through the graph they form. A
 * result is stored once, in ReturnInternal, and the registered children are then resolved with the
 * lock released. Continuations and combined futures hold wrappers of their inputs, while inputs
 * refer back to them weakly, so dropping the last handle of a waiting continuation lets go of its
 * input too. Priorities travel the other way, from a waiting future to whatever it waits on. Each
 * future guards its state with its own mu_.
 */
#include "vizeduv/core/async/future_impl.h"

#include "corelib/log/log.h"

#include <algorithm>
#include <utility>

namespace KVTx_imp {
namespace internal {

using KVTx_corex::MutexLock;
using KVTx_corex::Status;

void DieOnResultTypeMismatch() {
  LOG(FATAL) << "future result read as a type other than the one stored";
}

FutureImpl::FutureImpl(ResultHolder result) : result_(std::move(result)) {}

// Combine resolves such a future through Return, so the producer matters when the last wrapper
// goes first: it turns the CANCELLED input into the result.
FutureImpl::FutureImpl(HolderConverter pass_through, StatusConverter from_status)
    : result_producer_(
          [pass_through](const std::shared_ptr<FutureImpl>& self, const ResultHolder& input) {
            self->Return(pass_through(input));
          }),
      return_converter_(from_status), input_converter_(from_status) {}

FutureImpl::FutureImpl(ResultProducer producer, KVTx_Executor* executor, FutureExecutorMode mode,
                       StatusConverter return_converter, StatusConverter input_converter)
    : result_producer_(std::move(producer)), executor_(executor), executor_mode_(mode),
      return_converter_(return_converter), input_converter_(input_converter) {}

// Holding the parent's wrapper, not just its impl, keeps the parent from being cancelled while
// this future still waits for it.
FutureImpl::FutureImpl(ResultProducer producer, KVTx_Executor* executor, FutureExecutorMode mode,
                       StatusConverter return_converter, StatusConverter input_converter,
                       WrapperPtr parent)
    : FutureImpl(std::move(producer), executor, mode, return_converter, input_converter) {
  MutexLock lock(&mu_);
  parent_ = std::move(parent);
}

// No shared_ptr to this object is left here, so ReturnInternal runs with a null self and waiting
// continuations receive the status alone.
FutureImpl::~FutureImpl() {
  if (!Ready()) Return(KVTx_corex::CancelledError("Future is destroyed."));
}

// The impl can outlive its wrapper, for instance while a queued task holds it. A producer not yet
// started is started with the error; one already started loses its nested future instead.
FutureImpl::FutureImplWrapper::~FutureImplWrapper() {
  if (!impl_->Ready()) {
    impl_->InvokeResultProducer(KVTx_corex::CancelledError("from ~FutureImplWrapper()"));
  }
}

bool FutureImpl::Ready() const {
  MutexLock lock(&mu_);
  return ReadyLocked();
}

const ResultHolder& FutureImpl::Get() const NO_THREAD_SAFETY_ANALYSIS {
  MutexLock lock(&mu_);
  if (!ReadyLocked()) {
    LOG(FATAL) << "FutureImpl::Get() called before FutureImpl::Return(), Future not Ready";
  }
  // Set once under the lock and never changed again, so the reference stays valid and may be
  // read without the lock.
  return result_;
}

bool FutureImpl::Return(ResultHolder result) {
  return ReturnInternal(std::move(result));
}

// The converter wraps the status in the future's own result type, so that readers find the type
// they ask for.
bool FutureImpl::Return(const Status& status) {
  return ReturnInternal(return_converter_ != nullptr ? return_converter_(status)
                                                     : ToResultHolder(status));
}

// The first result wins; later calls return false and change nothing.
bool FutureImpl::ReturnInternal(ResultHolder result) {
  // Resolving children may drop the last outside reference to this future (a kept forgetter
  // holds a handle): stay alive until done. Null only during destruction.
  const std::shared_ptr<FutureImpl> self = weak_from_this().lock();
  // Moved out under the lock but used and destroyed after it, because callbacks and wrapper
  // destructors can call back into futures and take mu_ again.
  std::vector<Child> children;
  WrapperPtr nested;
  ResultProducer producer;
  {
    MutexLock lock(&mu_);
    if (ReadyLocked()) return false;
    result_ = std::move(result);
    children.swap(children_);
    nested = std::move(nested_future_);
    producer = std::move(result_producer_);
    executor_ = nullptr;
  }
  producer.Reset();
  const Status status = Get().status();
  for (Child& child : children) ResolveChild(child, status);
  children.clear();
  nested.reset();
  return true;
}

// Must be called without mu_, once the result is set. A weak pointer that no longer locks means
// nobody waits there, and the child is skipped.
void FutureImpl::ResolveChild(Child& child, const Status& status) {
  if (auto* c = std::get_if<ChildFuture>(&child)) {
    if (std::shared_ptr<FutureImpl> future = c->future.lock()) {
      std::shared_ptr<FutureImpl> self = weak_from_this().lock();
      if (self != nullptr) {
        // Passing the parent itself keeps its result alive until the continuation has read it.
        // During destruction that is impossible, so the other branch sends the status and the
        // child's input converter rebuilds a result from it.
        future->InvokeResultProducerFromParent(std::move(self));
      } else {
        future->InvokeResultProducer(status);
      }
    }
  } else if (auto* c = std::get_if<CombineChild>(&child)) {
    if (std::shared_ptr<FutureImpl> combined = c->combined.lock()) {
      combined->ResolveCombine(status, c->counter, c->first_error);
    }
  } else if (auto* c = std::get_if<NestedChild>(&child)) {
    if (std::shared_ptr<FutureImpl> future = c->future.lock()) {
      future->Return(c->converter(Get()));
    }
  } else if (auto* c = std::get_if<KeptForgetter>(&child)) {
    c->forgetter();
    if (c->mode == KeptByMode::kFatalOnError && !status.ok()) {
      LOG(FATAL) << "Future failed with error " << status.ToString();
    }
  } else if (auto* c = std::get_if<ReadyCallback>(&child)) {
    c->callback(Get());
  } else if (auto* c = std::get_if<HeldObject>(&child)) {
    c->object.reset();
  }
}

// Called once per input. With three inputs ending OK, error A, error B, the counter goes 2, 1, 0,
// the slot keeps A, and the last call resolves the future with A.
void FutureImpl::ResolveCombine(const Status& status, KVTx_corex::BlockingCounter* counter,
                                Status* first_error) {
  Status result;
  {
    // The counter and the slot are kept by this future until it resolves, and resolving needs
    // this lock: holding it keeps them alive while they are used.
    MutexLock lock(&mu_);
    if (ReadyLocked()) return;  // resolved some other way (cancelled, destroyed)
    if (!status.ok() && first_error->ok()) *first_error = status;
    if (!counter->DecrementCount()) return;
    // Copied because Return releases the held object that owns the slot.
    result = *first_error;
  }
  Return(result);
}

// Checking and appending under one lock means a result cannot slip in between and leave the
// callback unserved. Once ready, a future stays ready, so the late path needs no lock. The other
// Add methods follow the same pattern.
void FutureImpl::OnReady(Invocable<void(const ResultHolder&)> callback) {
  {
    MutexLock lock(&mu_);
    if (!ReadyLocked()) {
      children_.emplace_back(ReadyCallback{std::move(callback)});
      return;
    }
  }
  callback(Get());
}

void FutureImpl::AddChild(std::weak_ptr<FutureImpl> child) {
  {
    MutexLock lock(&mu_);
    if (!ReadyLocked()) {
      children_.emplace_back(ChildFuture{std::move(child)});
      return;
    }
  }
  if (std::shared_ptr<FutureImpl> future = child.lock()) {
    future->InvokeResultProducerFromParent(shared_from_this());
  }
}

// The forgetter holds a handle to this very future, a cycle that keeps it alive until
// ReturnInternal takes the children out and ResolveChild runs the forgetter.
void FutureImpl::AddKeptForgetter(Invocable<void()> forgetter, KeptByMode mode) {
  Child child = KeptForgetter{std::move(forgetter), mode};
  {
    MutexLock lock(&mu_);
    if (!ReadyLocked()) {
      children_.push_back(std::move(child));
      return;
    }
  }
  ResolveChild(child, Get().status());
}

// The two raw pointers belong to the combined future's state and are valid only until it resolves;
// ResolveCombine checks for that before touching them.
void FutureImpl::AddCombineChild(std::weak_ptr<FutureImpl> combined,
                                 KVTx_corex::BlockingCounter* counter, Status* first_error) {
  {
    MutexLock lock(&mu_);
    if (!ReadyLocked()) {
      children_.emplace_back(CombineChild{std::move(combined), counter, first_error});
      return;
    }
  }
  if (std::shared_ptr<FutureImpl> c = combined.lock()) {
    c->ResolveCombine(Get().status(), counter, first_error);
  }
}

void FutureImpl::AddCombineParent(WrapperPtr input) {
  int priority;
  {
    MutexLock lock(&mu_);
    combine_parents_.push_back(input);
    priority = active_priority_;
  }
  input->impl()->RefreshActivePriority(priority);
}

// SetNestedFuture must have been called on the child first: WaitingPriority counts a nested child
// only while it holds its nested future, so the refresh at the end would otherwise miss it.
void FutureImpl::AddNestedChild(std::weak_ptr<FutureImpl> child, HolderConverter converter) {
  bool added = false;
  {
    MutexLock lock(&mu_);
    if (!ReadyLocked()) {
      children_.emplace_back(NestedChild{child, converter});
      added = true;
    }
  }
  if (!added) {
    if (std::shared_ptr<FutureImpl> future = child.lock()) future->Return(converter(Get()));
  }
  RefreshActivePriority(std::nullopt);
}

// Holding the wrapper keeps the inner future from being cancelled until this one resolves or is
// itself cancelled.
void FutureImpl::SetNestedFuture(WrapperPtr nested) {
  int priority;
  {
    MutexLock lock(&mu_);
    nested_future_ = nested;
    priority = active_priority_;
  }
  nested->impl()->RefreshActivePriority(priority);
}

void FutureImpl::DependsOn(std::unique_ptr<Holdable> object) {
  MutexLock lock(&mu_);
  if (!ReadyLocked()) children_.emplace_back(HeldObject{std::move(object)});
  // Otherwise the parameter releases it after the lock is gone: its destructor may use futures.
}

std::optional<int> FutureImpl::GetSelfPriority() const {
  MutexLock lock(&mu_);
  return self_priority_;
}

int FutureImpl::GetActivePriority() const {
  MutexLock lock(&mu_);
  return active_priority_;
}

// Counts the parents still held, and a future drops its parent when it starts. In a chain a, b, c
// where all wait, c has depth 3; once b has started it is 2.
int FutureImpl::GetDepth() const {
  WrapperPtr parent;
  {
    MutexLock lock(&mu_);
    parent = parent_;
  }
  return parent == nullptr ? 1 : 1 + parent->impl()->GetDepth();
}

// A task that is queued but not yet running still has its producer, so this is false until the
// task takes it.
bool FutureImpl::HasResultOrIsExecutingResultProducer() const {
  MutexLock lock(&mu_);
  return ReadyLocked() || !result_producer_;
}

// An ordinary child stops counting as soon as it is started; a nested child counts for as long as
// it holds the inner future. An empty answer leaves the child out of the maximum.
std::optional<int> FutureImpl::WaitingPriority(bool as_nested_child) const {
  MutexLock lock(&mu_);
  const bool waiting = as_nested_child ? nested_future_ != nullptr
                                       : !ReadyLocked() && static_cast<bool>(result_producer_) &&
                                             !start_status_.has_value();
  if (!waiting) return std::nullopt;
  return active_priority_;
}

FutureImpl::Targets FutureImpl::CollectTargetsLocked() const {
  Targets targets;
  if (parent_ != nullptr) targets.push_back(parent_->impl());
  for (const WrapperPtr& input : combine_parents_) targets.push_back(input->impl());
  if (nested_future_ != nullptr) targets.push_back(nested_future_->impl());
  return targets;
}

void FutureImpl::InvokeResultProducer(const Status& input) {
  const std::shared_ptr<FutureImpl> self = shared_from_this();
  Targets targets;
  bool started = false;
  bool schedule = false;
  KVTx_Executor* executor = nullptr;
  TaskId id = kInvalidTaskId;
  int priority = kDefaultFuturePriority;
  WrapperPtr detached;  // released after the lock: its destructor may start other futures
  {
    MutexLock lock(&mu_);
    // Collected before parent_ is moved out below, or the parent would miss its refresh.
    targets = CollectTargetsLocked();
    if (!ReadyLocked() && result_producer_ && !start_status_.has_value()) {
      start_status_ = input;
      detached = std::move(parent_);
      started = true;
      // Runs inline when there is no executor, or when this thread is already running a task of
      // that executor and the mode allows it.
      if (executor_ != nullptr && (executor_ != KVTx_Executor::CurrentExecutor() ||
                                   executor_mode_ == FutureExecutorMode::kAlwaysSchedule)) {
        // Called with mu_ held, so an executor's ReserveTaskId must not call back into this
        // future.
        reserved_task_id_ = executor_->ReserveTaskId();
        schedule = true;
      }
      executor = executor_;
      id = reserved_task_id_;
      priority = active_priority_;
    } else {
      // Overwrites the status of a producer that was started but may still be queued. An Async
      // task queued with OK and then cancelled reads CANCELLED when it runs, and returns it
      // without calling its function.
      start_status_ = input;
      detached = std::move(nested_future_);
    }
  }
  // This future no longer waits on its targets (or let go of them): let them recompute.
  for (const std::shared_ptr<FutureImpl>& target : targets)
    target->RefreshActivePriority(std::nullopt);
  if (!started) return;
  RunOrSchedule(
      [self]() {
        ResultProducer producer;
        ResultHolder producer_input;
        {
          MutexLock lock(&self->mu_);
          // Taking the producer under the lock makes sure it runs at most once, even if Return
          // gets in while the task is queued.
          producer = std::move(self->result_producer_);
          if (!producer) return;  // resolved meanwhile
          producer_input = self->input_converter_ != nullptr
                               ? self->input_converter_(*self->start_status_)
                               : ToResultHolder(*self->start_status_);
        }
        producer(self, producer_input);
      },
      schedule, executor, id, priority);
}

void FutureImpl::InvokeResultProducerFromParent(std::shared_ptr<FutureImpl> parent) {
  const std::shared_ptr<FutureImpl> self = shared_from_this();
  bool schedule = false;
  KVTx_Executor* executor = nullptr;
  TaskId id = kInvalidTaskId;
  int priority = kDefaultFuturePriority;
  WrapperPtr detached;
  {
    MutexLock lock(&mu_);
    // A start that came earlier, such as a cancellation, keeps its own input.
    if (ReadyLocked() || !result_producer_ || start_status_.has_value()) return;
    // Takes the parent's lock while this one is held. Callers must therefore have released the
    // parent's lock, and no path may take the two in the opposite order.
    start_status_ = parent->Get().status();
    detached = std::move(parent_);
    if (executor_ != nullptr && (executor_ != KVTx_Executor::CurrentExecutor() ||
                                 executor_mode_ == FutureExecutorMode::kAlwaysSchedule)) {
      reserved_task_id_ = executor_->ReserveTaskId();
      schedule = true;
    }
    executor = executor_;
    id = reserved_task_id_;
    priority = active_priority_;
  }
  RunOrSchedule(
      [self, parent = std::move(parent)]() {
        ResultProducer producer;
        {
          MutexLock lock(&self->mu_);
          producer = std::move(self->result_producer_);
        }
        if (producer) producer(self, parent->Get());
      },
      schedule, executor, id, priority);
}

// A refused task resolves the future as cancelled, so its waiters do not hang. The executor is a
// plain pointer and must outlive the futures that may still use it.
void FutureImpl::RunOrSchedule(Invocable<void()> task, bool schedule, KVTx_Executor* executor,
                               TaskId id, int priority) {
  if (!schedule) {
    task();
    return;
  }
  if (!executor->ScheduleWithReservedTaskId(id, std::move(task), priority)) {
    Return(KVTx_corex::CancelledError(
        "Cannot schedule result producer. Cancelling future immediately."));
  }
}

void FutureImpl::UpdatePriority(std::optional<int> priority) {
  {
    MutexLock lock(&mu_);
    if (ReadyLocked() || priority == self_priority_) return;
    self_priority_ = priority;
  }
  RefreshActivePriority(std::nullopt);
}

// A bubbled value at or above the active one can only raise it, so the children need not be asked:
// active 50 and bubbled 80 give 80. Otherwise the maximum is worked out afresh: active 80, bubbled
// 30, no priority of its own and children waiting at 30 and 60 give 60. The default applies when
// neither an own priority nor a waiting child exists.
void FutureImpl::RefreshActivePriority(std::optional<int> bubbled) {
  std::optional<int> best;
  std::vector<std::pair<std::weak_ptr<FutureImpl>, bool>> waiting;  // (child, nested)
  {
    MutexLock lock(&mu_);
    if (ReadyLocked()) return;
    if (bubbled.has_value() && *bubbled >= active_priority_) {
      best = std::max(*bubbled, self_priority_.value_or(*bubbled));
    } else {
      best = self_priority_;
      for (const Child& child : children_) {
        if (const auto* c = std::get_if<ChildFuture>(&child)) {
          waiting.emplace_back(c->future, false);
        } else if (const auto* c = std::get_if<CombineChild>(&child)) {
          waiting.emplace_back(c->combined, false);
        } else if (const auto* c = std::get_if<NestedChild>(&child)) {
          waiting.emplace_back(c->future, true);
        }
      }
    }
  }
  // One future's lock at a time: the children are asked after this one's lock is released.
  for (const auto& [weak_child, nested] : waiting) {
    if (std::shared_ptr<FutureImpl> child = weak_child.lock()) {
      if (std::optional<int> p = child->WaitingPriority(nested)) {
        best = best.has_value() ? std::max(*best, *p) : *p;
      }
    }
  }
  SetActivePriority(best.value_or(kDefaultFuturePriority));
}

// Returning when nothing changes is what ends the walk through the graph.
void FutureImpl::SetActivePriority(int priority) {
  KVTx_Executor* executor;
  TaskId id;
  Targets targets;
  {
    MutexLock lock(&mu_);
    if (ReadyLocked() || priority == active_priority_) return;
    active_priority_ = priority;
    executor = executor_;
    id = reserved_task_id_;
    targets = CollectTargetsLocked();
  }
  // Only a real reservation names a task: kNoTaskId means the executor reserves nothing.
  if (executor != nullptr && id >= 0) {
    const Status status = executor->UpdateTaskPriority(id, priority);
    // The id is visible before the task is scheduled and stays set after the task has run, so an
    // executor that does not know it is no error.
    if (!status.ok() && status.code() != KVTx_corex::StatusCode::kNotFound) {
      LOG(FATAL) << "Error updating Executor task priority: " << status.ToString();
    }
  }
  for (const std::shared_ptr<FutureImpl>& target : targets) target->RefreshActivePriority(priority);
}

void AddFutureToCombineResult(const FutureImpl::WrapperPtr& input,
                              const FutureImpl::WrapperPtr& combined,
                              KVTx_corex::BlockingCounter* counter, Status* first_error) {
  // The child goes in first so that the refresh started by AddCombineParent finds the combined
  // future among those waiting on the input.
  input->impl()->AddCombineChild(combined->impl(), counter, first_error);
  combined->impl()->AddCombineParent(input);
}

}  // namespace internal
}  // namespace KVTx_imp
