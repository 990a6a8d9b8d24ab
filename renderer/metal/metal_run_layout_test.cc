// A run's layout keeps each member where it was while it stays, says which members' bytes must
// be written again, and never lets two members share a place.

#include "renderer/metal/metal_run_layout.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kvtcore::renderer {
namespace metal_run_layout_test {

using Place = MetalRunLayout::Place;

// A member of a draw: its name (its identity), the quads it needs and what it draws.
struct Member {
  char name;
  uint32_t quads;
  uint64_t content = 0;
};

// Members are told apart by their serials: one a name.
uint64_t Identity(char name) {
  return static_cast<uint64_t>(static_cast<unsigned char>(name)) + 1;
}

// Places `members` in one draw (`shared`: by content, TakeShared), checks what every draw must
// hold, and gives each member's place.
std::map<char, Place> Draw(MetalRunLayout& layout, const std::vector<Member>& members,
                           bool shared = false) {
  layout.Begin();
  std::map<char, Place> places;
  for (const Member& m : members) {
    if (shared) {
      layout.TakeShared(Identity(m.name), m.quads, 1, m.content);
    } else {
      layout.Take(Identity(m.name), m.quads, 1, m.content);
    }
  }
  layout.End();
  for (const Member& m : members) {
    CAPTURE(m.name);
    const Place* place = layout.Find(Identity(m.name));
    REQUIRE(place != nullptr);
    places[m.name] = *place;
  }
  std::vector<std::pair<uint32_t, uint32_t>> quads, words;
  std::set<uint32_t> slots;
  for (const Member& m : members) {
    const Place& p = places[m.name];
    CAPTURE(m.name);
    CHECK(p.quad_room >= m.quads);
    CHECK(layout.Find(Identity(m.name)) != nullptr);
    // Members of equal content share their quads.
    if (!shared) quads.emplace_back(p.first_quad, p.quad_room);
    words.emplace_back(p.first_word, p.word_room);
    CHECK(slots.insert(p.slot).second);
    CHECK(p.slot < layout.slots());
  }
  for (auto* ranges : {&quads, &words}) {
    std::sort(ranges->begin(), ranges->end());
    for (size_t i = 1; i < ranges->size(); ++i) {
      CHECK((*ranges)[i - 1].first + (*ranges)[i - 1].second <= (*ranges)[i].first);
    }
  }
  if (!quads.empty()) CHECK(quads.back().first + quads.back().second <= layout.quads());
  if (!words.empty()) CHECK(words.back().first + words.back().second <= layout.words());
  return places;
}

bool SamePlace(const Place& a, const Place& b) {
  return a.slot == b.slot && a.first_quad == b.first_quad && a.first_word == b.first_word;
}

TEST_CASE("members that stay keep their places as others come and go") {
  struct Case {
    const char* what;
    std::vector<Member> first, second;
    // The members of both draws whose places the second keeps, and the members of the second
    // whose bytes must be written again.
    std::string kept, changed;
  };
  const std::vector<Member> abcde = {{'a', 3}, {'b', 5}, {'c', 2}, {'d', 4}, {'e', 1}};
  const Case cases[] = {
      {"the same members again", abcde, abcde, "abcde", ""},
      {"in another order", abcde, {{'e', 1}, {'d', 4}, {'c', 2}, {'b', 5}, {'a', 3}}, "abcde", ""},
      {"one in the middle leaves", abcde, {{'a', 3}, {'b', 5}, {'d', 4}, {'e', 1}}, "abde", ""},
      {"one joins",
       abcde,
       {{'a', 3}, {'f', 6}, {'b', 5}, {'c', 2}, {'d', 4}, {'e', 1}},
       "abcde",
       "f"},
      {"one needs more room",
       abcde,
       {{'a', 3}, {'b', 5}, {'c', 7}, {'d', 4}, {'e', 1}},
       "abde",
       "c"},
      {"one needs less room",
       abcde,
       {{'a', 3}, {'b', 5}, {'c', 1}, {'d', 4}, {'e', 1}},
       "abcde",
       ""},
      {"one draws anew in place",
       abcde,
       {{'a', 3}, {'b', 5}, {'c', 2, 1}, {'d', 4}, {'e', 1}},
       "abcde",
       "c"},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    MetalRunLayout layout;
    const std::map<char, Place> before = Draw(layout, c.first);
    for (const auto& [name, place] : before) CHECK(place.changed);
    const std::map<char, Place> after = Draw(layout, c.second);
    for (const auto& [name, place] : after) {
      CAPTURE(name);
      CHECK(place.changed == (c.changed.find(name) != std::string::npos));
      if (before.count(name) == 0) continue;
      CHECK(SamePlace(place, before.at(name)) == (c.kept.find(name) != std::string::npos));
    }
  }
}

TEST_CASE("a member that comes back soon finds its bytes, and room left long is taken") {
  MetalRunLayout layout;
  const std::vector<Member> all = {{'a', 3}, {'b', 5}, {'c', 2}, {'d', 4}};
  const std::map<char, Place> first = Draw(layout, all);
  // c leaves and comes back, as a label at the view's edge does pan by pan.
  for (int round = 0; round < 3; ++round) {
    Draw(layout, {{'a', 3}, {'b', 5}, {'d', 4}});
    const std::map<char, Place> back = Draw(layout, all);
    CHECK(SamePlace(back.at('c'), first.at('c')));
    CHECK_FALSE(back.at('c').changed);
  }
  // Gone for longer, it gives its room to a newcomer.
  for (int draw = 0; draw < 10; ++draw) Draw(layout, {{'a', 3}, {'b', 5}, {'d', 4}});
  const std::map<char, Place> newcomer = Draw(layout, {{'a', 3}, {'b', 5}, {'x', 2}, {'d', 4}});
  CHECK(newcomer.at('x').first_quad == first.at('c').first_quad);
  CHECK(newcomer.at('x').changed);
}

TEST_CASE("newcomers take the room of members away before the layout grows past its most") {
  // Labels placed again come as new members while the ones they follow are away: a layout that
  // kept both would outgrow its streams' buffers, each of which is then written whole.
  for (const bool shared : {false, true}) {
    CAPTURE(shared);
    MetalRunLayout layout;
    Draw(layout, {{'a', 3, 1}, {'b', 5, 2}, {'c', 2, 3}, {'d', 4, 4}}, shared);
    const uint32_t slots = layout.slots(), quads = layout.quads(), words = layout.words();
    for (int round = 0; round < 3; ++round) {
      const std::map<char, Place> again =
          Draw(layout, {{'A', 3, 5}, {'B', 5, 6}, {'C', 2, 7}, {'D', 4, 8}}, shared);
      for (const auto& [name, place] : again) CHECK(place.changed);
      CHECK(layout.slots() == slots);
      CHECK(layout.quads() == quads);
      CHECK(layout.words() == words);
      Draw(layout, {{'a', 3, 1}, {'b', 5, 2}, {'c', 2, 3}, {'d', 4, 4}}, shared);
    }
  }
  // The member away longest gives its room first; one away since the draw before keeps its
  // place, and finds its bytes when it comes back.
  MetalRunLayout layout;
  const std::map<char, Place> first = Draw(layout, {{'a', 1}, {'b', 1}, {'c', 1}, {'d', 1}});
  Draw(layout, {{'a', 1}, {'b', 1}, {'c', 1}});
  Draw(layout, {{'a', 1}, {'b', 1}});
  const std::map<char, Place> newcomer = Draw(layout, {{'a', 1}, {'b', 1}, {'x', 1}});
  CHECK(newcomer.at('x').slot == first.at('d').slot);
  CHECK(newcomer.at('x').first_quad == first.at('d').first_quad);
  const std::map<char, Place> back = Draw(layout, {{'a', 1}, {'b', 1}, {'x', 1}, {'c', 1}});
  CHECK(SamePlace(back.at('c'), first.at('c')));
  CHECK_FALSE(back.at('c').changed);
  CHECK(layout.slots() == 4);
}

TEST_CASE("members of equal content share their quads, kept for one that comes back") {
  MetalRunLayout layout;
  // a and a2 show the same glyphs (a label and its copy fading out), b others.
  const std::map<char, Place> first = Draw(layout, {{'a', 5, 1}, {'A', 5, 1}, {'b', 3, 2}}, true);
  CHECK(first.at('a').first_quad == first.at('A').first_quad);
  CHECK(first.at('a').first_quad != first.at('b').first_quad);
  // Written by the first to take them alone.
  CHECK(first.at('a').changed);
  CHECK_FALSE(first.at('A').changed);
  CHECK(layout.quads() == 8);
  // The first copy goes; one placed anew with the same glyphs finds them written.
  const std::map<char, Place> again = Draw(layout, {{'A', 5, 1}, {'c', 5, 1}, {'b', 3, 2}}, true);
  CHECK(again.at('c').first_quad == first.at('a').first_quad);
  CHECK_FALSE(again.at('c').changed);
  CHECK_FALSE(again.at('b').changed);
  // A member whose glyphs change leaves the shared quads to the others and takes new ones.
  const std::map<char, Place> changed = Draw(layout, {{'A', 5, 1}, {'c', 5, 3}, {'b', 3, 2}}, true);
  CHECK(changed.at('c').first_quad != changed.at('A').first_quad);
  CHECK(changed.at('c').changed);
  CHECK_FALSE(changed.at('A').changed);
  // Quads no member has held for long stay written: a label placed again long after (a pinch
  // back to a zoom it showed at) finds its glyphs.
  const uint32_t quads = layout.quads();
  for (int draw = 0; draw < 20; ++draw) Draw(layout, {{'b', 3, 2}}, true);
  CHECK(layout.quads() == quads);
  const std::map<char, Place> back = Draw(layout, {{'d', 5, 1}, {'b', 3, 2}}, true);
  CHECK(back.at('d').first_quad == first.at('a').first_quad);
  CHECK_FALSE(back.at('d').changed);
  // A newcomer of other glyphs takes the room none holds before the layout grows.
  const std::map<char, Place> newcomer =
      Draw(layout, {{'d', 5, 1}, {'b', 3, 2}, {'e', 5, 4}}, true);
  CHECK(newcomer.at('e').first_quad == changed.at('c').first_quad);
  CHECK(newcomer.at('e').changed);
  CHECK(layout.quads() == quads);
  // Members gone for long give up their slots all the same.
  for (int draw = 0; draw < 10; ++draw) Draw(layout, {}, true);
  CHECK(layout.slots() == 0);
  CHECK(layout.quads() <= quads);
}

TEST_CASE("a layout mostly free packs its members down, a few at a time") {
  MetalRunLayout layout;
  std::vector<Member> many, kept;
  for (char name = 'A'; name <= 'z'; ++name) many.push_back({name, 20});
  for (size_t i = 0; i < many.size(); i += 3) kept.push_back(many[i]);
  Draw(layout, many);
  CHECK(layout.quads() == 20 * many.size());
  // Two of three members leave. Once their room is given up, most of the layout is free, and
  // draws move the kept members down: never more than a few in one draw, whose bytes alone are
  // written again.
  int packing_draws = 0;
  for (int draw = 0; draw < 40; ++draw) {
    const std::map<char, Place> places = Draw(layout, kept);
    uint32_t written = 0;
    for (const auto& [name, place] : places) written += place.changed ? place.quad_room : 0;
    CHECK(written <= 4 * 20);
    packing_draws += written > 0 ? 1 : 0;
  }
  CHECK(packing_draws >= 2);
  CHECK(layout.quads() <= 2 * 20 * kept.size());
  // Members of few quads (icons, each of whose moves writes a record of some 200 bytes) move a
  // few a draw, not a few quads' worth.
  MetalRunLayout icons;
  std::vector<Member> many_icons, kept_icons;
  for (int i = 0; i < 256; ++i) many_icons.push_back({static_cast<char>(i), 2});
  for (size_t i = 0; i < many_icons.size(); i += 4) kept_icons.push_back(many_icons[i]);
  Draw(icons, many_icons);
  int icon_packing_draws = 0;
  for (int draw = 0; draw < 30; ++draw) {
    int moved = 0;
    for (const auto& [name, place] : Draw(icons, kept_icons)) moved += place.changed ? 1 : 0;
    CHECK(moved <= 4);
    icon_packing_draws += moved > 0 ? 1 : 0;
  }
  CHECK(icon_packing_draws >= 2);
  // A member that comes back after its room was taken is placed anew.
  const std::map<char, Place> back = Draw(layout, many);
  for (const auto& [name, place] : back) CHECK(place.changed == ((name - 'A') % 3 != 0));
  // And a run left empty for a while holds nothing.
  for (int draw = 0; draw < 10; ++draw) Draw(layout, {});
  CHECK(layout.quads() == 0);
  CHECK(layout.slots() == 0);
  CHECK(layout.words() == 0);
}

}  // namespace metal_run_layout_test
}  // namespace kvtcore::renderer
