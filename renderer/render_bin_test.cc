#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/proxy_sorted_render_bin.h"
#include "renderer/render_bin_test_util.h"
#include "renderer/report_recorder_test_util.h"
#include "renderer/sort_for_bearing_render_bin.h"
#include "renderer/sorted_render_bin.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvtcore::renderer {
namespace {

TEST_CASE("ordered bins draw pass-major, in insertion order, with their camera") {
  Log log;
  auto target = Make<FakeRenderTarget>("target", 10, 10, &log);
  auto camera = Make<Camera3D>(target, std::vector<KVTPassID>{1, 2}, 0.1f, 1.0f, 1.0f);
  OrderedRenderBin bin(std::vector<KVTPassID>{1, 2});
  auto a = Entity("a", &log), b = Entity("b", &log);
  bin.AddEntity(a);
  bin.AddEntity(b);
  bin.Draw(nullptr);
  CHECK(log.empty());  // no camera yet
  bin.Draw(nullptr, false);
  CHECK(log == Log{"a@1", "b@1", "a@2", "b@2"});
  log.clear();
  bin.SetCamera(camera);
  b->SetVisible(false, 2);
  bin.Draw(nullptr);
  CHECK(log == Log{"target pre", "a@1", "b@1", "a@2", "target post"});
  // A second addition lists the entity twice; a removal takes out the first entry.
  bin.AddEntity(a);
  CHECK(a->use_count() == 2);
  bin.RemoveEntity(a);
  CHECK(a->use_count() == 1);
  log.clear();
  bin.Draw(nullptr, false);
  CHECK(log == Log{"b@1", "a@1", "a@2"});
  bin.RemoveEntity(Entity("stranger", &log));
  CHECK(bin.entities().size() == 2);
}

// Most ordered bins hold entities that never draw in runs: those are asked whether they draw and
// drawn, in order, pass by pass; once an entity that may run joins, runs are gathered again.
TEST_CASE("an ordered bin of entities that never run draws each in turn, and gathers runs again") {
  Log log;
  auto target = Make<FakeRenderTarget>("target", 10, 10, nullptr);
  auto camera = Make<Camera3D>(target, std::vector<KVTPassID>{1, 2}, 0.1f, 1.0f, 1.0f);
  OrderedRenderBin bin(std::vector<KVTPassID>{1, 2});
  bin.SetCamera(camera);
  const char texture = 0;
  std::vector<reffed_ptr<FakeEntity>> plain;
  for (const char* tag : {"a", "b"}) {
    plain.push_back(Make<FakeEntity>(tag, std::vector<KVTPassID>{1, 2}, &log, false));
    plain.back()->run_resource = &texture;
    bin.AddEntity(plain.back());
  }
  plain[1]->SetVisible(false, 1);
  bin.Draw(nullptr);
  CHECK(log == Log{"a@1", "a@2", "b@2"});
  CHECK(plain[0]->asked == 2);  // ShouldDraw only, never the run key
  std::vector<reffed_ptr<FakeEntity>> runners;
  for (const char* tag : {"c", "d"}) {
    runners.push_back(Make<FakeEntity>(tag, std::vector<KVTPassID>{1, 2}, &log));
    runners.back()->run_resource = &texture;
    bin.AddEntity(runners.back());
  }
  log.clear();
  bin.Draw(nullptr);
  REQUIRE(log.size() == 5);
  CHECK(log[0] == "a@1");
  CHECK(log[1].starts_with("run(c..d x2)@1 #"));
  CHECK(log[2] == "a@2");
  CHECK(log[3] == "b@2");
  CHECK(log[4].starts_with("run(c..d x2)@2 #"));
  for (const auto& runner : runners) bin.RemoveEntity(runner);
  log.clear();
  bin.Draw(nullptr);
  CHECK(log == Log{"a@1", "a@2", "b@2"});
}

TEST_CASE("neighbours with one run key draw with one call, and keep their streams by place") {
  Log log;
  auto target = Make<FakeRenderTarget>("target", 10, 10, nullptr);
  auto camera = Make<Camera3D>(target, std::vector<KVTPassID>{1}, 0.1f, 1.0f, 1.0f);
  OrderedRenderBin bin(1);
  bin.SetCamera(camera);
  const char texture_x = 0, texture_y = 0;
  struct Member {
    const char* tag;
    const char* resource;
  };
  std::vector<reffed_ptr<FakeEntity>> entities;
  for (const Member& m : {Member{"a", &texture_x}, Member{"b", &texture_x}, Member{"c", &texture_x},
                          Member{"d", nullptr}, Member{"e", &texture_x}, Member{"f", &texture_x},
                          Member{"g", &texture_y}}) {
    entities.push_back(Entity(m.tag, &log));
    entities.back()->run_resource = m.resource;
    bin.AddEntity(entities.back());
  }
  bin.Draw(nullptr);
  const Log first = log;
  CHECK(first.size() == 4);
  CHECK(first[0].starts_with("run(a..c x3)@1 #"));
  CHECK(first[1] == "d@1");  // no key: alone, and it ends the run before it
  CHECK(first[2].starts_with("run(e..f x2)@1 #"));
  CHECK(first[3] == "g@1");  // a run of one draws as itself

  // An entity that does not draw leaves its neighbours one run; each run finds its streams.
  log.clear();
  entities[1]->SetVisible(false, 1);
  bin.Draw(nullptr);
  CHECK(log ==
        Log{"run(a..c x2)@1" + first[0].substr(first[0].find(" #")), "d@1", first[2], "g@1"});

  // A run that was not drawn keeps its streams for a few frames, drawn or skipped: back within
  // them, it finds its own; back after them, it starts afresh.
  const std::string kept_second = first[2].substr(first[2].find(" #"));
  for (const int idle : {1, RenderBin::kKeptIdleFrames}) {
    CAPTURE(idle);
    entities[4]->run_resource = nullptr;
    log.clear();
    bin.Draw(nullptr);
    CHECK(log == Log{log[0], "d@1", "e@1", "f@1", "g@1"});
    for (int frame = 1; frame < idle; ++frame) bin.FrameSkipped();
    entities[4]->run_resource = &texture_x;
    log.clear();
    bin.Draw(nullptr);
    REQUIRE(log.size() == 4);
    CHECK(log[2].starts_with("run(e..f x2)@1 #"));
    CHECK((log[2].substr(log[2].find(" #")) == kept_second) == (idle < RenderBin::kKeptIdleFrames));
  }

  // A memory warning: the run that did not draw in the last frame goes at once, the others keep
  // their streams.
  const auto streams_of = [](const std::string& line) { return line.substr(line.find(" #")); };
  const std::string drawn = streams_of(log[0]), idle = streams_of(log[2]);
  entities[4]->run_resource = nullptr;
  bin.Draw(nullptr);
  bin.ReleaseIdleRuns();
  entities[4]->run_resource = &texture_x;
  log.clear();
  bin.Draw(nullptr);
  REQUIRE(log.size() == 4);
  CHECK(streams_of(log[0]) == drawn);
  CHECK(log[2].starts_with("run(e..f x2)@1 #"));
  CHECK(streams_of(log[2]) != idle);
}

TEST_CASE("a stretch longer than the most one run draws is split into several runs") {
  Log log;
  auto target = Make<FakeRenderTarget>("target", 10, 10, nullptr);
  auto camera = Make<Camera3D>(target, std::vector<KVTPassID>{1}, 0.1f, 1.0f, 1.0f);
  OrderedRenderBin bin(1);
  bin.SetCamera(camera);
  const char texture = 0;
  std::vector<reffed_ptr<FakeEntity>> entities;
  const size_t n = 2 * RenderBin::kMaxRunLength + 1;
  for (size_t i = 0; i < n; ++i) {
    entities.push_back(Entity(std::to_string(i), &log));
    entities.back()->run_resource = &texture;
    bin.AddEntity(entities.back());
  }
  bin.Draw(nullptr);
  REQUIRE(log.size() == 3);
  CHECK(log[0].starts_with("run(0..8191 x8192)@1"));
  CHECK(log[1].starts_with("run(8192..16383 x8192)@1"));
  CHECK(log[2] == "16384@1");

  // A kind that takes longer runs (its first entity says so) draws the stretch at once.
  entities[0]->run_limit = n;
  log.clear();
  bin.Draw(nullptr);
  REQUIRE(log.size() == 1);
  CHECK(log[0].starts_with("run(0..16384 x16385)@1"));
}

TEST_CASE("pass lists as text") {
  struct Case {
    std::vector<KVTPassID> passes;
    const char* text;
  };
  const Case cases[] = {{{3}, "{ 3 }"}, {{}, "{ }"}, {{1, -2, 44}, "{ 1 -2 44 }"}};
  for (const Case& c : cases) {
    CHECK(OrderedRenderBin(c.passes).pass_id_array_string() == c.text);
  }
  CHECK(OrderedRenderBin(3).StringValue() == "<OrderedRenderBin: pass_id={ 3 }>");
  CHECK(SortedRenderBin(3).StringValue() == "<SortedRenderBin: pass_id={ 3 }>");
  CHECK(SortForBearingRenderBin(3).StringValue() == "<SortForBearingRenderBin: pass_id={ 3 }>");
  CHECK(EntityProxySortedRenderBin(3).StringValue() == "<ProxySortedRenderBin: pass_id={ 3 }>");
}

TEST_CASE("a bin releases the use of the camera it replaces") {
  Log log;
  auto target = Make<FakeRenderTarget>("target", 10, 10, nullptr);
  auto first = Make<Camera3D>(target, std::vector<KVTPassID>{1}, 0.1f, 1.0f, 1.0f);
  auto second = Make<Camera3D>(target, std::vector<KVTPassID>{1}, 0.1f, 1.0f, 1.0f);
  {
    OrderedRenderBin bin(1);
    bin.SetCamera(first);
    CHECK(first->use_count() == 1);
    bin.SetCamera(second);
    CHECK(first->use_count() == 0);
    CHECK(second->use_count() == 1);
    CHECK(target->use_count() == 1);
    bin.SetCamera(second);
    CHECK(second->use_count() == 1);
    bin.SetCamera(nullptr);
    CHECK(bin.camera() == second);
  }
  CHECK(second->use_count() == 0);
  CHECK(target->use_count() == 0);
}

// A bearing bin on a map camera, counting comparator calls.
struct BearingScene {
  BearingScene() {
    target = Make<FakeRenderTarget>("target", 100, 100, nullptr);
    camera = Make<vector::Camera>(target, vector::CameraPosition());
    bin.SetCamera(camera);
  }
  void Turn(double bearing) {
    camera->SetCameraPosition(camera->GetCameraPosition().PositionWithBearing(bearing));
  }
  int calls = 0;
  SortForBearingRenderBin bin{1, [this](const BaseEntity* a, const BaseEntity* b) {
                                ++calls;
                                return ZOf(a) < ZOf(b);
                              }};
  reffed_ptr<FakeRenderTarget> target;
  reffed_ptr<vector::Camera> camera;
};

TEST_CASE("a bearing bin sorts again only after turning more than 10 degrees") {
  struct Case {
    double from, to;
    bool sorts;
  };
  const Case cases[] = {
      {0.10, 0.20, false}, {0.0, 0.2, true}, {0.2, 0.0, true}, {6.2, 0.0, true}, {1.0, 1.17, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.from);
    CAPTURE(c.to);
    BearingScene scene;
    Log log;
    scene.bin.AddEntity(Entity("b", &log, 2));
    scene.bin.AddEntity(Entity("a", &log, 1));
    scene.Turn(c.from);
    scene.bin.Draw(nullptr);
    CHECK(scene.calls > 0);
    CHECK(scene.bin.bearing_at_last_sort() == static_cast<float>(c.from));
    scene.calls = 0;
    scene.Turn(c.to);
    scene.bin.Draw(nullptr);
    CHECK((scene.calls > 0) == c.sorts);
  }
}

TEST_CASE(
    "a bearing bin sorts after additions, not removals, and a single entry without comparing") {
  BearingScene scene;
  Log log;
  auto a = Entity("a", &log, 1), b = Entity("b", &log, 2), c = Entity("c", &log, 3);
  scene.bin.AddEntity(c);
  scene.Turn(0.5);
  scene.bin.Draw(nullptr);
  CHECK(scene.calls == 0);
  CHECK(scene.bin.bearing_at_last_sort() == 0.5f);
  scene.bin.AddEntity(a);
  scene.bin.AddEntity(b);
  log.clear();
  scene.bin.Draw(nullptr, false);
  CHECK(log == Log{"a@1", "b@1", "c@1"});
  scene.calls = 0;
  scene.bin.RemoveEntity(b);
  scene.bin.Draw(nullptr);
  CHECK(scene.calls == 0);
  CHECK(scene.bin.entities().size() == 2);
  // A new comparator sorts on the next draw.
  scene.bin.SetOrdering([](const BaseEntity* x, const BaseEntity* y) { return ZOf(x) > ZOf(y); });
  log.clear();
  scene.bin.Draw(nullptr, false);
  CHECK(log == Log{"c@1", "a@1"});
}

TEST_CASE("proxy-sorted bins order by the keys their owner attaches") {
  ReportRecorder recorder;
  Log log;
  EntityProxySortedRenderBin bin(1);
  auto a = Entity("a", &log), b = Entity("b", &log), c = Entity("c", &log);
  bin.AddEntity(a);
  CHECK(a->use_count() == 0);
  CHECK(recorder.messages() ==
        std::vector<std::string>{"Attempted to add entity without associated proxy."});
  bin.AnnotateEntityWithProxy(a, EntityProxy{1, 5, 2, a});
  bin.AnnotateEntityWithProxy(a, EntityProxy{0, 0, 0, a});  // ignored: a has a key
  bin.AnnotateEntityWithProxy(b, EntityProxy{1, 5, 0, b});
  bin.AnnotateEntityWithProxy(c, EntityProxy{0, 9, 9, c});
  bin.AddEntity(a);
  bin.AddEntity(b);
  bin.AddEntity(c);
  CHECK(bin.EntitiesInOrder() == std::vector<BaseEntity*>{c.get(), b.get(), a.get()});
  // Moving: remove (the key is forgotten), annotate, add again.
  bin.RemoveEntity(c);
  CHECK_FALSE(bin.HasProxy(c.get()));
  bin.AnnotateEntityWithProxy(c, EntityProxy{2, 0, 0, c});
  bin.AddEntity(c);
  CHECK(bin.EntitiesInOrder() == std::vector<BaseEntity*>{b.get(), a.get(), c.get()});
  CHECK(c->use_count() == 1);
  // Or in one step, keeping the bin's use; a key given before the entity is added holds then.
  bin.Rekey(c, EntityProxy{0, 0, 0, c});
  CHECK(bin.EntitiesInOrder() == std::vector<BaseEntity*>{c.get(), b.get(), a.get()});
  CHECK(c->use_count() == 1);
  auto d = Entity("d", &log);
  bin.Rekey(d, EntityProxy{0, 0, 0, d});  // no key: nothing
  CHECK_FALSE(bin.HasProxy(d.get()));
  bin.AnnotateEntityWithProxy(d, EntityProxy{0, 0, 0, d});
  bin.Rekey(d, EntityProxy{1, 5, 1, d});
  bin.AddEntity(d);
  CHECK(bin.EntitiesInOrder() == std::vector<BaseEntity*>{c.get(), b.get(), d.get(), a.get()});
  CHECK_MESSAGE(recorder.messages().size() == 1, recorder.messages());
}

// A gathering bin's entities: a tag, a key ('-' for none), a box in the clip plane (none: the
// entity cannot say where it draws) and the stable key its ordering answers (none: {0, 0}).
struct Gathered {
  std::string tag;
  char key;
  std::optional<DrawnBounds> box;
  EntityOrdering::StableKey stable{};
};

// An ordering that answers a stable key.
class StableOrdering : public EntityOrdering {
 public:
  explicit StableOrdering(StableKey key) : key_(key) {}
  std::string StringValue() const override { return "stable"; }
  StableKey StableOrder() const override { return key_; }

 private:
  const StableKey key_;
};

// Whether two of them may share a pixel (a pixel is 0.02 of the clip plane on the tests' 100 by
// 100 target): their boxes meet, or one of them has none.
bool MayMeet(const Gathered& a, const Gathered& b) {
  constexpr float kPixel = 0.02f;
  if (!a.box.has_value() || !b.box.has_value()) return true;
  return a.box->min_x < b.box->max_x + kPixel && b.box->min_x < a.box->max_x + kPixel &&
         a.box->min_y < b.box->max_y + kPixel && b.box->min_y < a.box->max_y + kPixel;
}

// Draws `entities` once through a gathering bin of insertion order, on a 100 by 100 target;
// answers the tags in draw order and the draw calls made, each call its members' tags in the
// order of `entities` ("a1 a2|b1").
std::pair<std::string, std::string> DrawGathered(const std::vector<Gathered>& entities) {
  static const char texture_a = 0, texture_b = 0;
  Log log;
  auto target = Make<FakeRenderTarget>("target", 100, 100, nullptr);
  auto camera = Make<Camera3D>(target, std::vector<KVTPassID>{1}, 0.1f, 1.0f, 1.0f);
  OrderedRenderBin bin(1);
  bin.set_gathers_runs_across_apart_entities(true);
  bin.SetCamera(camera);
  std::vector<const BaseEntity*> drawn;
  std::vector<reffed_ptr<FakeEntity>> held;
  for (const Gathered& g : entities) {
    held.push_back(Entity(g.tag, &log));
    FakeEntity& e = *held.back();
    e.run_resource = g.key == 'A' ? &texture_a : g.key == 'B' ? &texture_b : nullptr;
    e.bounds = g.box;
    e.drawn = &drawn;
    e.SetOrdering(std::make_unique<StableOrdering>(g.stable));
    bin.AddEntity(held.back());
  }
  bin.Draw(nullptr);
  std::string order;
  for (const BaseEntity* e : drawn) order += (order.empty() ? "" : " ") + e->StringValue();
  // Each logged call drew one entity, or the "x<count>" of its run.
  const auto rank = [&](const BaseEntity* e) {
    for (size_t i = 0; i < entities.size(); ++i) {
      if (held[i].get() == e) return i;
    }
    return entities.size();
  };
  std::string calls;
  size_t next = 0;
  for (const std::string& line : log) {
    size_t count = 1;
    if (line.starts_with("run(")) count = std::stoul(line.substr(line.find(" x") + 2));
    std::vector<size_t> members;
    for (size_t k = 0; k < count && next < drawn.size(); ++k) members.push_back(rank(drawn[next++]));
    std::sort(members.begin(), members.end());
    if (!calls.empty()) calls += "|";
    for (size_t k = 0; k < members.size(); ++k) {
      calls += (k == 0 ? "" : " ") + entities[members[k]].tag;
    }
  }
  return {order, calls};
}

DrawnBounds Box(float x, float y, float size = 0.1f) { return {x, y, x + size, y + size}; }

TEST_CASE("a gathering bin draws apart entities of a key in one run, and keeps the order of "
          "those that meet") {
  struct Case {
    const char* what;
    std::vector<Gathered> entities;
    const char* calls;  // the draw calls, each its members
  };
  const Case cases[] = {
      {"icons and texts of labels apart",
       {{"a1", 'A', Box(0, 0)}, {"b1", 'B', Box(0.2f, 0)}, {"a2", 'A', Box(0.5f, 0)},
        {"b2", 'B', Box(0.7f, 0)}},
       "a1 a2|b1 b2"},
      {"each text meets its own icon alone",
       {{"a1", 'A', Box(0, 0)}, {"b1", 'B', Box(0.05f, 0)}, {"a2", 'A', Box(0.5f, 0)},
        {"b2", 'B', Box(0.55f, 0)}},
       "a1 a2|b1 b2"},
      // Within a pixel counts as meeting: 0.1 + 0.01 is less than a pixel (0.02) from 0.11.
      {"boxes a pixel apart meet",
       {{"a1", 'A', Box(0, 0)}, {"b1", 'B', Box(0.11f, 0)}, {"a2", 'A', Box(0.21f, 0)}},
       "a1|b1|a2"},
      {"a chain of meetings keeps its order",
       {{"a1", 'A', Box(0, 0)}, {"b1", 'B', Box(0.05f, 0)}, {"a2", 'A', Box(0.1f, 0)}},
       "a1|b1|a2"},
      {"members of one key that meet draw in one run, in order",
       {{"a1", 'A', Box(0, 0)}, {"a2", 'A', Box(0.05f, 0)}, {"b1", 'B', Box(0.5f, 0)},
        {"a3", 'A', Box(0.8f, 0)}},
       "a1 a2 a3|b1"},
      {"an entity that cannot say where it draws keeps its place",
       {{"a1", 'A', Box(0, 0)}, {"x", 'B', std::nullopt}, {"a2", 'A', Box(0.5f, 0)},
        {"b1", 'B', Box(0.8f, 0)}},
       "a1|x|a2|b1"},
      {"an entity of no key keeps its place",
       {{"a1", 'A', Box(0, 0)}, {"n", '-', std::nullopt}, {"a2", 'A', Box(0.5f, 0)}},
       "a1|n|a2"},
      // Fading copies of a label that left the view: in it they would take a draw each.
      {"entities more than a pixel past the view's edges are left out",
       {{"a1", 'A', Box(0, -1.2f)}, {"b1", 'B', Box(0.05f, -1.2f)}, {"a2", 'A', Box(0, -1.2f)},
        {"b2", 'B', Box(0.05f, -1.2f)}, {"a3", 'A', Box(1.03f, 0)}, {"b3", 'B', Box(0, 1.03f)},
        {"a4", 'A', Box(-1.2f, 0.5f)}, {"b4", 'B', Box(0.5f, 0.5f)}},
       "b4"},
      {"entities within a pixel of the view's edges draw",
       {{"a1", 'A', Box(0, -1.11f)}, {"b1", 'B', Box(0.05f, -1.11f)}, {"a2", 'A', Box(1.01f, 0)},
        {"b2", 'B', Box(-1.11f, 0.5f)}},
       "a1 a2|b1 b2"},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    const auto [order, calls] = DrawGathered(c.entities);
    CHECK(calls == c.calls);
    // Members of one group and level with no stable keys draw by address, which the allocator
    // picks: what is checked of the order is that any two that meet keep the bin's.
    CAPTURE(order);
    for (size_t i = 0; i < c.entities.size(); ++i) {
      for (size_t j = i + 1; j < c.entities.size(); ++j) {
        if (!MayMeet(c.entities[i], c.entities[j])) continue;
        const size_t first = order.find(c.entities[i].tag), second = order.find(c.entities[j].tag);
        if (first == std::string::npos || second == std::string::npos) continue;  // left out
        CHECK(first < second);
      }
    }
  }
}

TEST_CASE("a gathering bin draws a busy map's labels apart in one run a key") {
  // 480 entities, the icons and texts of the labels a country's map places, on a grid of boxes
  // apart: past the 256 a bin once compared an entity with, within its window.
  std::vector<Gathered> entities;
  for (int i = 0; i < 480; ++i) {
    const float x = -1 + 0.08f * static_cast<float>(i % 24), y = -1 + 0.1f * (i / 24);
    entities.push_back({std::to_string(i), i % 2 == 0 ? 'A' : 'B', Box(x, y, 0.04f)});
  }
  REQUIRE(entities.size() < RenderBin::kGatherWindow);
  const std::string calls = DrawGathered(entities).second;
  CHECK(std::count(calls.begin(), calls.end(), '|') == 1);
}

TEST_CASE("a gathering bin orders the members of a run that do not meet by their stable keys") {
  struct Case {
    const char* what;
    std::vector<Gathered> entities;
    const char* order;  // the tags in draw order
  };
  const Case cases[] = {
      {"apart, by key whatever the bin's order",
       {{"a1", 'A', Box(0, 0), {4, 0}},
        {"a2", 'A', Box(0.2f, 0), {2, 0}},
        {"a3", 'A', Box(0.4f, 0), {3, 0}},
        {"a4", 'A', Box(0.6f, 0), {1, 0}}},
       "a4 a2 a3 a1"},
      {"copies of one key, the older first",
       {{"new", 'A', Box(0, 0), {5, 9}}, {"old", 'A', Box(0.5f, 0), {5, 2}}},
       "old new"},
      {"those that meet keep the bin's order",
       {{"a1", 'A', Box(0, 0), {2, 0}}, {"a2", 'A', Box(0.05f, 0), {1, 0}}},
       "a1 a2"},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    CHECK(DrawGathered(c.entities).first == c.order);
  }
}

TEST_CASE("a gathering bin's picture is its order's: every two entities that meet draw in turn") {
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    CAPTURE(seed);
    // A small linear congruential stream: the same boxes on every machine.
    unsigned state = seed;
    const auto next = [&state](unsigned range) {
      state = state * 1103515245u + 12345u;
      return (state >> 8) % range;
    };
    // More than a window's: the stretch after it starts afresh.
    std::vector<Gathered> entities;
    for (size_t i = 0; i < RenderBin::kGatherWindow + 300; ++i) {
      const char key = "AB-"[next(3)];
      std::optional<DrawnBounds> box;
      if (key != '-' && next(20) != 0) {
        box = Box(-1.0f + 0.01f * static_cast<float>(next(190)),
                  -1.0f + 0.01f * static_cast<float>(next(190)), 0.02f * (1 + next(8)));
      }
      entities.push_back({std::to_string(i), key, box});
    }
    const std::string order = DrawGathered(entities).first;
    std::vector<int> at(entities.size(), -1);
    int place = 0;
    for (size_t from = 0; from < order.size();) {
      size_t to = order.find(' ', from);
      if (to == std::string::npos) to = order.size();
      const int tag = std::stoi(order.substr(from, to - from));
      REQUIRE(at[static_cast<size_t>(tag)] == -1);  // drawn once
      at[static_cast<size_t>(tag)] = place++;
      from = to + 1;
    }
    REQUIRE(place == static_cast<int>(entities.size()));
    size_t wrong = 0;
    for (size_t i = 0; i < entities.size(); ++i) {
      for (size_t j = i + 1; j < entities.size(); ++j) {
        if (MayMeet(entities[i], entities[j]) && at[i] > at[j]) ++wrong;
      }
    }
    CHECK(wrong == 0);
  }
}

}  // namespace
}  // namespace kvtcore::renderer
