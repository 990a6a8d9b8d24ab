#include "Vector/markup/sprite_run.h"

#include "Vector/markup/sprite_entity.h"
#include "Vector/markup/sprite_placement.h"
#include "renderer/narrow_indices.h"
#include "renderer/render_bin.h"
#include "renderer/vector/camera.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kvtcore::vector::sprite_run {

PlacedUniforms MakePlacedUniforms(const Camera& camera) {
  const PlacementFrame frame(camera);
  PlacedUniforms u{};
  std::memcpy(u.view_projection, camera.view_projection().columns, sizeof u.view_projection);
  const std::array<int16_t, 2> x = SplitWorld(frame.target.x());
  const std::array<int16_t, 2> y = SplitWorld(frame.target.y());
  u.target[0] = x[0];
  u.target[1] = y[0];
  u.target[2] = x[1];
  u.target[3] = y[1];
  u.viewport[0] = static_cast<float>(camera.render_width_px());
  u.viewport[1] = static_cast<float>(camera.render_height_px());
  u.viewport[2] = frame.straight_down ? 1 : 0;
  u.viewport[3] = static_cast<float>(QuarterTurnResidue(frame.bearing));
  u.units[0] = 1 / frame.eye_height;
  u.units[1] = frame.model_px / frame.eye_height;
  math::Matrix4f facing = math::Matrix4f::Identity();
  TurnColumns(facing, 0, 1, frame.bearing_turn);
  TurnColumns(facing, 1, 2, frame.tilt_turn);
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) u.facing[c * 4 + r] = facing.columns[c][r];
  }
  return u;
}

namespace {

constexpr uint32_t kNone = UINT32_MAX;

// The empty quads a run may hold beyond twice its members before it is spread afresh (room for
// the markers a pinch takes out of the view to come back to their quads), and the least a
// stretch spread again is widened by.
constexpr size_t kSpareQuads = 64;

// The quads that hold `members` with about one in eight to spare.
constexpr size_t RoomyQuads(size_t members) {
  return (8 * members + 6) / 7;
}

}  // namespace

void RunIndices::Assign(const uint32_t* slots, size_t count, size_t slot_count,
                        const std::array<uint16_t, 6>& quad) {
  quad_ = quad;
  // A slot's corners are its four vertices: 16-bit indices name them while the last corner stays
  // below the all-ones index, which ends a primitive on Metal.
  const bool wide = !renderer::FitsNarrowIndices(uint64_t{slot_count} * 4);
  if (wide != wide_) {
    wide_ = wide;
    slots_.clear();
    held_by_.clear();
    block_stamps_.clear();
  }
  // The members and their order as they were (the camera moved under a run it culls nothing
  // of): nothing to lay out.
  size_t held = 0;
  bool same = true;
  for (const uint32_t slot : slots_) {
    if (slot == kEmptyQuad) continue;
    if (held == count || slots[held] != slot) {
      same = false;
      break;
    }
    ++held;
  }
  if (same && held == count) return;

  Lay(slots, count, slot_count);
  const size_t blocks = (next_.size() + kBlockQuads - 1) / kBlockQuads;
  bool changed = false;
  for (size_t b = 0; b < std::min(blocks, block_stamps_.size()); ++b) {
    const size_t first = b * kBlockQuads;
    const size_t end = std::min(first + kBlockQuads, next_.size());
    // A block that lost quads at the run's end keeps the bytes of those it still has.
    if (end <= slots_.size() &&
        std::equal(next_.begin() + first, next_.begin() + end, slots_.begin() + first)) {
      continue;
    }
    block_stamps_[b] = stamp_ + 1;
    changed = true;
  }
  // New blocks hold nothing any buffer has been sent.
  if (blocks > block_stamps_.size()) changed = true;
  block_stamps_.resize(blocks, stamp_ + 1);
  if (changed) ++stamp_;
  held_by_.resize(next_.size(), kEmptyQuad);
  last_quad_.resize(slot_count, kNone);
  for (size_t q = 0; q < next_.size(); ++q) {
    if (next_[q] == kEmptyQuad) continue;
    held_by_[q] = next_[q];
    last_quad_[next_[q]] = static_cast<uint32_t>(q);
  }
  slots_.swap(next_);
}

void RunIndices::ForgetSlot(uint32_t slot) {
  if (slot >= last_quad_.size()) return;
  const uint32_t q = last_quad_[slot];
  if (q < held_by_.size() && held_by_[q] == slot) held_by_[q] = kEmptyQuad;
  last_quad_[slot] = kNone;
}

void RunIndices::Lay(const uint32_t* slots, size_t count, size_t slot_count) {
  member_of_slot_.assign(slot_count, kNone);
  for (size_t i = 0; i < count; ++i) member_of_slot_[slots[i]] = static_cast<uint32_t>(i);
  quad_of_member_.assign(count, kNone);
  next_.assign(slots_.size(), kEmptyQuad);

  // The members that had quads, in the order of their quads.
  std::vector<uint32_t> held_quads, held_members;
  bool in_order = true;
  for (size_t q = 0; q < slots_.size(); ++q) {
    const uint32_t slot = slots_[q];
    if (slot == kEmptyQuad || slot >= slot_count || member_of_slot_[slot] == kNone) continue;
    const uint32_t member = member_of_slot_[slot];
    in_order = in_order && (held_members.empty() || held_members.back() < member);
    held_quads.push_back(static_cast<uint32_t>(q));
    held_members.push_back(member);
    quad_of_member_[member] = static_cast<uint32_t>(q);
  }
  // While their order holds (no turn), a member that had none takes the empty quad it held last
  // again where that still lies between its neighbours': the list stays in order.
  if (in_order) {
    std::vector<uint32_t> quads, members;
    quads.reserve(held_quads.size());
    members.reserve(held_members.size());
    size_t k = 0;
    for (size_t q = 0; q < slots_.size(); ++q) {
      if (k < held_quads.size() && held_quads[k] == q) {
        quads.push_back(held_quads[k]);
        members.push_back(held_members[k++]);
        continue;
      }
      const uint32_t slot = held_by_[q];
      if (slots_[q] != kEmptyQuad || slot == kEmptyQuad || slot >= slot_count) continue;
      const uint32_t member = member_of_slot_[slot];
      if (member == kNone || quad_of_member_[member] != kNone) continue;
      const uint32_t next =
          k < held_members.size() ? held_members[k] : static_cast<uint32_t>(count);
      if ((members.empty() || members.back() < member) && member < next) {
        quads.push_back(static_cast<uint32_t>(q));
        members.push_back(member);
        quad_of_member_[member] = static_cast<uint32_t>(q);
      }
    }
    held_quads.swap(quads);
    held_members.swap(members);
  }
  quad_of_member_.assign(count, kNone);
  // They keep their quads while their order holds; else the longest run of them still in order
  // keeps them (patience sorting: each member's predecessor in the longest rising run that ends
  // with it).
  std::vector<bool> keeps(held_quads.size(), true);
  if (!std::is_sorted(held_members.begin(), held_members.end())) {
    std::vector<uint32_t> tails, before(held_members.size(), kNone);
    for (uint32_t k = 0; k < held_members.size(); ++k) {
      const auto at =
          std::lower_bound(tails.begin(), tails.end(), held_members[k],
                           [&](uint32_t t, uint32_t member) { return held_members[t] < member; });
      if (at != tails.begin()) before[k] = *(at - 1);
      if (at == tails.end()) {
        tails.push_back(k);
      } else {
        *at = k;
      }
    }
    keeps.assign(held_quads.size(), false);
    for (uint32_t k = tails.empty() ? kNone : tails.back(); k != kNone; k = before[k]) {
      keeps[k] = true;
    }
  }
  // Most of the order changed (a turn of the map by more than a little): the members are laid
  // out afresh, side by side, as cheap as moving most of them.
  if (static_cast<size_t>(std::count(keeps.begin(), keeps.end(), true)) < count / 2) {
    next_.assign(count, kEmptyQuad);
    held_by_.clear();
    Spread(slots, 0, count, 0, count);
    return;
  }
  for (size_t k = 0; k < held_quads.size(); ++k) {
    if (!keeps[k]) continue;
    next_[held_quads[k]] = slots[held_members[k]];
    quad_of_member_[held_members[k]] = held_quads[k];
  }

  for (size_t i = 0; i < count;) {
    if (quad_of_member_[i] != kNone) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < count && quad_of_member_[end] == kNone) ++end;
    i = Place(slots, count, i, end);
  }
  // Empty quads at the end are kept too, for the markers that left there, unless the run holds
  // too many.
  const auto spare = [&] { return next_.size() - count > 2 * count + kSpareQuads; };
  if (spare()) {
    while (!next_.empty() && next_.back() == kEmptyQuad) next_.pop_back();
  }
  if (spare()) {
    next_.assign(RoomyQuads(count), kEmptyQuad);
    held_by_.clear();
    Spread(slots, 0, count, 0, next_.size());
    while (!next_.empty() && next_.back() == kEmptyQuad) next_.pop_back();
  }
}

void RunIndices::Spread(const uint32_t* slots, size_t a, size_t b, size_t from, size_t to) {
  std::fill(next_.begin() + from, next_.begin() + to, kEmptyQuad);
  // The empty quads of the stretch now lie between other members than those who left them.
  if (held_by_.size() < to) held_by_.resize(to, kEmptyQuad);
  std::fill(held_by_.begin() + from, held_by_.begin() + to, kEmptyQuad);
  const size_t n = b - a;
  const size_t room = to - from;
  // Centred in equal shares: room >= n keeps them apart.
  for (size_t t = 0; t < n; ++t) {
    const size_t q = from + ((2 * t + 1) * room) / (2 * n);
    next_[q] = slots[a + t];
    quad_of_member_[a + t] = static_cast<uint32_t>(q);
  }
}

size_t RunIndices::Place(const uint32_t* slots, size_t count, size_t a, size_t b) {
  const size_t n = b - a;
  // Between the neighbours every quad is empty: the placed members keep their order.
  const size_t from = a > 0 ? quad_of_member_[a - 1] + 1 : 0;
  if (b == count) {
    // At the end, where the run grows, next to the last member.
    const size_t to = from + RoomyQuads(n);
    if (next_.size() < to) next_.resize(to, kEmptyQuad);
    Spread(slots, a, b, from, to);
    return b;
  }
  const size_t to = quad_of_member_[b];
  if (to - from >= n) {
    for (size_t t = 0; t < n; ++t) {
      // At the front, against the first member, so that the quads before it stay free for the
      // next to come there (a pan that brings markers in at the top of the view); between two
      // members, in equal shares.
      const size_t q = a == 0 ? to - n + t : from + ((2 * t + 1) * (to - from)) / (2 * n);
      next_[q] = slots[a + t];
      quad_of_member_[a + t] = static_cast<uint32_t>(q);
    }
    return b;
  }
  if (a == 0) {
    // No room before the first member: the run is laid out again with room at its front for
    // about an eighth of it to come there (a pan that keeps bringing markers in at the top of
    // the view), so that such a layout comes once in that many newcomers.
    const size_t lead = n + count / 8;
    next_.assign(lead + RoomyQuads(count), kEmptyQuad);
    held_by_.clear();
    Spread(slots, 0, count, lead, next_.size());
    return count;
  }
  // The smallest stretch around them, widened by half its length each side, whose members
  // leave it about one quad in sixteen to spare.
  size_t lo = from, hi = to, first = a, end = b;
  for (;;) {
    while (first > 0 && quad_of_member_[first - 1] >= lo) --first;
    while (end < count) {
      if (quad_of_member_[end] != kNone) {
        if (quad_of_member_[end] >= hi) break;
        ++end;
        continue;
      }
      // Newcomers still to place come in with both of their neighbours, or with the run's end.
      size_t past = end;
      while (past < count && quad_of_member_[past] == kNone) ++past;
      if (past < count && quad_of_member_[past] >= hi) break;
      end = past;
    }
    // Less spare room than a spread leaves (one in eight), so that a stretch spread once
    // takes a few more newcomers before it is spread again.
    if (hi - lo >= end - first + (end - first) / 16 + 1) break;
    if (lo == 0 && hi == next_.size()) {
      // No stretch has room: the run grows at its end.
      next_.resize(RoomyQuads(end - first), kEmptyQuad);
      hi = next_.size();
      continue;
    }
    const size_t widen = std::max(hi - lo, kSpareQuads) / 2;
    lo = lo > widen ? lo - widen : 0;
    hi = std::min(hi + widen, next_.size());
  }
  Spread(slots, first, end, lo, hi);
  return end;
}

void DrawOneByOne(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                  renderer::KVTPassID pass, Members sprites, size_t count) {
  for (size_t i = 0; i < count; ++i) sprites[i]->Draw(renderer, bin, pass);
}

RunKind KindOf(renderer::RenderBin* bin, Members sprites, const Camera** map_camera) {
  *map_camera = nullptr;
  if (bin->camera() == nullptr) return RunKind::kOneByOne;
  if (sprites[0]->placement() == nullptr) return RunKind::kTransformed;
  if (const auto* camera = dynamic_cast<const Camera*>(bin->camera().get())) {
    *map_camera = camera;
    return RunKind::kPlaced;
  }
  return RunKind::kOneByOne;
}

}  // namespace kvtcore::vector::sprite_run
