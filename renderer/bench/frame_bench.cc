// One frame of the entity renderer against the loop it exists to run: 10,000 entities in four
// ordered bins of two passes each, every entity asked ShouldDraw and then drawn for each pass,
// both trivial virtual calls. The renderer's share (applying the queue, behaviours, targets,
// cameras, the walk over its bins) must stay small next to those calls. A loop of the Draw
// calls alone, skipping ShouldDraw, is shown for reference.
//
// The floor: an ordered bin none of whose entities draws in runs (these, and most ordered bins)
// makes exactly those two calls per entity and pass; what is left is per frame and per pass (the
// queue, behaviours, targets, cameras). The entities sit where the allocator put them, so the
// calls' cost is the entities' cache misses, the same for both loops.

#include "renderer/base_entity.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/render_target.h"
#include "renderer/time.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <memory>
#include <vector>

namespace {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using namespace kvtcore::renderer;

class TrivialEntity final : public BaseEntity {
 public:
  explicit TrivialEntity(std::vector<KVTPassID> passes) : passes_(std::move(passes)) {}
  std::vector<KVTPassID> GetPasses() const override { return passes_; }
  bool ShouldDraw(KVTPassID) const override { return true; }
  void Draw(EntityRenderer*, RenderBin*, KVTPassID pass) override { draws += pass; }
  void SetVisible(bool, KVTPassID) override {}
  bool IsVisible(KVTPassID) const override { return true; }
  void SetTransform(const kvtcore::math::Matrix4f&) override {}
  kvtcore::math::Matrix4f Transform() const override { return kvtcore::math::Matrix4f::Identity(); }
  bool DrawsInScreenPlane() const override { return false; }
  void SetDrawsInScreenPlane(bool) override {}
  bool PixelAlignsInScreenPlane() const override { return false; }
  void SetPixelAlignsInScreenPlane(bool) override {}
  std::string StringValue() const override { return "trivial"; }

  int64_t draws = 0;

 private:
  std::vector<KVTPassID> passes_;
};

class StillTime final : public Time {
 public:
  double CurrentUpTime() const override { return 1; }
};

constexpr int kEntities = 10000;
constexpr int kBins = 4;

TEST_CASE("entity renderer frame") {
  StillTime time;
  std::vector<std::unique_ptr<RenderBin>> bins;
  std::vector<KVTPassID> all_passes;
  for (int b = 0; b < kBins; ++b) {
    const std::vector<KVTPassID> passes{2 * b + 1, 2 * b + 2};
    bins.push_back(std::make_unique<OrderedRenderBin>(passes));
    all_passes.insert(all_passes.end(), passes.begin(), passes.end());
  }
  EntityRenderer renderer(nullptr, &time, false, std::move(bins));
  reffed_ptr<RenderTarget> target(new RenderTarget(800, 600, 2, 1), kAdoptReference);
  renderer.AddCamera(
      reffed_ptr<Camera3D>(new Camera3D(target, all_passes, 0.1f, 20, 0.5f), kAdoptReference));
  std::vector<reffed_ptr<TrivialEntity>> entities;
  for (int i = 0; i < kEntities; ++i) {
    const KVTPassID first = 2 * (i % kBins) + 1;
    entities.emplace_back(new TrivialEntity({first, first + 1}), kAdoptReference);
    renderer.AddEntityDeferred(entities.back());
  }
  renderer.Draw(true, false);

  // The same virtual calls, entity by entity, pass by pass, bin by bin.
  std::vector<BaseEntity*> by_bin[kBins];
  for (int i = 0; i < kEntities; ++i) by_bin[i % kBins].push_back(entities[i].get());
  auto same_calls_loop = [&] {
    for (int b = 0; b < kBins; ++b) {
      for (KVTPassID pass = 2 * b + 1; pass <= 2 * b + 2; ++pass) {
        for (BaseEntity* e : by_bin[b]) {
          if (e->ShouldDraw(pass)) e->Draw(&renderer, nullptr, pass);
        }
      }
    }
  };
  auto draw_only_loop = [&] {
    for (int b = 0; b < kBins; ++b) {
      for (KVTPassID pass = 2 * b + 1; pass <= 2 * b + 2; ++pass) {
        for (BaseEntity* e : by_bin[b]) e->Draw(&renderer, nullptr, pass);
      }
    }
  };
  const auto frame = [&] { kvt::bench::DoNotOptimize(renderer.Draw(true, false)); };
  kvt::bench::Compare("renderer frame: 10,000 entities, 4 bins x 2 passes",
                      "loop of the same ShouldDraw and Draw calls", kvt::bench::Goal::Within(1.2),
                      frame, same_calls_loop);
  kvt::bench::Compare("renderer frame: 10,000 entities, 4 bins x 2 passes",
                      "loop of the Draw calls alone", kvt::bench::Goal::Information(), frame,
                      draw_only_loop);
  int64_t total = 0;
  for (const auto& e : entities) total += e->draws;
  kvt::bench::DoNotOptimize(total);
}

}  // namespace
