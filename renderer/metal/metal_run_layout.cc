#include "renderer/metal/metal_run_layout.h"

#include <algorithm>
#include <iterator>

namespace kvtcore::renderer {
namespace {

// Free room below which a layout is not packed: a few members' worth.
constexpr uint32_t kTolerableFreeQuads = 256;
// The most quads a draw moves to pack a layout (about 8 KB of glyph vertices), and the most
// members or shared ranges (a member that moves writes its record too, some 200 bytes for an
// icon of one quad): packing is spread over draws, so that none writes much more than what
// entered or changed.
constexpr uint32_t kMovedQuadsADraw = 64;
constexpr uint32_t kMovedMembersADraw = 4;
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
  Pack();
}

void MetalRunLayout::Pack() {
  uint32_t moved = 0;
  for (uint32_t members = 0; members < kMovedMembersADraw && moved < kMovedQuadsADraw &&
                             MostlyFree(quads_.end, quads_.held);
       ++members) {
    // The member or shared range whose quads end highest moves to the first room below that
    // fits it; the room it leaves at the end is given back.
    Member* top = nullptr;
    for (auto& [key, member] : members_) {
      const Place& place = member.place;
      if (member.shared || place.quad_room == 0) continue;
      if (top == nullptr || place.first_quad > top->place.first_quad) top = &member;
    }
    Block* top_block = nullptr;
    for (auto& [content, block] : blocks_) {
      if (block.quad_room == 0) continue;
      if (top_block == nullptr || block.first_quad > top_block->first_quad) top_block = &block;
    }
    if (top_block != nullptr && (top == nullptr || top_block->first_quad > top->place.first_quad)) {
      const uint32_t was = top_block->first_quad;
      quads_.Release({top_block->first_quad, top_block->quad_room});
      top_block->first_quad = quads_.Allocate(top_block->quad_room);
      if (top_block->first_quad == was) return;
      // Its holders find it where it went as they are taken.
      top_block->unwritten = true;
      moved += top_block->quad_room;
      continue;
    }
    if (top == nullptr) return;
    Place& place = top->place;
    const uint32_t was = place.first_quad;
    quads_.Release({place.first_quad, place.quad_room});
    place.first_quad = quads_.Allocate(place.quad_room);
    // No room below it: the layout is as packed as moving its highest member makes it.
    if (place.first_quad == was) return;
    slots_.Release({place.slot, 1});
    place.slot = slots_.Allocate(1);
    words_.Release({place.first_word, place.word_room});
    place.first_word = words_.Allocate(place.word_room);
    top->moved = true;
    moved += place.quad_room;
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
  place.changed = fresh || m.moved || quads > place.quad_room || words > place.word_room ||
                  content != m.content;
  m.content = content;
  m.moved = false;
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

MetalRunLayout::Place MetalRunLayout::TakeShared(const void* member, uint32_t quads, uint32_t words,
                                                 uint64_t content) {
  auto [it, fresh] = members_.try_emplace(member);
  Member& m = it->second;
  m.draw = draw_;
  m.shared = true;
  Place& place = m.place;
  if (fresh) place.slot = slots_.Allocate(1);
  if (fresh || words > place.word_room) {
    if (!fresh) words_.Release({place.first_word, place.word_room});
    place.first_word = words_.Allocate(words);
    place.word_room = words;
  }
  const bool joins = fresh || content != m.content;
  if (!fresh && joins) {
    if (const auto left = blocks_.find(m.content); left != blocks_.end()) --left->second.holders;
  }
  m.content = content;
  auto [found, made] = blocks_.try_emplace(content);
  Block& block = found->second;
  if (joins) ++block.holders;
  // Equal contents have equal counts; a range too small (a digest that two contents share) is
  // made anew, and written.
  if (made || quads > block.quad_room) {
    if (!made) quads_.Release({block.first_quad, block.quad_room});
    block.first_quad = quads_.Allocate(quads);
    block.quad_room = quads;
    block.unwritten = true;
  }
  block.draw = draw_;
  place.first_quad = block.first_quad;
  place.quad_room = block.quad_room;
  place.changed = block.unwritten;
  block.unwritten = false;
  return place;
}

void MetalRunLayout::End() {
  KVTx_corex::erase_if(members_, [this](const auto& entry) {
    const Member& member = entry.second;
    if (draw_ - member.draw <= kKeptIdleDraws) return false;
    const Place& place = member.place;
    slots_.Release({place.slot, 1});
    words_.Release({place.first_word, place.word_room});
    if (!member.shared) {
      quads_.Release({place.first_quad, place.quad_room});
    } else if (const auto block = blocks_.find(member.content); block != blocks_.end()) {
      --block->second.holders;
    }
    return true;
  });
  KVTx_corex::erase_if(blocks_, [this](const auto& entry) {
    const Block& block = entry.second;
    if (block.holders > 0 || draw_ - block.draw <= kKeptIdleDraws) return false;
    quads_.Release({block.first_quad, block.quad_room});
    return true;
  });
}

}  // namespace kvtcore::renderer
