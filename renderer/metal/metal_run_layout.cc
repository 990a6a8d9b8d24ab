#include "renderer/metal/metal_run_layout.h"

#include <algorithm>
#include <iterator>

namespace kvtcore::renderer {
namespace {

// Free room below which a layout is not laid out afresh: a few members' worth.
constexpr uint32_t kTolerableFreeQuads = 256;
// Draws a member that is not placed keeps its slot and ranges for: one that comes back within
// them (a label at the view's edge, pan by pan) finds its bytes where it left them.
constexpr uint64_t kKeptIdleDraws = 8;

bool MostlyFree(uint32_t end, uint32_t held) {
  const uint32_t free = end - held;
  return free > kTolerableFreeQuads && free > held;
}

}  // namespace

uint32_t MetalRunLayout::Ranges::Allocate(uint32_t count) {
  held += count;
  if (count == 0) return 0;
  for (auto it = free.begin(); it != free.end(); ++it) {
    if (it->second < count) continue;
    const uint32_t first = it->first;
    it->first += count;
    it->second -= count;
    if (it->second == 0) free.erase(it);
    return first;
  }
  const uint32_t first = end;
  end += count;
  return first;
}

void MetalRunLayout::Ranges::Release(Range range) {
  held -= range.second;
  if (range.second == 0) return;
  auto it = std::lower_bound(free.begin(), free.end(), range);
  // Joined with the free ranges it touches.
  if (it != free.end() && range.first + range.second == it->first) {
    range.second += it->second;
    it = free.erase(it);
  }
  if (it != free.begin()) {
    auto before = std::prev(it);
    if (before->first + before->second == range.first) {
      before->second += range.second;
      range = *before;
      it = free.erase(before);
    }
  }
  // Room at the end is given back.
  if (range.first + range.second == end) {
    end = range.first;
    return;
  }
  free.insert(it, range);
}

void MetalRunLayout::Begin() {
  ++draw_;
  if (MostlyFree(quads_.end, quads_.held)) {
    members_.clear();
    slots_ = quads_ = words_ = Ranges{};
  }
}

const MetalRunLayout::Place* MetalRunLayout::Find(const void* member) const {
  const auto it = members_.find(member);
  return it != members_.end() && it->second.draw == draw_ ? &it->second.place : nullptr;
}

MetalRunLayout::Place MetalRunLayout::Take(const void* member, uint32_t quads, uint32_t words,
                                           uint64_t content) {
  auto [it, fresh] = members_.try_emplace(member);
  Member& m = it->second;
  m.draw = draw_;
  Place& place = m.place;
  place.changed = fresh || quads > place.quad_room || words > place.word_room ||
                  content != m.content;
  m.content = content;
  if (fresh) place.slot = slots_.Allocate(1);
  if (fresh || quads > place.quad_room) {
    if (!fresh) quads_.Release({place.first_quad, place.quad_room});
    place.first_quad = quads_.Allocate(quads);
    place.quad_room = quads;
  }
  if (fresh || words > place.word_room) {
    if (!fresh) words_.Release({place.first_word, place.word_room});
    place.first_word = words_.Allocate(words);
    place.word_room = words;
  }
  return place;
}

void MetalRunLayout::End() {
  KVTx_corex::erase_if(members_, [this](const auto& entry) {
    if (draw_ - entry.second.draw <= kKeptIdleDraws) return false;
    const Place& place = entry.second.place;
    slots_.Release({place.slot, 1});
    quads_.Release({place.first_quad, place.quad_room});
    words_.Release({place.first_word, place.word_room});
    return true;
  });
}

}  // namespace kvtcore::renderer
