#pragma once

// Executors run tasks with an integer priority (higher runs sooner where the executor orders
// its tasks). One immediate executor, which runs every task on the scheduling thread before
// Schedule returns, is built in; each thread also has a foreground, a background and a
// current executor pointer of its own, null until set.

#include "corelib/status/status.h"
#include "corelib/status/statusor.h"
#include "corelib/time/time.h"
#include "vizeduv/core/async/invocable.h"

#include <cstdint>
#include <functional>
#include <variant>

namespace KVTx_imp {

using TaskId = int32_t;

// ScheduleInvocable's answer when a task could not be scheduled.
inline constexpr TaskId kInvalidTaskId = -1;
// An executor that does not hand out task ids answers this (ReserveTaskId, and for tasks it
// runs at once); it names no task.
inline constexpr TaskId kNoTaskId = -2;

class KVTx_Executor {
 public:
  enum class Type : int {
    kImmediate = 0,
    kForeground = 1,
    kBackground = 2,
    kCurrent = 3,
  };
  // "kImmediate", "kForeground", "kBackground", "kCurrent"; "kUnknown" for other values.
  static const char* ToString(Type type);

  KVTx_Executor() = default;
  KVTx_Executor(const KVTx_Executor&) = delete;
  KVTx_Executor& operator=(const KVTx_Executor&) = delete;
  // Clears the calling thread's foreground and background pointers when they point here.
  virtual ~KVTx_Executor();

  // Runs `task` at some point; returns its id, kNoTaskId, or kInvalidTaskId on failure.
  virtual TaskId ScheduleInvocable(Invocable<void()> task, int priority) = 0;
  // An id for a task scheduled later with ScheduleWithReservedTaskId; kNoTaskId when the
  // executor does not reserve ids.
  virtual TaskId ReserveTaskId() { return kNoTaskId; }
  // Schedules under a reserved id. The base handles kNoTaskId only (through ScheduleInvocable)
  // and fails for other ids; executors that reserve ids override it.
  virtual bool ScheduleWithReservedTaskId(TaskId id, Invocable<void()> task, int priority);
  virtual KVTx_corex::Status UpdateTaskPriority(TaskId id, int priority);
  virtual bool IsTaskReprioritizingSupported() { return false; }
  virtual KVTx_corex::StatusOr<int> GetTaskPriority(TaskId id);
  virtual void Shutdown() = 0;
  virtual bool Pump(bool may_block) { return false; }
  virtual bool DrainWithTimeout(KVTx_corex::Duration timeout) { return false; }
  virtual bool IsPumpingRequired() { return true; }
  virtual bool HasPendingTasks() { return false; }
  virtual int GetPendingTaskCount() { return -1; }

  TaskId Schedule(std::function<void()> task, int priority);

  // The immediate executor, or the calling thread's pointer of that type; null otherwise.
  static KVTx_Executor* Get(Type type);
  static KVTx_Executor* ForegroundExecutor();
  static KVTx_Executor* BackgroundExecutor();
  static KVTx_Executor* CurrentExecutor();
  static void SetForegroundExecutor(KVTx_Executor* executor);
  static void SetBackgroundExecutor(KVTx_Executor* executor);
  // Executors set this while they run a task on the thread. The immediate executor cannot be
  // current (a fatal error): it has no thread of its own.
  static void SetCurrentExecutor(KVTx_Executor* executor);
};

namespace internal {

using ExecutorRef = std::variant<KVTx_Executor::Type, KVTx_Executor*>;

// The executor named by `ref`: the pointer itself, or KVTx_Executor::Get of the type.
KVTx_Executor* GetExecutor(const ExecutorRef& ref);

}  // namespace internal
}  // namespace KVTx_imp
