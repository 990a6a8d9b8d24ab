// A still frame of the labeling behaviour with 20 registered label providers, against the least
// such a frame must do: read 61 state tokens (the camera and three per provider) and take five
// locks (the facade's job state, its batch and its drained updates).

#include "Vector/base/label_provider.h"
#include "Vector/labeling/shared_labeler_facade.h"
#include "Vector/labeling/shared_labeling_behavior.h"
#include "Vector/labels/placed_label_renderer.h"
#include "corelib/synchronization/mutex.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/mutable_state.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::LabelProvider;
using kvtcore::vector::MutableState;
using kvtcore::vector::MutableStateTracker;

// A provider that stays still: it has no batches to add or remove, and nothing here mutates its
// two states, so their tokens stay as the first frame found them.
class QuietProvider : public LabelProvider {
 public:
  reffed_ptr<MutableState> LabelProviderState() const override { return state_; }
  reffed_ptr<MutableState> MajorLabelProviderState() const override { return major_; }
  std::vector<LabelCandidateBatch> LabelCandidateBatchesToAdd() override { return {}; }
  std::vector<uint64_t> LabelCandidateBatchIDsToRemove() override { return {}; }
  KVTx_corex::flat_hash_set<int> GetTags() override { return {}; }

 private:
  reffed_ptr<MutableState> state_{new MutableState(), kAdoptReference};
  reffed_ptr<MutableState> major_{new MutableState(), kAdoptReference};
};

TEST_CASE("a still labeling frame") {
  constexpr int kProviders = 20;
  using kvtcore::vector::Camera;
  using kvtcore::vector::CameraPosition;
  reffed_ptr<kvtcore::renderer::RenderTarget> target(
      new kvtcore::renderer::RenderTarget(400, 300, 2, 1), kAdoptReference);
  reffed_ptr<Camera> camera(
      new Camera(target, CameraPosition(kvtcore::model::Point2D(1 << 29, 1 << 29), 12, 0, 0, 0, 0,
                                        0.5235987901687622, 0, 0)),
      kAdoptReference);
  // The behaviour and the test share the facade, so the test can ask it whether a job is running.
  auto facade = kvtcore::vector::SharedLabelerFacade::Make(
      kvtcore::vector::SharedLabelerFacade::Context(), vuvizar::labeler::LabelerOptions(), true);
  reffed_ptr<kvtcore::vector::SharedLabelingBehavior> behavior(
      new kvtcore::vector::SharedLabelingBehavior(
          50, facade, std::make_shared<kvtcore::vector::PlacedLabelRenderer>(), nullptr, camera),
      kAdoptReference);
  std::array<QuietProvider, kProviders> providers;
  // Registered by address, so the providers sit in an array whose elements do not move.
  for (auto& p : providers) behavior->AddLabelProvider(&p);
  behavior->Initialize(nullptr);  // starts the facade
  behavior->Commit(nullptr);      // takes every first token; later frames are still
  // Allows up to 10000 sleeps of at least 1 ms, so ten seconds or more, for a job to finish; after
  // that the check below fails instead of the test waiting for ever.
  for (int i = 0; i < 10000 && facade->IsLabelerJobRunning(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  REQUIRE_FALSE(facade->IsLabelerJobRunning());

  std::vector<reffed_ptr<MutableState>> states;
  std::vector<MutableStateTracker> trackers;
  for (int i = 0; i < 3 * kProviders + 1; ++i) {
    states.emplace_back(new MutableState(), kAdoptReference);
    trackers.emplace_back(states.back());
    // Takes the fresh state's token before measuring starts, as the first commit does for the
    // behaviour, so that the timed checks find no change.
    trackers.back().CheckForChange();
  }
  // No other thread touches these, so the baseline pays for uncontended locks.
  std::array<KVTx_corex::Mutex, 5> mutexes;

  auto frame = [&] { kvt::bench::DoNotOptimize(behavior->Commit(nullptr)); };
  auto least = [&] {
    bool changed = false;
    // The |= calls every tracker whatever the result so far; a short-circuiting || could skip the
    // rest and leave the baseline with fewer than its 61 checks.
    for (auto& t : trackers) changed |= t.CheckForChange();
    for (auto& m : mutexes) {
      m.lock();
      m.unlock();
    }
    kvt::bench::DoNotOptimize(changed);
  };
  // One frame outside the measurement shows that the setup has settled: a labeler job started here
  // would mean that the timed frames include more than a still frame's work.
  frame();
  REQUIRE_FALSE(facade->IsLabelerJobRunning());  // a still frame wakes nobody

  // The counts in these texts are written by hand: with 30 providers there would be 3 * 30 + 1 =
  // 91 trackers, and the texts would have to follow.
  kvt::bench::Compare("Commit of a still frame with 20 label providers",
                      "61 state-token checks and five lock-unlock pairs",
                      kvt::bench::Goal::Within(2.0), frame, least);
}

}  // namespace
