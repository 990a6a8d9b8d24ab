#include "base/sync_context.h"
#include "base/trace_recorder_test_util.h"

#include <doctest/doctest.h>

#include <sstream>
#include <string>
#include <vector>

namespace perfkit {
namespace tracing {
namespace core {
namespace {

using Log = std::vector<std::string>;
using Impl = SyncContext::Impl;
using testing::Recorder;

const StringImpl kHere = StringImpl::SourceLocation("here.cc", 1);

// Runs each test with a clean thread state and restores it.
struct ThreadStateGuard {
  ThreadStateGuard() : saved(internal::per_thread()) { internal::per_thread() = {}; }
  ~ThreadStateGuard() { internal::per_thread() = saved; }
  internal::PerThread saved;
};

TEST_CASE("copies take even ids and spawned threads odd ones from a shared counter") {
  ThreadStateGuard guard;
  Log log;
  std::unique_ptr<Impl> root = Impl::New(new Recorder(&log, "root"));
  std::unique_ptr<Impl> first = root->Copy();
  std::unique_ptr<Impl> second = root->Copy();
  REQUIRE(first != nullptr);
  REQUIRE(second != nullptr);
  CHECK(first->id() == 3);
  CHECK(second->id() == 5);
  CHECK(first->state() == SyncContext::State::kDefault);
  CHECK(dynamic_cast<Recorder*>(first->own_listener())->name() == "root.3");

  // Spawning needs the state to be current with a thread listener.
  CHECK(first->CreateThread(kHere) == nullptr);
  REQUIRE(first->AfterSwapCurrent(kHere));
  std::unique_ptr<Impl> spawned = first->CreateThread(kHere);
  REQUIRE(spawned != nullptr);
  CHECK(spawned->id() == 6);
  CHECK(log == Log{"root.3: begin 3", "root.3: spawn 6"});

  // No listener: no copy.
  std::unique_ptr<Impl> silent = Impl::New(nullptr);
  CHECK(silent->Copy() == nullptr);
  std::unique_ptr<Impl> refusing = Impl::New(new Recorder(&log, "q", false));
  CHECK(refusing->Copy() == nullptr);
  first->BeforeRestoreCurrent(nullptr);
}

TEST_CASE("becoming current begins, swapping out suspends, and coming back resumes") {
  ThreadStateGuard guard;
  Log log;
  std::unique_ptr<Impl> a = Impl::CreateForTesting(new Recorder(&log, "a"), 7, 0);
  std::unique_ptr<Impl> b = Impl::CreateForTesting(new Recorder(&log, "b"), 9, 0);

  REQUIRE(a->AfterSwapCurrent(kHere));
  CHECK(a->state() == SyncContext::State::kActive);
  CHECK(a->sync_id() == 7);
  CHECK(internal::per_thread().active_sync_id == 7);
  CHECK(a->ActiveListener() == internal::per_thread().active_listener);
  CHECK(a->own_listener() == nullptr);

  a->BeforeSwapCurrent(b.get());  // an unrelated state comes in
  CHECK(a->state() == SyncContext::State::kSuspended);
  CHECK(internal::per_thread().active_listener == nullptr);
  CHECK(internal::per_thread().active_sync_id == 0);
  CHECK(a->own_listener() != nullptr);
  REQUIRE(b->AfterSwapCurrent(kHere));
  b->BeforeSwapCurrent(a.get());
  REQUIRE(a->AfterSwapCurrent(kHere));
  CHECK(a->sync_id() == 7);

  a->BeforeRestoreCurrent(nullptr);
  CHECK(a->state() == SyncContext::State::kZombie);
  CHECK(a->sync_id() == 0);
  CHECK_FALSE(a->AfterSwapCurrent(kHere));  // a zombie is deleted by its owner
  CHECK(log ==
        Log{"a: begin 7", "a: suspend 7", "b: begin 9", "b: suspend 9", "a: resume 7", "a: end 7"});
}

TEST_CASE("a state entering a running synchronisation joins it") {
  ThreadStateGuard guard;
  Log log;
  std::unique_ptr<Impl> outer = Impl::New(new Recorder(&log, "o"));
  REQUIRE(outer->AfterSwapCurrent(kHere));
  std::unique_ptr<Impl> copy = outer->Copy();
  REQUIRE(copy != nullptr);
  outer->BeforeSwapCurrent(copy.get());  // shares the record, sync id 0: no report
  CHECK(outer->state() == SyncContext::State::kSuspended);
  REQUIRE(copy->AfterSwapCurrent(kHere));
  CHECK(copy->sync_id() == 1);
  CHECK(copy->state() == SyncContext::State::kActive);
  CHECK(log == Log{"o: begin 1", "o: enter 3"});
  copy->BeforeRestoreCurrent(outer.get());  // back to the owner: no end either
  CHECK(copy->state() == SyncContext::State::kZombie);
  CHECK(log.size() == 2);
  internal::per_thread().active_listener->ReleaseEventListener();
  internal::per_thread().active_listener = nullptr;
}

TEST_CASE("restoring into a state of the same record with no sync id reports no end") {
  ThreadStateGuard guard;
  Log log;
  std::unique_ptr<Impl> current = Impl::New(new Recorder(&log, "c"));
  REQUIRE(current->AfterSwapCurrent(kHere));
  std::unique_ptr<Impl> sibling = current->Copy();
  current->BeforeRestoreCurrent(sibling.get());
  CHECK(current->state() == SyncContext::State::kZombie);
  CHECK(log == Log{"c: begin 1"});
  internal::per_thread().active_listener->ReleaseEventListener();
  internal::per_thread().active_listener = nullptr;
}

TEST_CASE("listeners added and removed through the context") {
  ThreadStateGuard guard;
  Log log;
  SyncContext context;
  context.AddListener(nullptr);
  CHECK(context.empty());
  auto* first = new Recorder(&log, "1");
  auto* second = new Recorder(&log, "2");
  context.AddListener(first);
  context.AddListener(second);
  CHECK(context.impl()->ContainsListener(first));
  CHECK(context.impl()->ContainsListener(second));
  context.RemoveListener(first);
  CHECK(log == Log{"1: released"});
  CHECK(context.impl()->own_listener() == second);
  context.RemoveListener(second);
  CHECK(context.empty());
}

TEST_CASE("removing the last listener of an active state ends its synchronisation") {
  ThreadStateGuard guard;
  Log log;
  SyncContext context;
  auto* listener = new Recorder(&log, "l");
  context.AddListenerToCurrent({}, 0, listener, kHere);
  REQUIRE_FALSE(context.empty());
  CHECK(context.impl()->state() == SyncContext::State::kActive);
  CHECK(internal::per_thread().active_sync_id == 1);

  auto* extra = new Recorder(&log, "x");
  context.AddListenerToCurrent({}, 0, extra, kHere);
  CHECK(context.impl()->ContainsListener(extra));
  context.RemoveListenerFromCurrent({}, extra);
  CHECK_FALSE(context.empty());
  context.RemoveListenerFromCurrent({}, listener);
  CHECK(context.empty());
  CHECK(internal::per_thread().active_sync_id == 0);
  CHECK(internal::per_thread().active_listener == nullptr);
  CHECK(log ==
        Log{"l: begin 1", "x: begin 1", "x: end 1", "x: released", "l: end 1", "l: released"});
}

TEST_CASE("listeners given to a state in the wrong state are released at once") {
  ThreadStateGuard guard;
  Log log;
  std::unique_ptr<Impl> state = Impl::New(new Recorder(&log, "s"));
  state->AddListenerToCurrent(new Recorder(&log, "not current"), kHere);
  REQUIRE(state->AfterSwapCurrent(kHere));
  state->AddListener(new Recorder(&log, "not default"));
  CHECK(log == Log{"not current: released", "s: begin 1", "not default: released"});
  state->BeforeRestoreCurrent(nullptr);
}

TEST_CASE("states print their names") {
  const struct {
    int value;
    const char* name;
  } kCases[] = {{0, "Default"}, {1, "Active"}, {2, "Suspended"}, {3, "Zombie"}, {7, "???"}};
  for (const auto& c : kCases) {
    std::ostringstream out;
    out << static_cast<SyncContext::State>(c.value);
    CHECK(out.str() == c.name);
  }
}

}  // namespace
}  // namespace core
}  // namespace tracing
}  // namespace perfkit
