#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/proxy_sorted_render_bin.h"
#include "renderer/render_bin_test_util.h"
#include "renderer/report_recorder_test_util.h"
#include "renderer/sort_for_bearing_render_bin.h"
#include "renderer/sorted_render_bin.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kvtcore::renderer {
namespace {

TEST_CASE("sorted bins order by their comparator, reading orderings set before insertion") {
  Log log;
  SortedRenderBin bin(1, ByZ);
  auto low = Entity("low", &log, 1), mid = Entity("mid", &log, 5), high = Entity("high", &log, 9);
  // The pending ordering moves `high` below the others as it is added.
  high->SetPendingOrdering(std::make_unique<ZOrder>(0));
  bin.AddEntity(mid);
  bin.AddEntity(high);
  bin.AddEntity(low);
  CHECK(ZOf(high.get()) == 0);
  CHECK(bin.EntitiesInOrder() == std::vector<BaseEntity*>{high.get(), low.get(), mid.get()});
  bin.SetOrdering([](const BaseEntity* a, const BaseEntity* b) { return ZOf(a) > ZOf(b); });
  CHECK(bin.EntitiesInOrder() == std::vector<BaseEntity*>{mid.get(), low.get(), high.get()});
  // A comparator that finds all equivalent keeps only the first in the current order.
  bin.SetOrdering([](const BaseEntity*, const BaseEntity*) { return false; });
  CHECK(bin.EntitiesInOrder() == std::vector<BaseEntity*>{mid.get()});
  bin.SetDefaultOrdering();
  CHECK(bin.size() == 1);
  // Applying without a pending ordering keeps the current one.
  high->ApplyPendingOrdering();
  CHECK(ZOf(high.get()) == 0);
}

// An entity's orderings are kept in a record made with the first one set.
TEST_CASE("an entity has no ordering until one is set or a pending one is applied") {
  Log log;
  auto e = Make<FakeEntity>("e", std::vector<KVTPassID>{1}, &log);
  CHECK(e->Ordering() == nullptr);
  e->ApplyPendingOrdering();
  e->SetOrdering(nullptr);
  CHECK(e->Ordering() == nullptr);
  e->SetPendingOrdering(std::make_unique<ZOrder>(7));
  CHECK(e->Ordering() == nullptr);
  e->ApplyPendingOrdering();
  CHECK(ZOf(e.get()) == 7);
  e->SetOrdering(std::make_unique<ZOrder>(3));
  CHECK(ZOf(e.get()) == 3);
  e->SetOrdering(nullptr);
  CHECK(e->Ordering() == nullptr);
}

// The keying writes each entity's key (here its z) for the ordering it comes with: once per
// entity as it enters, for every held entity when the ordering changes, never for an entity
// already in the bin, whose key the set relies on.
TEST_CASE("a sorted bin keys each entity once as it enters, and all of them for a new ordering") {
  Log log;
  SortedRenderBin bin(1, ByZ);
  std::vector<const BaseEntity*> keyed;
  auto key_by_offset = [&](int by) {
    return [&keyed, by](BaseEntity* e) {
      keyed.push_back(e);
      e->SetOrdering(std::make_unique<ZOrder>(by * static_cast<int>(e->StringValue().size())));
    };
  };
  auto a = Entity("a", &log), bbb = Entity("bbb", &log), cc = Entity("cc", &log);
  bin.AddEntity(a);
  bin.SetOrdering(ByZ, key_by_offset(1));
  CHECK(keyed == std::vector<const BaseEntity*>{a.get()});
  bin.AddEntity(bbb);
  bin.AddEntity(cc);
  bin.AddEntity(cc);  // a second use of an entity in the bin keeps its key
  CHECK(keyed.size() == 3);
  CHECK(bin.EntitiesInOrder() == std::vector<BaseEntity*>{a.get(), cc.get(), bbb.get()});
  keyed.clear();
  bin.SetOrdering(ByZ, key_by_offset(-1));
  CHECK(keyed.size() == 3);
  CHECK(bin.EntitiesInOrder() == std::vector<BaseEntity*>{bbb.get(), cc.get(), a.get()});
  bin.RemoveEntity(cc);
  bin.RemoveEntity(cc);
  bin.RemoveEntity(bbb);
  CHECK(bin.EntitiesInOrder() == std::vector<BaseEntity*>{a.get()});
}

// The bin gathers adds and removals and places them together: whatever their mix, its order
// is the one a tree of its entities would hold, the first of equivalents kept, and a new
// ordering re-sorts it in place.
TEST_CASE("a sorted bin's order after mixed adds, removals and new orderings is the sorted one") {
  Log log;
  SortedRenderBin bin(1, ByZ);
  std::vector<reffed_ptr<FakeEntity>> pool;
  for (int i = 0; i < 40; ++i) pool.push_back(Entity("e" + std::to_string(i), &log, (i * 7) % 13));
  // The reference: for each entity, how many uses the bin holds; the order is that of the held
  // entities by the current comparator, first added first among equivalents.
  std::vector<int> uses(pool.size(), 0);
  std::vector<size_t> arrival;  // indices in the order they entered the bin's order
  bool descending = false;
  const auto less = [&](size_t a, size_t b) {
    return descending ? ZOf(pool[a].get()) > ZOf(pool[b].get())
                      : ZOf(pool[a].get()) < ZOf(pool[b].get());
  };
  std::vector<size_t> expected;  // the reference order
  const auto insert = [&](size_t i) {
    const auto at = std::lower_bound(expected.begin(), expected.end(), i, less);
    if (at != expected.end() && !less(i, *at)) return;  // an equivalent is held
    expected.insert(at, i);
  };
  uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) & 0x7fff;
  };
  for (int step = 0; step < 400; ++step) {
    const size_t i = next() % pool.size();
    const uint32_t op = next() % 10;
    if (op < 5) {
      bin.AddEntity(pool[i]);
      ++uses[i];
      insert(i);
    } else if (op < 9) {
      bin.RemoveEntity(pool[i]);
      if (uses[i] > 0) {
        --uses[i];
        std::erase(expected, i);
      }
    } else {
      descending = !descending;
      bin.SetOrdering(descending
                          ? [](const BaseEntity* a, const BaseEntity* b) { return ZOf(a) > ZOf(b); }
                          : EntityComparator(ByZ));
      std::stable_sort(expected.begin(), expected.end(), less);
      expected.erase(std::unique(expected.begin(), expected.end(),
                                 [&](size_t a, size_t b) { return !less(a, b); }),
                     expected.end());
    }
    if (step % 7 != 0) continue;
    CAPTURE(step);
    std::vector<BaseEntity*> want;
    for (const size_t e : expected) want.push_back(pool[e].get());
    REQUIRE(bin.EntitiesInOrder() == want);
  }
  for (size_t i = 0; i < pool.size(); ++i) CHECK(pool[i]->use_count() == uses[i]);
}

TEST_CASE("entities removed and added again within a frame move in one merge of the order") {
  Log log;
  int comparisons = 0;
  SortedRenderBin bin(1, [&](const BaseEntity* a, const BaseEntity* b) {
    ++comparisons;
    return ZOf(a) < ZOf(b);
  });
  std::vector<reffed_ptr<FakeEntity>> held;
  for (int i = 0; i < 1000; ++i) {
    held.push_back(Entity("e" + std::to_string(i), &log, 10 * i));
    bin.AddEntity(held.back());
  }
  REQUIRE(bin.EntitiesInOrder().size() == held.size());
  // A frame in which a hundred of them, as labels replaced at every frame, leave and come back
  // under new orderings (the first ten added once more before they leave).
  for (int i = 0; i < 10; ++i) bin.AddEntity(held[static_cast<size_t>(i)]);
  comparisons = 0;
  for (int i = 0; i < 100; ++i) {
    const reffed_ptr<FakeEntity>& moved = held[static_cast<size_t>(i)];
    bin.RemoveEntity(moved);
    if (i < 10) bin.RemoveEntity(moved);
    moved->SetPendingOrdering(std::make_unique<ZOrder>(10 * (999 - i) + 5));
    bin.AddEntity(moved);
  }
  std::vector<BaseEntity*> want;
  for (size_t i = 100; i < held.size(); ++i) want.push_back(held[i].get());
  for (size_t i = 0; i < 100; ++i) {
    // Each moved one lands just above the one held at its new height.
    want.insert(std::upper_bound(want.begin(), want.end(), held[i].get(),
                                 [](const BaseEntity* a, const BaseEntity* b) {
                                   return ZOf(a) < ZOf(b);
                                 }),
                held[i].get());
  }
  CHECK(bin.EntitiesInOrder() == want);
  // About a walk of the order and a sort of the hundred, not a walk at each add.
  CHECK(comparisons < 10000);
  for (const reffed_ptr<FakeEntity>& entity : held) CHECK(entity->use_count() == 1);
}

// A keyed ordering re-sorts by copies of the keys its keying answers, and places later adds by
// their keys (keys, then addresses).
TEST_CASE("a sorted bin under a keyed ordering keeps the order its keys give") {
  Log log;
  SortedRenderBin bin(1);  // by address: no two equivalent
  std::vector<reffed_ptr<FakeEntity>> pool;
  for (int i = 0; i < 30; ++i) pool.push_back(Entity("e" + std::to_string(i), &log, i % 4));
  for (int i = 0; i < 20; ++i) bin.AddEntity(pool[i]);
  // Descending z, ties by address; the keying moves each entity's z by `shift` first.
  const auto by_z_down = [](const BaseEntity* a, const BaseEntity* b) {
    if (ZOf(a) != ZOf(b)) return ZOf(a) > ZOf(b);
    return std::less<const BaseEntity*>()(a, b);
  };
  int keyed = 0;
  const auto keying = [&](int shift) {
    return EntitySortKeying([&keyed, shift](BaseEntity* e) {
      ++keyed;
      const int z = (ZOf(e) + shift) % 4;
      e->SetOrdering(std::make_unique<ZOrder>(z));
      return EntitySortKey{-static_cast<double>(z), 0, 0};
    });
  };
  const auto expect_sorted = [&](size_t count) {
    const std::vector<BaseEntity*> order = bin.EntitiesInOrder();
    REQUIRE(order.size() == count);
    CHECK(std::is_sorted(order.begin(), order.end(), by_z_down));
  };
  bin.SetKeyedOrdering(keying(1));
  CHECK(keyed == 20);
  expect_sorted(20);
  // The same keys again: nothing to sort, nothing changed.
  bin.SetKeyedOrdering(keying(0));
  expect_sorted(20);
  // Newcomers are keyed once and placed by their keys among the sorted ones.
  keyed = 0;
  for (int i = 20; i < 30; ++i) bin.AddEntity(pool[i]);
  for (int i = 0; i < 30; i += 3) bin.RemoveEntity(pool[i]);
  CHECK(keyed == 10);
  expect_sorted(20);
  bin.SetKeyedOrdering(keying(3));
  expect_sorted(20);
}

// A frame draws the bin as it is at that frame, whatever changed since the one before: an
// entity added or removed, or a new ordering.
TEST_CASE("a sorted bin draws each frame in its order of that frame") {
  Log log;
  SortedRenderBin bin(1, ByZ);
  auto a = Entity("a", &log, 1), b = Entity("b", &log, 2), c = Entity("c", &log, 3);
  const auto frame = [&] {
    log.clear();
    bin.Draw(nullptr, false);
    return log;
  };
  CHECK(frame().empty());
  bin.AddEntity(b);
  bin.AddEntity(a);
  CHECK(frame() == Log{"a@1", "b@1"});
  CHECK(frame() == Log{"a@1", "b@1"});
  bin.AddEntity(c);
  CHECK(frame() == Log{"a@1", "b@1", "c@1"});
  bin.RemoveEntity(b);
  CHECK(frame() == Log{"a@1", "c@1"});
  bin.SetOrdering([](const BaseEntity* x, const BaseEntity* y) { return ZOf(x) > ZOf(y); });
  CHECK(frame() == Log{"c@1", "a@1"});
  bin.RemoveEntity(a);
  bin.RemoveEntity(c);
  CHECK(frame().empty());
}

TEST_CASE("a sorted bin draws its last walk again while its entities and their counts stay") {
  Log log;
  auto target = Make<FakeRenderTarget>("target", 10, 10, nullptr);
  auto camera = Make<Camera3D>(target, std::vector<KVTPassID>{1, 2}, 0.1f, 1.0f, 1.0f);
  SortedRenderBin bin(std::vector<KVTPassID>{1, 2}, ByZ);
  bin.SetCamera(camera);
  const auto changes = Make<DrawChanges>();
  const char texture = 0;
  std::vector<reffed_ptr<FakeEntity>> entities;
  for (int i = 0; i < 4; ++i) {
    entities.push_back(Entity(std::string(1, static_cast<char>('a' + i)), &log, i));
    entities.back()->run_resource = i < 3 ? &texture : nullptr;
    entities.back()->changes = changes;
    bin.AddEntity(entities.back());
  }
  const auto asked = [&] {
    int sum = 0;
    for (const auto& e : entities) sum += e->asked;
    return sum;
  };
  // Draws a frame: its log and how many questions the entities were asked.
  const auto frame = [&] {
    log.clear();
    const int before = asked();
    bin.Draw(nullptr);
    return std::make_pair(log, asked() - before);
  };
  const auto [first, first_asked] = frame();
  REQUIRE(first.size() == 4);
  CHECK(first[0].starts_with("run(a..c x3)@1 #"));
  CHECK(first[1] == "d@1");
  CHECK(first_asked > 0);

  SUBCASE("nothing changed: the same draws, no entity asked, the runs told") {
    const auto [again, again_asked] = frame();
    CHECK(again_asked == 0);
    REQUIRE(again.size() == 4);
    CHECK(again[0] == first[0] + " again");
    CHECK(again[1] == "d@1");
    CHECK(again[2] == first[2] + " again");
  }
  SUBCASE("a moved count asks every entity again") {
    entities[1]->SetVisible(false, 1);
    changes->Moved();
    std::vector<int> before;
    for (const auto& e : entities) before.push_back(e->asked);
    const auto [moved, moved_asked] = frame();
    for (size_t i = 0; i < entities.size(); ++i) CHECK(entities[i]->asked > before[i]);
    CHECK(moved[0].starts_with("run(a..c x2)@1 #"));
    CHECK_FALSE(moved[0].ends_with(" again"));
    // The walk it made is drawn again next frame.
    CHECK(frame().second == 0);
  }
  SUBCASE("a change of the bin's entities asks them again") {
    bin.RemoveEntity(entities[3]);
    entities.pop_back();
    CHECK(frame().second > 0);
    CHECK(frame().second == 0);
  }
  SUBCASE("an entity that keeps no count is asked every frame, and so are the others") {
    entities[2]->changes = nullptr;
    // The bin's entities change for the walk to be made again.
    bin.RemoveEntity(entities[0]);
    bin.AddEntity(entities[0]);
    CHECK(frame().second > 0);
    CHECK(frame().second == first_asked);
  }
}

// A keyed ordering of a family (the keys functions of each entity's basis) orders anew from the
// bases the bin keeps, reading no entity; where the keys spread over a range it places them by
// value before sorting what shares a place, and the order is the one a full sort gives: keys,
// then addresses.
TEST_CASE("a sorted bin re-keyed from its kept bases orders as a full sort of the keys does") {
  Log log;
  SortedRenderBin bin(1);
  std::vector<reffed_ptr<FakeEntity>> pool;
  uint32_t seed = 7;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int i = 0; i < 600; ++i) {
    pool.push_back(Entity("e" + std::to_string(i), &log, static_cast<int>(next() % 1000)));
    bin.AddEntity(pool.back());
  }
  int based = 0;
  bin.SetKeyedOrdering(
      [&based](BaseEntity* e) {
        ++based;
        return EntitySortKey{0, static_cast<double>(ZOf(e)), static_cast<double>(ZOf(e) % 7)};
      },
      nullptr);
  CHECK(based == 600);
  // Each rekeying makes (first, second, third) of the basis (0, z, z mod 7).
  using Rekey = std::function<EntitySortKey(const EntitySortKey&)>;
  struct Case {
    const char* what;
    Rekey key;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"spread", [](const EntitySortKey& b) { return EntitySortKey{0, b.second * 0.37, b.third}; }},
      {"descending", [](const EntitySortKey& b) { return EntitySortKey{0, -b.second, -b.third}; }},
      {"crowded into three values, ties by third then address",
       [](const EntitySortKey& b) {
         return EntitySortKey{0, static_cast<double>(static_cast<int>(b.second) % 3), b.third};
       }},
      {"one value in a thousand apart from the rest",
       [](const EntitySortKey& b) { return EntitySortKey{0, b.second == 5 ? 1e12 : 0, b.third}; }},
      {"all equal: by address", [](const EntitySortKey&) { return EntitySortKey{}; }},
      {"layers first", [](const EntitySortKey& b) { return EntitySortKey{b.third, -b.second, 0}; }},
      {"not a number compares as 0",
       [nan](const EntitySortKey& b) {
         return EntitySortKey{0, b.third == 0 ? nan : b.second, 0};
       }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    bin.RekeyOrdering([&c](const EntitySortKey* bases, EntitySortKey* keys, size_t count) {
      for (size_t i = 0; i < count; ++i) keys[i] = c.key(bases[i]);
    });
    CHECK(based == 600);
    std::vector<BaseEntity*> want;
    for (const auto& e : pool) want.push_back(e.get());
    const auto key_of = [&](const BaseEntity* e) {
      EntitySortKey key = c.key({0, static_cast<double>(ZOf(e)), static_cast<double>(ZOf(e) % 7)});
      if (std::isnan(key.second)) key.second = 0;
      return key;
    };
    std::sort(want.begin(), want.end(), [&](const BaseEntity* a, const BaseEntity* b) {
      const EntitySortKey ka = key_of(a), kb = key_of(b);
      if (ka.first != kb.first) return ka.first < kb.first;
      if (ka.second != kb.second) return ka.second < kb.second;
      if (ka.third != kb.third) return ka.third < kb.third;
      return std::less<const BaseEntity*>()(a, b);
    });
    CHECK(bin.EntitiesInOrder() == want);
  }
}

// A keyed bin knows which of its entities are those of its last draw, and where each was: after
// a re-sort, adds or removals it draws the last walk in the new order, asking only newcomers,
// and tells each run where each of its members was.
TEST_CASE("a keyed bin draws its last walk in its new order, asking only its newcomers") {
  Log log;
  auto target = Make<FakeRenderTarget>("target", 10, 10, nullptr);
  auto camera = Make<Camera3D>(target, std::vector<KVTPassID>{1}, 0.1f, 1.0f, 1.0f);
  SortedRenderBin bin(1);
  bin.SetCamera(camera);
  const auto changes = Make<DrawChanges>();
  const char texture_x = 0, texture_y = 0;
  std::vector<reffed_ptr<FakeEntity>> entities;
  // a..d draw in runs of texture x, e alone, f of texture y.
  for (int i = 0; i < 6; ++i) {
    entities.push_back(Entity(std::string(1, static_cast<char>('a' + i)), &log, i));
    entities.back()->run_resource = i < 4 ? &texture_x : i == 5 ? &texture_y : nullptr;
    entities.back()->changes = changes;
    bin.AddEntity(entities.back());
  }
  // The key of z under a sign (ascending or descending), e's put at `e_at`.
  const auto by = [](double sign, double e_at) {
    return [sign, e_at](const EntitySortKey* bases, EntitySortKey* keys, size_t count) {
      for (size_t i = 0; i < count; ++i) {
        keys[i] = {0, bases[i].second == 4 ? e_at : sign * bases[i].second, 0};
      }
    };
  };
  bin.SetKeyedOrdering([](BaseEntity* e) { return EntitySortKey{0, static_cast<double>(ZOf(e))}; },
                       by(1, 4));
  const auto asked = [&] {
    int sum = 0;
    for (const auto& e : entities) sum += e->asked;
    return sum;
  };
  const auto frame = [&] {
    log.clear();
    const int before = asked();
    bin.Draw(nullptr);
    return std::make_pair(log, asked() - before);
  };
  const auto [first, first_asked] = frame();
  REQUIRE(first.size() == 3);
  CHECK(first[0].starts_with("run(a..d x4)@1 #"));
  CHECK(first[1] == "e@1");
  CHECK(first[2] == "f@1");
  CHECK(first_asked > 0);
  const std::string streams = first[0].substr(first[0].find(" #"));

  // Descending, e still after the runs' members: the run keeps its streams and learns that
  // its first member was its last.
  bin.RekeyOrdering(by(-1, 1));
  const auto [reversed, reversed_asked] = frame();
  CHECK(reversed_asked == 0);
  CHECK(reversed == Log{"f@1", "run(d..a x4)@1" + streams + " was 3 2 1 0", "e@1"});
  // Nothing changed since: drawn again as it was.
  CHECK(frame().first[1] == "run(d..a x4)@1" + streams + " again");
  // e between the runs' members cuts the run in two: the first keeps the streams and two of
  // its members, the second starts afresh.
  bin.RekeyOrdering(by(-1, -1.5));
  const auto [cut, cut_asked] = frame();
  CHECK(cut_asked == 0);
  CHECK(cut == Log{"f@1", "run(d..c x2)@1" + streams + " was 0 1", "e@1", cut[3]});
  CHECK(cut[3].starts_with("run(b..a x2)@1 #"));
  CHECK(cut[3].find(" was") == std::string::npos);
  // Back in one run, with a newcomer in b's place, b gone, in the same frame: only the newcomer
  // is asked (whether it draws, and its run key); a and g are new to the streams of d..c.
  bin.RekeyOrdering(by(1, 4));
  entities.push_back(Entity("g", &log, 1));
  entities.back()->run_resource = &texture_x;
  entities.back()->changes = changes;
  bin.AddEntity(entities.back());
  bin.RemoveEntity(entities[1]);
  const auto [mixed, mixed_asked] = frame();
  CHECK(mixed_asked == 2);
  REQUIRE(mixed.size() == 3);
  CHECK(mixed[0] == "run(a..d x4)@1" + streams + " was new new 1 0");
}

// A run's members need not be neighbours in the bin: one that does not draw in the pass sits
// between them. The run still holds them all, in order, and learns where each was.
TEST_CASE("a run over an entity that does not draw holds every member and their earlier places") {
  Log log;
  auto target = Make<FakeRenderTarget>("target", 10, 10, nullptr);
  auto camera = Make<Camera3D>(target, std::vector<KVTPassID>{1}, 0.1f, 1.0f, 1.0f);
  SortedRenderBin bin(1);
  bin.SetCamera(camera);
  const auto changes = Make<DrawChanges>();
  const char texture = 0;
  std::vector<reffed_ptr<FakeEntity>> entities;
  for (int i = 0; i < 5; ++i) {
    entities.push_back(Entity(std::string(1, static_cast<char>('a' + i)), &log, i));
    entities.back()->run_resource = &texture;
    entities.back()->changes = changes;
    bin.AddEntity(entities.back());
  }
  entities[2]->SetVisible(false, 1);
  const auto signed_z = [](double sign) {
    return [sign](const EntitySortKey* bases, EntitySortKey* keys, size_t count) {
      for (size_t i = 0; i < count; ++i) keys[i] = {sign * bases[i].first, 0, 0};
    };
  };
  bin.SetKeyedOrdering(
      [](BaseEntity* e) { return EntitySortKey{static_cast<double>(ZOf(e)), 0, 0}; }, signed_z(1));
  bin.Draw(nullptr);
  REQUIRE(log.size() == 1);
  CHECK(log[0].starts_with("run(a..e x4)@1 #"));
  const std::string streams = log[0].substr(log[0].find(" #"));
  bin.RekeyOrdering(signed_z(-1));
  log.clear();
  bin.Draw(nullptr);
  CHECK(log == Log{"run(e..a x4)@1" + streams + " was 3 2 1 0"});
  log.clear();
  bin.Draw(nullptr);
  CHECK(log == Log{"run(e..a x4)@1" + streams + " again"});
}

// A host that clears most of its markers leaves the bin sized for all of them; the bin gives
// that room back and goes on as before: its order, its walk and the places of its runs'
// members at the last draw.
TEST_CASE("a sorted bin left holding a small share of its entities gives back its room") {
  Log log;
  auto target = Make<FakeRenderTarget>("target", 10, 10, nullptr);
  auto camera = Make<Camera3D>(target, std::vector<KVTPassID>{1}, 0.1f, 1.0f, 1.0f);
  const auto changes = Make<DrawChanges>();
  const char texture = 0;
  constexpr int kMany = 3000;
  constexpr int kKept = 100;  // every 30th
  std::vector<reffed_ptr<FakeEntity>> entities;
  for (int i = 0; i < kMany; ++i) {
    entities.push_back(Entity("e" + std::to_string(i), &log, (i * 7) % 50));
    entities.back()->run_resource = &texture;
    entities.back()->changes = changes;
  }
  const auto by_z_then_address = [](const BaseEntity* a, const BaseEntity* b) {
    if (ZOf(a) != ZOf(b)) return ZOf(a) < ZOf(b);
    return std::less<const BaseEntity*>()(a, b);
  };
  // Keys: z under a sign.
  const auto signed_z = [](double sign) {
    return [sign](const EntitySortKey* bases, EntitySortKey* keys, size_t count) {
      for (size_t i = 0; i < count; ++i) keys[i] = {sign * bases[i].first, 0, 0};
    };
  };
  for (const bool keyed : {true, false}) {
    CAPTURE(keyed);
    SortedRenderBin bin(1, by_z_then_address);
    bin.SetCamera(camera);
    for (const auto& e : entities) bin.AddEntity(e);
    if (keyed) {
      bin.SetKeyedOrdering(
          [](BaseEntity* e) { return EntitySortKey{static_cast<double>(ZOf(e)), 0, 0}; },
          signed_z(1));
    }
    bin.Draw(nullptr);
    REQUIRE(bin.room() >= kMany);
    // Most leave, and two newcomers come in the same frame (entities already drawn once).
    for (int i = 0; i < kMany; ++i) {
      if (i % 30 != 0) bin.RemoveEntity(entities[i]);
    }
    bin.RemoveEntity(entities[0]);
    bin.AddEntity(entities[0]);
    bin.AddEntity(entities[1]);
    const std::vector<BaseEntity*> order = bin.EntitiesInOrder();
    REQUIRE(order.size() == kKept + 1);
    CHECK(std::is_sorted(order.begin(), order.end(), by_z_then_address));
    CHECK(bin.room() <= 2 * order.size());
    log.clear();
    bin.Draw(nullptr);
    REQUIRE(log.size() == 1);
    CHECK(log[0].find(" x" + std::to_string(kKept + 1) + ")@1") != std::string::npos);
    if (!keyed) continue;
    // Turned about: the run learns that each member was at the mirrored place of the last draw.
    bin.RekeyOrdering(signed_z(-1));
    std::string was = " was";
    const std::vector<BaseEntity*> turned = bin.EntitiesInOrder();
    for (const BaseEntity* e : turned) {
      const auto at = std::find(order.begin(), order.end(), e) - order.begin();
      was += " " + std::to_string(at);
    }
    log.clear();
    bin.Draw(nullptr);
    REQUIRE(log.size() == 1);
    CHECK(log[0].ends_with(was));
    // Growing again works as in a new bin.
    for (int i = 0; i < kMany; ++i) {
      if (i % 30 != 0 && i != 1) bin.AddEntity(entities[i]);
    }
    CHECK(bin.size() == kMany);
    const std::vector<BaseEntity*> all = bin.EntitiesInOrder();
    CHECK(std::is_sorted(all.begin(), all.end(), [](const BaseEntity* a, const BaseEntity* b) {
      if (ZOf(a) != ZOf(b)) return ZOf(a) > ZOf(b);
      return std::less<const BaseEntity*>()(a, b);
    }));
  }
}

// A host adding its markers in one batch to a keyed bin: the slots that grew one add at a
// time are trimmed to what the batch holds, and the bin orders, re-keys and removes as before.
TEST_CASE("a keyed bin given a large batch keeps little spare room and orders as before") {
  Log log;
  constexpr int kMany = 1500;
  std::vector<reffed_ptr<FakeEntity>> entities;
  for (int i = 0; i < kMany; ++i) {
    entities.push_back(Entity("e" + std::to_string(i), &log, (i * 7) % 50));
  }
  const auto signed_z = [](double sign) {
    return [sign](const EntitySortKey* bases, EntitySortKey* keys, size_t count) {
      for (size_t i = 0; i < count; ++i) keys[i] = {sign * bases[i].first, 0, 0};
    };
  };
  const auto by_signed_z = [](double sign) {
    return [sign](const BaseEntity* a, const BaseEntity* b) {
      if (ZOf(a) != ZOf(b)) return sign * ZOf(a) < sign * ZOf(b);
      return std::less<const BaseEntity*>()(a, b);
    };
  };
  SortedRenderBin bin(1);
  bin.SetKeyedOrdering(
      [](BaseEntity* e) { return EntitySortKey{static_cast<double>(ZOf(e)), 0, 0}; }, signed_z(1));
  for (const auto& e : entities) bin.AddEntity(e);
  std::vector<BaseEntity*> order = bin.EntitiesInOrder();
  REQUIRE(order.size() == kMany);
  CHECK(std::is_sorted(order.begin(), order.end(), by_signed_z(1)));
  CHECK(bin.room() <= kMany + kMany / 8);
  // Turned about, a third removed and a few of them back in one frame.
  bin.RekeyOrdering(signed_z(-1));
  for (int i = 0; i < kMany; i += 3) bin.RemoveEntity(entities[i]);
  for (int i = 0; i < 30; i += 3) bin.AddEntity(entities[i]);
  order = bin.EntitiesInOrder();
  CHECK(order.size() == kMany - kMany / 3 + 10);
  CHECK(std::is_sorted(order.begin(), order.end(), by_signed_z(-1)));
  const auto held = [&](int i) {
    return std::find(order.begin(), order.end(), entities[i].get()) != order.end();
  };
  CHECK(held(1));
  CHECK(held(27));
  CHECK_FALSE(held(33));
}

TEST_CASE("removing an entity from a sorted bin never takes out an equivalent one") {
  Log log;
  SortedRenderBin bin(1, ByZ);
  auto first = Entity("first", &log, 3), twin = Entity("twin", &log, 3);
  bin.AddEntity(first);
  bin.AddEntity(twin);  // equivalent: not inserted, its use taken
  CHECK(bin.size() == 1);
  CHECK(twin->use_count() == 1);
  bin.RemoveEntity(twin);
  CHECK(twin->use_count() == 0);
  CHECK(bin.EntitiesInOrder() == std::vector<BaseEntity*>{first.get()});
  CHECK(first->use_count() == 1);
  bin.Draw(nullptr, false);
  CHECK(log == Log{"first@1"});
  bin.RemoveEntity(first);
  CHECK(bin.size() == 0);
  CHECK(first->use_count() == 0);
}

TEST_CASE("a proxy bin given many new keys at once orders as when given them one by one") {
  Log log;
  std::vector<KVTx_base::reffed_ptr<BaseEntity>> entities;
  for (int i = 0; i < 300; ++i) entities.push_back(Entity("e" + std::to_string(i), &log));
  // A key of the entity's own, spread so that a new one lands anywhere in the order.
  const auto key = [&](size_t i, uint32_t round) {
    return EntityProxy{1, (i * 7919 + round * 104729) % 1000, static_cast<uint32_t>(i),
                       entities[i]};
  };
  std::vector<EntityProxy> current;
  for (size_t i = 0; i < entities.size(); ++i) current.push_back(key(i, 0));
  EntityProxySortedRenderBin one_by_one(1), at_once(1);
  for (EntityProxySortedRenderBin* bin : {&one_by_one, &at_once}) {
    for (size_t i = 0; i < entities.size(); ++i)
      bin->AnnotateEntityWithProxy(entities[i], key(i, 0));
    // Most are in the order; every fifth waits unsettled and every seventh has left: a new key
    // moves only what the bin holds, and a settling after it places what waits.
    for (size_t i = 0; i < entities.size(); ++i) {
      if (i % 5 != 0) bin->AddEntity(entities[i]);
    }
    (void)bin->EntitiesInOrder();
    for (size_t i = 0; i < entities.size(); i += 5) bin->AddEntity(entities[i]);
    for (size_t i = 0; i < entities.size(); i += 7) bin->RemoveEntity(entities[i]);
  }
  for (uint32_t round = 1; round <= 3; ++round) {
    CAPTURE(round);
    std::vector<std::pair<KVTx_base::reffed_ptr<BaseEntity>, EntityProxy>> keys;
    for (size_t i = round; i < entities.size(); i += 2)
      keys.emplace_back(entities[i], key(i, round));
    for (const auto& [entity, new_key] : keys) one_by_one.Rekey(entity, new_key);
    at_once.RekeyAll(keys);
    for (const auto& [entity, new_key] : keys) current[std::get<2>(new_key)] = new_key;
    // Every entity held (none that left), once, in the order of its latest key.
    std::vector<EntityProxy> held;
    for (size_t i = 0; i < entities.size(); ++i) {
      if (i % 7 != 0) held.push_back(current[i]);
    }
    std::sort(held.begin(), held.end());
    std::vector<BaseEntity*> expected;
    for (const EntityProxy& proxy : held) expected.push_back(std::get<3>(proxy).get());
    CHECK(at_once.EntitiesInOrder() == expected);
    CHECK(one_by_one.EntitiesInOrder() == expected);
  }
}

TEST_CASE("a bin holds no entity that refuses its use and releases only the uses it took") {
  struct Case {
    std::string kind;
    std::function<std::unique_ptr<RenderBin>()> make;
  };
  const Case cases[] = {
      {"ordered", [] { return std::make_unique<OrderedRenderBin>(1); }},
      {"sorted", [] { return std::make_unique<SortedRenderBin>(1); }},
      {"bearing", [] { return std::make_unique<SortForBearingRenderBin>(1); }},
      {"proxy-sorted", [] { return std::make_unique<EntityProxySortedRenderBin>(1); }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.kind);
    ReportRecorder recorder;
    Log log;
    auto target = Make<FakeRenderTarget>("target", 10, 10, nullptr);
    std::unique_ptr<RenderBin> bin = c.make();
    bin->SetCamera(Make<Camera3D>(target, std::vector<KVTPassID>{1}, 0.1f, 1.0f, 1.0f));
    auto e = Entity("e", &log);
    const auto add = [&] {
      if (auto* proxied = dynamic_cast<EntityProxySortedRenderBin*>(bin.get())) {
        proxied->AnnotateEntityWithProxy(e, EntityProxy{1, 1, 1, e});
      }
      bin->AddEntity(e);
    };

    // Its GPU objects cannot be made: reported once, not drawn, nothing to release.
    e->refuse = true;
    add();
    CHECK(e->use_count() == 0);
    CHECK(recorder.messages() ==
          std::vector<std::string>{"Entity e could not make its GPU objects and is not drawn."});
    bin->Draw(nullptr);
    bin->Draw(nullptr);
    CHECK(log.empty());
    CHECK_MESSAGE(recorder.messages().size() == 1, recorder.messages());
    bin->RemoveEntity(e);
    CHECK(e->use_count() == 0);

    // Accepted later, removed twice: one use taken, one released, and the next addition
    // starts the entity again.
    e->refuse = false;
    add();
    CHECK(e->use_count() == 1);
    bin->Draw(nullptr);
    CHECK(log == Log{"e@1"});
    bin->RemoveEntity(e);
    bin->RemoveEntity(e);
    CHECK(e->use_count() == 0);
    CHECK(e->stops == 1);
    add();
    CHECK(e->use_count() == 1);
    CHECK(e->starts == 3);
    CHECK_MESSAGE(recorder.messages().size() == 1, recorder.messages());
    bin.reset();
    CHECK(e->use_count() == 0);
  }
}

TEST_CASE("a sorted bin releases the uses of equivalent entities it left out when destroyed") {
  Log log;
  auto first = Entity("first", &log, 3), twin = Entity("twin", &log, 3);
  {
    SortedRenderBin bin(1, ByZ);
    bin.AddEntity(first);
    bin.AddEntity(twin);  // equivalent: left out, its use taken
    CHECK(twin->use_count() == 1);
  }
  CHECK(first->use_count() == 0);
  CHECK(twin->use_count() == 0);
  CHECK(twin->stops == 1);
}

}  // namespace
}  // namespace kvtcore::renderer
