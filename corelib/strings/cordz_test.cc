#include "corelib/strings/cord.h"
#include "corelib/strings/cord_test_peer.h"
#include "corelib/strings/cordz_handle.h"
#include "corelib/strings/cordz_info.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_corex::cord_internal {
namespace {

using Method = CordzUpdateTracker::MethodIdentifier;

// Starts sampling a tree-mode cord.
void Sample(Cord& cord, int64_t stride = 7) {
  CordzInfo::TrackCord(CordTestPeer::MutableData(cord), CordzUpdateTracker::kConstructorString,
                       stride);
}

bool Listed(const CordzInfo* info) {
  CordzSnapshot snapshot;
  for (const CordzInfo* p = CordzInfo::Head(snapshot); p != nullptr; p = p->Next(snapshot)) {
    if (p == info) return true;
  }
  return false;
}

TEST_CASE("unsampled cords stay unsampled") {
  Cord a(std::string(100, 'a'));
  Cord b = a;
  CHECK(CordTestPeer::Info(a) == nullptr);
  CHECK(CordTestPeer::Info(b) == nullptr);
  CordzInfo::MaybeTrackCord(CordTestPeer::MutableData(b), CordTestPeer::Data(a),
                            CordzUpdateTracker::kAssignCord);
  CHECK(CordTestPeer::Data(b).cordz_handle() == 1);
}

TEST_CASE("a sampled cord records its creation, its updates and its copies") {
  Cord cord(std::string(100, 'a'));
  Sample(cord, 11);
  CordzInfo* info = CordTestPeer::Info(cord);
  REQUIRE(info != nullptr);
  CHECK(Listed(info));
  CHECK(info->sampling_stride() == 11);
  CHECK(info->method() == CordzUpdateTracker::kConstructorString);
  CHECK_FALSE(info->GetStack().empty());

  cord.Append(std::string(5000, 'b'));
  cord.RemovePrefix(10);
  CordzStatistics stats = info->GetCordzStatistics();
  CHECK(stats.size == 5090);
  CHECK(stats.update_tracker.Value(CordzUpdateTracker::kAppendString) == 1);
  CHECK(stats.update_tracker.Value(CordzUpdateTracker::kRemovePrefix) == 1);
  CHECK(stats.update_tracker.Value(CordzUpdateTracker::kConstructorString) == 1);
  CHECK(stats.node_counts.btree >= 1);
  CHECK(stats.node_count == stats.node_counts.btree + stats.node_counts.flat +
                                stats.node_counts.substring + stats.node_counts.external +
                                stats.node_counts.crc);
  CHECK(stats.estimated_memory_usage >= 5090);

  // A copy is sampled too, with the original as its parent.
  Cord copy = cord;
  CordzInfo* copy_info = CordTestPeer::Info(copy);
  REQUIRE(copy_info != nullptr);
  CHECK(copy_info != info);
  CHECK(copy_info->method() == CordzUpdateTracker::kConstructorCord);
  CHECK(copy_info->parent_method() == CordzUpdateTracker::kConstructorString);
  CHECK(copy_info->sampling_stride() == 11);
  CHECK(copy_info->GetCordzStatistics().update_tracker.Value(CordzUpdateTracker::kAppendString) ==
        1);
  CHECK(CordzInfo::GetParentMethod(copy_info) == CordzUpdateTracker::kConstructorString);
  CHECK(CordzInfo::GetParentMethod(info) == CordzUpdateTracker::kConstructorString);
  CHECK(CordzInfo::GetParentMethod(nullptr) == CordzUpdateTracker::kUnknown);

  // Shared nodes count half for each of the two cords.
  CHECK(info->GetCordzStatistics().estimated_fair_share_memory_usage <
        info->GetCordzStatistics().estimated_memory_usage);

  // Leaving tree mode ends tracking.
  copy = string_view("short");
  CHECK(CordTestPeer::Info(copy) == nullptr);
  CHECK_FALSE(Listed(copy_info));
  cord.Clear();
  CHECK_FALSE(Listed(info));
}

TEST_CASE("an unsampled source ends the sampling of the cord assigned from it") {
  Cord sampled(std::string(100, 'a'));
  Sample(sampled);
  CordzInfo* info = CordTestPeer::Info(sampled);
  const Cord plain(std::string(200, 'b'));
  sampled = plain;
  CHECK(CordTestPeer::Info(sampled) == nullptr);
  CHECK_FALSE(Listed(info));
}

TEST_CASE("a removed record stays readable while an older snapshot exists") {
  CordzInfo* info = nullptr;
  {
    CordzSnapshot snapshot;
    {
      Cord cord(std::string(3000, 'q'));
      Sample(cord);
      info = CordTestPeer::Info(cord);
      CHECK(snapshot.DiagnosticsHandleIsSafeToInspect(info));
    }
    // The cord is gone, but the record and its tree are kept for the snapshot.
    const std::vector<const CordzHandle*> queue = CordzHandle::DiagnosticsGetDeleteQueue();
    CHECK(std::find(queue.begin(), queue.end(), info) != queue.end());
    CHECK(snapshot.DiagnosticsHandleIsSafeToInspect(info));
    CHECK(info->GetCordzStatistics().size == 3000);
    const std::vector<const CordzHandle*> deleted =
        snapshot.DiagnosticsGetSafeToInspectDeletedHandles();
    CHECK(std::find(deleted.begin(), deleted.end(), info) != deleted.end());
  }
  CHECK(CordzHandle::DiagnosticsGetDeleteQueue().empty());
}

TEST_CASE("records wait for the oldest snapshot that predates them") {
  auto* a = new CordzSnapshot;
  Cord first(std::string(100, '1'));
  Sample(first);
  const CordzInfo* first_info = CordTestPeer::Info(first);
  first.Clear();  // queued after a
  auto* b = new CordzSnapshot;
  Cord second(std::string(100, '2'));
  Sample(second);
  const CordzInfo* second_info = CordTestPeer::Info(second);
  second.Clear();  // queued after b

  CHECK(CordzHandle::DiagnosticsGetDeleteQueue().size() == 4);
  CHECK(a->DiagnosticsHandleIsSafeToInspect(first_info));
  CHECK_FALSE(b->DiagnosticsHandleIsSafeToInspect(first_info));
  CHECK(b->DiagnosticsHandleIsSafeToInspect(second_info));
  CHECK_FALSE(a->DiagnosticsHandleIsSafeToInspect(b));
  CHECK(b->DiagnosticsGetSafeToInspectDeletedHandles() ==
        std::vector<const CordzHandle*>{second_info});

  // Destroying the newer snapshot first deletes nothing: a still protects both records.
  delete b;
  CHECK(CordzHandle::DiagnosticsGetDeleteQueue().size() == 3);
  // Destroying the older one deletes everything queued after it.
  delete a;
  CHECK(CordzHandle::DiagnosticsGetDeleteQueue().empty());
}

TEST_CASE("a record without snapshots is deleted at once") {
  Cord cord(std::string(100, 'x'));
  Sample(cord);
  CHECK(CordTestPeer::Info(cord) != nullptr);
  cord.Clear();
  CHECK(CordzHandle::DiagnosticsGetDeleteQueue().empty());
}

TEST_CASE("records can be walked while other threads sample, change and drop cords") {
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int t = 0; t != 4; ++t) {
    workers.emplace_back([t] {
      for (int i = 0; i != 300; ++i) {
        Cord cord(std::string(300 + i, static_cast<char>('a' + t)));
        Sample(cord);
        Cord copy = cord;
        copy.Append(std::string(100, 'z'));
        cord.RemoveSuffix(10);
      }
    });
  }
  std::thread walker([&done] {
    while (!done.load()) {
      CordzSnapshot snapshot;
      for (CordzInfo* p = CordzInfo::Head(snapshot); p != nullptr; p = p->Next(snapshot)) {
        const CordzStatistics stats = p->GetCordzStatistics();
        CHECK(stats.update_tracker.Value(CordzUpdateTracker::kConstructorString) +
                  stats.update_tracker.Value(CordzUpdateTracker::kConstructorCord) >=
              1);
      }
    }
  });
  for (std::thread& worker : workers) worker.join();
  done = true;
  walker.join();
  CHECK(CordzHandle::DiagnosticsGetDeleteQueue().empty());
}

}  // namespace
}  // namespace KVTx_corex::cord_internal
