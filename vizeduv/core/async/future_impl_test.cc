/*
 * Drives FutureImpl directly, below the typed handles, to pin down when results, callbacks and
 * producers take effect. Most cases use a producer that records its input and returns nothing, so
 * the case itself chooses how the future ends. Holding the implementation without a wrapper keeps
 * two endings apart: losing the last wrapper starts the producer, whereas destroying the bare
 * object resolves its children. Executors are run by hand, so state can be checked between steps.
 */
#include "testing/subprocess.h"
#include "vizeduv/core/async/future.h"
#include "vizeduv/core/async/future_impl.h"
#include "vizeduv/core/async/test_executors.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace KVTx_imp {
namespace internal {
namespace {

using KVTx_corex::Status;
using WrapperPtr = FutureImpl::WrapperPtr;

// A future whose producer records its input and sets no result.
struct Pending {
  std::shared_ptr<FutureImpl> impl;
  // Shared with the producer's lambda, so the recorded inputs stay readable after the future has
  // dropped its producer.
  std::shared_ptr<std::vector<Status>> inputs = std::make_shared<std::vector<Status>>();

  explicit Pending(KVTx_Executor* executor = nullptr,
                   FutureExecutorMode mode = FutureExecutorMode::kInlineWhenCurrent) {
    // No wrapper is made here, so letting go of a Pending does not by itself start the producer.
    impl = std::make_shared<FutureImpl>(
        FutureImpl::ResultProducer(
            [inputs = inputs](const std::shared_ptr<FutureImpl>&, const ResultHolder& input) {
              inputs->push_back(input.status());
            }),
        executor, mode, &StatusInput, &StatusInput);
  }
};

// Each call makes a separate wrapper, and the end of a wrapper counts as the last handle going.
// Wrapping one pending future twice would start its producer when the first wrapper goes; copy the
// returned pointer instead.
WrapperPtr Wrap(std::shared_ptr<FutureImpl> impl) {
  return std::make_shared<FutureImpl::FutureImplWrapper>(std::move(impl));
}

// Records when it is destroyed.
struct Marker : Holdable {
  // The log is borrowed and written from the destructor, so it must outlive the marker.
  Marker(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
  ~Marker() override { log->push_back(name); }
  std::vector<std::string>* log;
  std::string name;
};

TEST_CASE("a ready future runs callbacks at once and keeps its first result") {
  auto impl = std::make_shared<FutureImpl>(ToResultHolder(KVTx_corex::AbortedError("first")));
  CHECK(impl->Ready());
  CHECK(impl->HasResultOrIsExecutingResultProducer());
  bool ran = false;
  impl->OnReady([&ran](const ResultHolder& r) { ran = r.status().message() == "first"; });
  CHECK(ran);
  CHECK_FALSE(impl->Return(KVTx_corex::InternalError("second")));
  CHECK(impl->Get().status().message() == "first");
  std::vector<std::string> log;
  impl->DependsOn(std::make_unique<Marker>(&log, "held"));
  CHECK(log == std::vector<std::string>{"held"});  // released at once
}

TEST_CASE("children are resolved in the order they were added") {
  Pending parent;
  std::vector<std::string> log;
  parent.impl->OnReady([&log](const ResultHolder&) { log.push_back("callback 1"); });
  parent.impl->DependsOn(std::make_unique<Marker>(&log, "held"));
  parent.impl->AddKeptForgetter([&log] { log.push_back("forgetter"); }, KeptByMode::kIgnoreError);

  // A continuation, run at once (no executor), reading the parent's result.
  auto child = std::make_shared<FutureImpl>(
      FutureImpl::ResultProducer(
          [&log](const std::shared_ptr<FutureImpl>& self, const ResultHolder& input) {
            log.push_back("child producer with " + std::string(input.status().message()));
            self->Return(input.status());
          }),
      nullptr, FutureExecutorMode::kInlineWhenCurrent, &StatusInput, &StatusInput,
      Wrap(parent.impl));
  // Held to the end of the case: dropping this wrapper while the parent is pending would start the
  // child's producer with CANCELLED.
  const WrapperPtr child_handle = Wrap(child);
  parent.impl->AddChild(child);
  CHECK(child->GetDepth() == 2);

  // A nested child takes the parent's result as its own.
  auto nested = std::make_shared<FutureImpl>(&CopyResult<Status>, &StatusInput);
  const WrapperPtr nested_handle = Wrap(nested);
  parent.impl->AddNestedChild(nested, &CopyResult<Status>);
  // Setting the nested future's result runs this callback inside the parent's resolution, before
  // the parent moves on to callback 2.
  nested->OnReady([&log](const ResultHolder&) { log.push_back("nested"); });

  parent.impl->OnReady([&log](const ResultHolder&) { log.push_back("callback 2"); });

  // Nothing here has an executor, so the whole chain has run by the time Return comes back.
  CHECK(parent.impl->Return(KVTx_corex::DataLossError("done")));
  CHECK(log == std::vector<std::string>{"callback 1", "held", "forgetter",
                                        "child producer with done", "nested", "callback 2"});
  CHECK(child->Get().status().message() == "done");
  CHECK(nested->Get().status().message() == "done");
  CHECK(child->GetDepth() == 1);  // the parent link goes when the child starts
}

TEST_CASE("the last handle of a pending future starts its producer with CANCELLED") {
  Pending pending;
  {
    WrapperPtr handle = Wrap(pending.impl);
    WrapperPtr copy = handle;  // handles share one wrapper
  }
  // The first release leaves the shared wrapper alive and the second ends it, hence one recorded
  // input, not two.
  REQUIRE(pending.inputs->size() == 1);
  CHECK(pending.inputs->front().code() == KVTx_corex::StatusCode::kCancelled);
  CHECK(pending.inputs->front().message() == "from ~FutureImplWrapper()");
  CHECK(pending.impl->HasResultOrIsExecutingResultProducer());
  CHECK_FALSE(pending.impl->Ready());
}

TEST_CASE("a future destroyed without a result resolves its children with CANCELLED") {
  Status seen;
  {
    // This struct is the sole owner and no wrapper exists, so the closing brace reaches
    // ~FutureImpl without starting the producer.
    Pending pending;
    pending.impl->OnReady([&seen](const ResultHolder& r) { seen = r.status(); });
  }
  CHECK(seen.code() == KVTx_corex::StatusCode::kCancelled);
  CHECK(seen.message() == "Future is destroyed.");
}

TEST_CASE("producers run at once, on the current executor, or scheduled") {
  testing::ManualExecutor executor;
  Pending scheduled(&executor);
  // Called from outside any task of this executor, so even the inline mode has to queue the
  // producer.
  scheduled.impl->InvokeResultProducer(KVTx_corex::OkStatus());
  CHECK(scheduled.inputs->empty());
  CHECK(executor.GetPendingTaskCount() == 1);
  // A queued producer has not been taken yet; it counts as executing once its task runs.
  CHECK(scheduled.impl->HasResultOrIsExecutingResultProducer() == false);
  executor.RunAll();
  CHECK(scheduled.inputs->size() == 1);
  CHECK(scheduled.impl->HasResultOrIsExecutingResultProducer());

  // Started from a task of the same executor: runs inline unless the mode says otherwise.
  Pending inline_future(&executor);
  Pending always(&executor, FutureExecutorMode::kAlwaysSchedule);
  executor.Schedule(
      [&] {
        inline_future.impl->InvokeResultProducer(KVTx_corex::OkStatus());
        always.impl->InvokeResultProducer(KVTx_corex::OkStatus());
      },
      1);
  // Runs just the task queued above. What the always mode queues from within it stays pending
  // until RunAll.
  executor.Run(executor.Pending().front());
  CHECK(inline_future.inputs->size() == 1);
  CHECK(always.inputs->empty());
  executor.RunAll();
  CHECK(always.inputs->size() == 1);

  // A producer starts once.
  inline_future.impl->InvokeResultProducer(KVTx_corex::OkStatus());
  // The first start took the producer, so a second one finds none and the count stays at 1.
  CHECK(inline_future.inputs->size() == 1);
}

TEST_CASE("a producer that cannot be scheduled cancels its future") {
  testing::ManualExecutor executor;
  executor.set_refuse(true);
  Pending refused(&executor);
  refused.impl->InvokeResultProducer(KVTx_corex::OkStatus());
  REQUIRE(refused.impl->Ready());
  CHECK(refused.impl->Get().status().message() ==
        "Cannot schedule result producer. Cancelling future immediately.");
  CHECK(refused.inputs->empty());
}

TEST_CASE("misuse ends the process") {
  KVT_CHECK_DEATH(
      {
        Pending pending;
        pending.impl->Get();
      },
      "FutureImpl::Get() called before FutureImpl::Return(), Future not Ready");
  // The future is still pending when it is kept, so the process ends at Return, not at
  // AddKeptForgetter.
  KVT_CHECK_DEATH(
      {
        Pending pending;
        pending.impl->AddKeptForgetter([] {}, KeptByMode::kFatalOnError);
        pending.impl->Return(KVTx_corex::UnavailableError("gone"));
      },
      "Future failed with error UNAVAILABLE: gone");
  // The producer is queued first, so that raising the priority from 49 to 70 has a task to update.
  KVT_CHECK_DEATH(
      {
        testing::ManualExecutor executor;
        executor.set_update_error(true);
        Pending pending(&executor);
        pending.impl->InvokeResultProducer(KVTx_corex::OkStatus());
        pending.impl->UpdatePriority(70);
      },
      "Error updating Executor task priority: INTERNAL: queue broken");
}

TEST_CASE("kept futures with other modes ignore failures") {
  for (KeptByMode mode : {KeptByMode::kIgnoreError, KeptByMode::kDetached}) {
    Pending pending;
    bool ran = false;
    // The forgetter must run on failure too, since it is what lets go of a kept future.
    pending.impl->AddKeptForgetter([&ran] { ran = true; }, mode);
    pending.impl->Return(KVTx_corex::UnavailableError("gone"));
    CHECK(ran);
  }
}

}  // namespace
}  // namespace internal
}  // namespace KVTx_imp
