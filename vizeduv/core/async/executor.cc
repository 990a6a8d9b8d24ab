/*
 * Holds the pointers behind the static accessors: three non-owning thread-local slots, and one
 * process-wide executor that runs a task inside the scheduling call. A slot set on one thread
 * stays null on the others, so each thread sets its own. The base class methods here are the
 * fallbacks for executors that have no task ids or priorities to manage.
 */
#include "vizeduv/core/async/executor.h"

#include "corelib/log/log.h"

#include <utility>

namespace KVTx_imp {
namespace {

thread_local KVTx_Executor* foreground_executor = nullptr;
thread_local KVTx_Executor* background_executor = nullptr;
thread_local KVTx_Executor* current_executor = nullptr;

class ImmediateExecutor final : public KVTx_Executor {
 public:
  // The task has finished by the time this returns, so there is no id to give. A task that
  // schedules another here nests on the same stack.
  TaskId ScheduleInvocable(Invocable<void()> task, int) override {
    task();
    return kNoTaskId;
  }
  // Succeeds for any id, since no task ever waits here.
  KVTx_corex::Status UpdateTaskPriority(TaskId, int) override { return KVTx_corex::OkStatus(); }
  void Shutdown() override {}
};

// Made when the image loads and never destroyed: tasks may be scheduled from other static
// destructors.
ImmediateExecutor* const immediate_executor = new ImmediateExecutor;

}  // namespace

const char* KVTx_Executor::ToString(Type type) {
  switch (type) {
  case Type::kImmediate:
    return "kImmediate";
  case Type::kForeground:
    return "kForeground";
  case Type::kBackground:
    return "kBackground";
  case Type::kCurrent:
    return "kCurrent";
  }
  return "kUnknown";
}

// Reaches only the destroying thread's slots. Other threads, and whoever set the current executor,
// must reset their own pointers.
KVTx_Executor::~KVTx_Executor() {
  if (foreground_executor == this) foreground_executor = nullptr;
  if (background_executor == this) background_executor = nullptr;
}

// With an id such as 4 the task is dropped without running. An answer of kNoTaskId from
// ScheduleInvocable still counts as success.
bool KVTx_Executor::ScheduleWithReservedTaskId(TaskId id, Invocable<void()> task, int priority) {
  if (id != kNoTaskId) return false;
  return ScheduleInvocable(std::move(task), priority) != kInvalidTaskId;
}

KVTx_corex::Status KVTx_Executor::UpdateTaskPriority(TaskId, int) {
  return KVTx_corex::UnimplementedError("UpdateTaskPriority is not supported on this Executor.");
}

KVTx_corex::StatusOr<int> KVTx_Executor::GetTaskPriority(TaskId) {
  return KVTx_corex::UnimplementedError("GetTaskPriority is not supported on this Executor.");
}

TaskId KVTx_Executor::Schedule(std::function<void()> task, int priority) {
  return ScheduleInvocable(Invocable<void()>(std::move(task)), priority);
}

KVTx_Executor* KVTx_Executor::Get(Type type) {
  switch (type) {
  case Type::kImmediate:
    return immediate_executor;
  case Type::kForeground:
    return foreground_executor;
  case Type::kBackground:
    return background_executor;
  case Type::kCurrent:
    return current_executor;
  }
  return nullptr;
}

KVTx_Executor* KVTx_Executor::ForegroundExecutor() {
  return foreground_executor;
}
KVTx_Executor* KVTx_Executor::BackgroundExecutor() {
  return background_executor;
}
KVTx_Executor* KVTx_Executor::CurrentExecutor() {
  return current_executor;
}
void KVTx_Executor::SetForegroundExecutor(KVTx_Executor* executor) {
  foreground_executor = executor;
}
void KVTx_Executor::SetBackgroundExecutor(KVTx_Executor* executor) {
  background_executor = executor;
}

void KVTx_Executor::SetCurrentExecutor(KVTx_Executor* executor) {
  if (executor == immediate_executor) {
    LOG(FATAL) << "cannot set the current executor to " << ToString(Type::kImmediate);
  }
  current_executor = executor;
}

namespace internal {

// A Type is looked up at each call on the calling thread, so one ref can give different executors
// on different threads.
KVTx_Executor* GetExecutor(const ExecutorRef& ref) {
  if (const auto* type = std::get_if<KVTx_Executor::Type>(&ref)) return KVTx_Executor::Get(*type);
  return std::get<KVTx_Executor*>(ref);
}

}  // namespace internal
}  // namespace KVTx_imp
