/*
 * Checks the base class fallbacks, the immediate executor and the per-thread pointers.
 * NullExecutor counts tasks and drops them, which shows whether a call got as far as
 * ScheduleInvocable. The pointer test changes slots of the test thread itself, so it has to leave
 * them null for the cases that follow.
 */
#include "testing/subprocess.h"
#include "vizeduv/core/async/executor.h"

#include <doctest/doctest.h>

#include <string>
#include <thread>

namespace KVTx_imp {
namespace {

class NullExecutor : public KVTx_Executor {
 public:
  TaskId ScheduleInvocable(Invocable<void()> task, int) override {
    ++scheduled;
    // Any value other than kInvalidTaskId makes ScheduleWithReservedTaskId report success.
    return 5;
  }
  void Shutdown() override {}
  int scheduled = 0;
};

TEST_CASE("the immediate executor runs tasks before Schedule returns") {
  KVTx_Executor* immediate = KVTx_Executor::Get(KVTx_Executor::Type::kImmediate);
  REQUIRE(immediate != nullptr);
  bool ran = false;
  // Capturing by reference and reading ran on the next line both rely on the task running inside
  // Schedule.
  CHECK(immediate->Schedule([&ran] { ran = true; }, 10) == kNoTaskId);
  CHECK(ran);
  CHECK(immediate->GetPendingTaskCount() == -1);
  // No task was ever given id 3; the immediate executor accepts any id.
  CHECK(immediate->UpdateTaskPriority(3, 1).ok());
  CHECK_FALSE(immediate->HasPendingTasks());
  CHECK(immediate->IsPumpingRequired());
  CHECK(immediate->ReserveTaskId() == kNoTaskId);
}

TEST_CASE("base executor defaults") {
  NullExecutor e;
  CHECK(e.ReserveTaskId() == kNoTaskId);
  const KVTx_corex::Status update = e.UpdateTaskPriority(1, 2);
  CHECK(update.code() == KVTx_corex::StatusCode::kUnimplemented);
  CHECK(update.message() == "UpdateTaskPriority is not supported on this Executor.");
  const KVTx_corex::StatusOr<int> priority = e.GetTaskPriority(1);
  CHECK(priority.status().message() == "GetTaskPriority is not supported on this Executor.");
  CHECK_FALSE(e.IsTaskReprioritizingSupported());
  CHECK_FALSE(e.Pump(true));
  CHECK_FALSE(e.DrainWithTimeout(KVTx_corex::Seconds(1)));
  CHECK(e.GetPendingTaskCount() == -1);
  // Without reservations only kNoTaskId schedules.
  CHECK(e.ScheduleWithReservedTaskId(kNoTaskId, [] {}, 1));
  CHECK(e.scheduled == 1);
  // Refused before ScheduleInvocable is reached, so the count stays at 1.
  CHECK_FALSE(e.ScheduleWithReservedTaskId(4, [] {}, 1));
  CHECK(e.scheduled == 1);
}

TEST_CASE("executor pointers are per thread and cleared by the executor's destruction") {
  CHECK(std::string(KVTx_Executor::ToString(KVTx_Executor::Type::kBackground)) == "kBackground");
  // The enum has a fixed underlying type, so 9 is a valid value that matches no case.
  CHECK(std::string(KVTx_Executor::ToString(static_cast<KVTx_Executor::Type>(9))) == "kUnknown");
  CHECK(KVTx_Executor::Get(static_cast<KVTx_Executor::Type>(9)) == nullptr);
  {
    NullExecutor e;
    KVTx_Executor::SetForegroundExecutor(&e);
    KVTx_Executor::SetBackgroundExecutor(&e);
    KVTx_Executor::SetCurrentExecutor(&e);
    CHECK(KVTx_Executor::Get(KVTx_Executor::Type::kForeground) == &e);
    CHECK(internal::GetExecutor(KVTx_Executor::Type::kCurrent) == &e);
    CHECK(internal::GetExecutor(static_cast<KVTx_Executor*>(&e)) == &e);
    // A new thread starts with null slots even while this one has all three set.
    std::thread([] {
      CHECK(KVTx_Executor::ForegroundExecutor() == nullptr);
      CHECK(KVTx_Executor::CurrentExecutor() == nullptr);
    }).join();
    // The destructor clears the foreground and background slots but not the current one, so that
    // is reset by hand while e still exists.
    KVTx_Executor::SetCurrentExecutor(nullptr);
  }
  CHECK(KVTx_Executor::ForegroundExecutor() == nullptr);
  CHECK(KVTx_Executor::BackgroundExecutor() == nullptr);
}

TEST_CASE("the immediate executor cannot be current") {
  KVT_CHECK_DEATH(
      KVTx_Executor::SetCurrentExecutor(KVTx_Executor::Get(KVTx_Executor::Type::kImmediate)),
      "cannot set the current executor to kImmediate");
}

}  // namespace
}  // namespace KVTx_imp
