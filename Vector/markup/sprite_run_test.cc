#include "Vector/markup/sprite_run.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace kvtcore::vector::sprite_run {
namespace sprite_run_test {

constexpr std::array<uint16_t, 6> kQuad = {0, 1, 2, 0, 3, 1};
constexpr uint32_t kMarkers = 6000;

// A run over markers that each keep one slot (their number) and stand in one order (a sort by
// screen position), of which those in view are the members; it counts the index blocks each
// update stamps, as a back end would send them.
class Run {
 public:
  Run() : order_(kMarkers), shown_(kMarkers, false) { std::iota(order_.begin(), order_.end(), 0); }

  // Shows markers [first, end) of the order, alone.
  void ShowStretch(uint32_t first, uint32_t end) {
    for (uint32_t k = 0; k < kMarkers; ++k) shown_[order_[k]] = k >= first && k < end;
  }
  // Shows or hides every `every`-th marker of the order from `from` on.
  void Toggle(uint32_t from, uint32_t every) {
    for (uint32_t k = from; k < kMarkers; k += every) shown_[order_[k]] = !shown_[order_[k]];
  }
  // Swaps neighbours of the order: `count` pairs, `apart` places apart, from `from` on.
  void Swap(uint32_t from, uint32_t apart, uint32_t count) {
    for (uint32_t k = from, n = 0; n < count && k + 1 < kMarkers; k += apart, ++n) {
      std::swap(order_[k], order_[k + 1]);
    }
  }
  void Reverse() { std::reverse(order_.begin(), order_.end()); }

  // Assigns the members; answers the blocks stamped.
  size_t Update() {
    members_.clear();
    for (const uint32_t marker : order_) {
      if (shown_[marker]) members_.push_back(marker);
    }
    indices_.Assign(members_.data(), members_.size(), kMarkers, kQuad);
    size_t stamped = 0;
    sent_.resize(indices_.blocks(), 0);
    for (size_t b = 0; b < indices_.blocks(); ++b) {
      if (sent_[b] == indices_.block_stamp(b)) continue;
      sent_[b] = indices_.block_stamp(b);
      ++stamped;
    }
    return stamped;
  }

  // The slots the quads name, in draw order, the empty ones left out.
  std::vector<uint32_t> Drawn() const {
    std::vector<uint32_t> drawn;
    for (const uint32_t slot : indices_.slots()) {
      if (slot != RunIndices::kEmptyQuad) drawn.push_back(slot);
    }
    return drawn;
  }

  const std::vector<uint32_t>& members() const { return members_; }
  const RunIndices& indices() const { return indices_; }

 private:
  std::vector<uint32_t> order_;
  std::vector<bool> shown_;
  std::vector<uint32_t> members_;
  RunIndices indices_;
  std::vector<uint64_t> sent_;
};

TEST_CASE("a run's quads draw its members in order, as markers enter, leave and re-sort") {
  struct Case {
    const char* what;
    void (*step)(Run& run, uint32_t i);
  };
  const Case cases[] = {
      {"a pan north: markers enter at the front, others leave at the back",
       [](Run& run, uint32_t i) { run.ShowStretch(3000 - 20 * i, 5500 - 20 * i); }},
      {"a pan south", [](Run& run, uint32_t i) { run.ShowStretch(500 + 20 * i, 3000 + 20 * i); }},
      {"a pinch: markers enter and leave all through the order",
       [](Run& run, uint32_t i) { run.Toggle(i % 13, 7 + i % 5); }},
      {"a turn: neighbours swap", [](Run& run, uint32_t i) { run.Swap(i % 9, 11, 200); }},
      {"a half turn: the order reverses, markers leave",
       [](Run& run, uint32_t i) {
         run.Reverse();
         run.Toggle(i, 97);
       }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    Run run;
    run.ShowStretch(1000, 4000);
    run.Update();
    for (uint32_t i = 0; i < 60; ++i) {
      CAPTURE(i);
      c.step(run, i);
      run.Update();
      REQUIRE(run.Drawn() == run.members());
      // Empty quads cost the vertex stage: at most twice the members and a block's worth more,
      // room enough for the markers a pinch takes to come back to.
      const size_t count = run.members().size();
      CHECK(run.indices().quads() <= 3 * count + 64);
    }
  }
}

TEST_CASE("an empty quad's indices draw nothing, a member's its slot's corners") {
  Run run;
  run.ShowStretch(0, 2000);
  run.Update();
  // Markers enter between the members: their neighbours spread to make room, leaving quads
  // between them empty.
  run.Toggle(0, 1);
  run.ShowStretch(0, 2100);
  run.Update();
  const std::vector<uint32_t>& slots = run.indices().slots();
  const auto empty = std::find(slots.begin(), slots.end(), RunIndices::kEmptyQuad);
  REQUIRE(empty != slots.end());
  const auto member = std::find_if(slots.begin(), slots.end(),
                                   [](uint32_t s) { return s != RunIndices::kEmptyQuad; });
  const RunIndices& indices = run.indices();
  std::vector<uint8_t> bytes(indices.BlockBytes(0, indices.blocks()));
  indices.WriteBlocks(0, indices.blocks(), bytes.data());
  const auto quad_at = [&](size_t q) {
    std::array<uint16_t, 6> quad;
    std::memcpy(quad.data(), bytes.data() + q * sizeof quad, sizeof quad);
    return quad;
  };
  CHECK(quad_at(empty - slots.begin()) == std::array<uint16_t, 6>{});
  std::array<uint16_t, 6> expected;
  for (size_t k = 0; k < 6; ++k) expected[k] = static_cast<uint16_t>(*member * 4 + kQuad[k]);
  CHECK(quad_at(member - slots.begin()) == expected);
}

TEST_CASE("a run's indices name every slot's corners, none with the all-ones index") {
  // 16,384 slots would put the last slot's last corner at 65,535, the index Metal ends a
  // primitive at: that sprite would lose its second triangle.
  for (const uint32_t slots : {16383u, 16384u, 16385u}) {
    CAPTURE(slots);
    std::vector<uint32_t> members(slots);
    std::iota(members.begin(), members.end(), 0);
    RunIndices indices;
    indices.Assign(members.data(), members.size(), slots, kQuad);
    std::vector<uint8_t> bytes(indices.BlockBytes(0, indices.blocks()));
    indices.WriteBlocks(0, indices.blocks(), bytes.data());
    const size_t size = indices.index_size();
    std::vector<uint32_t> read(bytes.size() / size);
    for (size_t i = 0; i < read.size(); ++i) {
      uint32_t index = 0;
      std::memcpy(&index, bytes.data() + i * size, size);
      read[i] = index;
    }
    const uint32_t all_ones = size == 2 ? UINT16_MAX : UINT32_MAX;
    CHECK(std::count(read.begin(), read.end(), all_ones) == 0);
    // The last member's quad, wherever it lies, names its slot's corners.
    const std::vector<uint32_t>& quads = indices.slots();
    const auto last = std::find(quads.begin(), quads.end(), slots - 1);
    REQUIRE(last != quads.end());
    for (size_t k = 0; k < 6; ++k) {
      CHECK(read[static_cast<size_t>(last - quads.begin()) * 6 + k] == (slots - 1) * 4 + kQuad[k]);
    }
  }
}

// What a step of the camera sends of the order, in blocks of RunIndices::kBlockQuads quads: a
// marker that enters or leaves changes its own block, not those of every member behind it (all
// of the run's blocks, every step, before), and a stretch spread to make room is paid back over
// the steps after.
TEST_CASE("markers entering and leaving change their own quads, not the run's order behind") {
  struct Case {
    const char* what;
    void (*step)(Run& run, uint32_t i);
    size_t most_percent;  // of the run's blocks a step, over the 40 steps after the first 10
  };
  const Case cases[] = {
      // 3,000 members and 10 newcomers a step at the front, 10 leavers at the back.
      {"a pan north", [](Run& run, uint32_t i) { run.ShowStretch(3000 - 10 * i, 6000 - 10 * i); },
       8},
      {"a pan south", [](Run& run, uint32_t i) { run.ShowStretch(10 * i, 3000 + 10 * i); }, 8},
      // Ten markers a step leave or come back, apart in the order.
      {"markers entering and leaving at the view's sides",
       [](Run& run, uint32_t i) { run.Toggle(i % 2 == 0 ? 1 : 2, 300); }, 20},
      // The zoom swings out and back over eight steps: at each end 300 markers a step enter or
      // leave, and at the sides every seventh marker of the order; those a step brings come
      // back to the quads they left.
      {"a pinch to and fro",
       [](Run& run, uint32_t i) {
         const uint32_t out = i % 8 < 4 ? i % 8 : 8 - i % 8;
         run.ShowStretch(1500 - 300 * out, 4500 + 300 * out);
         for (uint32_t k = 1500; k < 4500; k += 7) {
           if ((k / 7) % 4 >= out) run.Toggle(k, 6000);
         }
       },
       30},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    Run run;
    run.ShowStretch(0, 3000);
    run.Update();
    size_t stamped = 0, blocks = 0;
    for (uint32_t i = 0; i < 50; ++i) {
      c.step(run, i);
      const size_t changed = run.Update();
      if (i < 10) continue;
      stamped += changed;
      blocks += run.indices().blocks();
    }
    CAPTURE(stamped);
    CAPTURE(blocks);
    CHECK(stamped * 100 <= c.most_percent * blocks);
  }
}

}  // namespace sprite_run_test
}  // namespace kvtcore::vector::sprite_run
