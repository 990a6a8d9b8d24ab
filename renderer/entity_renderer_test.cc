#include "renderer/block_based_behavior.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/ordered_render_bin.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace kvtcore::renderer {
namespace {

using KVTx_base::reffed_ptr;
using testing::FakeBehavior;
using testing::FakeCommandBuffer;
using testing::FakeEntity;
using testing::FakeRenderTarget;
using testing::FakeTime;
using testing::Log;
using testing::Make;

// A renderer on a fake clock with the default bins (passes 1 to 4) and one camera on one
// target drawing those passes.
struct Scene {
  explicit Scene(std::shared_ptr<MetalCommandBuffer> command_buffer = nullptr)
      : renderer(std::move(command_buffer), &time, true, {}) {
    target = Make<FakeRenderTarget>("target", 100, 50, &log, 2);
    camera = Make<Camera3D>(target, std::vector<KVTPassID>{1, 2, 3, 4}, 0.1f, 10.0f, 1.0f);
    renderer.AddCamera(camera);
  }
  // Draws one frame and returns what it logged.
  Log Frame(bool force = false, bool defer = false) {
    log.clear();
    drawn = renderer.Draw(force, defer);
    return log;
  }

  Log log;
  FakeTime time;
  EntityRenderer renderer;
  reffed_ptr<FakeRenderTarget> target;
  reffed_ptr<Camera3D> camera;
  bool drawn = false;
};

Log Only(const Log& log, const std::string& word) {
  Log out;
  for (const auto& line : log) {
    if (line.find(word) != std::string::npos) out.push_back(line);
  }
  return out;
}

TEST_CASE("behaviours commit by priority, equal priorities latest request first") {
  Scene scene;
  auto& r = scene.renderer;
  r.AddBehavior(Make<FakeBehavior>("a", 5, 0, &scene.log));
  r.AddBehavior(Make<FakeBehavior>("b", 10, 0, &scene.log));
  r.AddBehavior(Make<FakeBehavior>("c", 5, 0, &scene.log));
  CHECK(r.HasPendingOps());
  CHECK(scene.Frame() == Log{"a init", "b init", "c init", "b commit", "c commit", "a commit",
                             "target start", "target pre", "target post", "target pre",
                             "target post", "target pre", "target post", "target pre",
                             "target post", "target end"});
  CHECK_FALSE(r.HasPendingOps());
  // A later request of equal priority runs before the older ones.
  r.AddBehavior(Make<FakeBehavior>("d", 5, 0, &scene.log));
  CHECK(Only(scene.Frame(), "commit") == Log{"b commit", "d commit", "c commit", "a commit"});
  // Removal cleans up once; removing a behaviour that is not there does nothing.
  auto e = Make<FakeBehavior>("e", 1, 0, &scene.log);
  r.RemoveBehavior(e);
  scene.Frame();
  CHECK(Only(scene.log, "e ").empty());
}

TEST_CASE("unique names commit once and one-shot behaviours retire even when skipped") {
  static constexpr char kShared[] = "shared";
  static constexpr char kLookalike[] = "shared";  // same text, another name
  Scene scene;
  auto& r = scene.renderer;
  r.AddBehavior(Make<FakeBehavior>(kShared, 10, kBehaviorFlagUnique, &scene.log, 0, "first"));
  r.AddBehavior(Make<FakeBehavior>(kShared, 5, kBehaviorFlagUnique | kBehaviorFlagOneShot,
                                   &scene.log, 0, "skipped"));
  r.AddBehavior(Make<FakeBehavior>(kLookalike, 1, kBehaviorFlagOneShot, &scene.log, 0, "other"));
  const Log first = scene.Frame();
  CHECK(Only(first, "commit") == Log{"first commit", "other commit"});
  CHECK(Only(first, "cleanup") == Log{"skipped cleanup", "other cleanup"});
  CHECK(Only(scene.Frame(), "commit") == Log{"first commit"});
}

TEST_CASE("an entity added and removed before a frame lands in no bin") {
  Scene scene;
  Log draws;
  auto entity = Make<FakeEntity>("e", std::vector<KVTPassID>{1, 2}, &draws);
  scene.renderer.AddEntityDeferred(entity);
  scene.renderer.RemoveEntityDeferred(entity);
  scene.Frame(true);
  CHECK(draws.empty());
  const auto* bin = static_cast<OrderedRenderBin*>(scene.renderer.RenderBinForPass(1));
  CHECK(bin->entities().empty());
  // The extra uses of the removal keep its resources alive for one frame.
  CHECK(entity->use_count() == 2);
  CHECK(entity->stops == 0);
  scene.Frame(true);
  CHECK(entity->use_count() == 0);
  CHECK(entity->stops == 1);
}

TEST_CASE("entities are drawn through the bins of their passes, each bin once") {
  Scene scene;
  auto& r = scene.renderer;
  std::vector<std::unique_ptr<RenderBin>> bins;
  bins.push_back(std::make_unique<OrderedRenderBin>(std::vector<KVTPassID>{2, 5}));
  r.AddRenderBins(std::move(bins));
  // Pass 2 stays with its default bin; pass 5 joins the new one.
  CHECK(r.RenderBinForPass(2) != r.RenderBinForPass(5));
  r.AddCamera(Make<Camera3D>(scene.target, std::vector<KVTPassID>{5}, 0.1f, 10.0f, 1.0f));
  Log draws;
  auto entity = Make<FakeEntity>("e", std::vector<KVTPassID>{5, 2, 5}, &draws);
  r.AddEntityDeferred(entity);
  scene.Frame();
  CHECK(scene.drawn);
  CHECK(draws == Log{"e@2", "e@2", "e@5"});
  CHECK(entity->use_count() == 2);
  // An entity none of whose passes has a bin goes nowhere and changes nothing.
  r.AddEntityDeferred(Make<FakeEntity>("lost", std::vector<KVTPassID>{77}, &draws));
  scene.Frame();
  CHECK_FALSE(scene.drawn);
}

// Applies one logging state in slot 0 whenever it draws.
class StatefulEntity final : public FakeEntity {
 public:
  StatefulEntity(reffed_ptr<EntityState> state, Log* log)
      : FakeEntity("stateful", {1}, nullptr), log_(log) {
    states_[0] = std::move(state);
  }
  void Draw(EntityRenderer* renderer, RenderBin* bin, KVTPassID) override {
    renderer->ApplyEntityStates(states_, this, bin);
    log_->push_back("draw");
  }

 private:
  EntityStates states_;
  Log* log_;
};

class LoggingState final : public EntityState {
 public:
  explicit LoggingState(Log* log) : EntityState(0), log_(log) {}
  void PreDraw(EntityRenderer*, const reffed_ptr<EntityState>&) const override {
    log_->push_back("pre");
  }
  void PostDraw(EntityRenderer*, const reffed_ptr<EntityState>& next) const override {
    log_->push_back(next == nullptr ? "post, slot emptied" : "post");
  }

 private:
  Log* log_;
};

TEST_CASE("the last entity's states are undone before the frame ends, not left for the next") {
  Scene scene;
  Log log;
  scene.renderer.AddEntityDeferred(Make<StatefulEntity>(Make<LoggingState>(&log), &log));
  scene.Frame(true);
  CHECK(log == Log{"pre", "draw", "post, slot emptied"});
  // The next frame applies the state afresh instead of drawing under a stale one.
  log.clear();
  scene.Frame(true);
  CHECK(log == Log{"pre", "draw", "post, slot emptied"});
}

TEST_CASE("an idle frame draws nothing but still starts and commits the Metal frame") {
  Log metal;
  Scene scene(std::make_shared<FakeCommandBuffer>(&metal));
  auto& r = scene.renderer;
  scene.Frame();  // the camera joins: a change
  CHECK(scene.drawn);
  CHECK(r.frame_count() == 1);
  metal.clear();
  CHECK(scene.Frame().empty());
  CHECK_FALSE(scene.drawn);
  CHECK(metal == Log{"metal frameStart", "metal commit"});
  CHECK(r.frame_count() == 1);
  CHECK(r.last_render_update_flags() == 0);
  // Forcing draws; a deferred end leaves presenting to the host.
  CHECK(Only(scene.Frame(true, true), "end") == Log{"target end deferred"});
  CHECK(r.frame_count() == 2);
  // Disabled rendering draws nothing even when forced.
  r.set_rendering_enabled(false);
  metal.clear();
  CHECK(scene.Frame(true).empty());
  CHECK_FALSE(scene.drawn);
  CHECK(metal == Log{"metal frameStart", "metal commit"});
}

TEST_CASE("a target that fails to start suppresses the bins but every target still ends") {
  Scene scene;
  auto& r = scene.renderer;
  auto second = Make<FakeRenderTarget>("second", 10, 10, &scene.log);
  second->start_result = false;
  r.AddCamera(Make<Camera3D>(second, std::vector<KVTPassID>{9}, 0.1f, 10.0f, 1.0f));
  Log draws;
  r.AddEntityDeferred(Make<FakeEntity>("e", std::vector<KVTPassID>{1}, &draws));
  const Log log = scene.Frame();
  CHECK(scene.drawn);
  CHECK(draws.empty());
  CHECK(Only(log, "start").size() == 2);
  CHECK(Only(log, "pre").empty());
  CHECK(Only(log, "end").size() == 2);
  CHECK(r.last_frame_dropped());

  // Nothing changed since, yet the dropped frame's entity is drawn once a frame can start.
  second->start_result = true;
  scene.Frame();
  CHECK(scene.drawn);
  CHECK_FALSE(r.last_frame_dropped());
  CHECK(draws.size() == 1);
  scene.Frame();
  CHECK_FALSE(scene.drawn);
}

TEST_CASE("a call after the next drawn frame runs once, after the targets end, not for a skipped "
          "or dropped frame") {
  Scene scene;
  auto& r = scene.renderer;
  scene.Frame();  // the camera's arrival
  int calls = 0;
  r.AfterNextDrawnFrame([&] {
    ++calls;
    scene.log.push_back(" after");
  });
  // Nothing changed: no frame is drawn.
  scene.Frame();
  CHECK_FALSE(scene.drawn);
  CHECK(calls == 0);
  // The target cannot start: the frame is dropped.
  scene.target->start_result = false;
  scene.Frame(/*force=*/true);
  CHECK(r.last_frame_dropped());
  CHECK(calls == 0);
  scene.target->start_result = true;
  const Log log = scene.Frame();
  CHECK(calls == 1);
  REQUIRE(!log.empty());
  CHECK(log.back() == " after");
  CHECK(Only(log, "end").size() == 1);
  scene.Frame(/*force=*/true);
  CHECK(calls == 1);
}

TEST_CASE("with Metal only behaviours that support it join; rendering switches reach it") {
  Log metal;
  Scene scene(std::make_shared<FakeCommandBuffer>(&metal));
  auto& r = scene.renderer;
  scene.Frame();
  r.AddBehavior(Make<FakeBehavior>("gl-only", 0, 0, &scene.log));
  r.AddBehavior(Make<ios::BlockBasedBehavior>("four", 0, 0u, [](EntityRenderer*) { return 1u; }));
  CHECK_FALSE(r.HasPendingOps());

  // The name-and-block form, as the map view makes its rendering switches.
  r.AddBehavior(Make<ios::BlockBasedBehavior>("DisableRendering", [](EntityRenderer* renderer) {
    renderer->set_rendering_enabled(false);
    return 0u;
  }));
  CHECK(r.HasPendingOps());
  scene.Frame(true);
  CHECK_FALSE(scene.drawn);
  CHECK_FALSE(r.rendering_enabled());
  r.AddBehavior(Make<ios::BlockBasedBehavior>("EnableRendering", [](EntityRenderer* renderer) {
    renderer->set_rendering_enabled(true);
    return 1u;
  }));
  scene.Frame();
  CHECK(scene.drawn);
  // Both were one-shot: the next idle frame draws nothing.
  scene.Frame();
  CHECK_FALSE(scene.drawn);
}

TEST_CASE("behaviours add and remove entities within the frame") {
  Scene scene;
  auto& r = scene.renderer;
  scene.Frame();
  Log draws;
  auto entity = Make<FakeEntity>("e", std::vector<KVTPassID>{3}, &draws);
  auto adder = Make<FakeBehavior>("adder", 0, kBehaviorFlagOneShot, &scene.log);
  adder->on_commit = [&](EntityRenderer* renderer) {
    CHECK(renderer->current_behavior() == adder.get());
    renderer->AddEntity(adder.get(), entity);
  };
  r.AddBehavior(adder);
  scene.Frame();
  CHECK(scene.drawn);
  CHECK(draws == Log{"e@3"});
  auto remover = Make<FakeBehavior>("remover", 0, kBehaviorFlagOneShot, &scene.log);
  remover->on_commit = [&](EntityRenderer* renderer) {
    renderer->RemoveEntity(remover.get(), entity);
  };
  r.AddBehavior(remover);
  draws.clear();
  scene.Frame();
  CHECK(scene.drawn);
  CHECK(draws.empty());
  CHECK(r.current_behavior() == nullptr);
}

// A host that adds thousands of entities and takes them away again leaves the renderer's lists
// sized for all of them; the frames after give that room back, and the renderer goes on as
// before. The entities come as requests, or from a behaviour within the frame, whose list is
// the frame's scratch: it gives its room back in the very frame that filled it.
TEST_CASE("the lists a large removal filled give back their room in the frames after") {
  constexpr int kMany = 3000;
  for (const bool from_behavior : {false, true}) {
    CAPTURE(from_behavior);
    Scene scene;
    auto& r = scene.renderer;
    std::vector<reffed_ptr<FakeEntity>> many;
    for (int i = 0; i < kMany; ++i) {
      many.push_back(Make<FakeEntity>("e", std::vector<KVTPassID>{3}, nullptr));
    }
    // The behaviour adds or removes the whole batch in the next frame's commit.
    bool adding = true, pending = false;
    auto behavior = Make<FakeBehavior>("many", 0, 0, &scene.log);
    behavior->on_commit = [&](EntityRenderer* renderer) {
      if (!pending) return;
      pending = false;
      for (const auto& e : many) {
        if (adding) {
          renderer->AddEntity(behavior.get(), e);
        } else {
          renderer->RemoveEntity(behavior.get(), e);
        }
      }
    };
    r.AddBehavior(behavior);
    const auto request = [&](bool add) {
      adding = add;
      if (from_behavior) {
        pending = true;
        return;
      }
      for (const auto& e : many) {
        if (add) {
          r.AddEntityDeferred(e);
        } else {
          r.RemoveEntityDeferred(e);
        }
      }
    };
    Log draws;
    r.AddEntityDeferred(Make<FakeEntity>("kept", std::vector<KVTPassID>{3}, &draws));
    request(true);
    scene.Frame();
    if (from_behavior) {
      CHECK(r.room() < 1024);
    } else {
      CHECK(r.room() >= kMany);
    }
    request(false);
    scene.Frame(true);
    // The removed entities are held for a frame, in a list sized for all of them.
    REQUIRE(r.room() >= kMany);
    for (int frame = 0; frame < 3; ++frame) scene.Frame(true);
    CHECK(r.room() < 1024);
    const auto released = std::count_if(
        many.begin(), many.end(), [](const auto& e) { return e->starts == 1 && e->stops == 1; });
    CHECK(released == kMany);
    draws.clear();
    scene.Frame(true);
    CHECK(draws == Log{"kept@3"});
  }
}

TEST_CASE("cameras join the bins of their passes once") {
  Scene scene;
  auto& r = scene.renderer;
  CHECK(r.screen_scale() == 1);
  scene.Frame();
  CHECK(scene.drawn);
  CHECK(r.screen_scale() == 2);
  CHECK(r.RenderBinForPass(4)->camera() == scene.camera);
  r.AddCamera(scene.camera);
  scene.Frame();
  CHECK_FALSE(scene.drawn);
  CHECK(scene.camera->use_count() == 4);  // one per bin
}

TEST_CASE("destroying the renderer cleans up behaviours and releases every use") {
  Log log, draws;
  FakeTime time;
  auto entity = Make<FakeEntity>("e", std::vector<KVTPassID>{1, 2}, &draws);
  auto target = Make<FakeRenderTarget>("t", 10, 10, nullptr);
  {
    EntityRenderer renderer(nullptr, &time, true, {});
    renderer.AddBehavior(Make<FakeBehavior>("keeper", 0, 0, &log));
    renderer.AddEntityDeferred(entity);
    renderer.AddCamera(Make<Camera3D>(target, std::vector<KVTPassID>{1}, 0.1f, 1.0f, 1.0f));
    renderer.Draw(false, false);
    CHECK(entity->use_count() == 2);
    CHECK(target->use_count() == 1);
  }
  CHECK(log == Log{"keeper init", "keeper commit", "keeper cleanup"});
  CHECK(entity->use_count() == 0);
  CHECK(entity->stops == 1);
  CHECK(target->use_count() == 0);
}

TEST_CASE("requests from other threads meet frames on the rendering thread") {
  Scene scene;
  constexpr int kThreads = 4, kEntities = 200;
  std::vector<reffed_ptr<FakeEntity>> entities;
  for (int i = 0; i < kThreads * kEntities; ++i) {
    entities.push_back(
        Make<FakeEntity>("e", std::vector<KVTPassID>{1 + i % 4, 2 + i % 3}, nullptr));
  }
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEntities; ++i) {
        const auto& e = entities[t * kEntities + i];
        scene.renderer.AddEntityDeferred(e);
        if (i % 2 == 0) scene.renderer.RemoveEntityDeferred(e);
        static constexpr char kName[] = "tick";
        scene.renderer.AddBehavior(Make<ios::BlockBasedBehavior>(
            kName, 0, kBehaviorFlagOneShot, [](EntityRenderer*) { return 1u; }));
      }
      done.fetch_add(1);
    });
  }
  while (done.load() < kThreads) scene.renderer.Draw(false, false);
  for (auto& thread : threads) thread.join();
  scene.renderer.Draw(false, false);
  scene.renderer.Draw(false, false);
  CHECK_FALSE(scene.renderer.HasPendingOps());
  for (size_t i = 0; i < entities.size(); ++i) {
    CAPTURE(i);
    const bool kept = (i % kEntities) % 2 == 1;
    const int bins = (1 + i % 4) == (2 + i % 3) ? 1 : 2;
    CHECK(entities[i]->use_count() == (kept ? bins : 0));
  }
}

TEST_CASE("the frame-rate counter samples at most every thirtieth of a second") {
  FPSCounter counter;
  counter.OnFrameRendered();
  counter.Update(1.0);  // the first call samples: 1 frame in 2 s since the start at -1
  CHECK(counter.fps() == doctest::Approx(0.15));
  counter.OnFrameRendered();
  counter.Update(1.01);
  CHECK(counter.fps() == doctest::Approx(0.15));
  counter.Update(1.5);  // one frame in half a second
  CHECK(counter.fps() == doctest::Approx(0.7 * 0.15 + 0.3 * 2));
}

TEST_CASE("the renderer's debug string") {
  Scene scene;
  scene.time.now = 2.5;
  scene.Frame();
  CHECK(scene.renderer.StringValue() ==
        "<EntityRenderer: frame=1 time=2.500000 fps=0.085714 enabled=1>");
  CHECK(scene.renderer.IsOpenGL());
}

}  // namespace
}  // namespace kvtcore::renderer
