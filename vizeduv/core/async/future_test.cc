/*
 * Exercises the typed Future handle: making, chaining, flattening, combining, prioritising,
 * dropping and forgetting. Most cases queue producers on a ManualExecutor and run the tasks by
 * hand on one thread, so state can be checked between steps. Results travel down from a source to
 * its continuations, while priorities travel up to the queued tasks. Cases that pick tasks by
 * index rely on Pending listing them in creation order. The last case runs chains on a thread
 * pool, where the order varies but the sum does not.
 */
#include "corelib/synchronization/notification.h"
#include "vizeduv/core/async/future.h"
#include "vizeduv/core/async/test_executors.h"

#include <doctest/doctest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_imp {
namespace {

using KVTx_corex::Status;
using KVTx_corex::StatusOr;
using testing::ManualExecutor;

TEST_CASE("a future made from a ready value is ready at once") {
  Future<int> f(StatusOr<int>(7));
  CHECK(f.Ready());
  CHECK(f.Get().value() == 7);
  int seen = 0;
  f.OnReady([&seen](const StatusOr<int>& r) { seen = *r; });
  CHECK(seen == 7);  // ran before OnReady returned
  CHECK(f.impl()->Get().status().ok());
  CHECK(f.GetActivePriority() == kDefaultFuturePriority);

  Future<int> failed(StatusOr<int>(KVTx_corex::NotFoundError("none")));
  CHECK(failed.impl()->Get().status() == KVTx_corex::NotFoundError("none"));
  Future<void> done(KVTx_corex::OkStatus());
  CHECK(done.Get().ok());
}

TEST_CASE("continuations run in order on their executors and flatten nested futures") {
  ManualExecutor executor;
  std::vector<std::string> log;
  Future<int> source = Future<int>::Async(&executor, [&log] {
    log.push_back("source");
    return StatusOr<int>(20);
  });
  // With a null executor the continuation runs at once on whichever thread resolves the source.
  Future<std::string> text = source.Then(nullptr, [&log](const StatusOr<int>& n) {
    log.push_back("text");
    return StatusOr<std::string>(std::to_string(*n + 1));
  });
  // The callback returns a Future<int>, yet the result is a Future<int> as well: it stays pending
  // until the inner future resolves and then takes over its value.
  Future<int> nested = source.Then(&executor, [&](const StatusOr<int>& n) {
    log.push_back("nested outer");
    return Future<int>::Async(&executor, [&log, v = *n] {
      log.push_back("nested inner");
      return StatusOr<int>(v * 2);
    });
  });
  Future<void> status_only = text.Then(nullptr, [](const StatusOr<std::string>& s) {
    return s.ok() ? KVTx_corex::OkStatus() : s.status();
  });
  CHECK(text.GetDepth() == 2);
  // Depth counts the future itself plus its parent links: source 1, text 2, status_only 3.
  CHECK(status_only.GetDepth() == 3);
  CHECK_FALSE(text.Ready());

  executor.RunAll();
  // The text continuation was added to the source first, so it is logged before the nested one.
  // The inner entry comes last because its future is created by the outer callback.
  CHECK(log == std::vector<std::string>{"source", "text", "nested outer", "nested inner"});
  CHECK(text.Get().value() == "21");
  CHECK(nested.Get().value() == 40);
  CHECK(status_only.Get().ok());
}

TEST_CASE("errors flow through continuations") {
  Future<int> failed(StatusOr<int>(KVTx_corex::PermissionDeniedError("no")));
  Future<int> next = failed.Then(nullptr, [](const StatusOr<int>& r) -> StatusOr<int> {
    if (!r.ok()) return r.status();
    return *r;
  });
  // The parent was ready before Then was called, so the continuation has already run and no
  // executor is needed.
  REQUIRE(next.Ready());
  CHECK(next.Get().status() == KVTx_corex::PermissionDeniedError("no"));
}

TEST_CASE("a combined future completes after all inputs with the first error") {
  ManualExecutor executor;
  std::vector<Future<void>> inputs;
  inputs.push_back(Future<void>::Async(&executor, [] { return KVTx_corex::OkStatus(); }));
  inputs.push_back(Future<void>::Async(&executor, [] { return KVTx_corex::AbortedError("1st"); }));
  inputs.push_back(Future<void>::Async(&executor, [] { return KVTx_corex::InternalError("2nd"); }));
  const std::vector<TaskId> tasks = executor.Pending();
  REQUIRE(tasks.size() == 3);
  Future<void> combined = Combine(inputs);

  // Finish them out of creation order: OK, the error "1st", then the error "2nd".
  executor.Run(tasks[0]);
  CHECK_FALSE(combined.Ready());
  executor.Run(tasks[1]);
  CHECK_FALSE(combined.Ready());
  executor.Run(tasks[2]);
  REQUIRE(combined.Ready());
  // The error slot keeps what it got from the second task; the later INTERNAL error does not
  // replace it.
  CHECK(combined.Get() == KVTx_corex::AbortedError("1st"));

  // The first error is by completion, not by position.
  std::vector<Future<void>> later;
  later.push_back(Future<void>::Async(&executor, [] { return KVTx_corex::AbortedError("a"); }));
  later.push_back(Future<void>::Async(&executor, [] { return KVTx_corex::InternalError("b"); }));
  const std::vector<TaskId> later_tasks = executor.Pending();
  Future<void> second = Combine(later);
  // The input at position 1 finishes first, so its error "b" wins over "a" at position 0.
  executor.Run(later_tasks[1]);
  executor.Run(later_tasks[0]);
  CHECK(second.Get() == KVTx_corex::InternalError("b"));

  // With no inputs there is nothing to wait for, so the combined future is ready with OK straight
  // away.
  CHECK(Combine(std::vector<Future<int>>{}).Get().ok());
  std::vector<Future<int>> ready = {Future<int>(StatusOr<int>(1)), Future<int>(StatusOr<int>(2))};
  CHECK(Combine(ready).Get().ok());
}

TEST_CASE("priorities of waiting futures reach the tasks that produce what they wait on") {
  ManualExecutor executor;
  Future<int> source = Future<int>::Async(&executor, [] { return StatusOr<int>(1); });
  const TaskId task = executor.Pending().front();
  CHECK(source.GetActivePriority() == kDefaultFuturePriority);
  CHECK(executor.PriorityOf(task) == kDefaultFuturePriority);

  Future<int> child = source.Then(&executor, [](const StatusOr<int>& r) { return r; });
  // The child's 80 is above the source's 49, so the source takes it over and passes it on to its
  // queued task.
  child.UpdatePriority(80);
  CHECK(child.GetSelfPriority() == 80);
  CHECK(source.GetActivePriority() == 80);
  CHECK(executor.PriorityOf(task) == 80);

  // A lower priority is not taken over directly: the source looks at its waiting children.
  Future<int> other = source.Then(&executor, [](const StatusOr<int>& r) { return r; });
  other.UpdatePriority(60);
  CHECK(source.GetActivePriority() == 80);
  child.UpdatePriority(20);
  // The source's maximum is recomputed over its waiting children: child 20 and other 60 give 60.
  CHECK(source.GetActivePriority() == 60);
  CHECK(executor.PriorityOf(task) == 60);
  other.UpdatePriority(std::nullopt);
  CHECK(source.GetActivePriority() == kDefaultFuturePriority);  // `other` waits at 49

  // An own priority counts with the children's.
  source.UpdatePriority(10);
  // Own priority 10, child 20 and other at the default 49 give 49, so a low own priority cannot
  // pull the source below its children.
  CHECK(source.GetActivePriority() == kDefaultFuturePriority);
  source.UpdatePriority(90);
  CHECK(source.GetActivePriority() == 90);
  CHECK(executor.PriorityOf(task) == 90);

  executor.Run(task);
  // Once ready, priorities stay as they were.
  source.UpdatePriority(5);
  CHECK(source.GetSelfPriority() == 90);
}

TEST_CASE("priorities reach the inputs of combined futures and nested futures") {
  ManualExecutor executor;
  std::vector<Future<void>> inputs;
  inputs.push_back(Future<void>::Async(&executor, [] { return KVTx_corex::OkStatus(); }));
  inputs.push_back(Future<void>::Async(&executor, [] { return KVTx_corex::OkStatus(); }));
  Future<void> combined = Combine(inputs);
  // The combined future has no task of its own here, so the 70 is pushed into each input and from
  // there to that input's task.
  combined.UpdatePriority(70);
  CHECK(inputs[0].GetActivePriority() == 70);
  CHECK(inputs[1].GetActivePriority() == 70);
  for (TaskId id : executor.Pending()) CHECK(executor.PriorityOf(id) == 70);
  // Empties the queue, so that the front task picked below is the inner future's.
  executor.RunAll();
  CHECK(combined.Ready());

  Future<int> inner = Future<int>::Async(&executor, [] { return StatusOr<int>(3); });
  const TaskId inner_task = executor.Pending().front();
  // The parent is ready, so the callback runs inside Then and returns a handle to the still
  // pending inner future. From then on outer waits on inner, which is the path the 95 takes.
  Future<int> outer =
      Future<int>(StatusOr<int>(0)).Then(nullptr, [&inner](const StatusOr<int>&) { return inner; });
  outer.UpdatePriority(95);
  CHECK(inner.GetActivePriority() == 95);
  CHECK(executor.PriorityOf(inner_task) == 95);
  executor.Run(inner_task);
  CHECK(outer.Get().value() == 3);
}

TEST_CASE("dropping every handle of a continuation lets its producer run cancelled") {
  ManualExecutor executor;
  Future<int> source = Future<int>::Async(&executor, [] { return StatusOr<int>(1); });
  Status seen;
  {
    // This is the continuation's sole handle. When the block ends, its producer starts with
    // CANCELLED and, having no executor, fills seen before the check below, while the source is
    // still pending.
    Future<int> child = source.Then(nullptr, [&seen](const StatusOr<int>& r) {
      seen = r.status();
      return r;
    });
    child.UpdatePriority(75);
    CHECK(source.GetActivePriority() == 75);
  }
  CHECK(seen.message() == "from ~FutureImplWrapper()");
  // A child whose producer has started no longer waits, so its 75 drops out of the source's
  // maximum.
  CHECK(source.GetActivePriority() == kDefaultFuturePriority);  // nobody waits any more
  executor.RunAll();
}

TEST_CASE("a forgotten future keeps running until it resolves") {
  ManualExecutor executor;
  std::atomic<bool> ran{false};
  // The temporary handle goes at the end of this statement; Forget keeps the future alive beyond
  // it.
  Future<void>::Async(&executor, [&ran] {
    ran = true;
    return KVTx_corex::OkStatus();
  }).Forget();
  executor.RunAll();
  CHECK(ran);
}

TEST_CASE("futures resolve consistently across threads") {
  testing::ThreadPoolExecutor pool(4);
  constexpr int kChains = 64;
  std::vector<Future<void>> tails;
  std::atomic<int> total{0};
  std::vector<std::thread> updaters;
  for (int i = 0; i < kChains; ++i) {
    Future<int> head = Future<int>::Async(&pool, [i] { return StatusOr<int>(i); });
    Future<int> mid =
        head.Then(&pool, [](const StatusOr<int>& r) { return StatusOr<int>(*r + 1); });
    // The callback hands back a future instead of waiting for it, so no pool thread is blocked
    // while the inner task is queued.
    Future<int> nested = mid.Then(&pool, [&pool](const StatusOr<int>& r) {
      return Future<int>::Async(&pool, [v = *r] { return StatusOr<int>(v * 2); });
    });
    // Each tail adds to the total before it returns its status, so the sum is complete once all
    // tails are ready.
    tails.push_back(nested.Then(&pool, [&total](const StatusOr<int>& r) {
      total += *r;
      return r.status();
    }));
    // Priorities change while the work runs.
    updaters.emplace_back([nested, i] { nested.UpdatePriority(i % 100); });
    head.UpdatePriority(100 - i % 50);
  }
  for (std::thread& t : updaters) t.join();
  Future<void> all = Combine(tails);
  KVTx_corex::Notification done;
  // Runs at once if the tails have already finished, otherwise on the thread that resolves the
  // last one; the wait covers both.
  all.OnReady([&done](const Status&) { done.Notify(); });
  done.WaitForNotification();
  CHECK(all.Get().ok());
  int expected = 0;
  // Chain i yields 2 * (i + 1): chain 0 adds 2, chain 63 adds 128, and all 64 add up to 4160.
  for (int i = 0; i < kChains; ++i) expected += 2 * (i + 1);
  CHECK(total == expected);
  pool.Shutdown();
}

}  // namespace
}  // namespace KVTx_imp
