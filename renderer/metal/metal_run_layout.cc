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
  peak = std::max(peak, end);
  return first;
}

bool MetalRunLayout::Ranges::Fits(uint32_t count) const {
  if (count == 0 || end + count <= peak) return true;
  return std::any_of(free.begin(), free.end(),
                     [count](const Range& range) { return range.second >= count; });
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
  away_members_.clear();
  away_blocks_.clear();
  next_away_member_ = next_away_block_ = 0;
  away_made_ = false;
  Pack();
}

void MetalRunLayout::MakeRoom(Ranges& ranges, uint32_t count) {
  if (ranges.Fits(count)) return;
  if (!away_made_) {
    away_made_ = true;
    for (const auto& [key, member] : members_) {
      if (!member.left && member.draw < draw_) {
        away_members_.push_back({member.draw, member.place.slot, key});
      }
    }
    for (const auto& [content, block] : blocks_) {
      if (!block.left && block.draw < draw_) {
        away_blocks_.push_back({block.draw, block.first_quad, content});
      }
    }
    // Ordered by what a run's history alone decides, not by addresses, so that the same draws
    // lay a run out alike in every run of the program.
    const auto longest_away = [](const auto& a, const auto& b) {
      return std::pair(a.draw, a.at) < std::pair(b.draw, b.at);
    };
    std::sort(away_members_.begin(), away_members_.end(), longest_away);
    std::sort(away_blocks_.begin(), away_blocks_.end(), longest_away);
  }
  // Quads no member holds go before any member's room.
  while (&ranges == &quads_ && !ranges.Fits(count) && next_away_block_ < away_blocks_.size()) {
    const auto found = blocks_.find(away_blocks_[next_away_block_++].key);
    if (found == blocks_.end()) continue;
    Block& block = found->second;
    if (block.left || block.holders > 0 || block.draw == draw_) continue;
    quads_.Release({block.first_quad, block.quad_room});
    block.quad_room = 0;
    block.left = true;
  }
  while (!ranges.Fits(count) && next_away_member_ < away_members_.size()) {
    const auto found = members_.find(away_members_[next_away_member_++].key);
    if (found == members_.end()) continue;
    Member& member = found->second;
    if (member.left || member.draw == draw_) continue;
    Leave(member);
  }
}

MetalRunLayout::Block* MetalRunLayout::ReleaseRoom(const Member& member) {
  const Place& place = member.place;
  slots_.Release({place.slot, 1});
  words_.Release({place.first_word, place.word_room});
  if (!member.shared) {
    quads_.Release({place.first_quad, place.quad_room});
    return nullptr;
  }
  const auto found = blocks_.find(member.content);
  if (found == blocks_.end()) return nullptr;
  --found->second.holders;
  return &found->second;
}

void MetalRunLayout::Leave(Member& member) {
  // Quads none holds any more, none having taken them in this draw, go with their last holder.
  if (Block* block = ReleaseRoom(member);
      block != nullptr && block->holders == 0 && !block->left && block->draw < draw_) {
    quads_.Release({block->first_quad, block->quad_room});
    block->quad_room = 0;
    block->left = true;
  }
  member.place = {};
  member.left = true;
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

const MetalRunLayout::Place* MetalRunLayout::Find(uint64_t member) const {
  const auto it = members_.find(member);
  return it != members_.end() && it->second.draw == draw_ && !it->second.left ? &it->second.place
                                                                              : nullptr;
}

void MetalRunLayout::Take(uint64_t member, uint32_t quads, uint32_t words, uint64_t content) {
  auto [it, made] = members_.try_emplace(member);
  Member& m = it->second;
  m.draw = draw_;
  const bool fresh = made || m.left;
  m.left = false;
  Place& place = m.place;
  place.changed = fresh || m.moved || quads > place.quad_room || words > place.word_room ||
                  content != m.content;
  m.content = content;
  m.moved = false;
  // Room a member outgrew is free for the draw's end; it takes room of its size there.
  if (fresh || quads > place.quad_room) {
    if (!fresh) quads_.Release({place.first_quad, place.quad_room});
    place.first_quad = place.quad_room = 0;
    m.wants_quads = quads;
  }
  if (fresh || words > place.word_room) {
    if (!fresh) words_.Release({place.first_word, place.word_room});
    place.first_word = place.word_room = 0;
    m.wants_words = words;
  }
  m.wants_slot = fresh;
  if (m.wants_slot || m.wants_quads > 0 || m.wants_words > 0) wanting_members_.push_back(member);
}

void MetalRunLayout::TakeShared(uint64_t member, uint32_t quads, uint32_t words, uint64_t content) {
  auto [it, made_member] = members_.try_emplace(member);
  Member& m = it->second;
  m.draw = draw_;
  m.shared = true;
  const bool fresh = made_member || m.left;
  m.left = false;
  Place& place = m.place;
  if (fresh || words > place.word_room) {
    if (!fresh) words_.Release({place.first_word, place.word_room});
    place.first_word = place.word_room = 0;
    m.wants_words = words;
  }
  m.wants_slot = fresh;
  if (m.wants_slot || m.wants_words > 0) wanting_members_.push_back(member);
  shared_taken_.push_back(member);
  // One that left let go of its content's range then.
  const bool joins = fresh || content != m.content;
  if (!fresh && joins) {
    if (const auto left = blocks_.find(m.content); left != blocks_.end()) --left->second.holders;
  }
  m.content = content;
  auto [found, made] = blocks_.try_emplace(content);
  Block& block = found->second;
  if (joins) ++block.holders;
  block.draw = draw_;
  // Equal contents have equal counts; a range too small (a digest that two contents share) is
  // made anew, and written.
  if (block.wants) {
    block.wants_quads = std::max(block.wants_quads, quads);
  } else if (made || block.left || quads > block.quad_room) {
    if (!made && !block.left) quads_.Release({block.first_quad, block.quad_room});
    block.left = false;
    block.first_quad = block.quad_room = 0;
    block.wants = true;
    block.wants_quads = quads;
    wanting_blocks_.push_back(content);
  }
}

void MetalRunLayout::End() {
  // Those away longest give their room up first, then those that need room take it. A shared
  // range none holds keeps its quads until MakeRoom takes them.
  KVTx_corex::erase_if(members_, [this](const auto& entry) {
    const Member& member = entry.second;
    if (member.left) return true;
    if (draw_ - member.draw <= kKeptIdleDraws) return false;
    ReleaseRoom(member);
    return true;
  });
  KVTx_corex::erase_if(
      blocks_, [](const auto& entry) { return entry.second.left && entry.second.holders == 0; });
  for (const uint64_t key : wanting_members_) {
    Member& member = members_.find(key)->second;
    Place& place = member.place;
    if (member.wants_slot) {
      MakeRoom(slots_, 1);
      place.slot = slots_.Allocate(1);
    }
    if (member.wants_quads > 0) {
      MakeRoom(quads_, member.wants_quads);
      place.first_quad = quads_.Allocate(member.wants_quads);
      place.quad_room = member.wants_quads;
    }
    if (member.wants_words > 0) {
      MakeRoom(words_, member.wants_words);
      place.first_word = words_.Allocate(member.wants_words);
      place.word_room = member.wants_words;
    }
    member.wants_slot = false;
    member.wants_quads = member.wants_words = 0;
  }
  for (const uint64_t content : wanting_blocks_) {
    Block& block = blocks_.find(content)->second;
    MakeRoom(quads_, block.wants_quads);
    block.first_quad = quads_.Allocate(block.wants_quads);
    block.quad_room = block.wants_quads;
    block.wants = false;
    block.unwritten = true;
  }
  // A shared range is written by the first of its members to take it.
  for (const uint64_t key : shared_taken_) {
    Member& member = members_.find(key)->second;
    Block& block = blocks_.find(member.content)->second;
    member.place.first_quad = block.first_quad;
    member.place.quad_room = block.quad_room;
    member.place.changed = block.unwritten;
    block.unwritten = false;
  }
  wanting_members_.clear();
  wanting_blocks_.clear();
  shared_taken_.clear();
  // What made room in this draw holds nothing.
  KVTx_corex::erase_if(members_, [](const auto& entry) { return entry.second.left; });
  KVTx_corex::erase_if(
      blocks_, [](const auto& entry) { return entry.second.left && entry.second.holders == 0; });
}

}  // namespace kvtcore::renderer
