#include "renderer/render_bin.h"

#include "base/report_error.h"
#include "renderer/camera3d.h"
#include "renderer/entity_ordering.h"
#include "renderer/spare_room.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace kvtcore::renderer {

RenderBin::~RenderBin() {
  if (camera_) camera_->UsingUnref();
}

void RenderBin::SetCamera(const KVTx_base::reffed_ptr<Camera3D>& camera) {
  if (!camera || !camera->UsingRef()) return;
  // The new use is taken before the old one is released, so giving a bin its own camera
  // again never lets the camera stop.
  if (camera_) camera_->UsingUnref();
  camera_ = camera;
}

bool RenderBin::TakeUse(BaseEntity* entity) {
  if (entity->UsingRef()) return true;
  KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                          "Entity %s could not make its GPU objects and is not drawn.",
                          entity->StringValue().c_str());
  return false;
}

void RenderBin::ReleaseSpareWalkRoom(size_t entities) {
  const auto release = [entities](auto& v) {
    if (MostlySpare(v.capacity(), entities)) std::remove_reference_t<decltype(v)>().swap(v);
  };
  // The walk's passes are made anew by this draw; the reordering scratch by the next reorder.
  for (std::vector<Drawn>& drawn : walk_.passes) release(drawn);
  release(earlier_);
  release(entry_at_);
  release(reordered_);
  release(run_);
}

void RenderBin::ReleaseReorderScratch() {
  ReleaseLargeScratch(earlier_);
  ReleaseLargeScratch(entry_at_);
  ReleaseLargeScratch(reordered_);
}

void RenderBin::NoteChanges(const BaseEntity& entity) {
  const DrawChanges* changes = entity.draw_changes();
  if (changes == nullptr) {
    walk_.complete = false;
    return;
  }
  // An owner's entities sit together or alternate with few others': the list stays short.
  for (const auto& [noted, count] : walk_.changes) {
    if (noted.get() == changes) return;
  }
  walk_.changes.emplace_back(KVTx_base::reffed_ptr<const DrawChanges>(changes), changes->count());
}

uint32_t RenderBin::KeyNumber(const RunKey& key) {
  // Neighbours mostly share their key, and a bin's entities have a few textures between them:
  // the last one met is tried first, then each.
  if (walk_.keys[last_key_number_] == key) return last_key_number_;
  uint32_t i = 0;
  while (i < walk_.keys.size() && !(walk_.keys[i] == key)) ++i;
  if (i == walk_.keys.size()) walk_.keys.push_back(key);
  last_key_number_ = i;
  return i;
}

bool RenderBin::WalkStillHolds() const {
  if (!walk_.complete || walk_.passes.size() != pass_ids_.size()) return false;
  for (const auto& [changes, count] : walk_.changes) {
    if (changes->count() != count) return false;
  }
  return true;
}

void RenderBin::DrawInRun(BaseEntity* entity, BaseEntity* const* at, const RunKey& key,
                          EntityRenderer* renderer, KVTPassID pass, uint32_t index) {
  if (key.kind == nullptr) {
    FlushRun(renderer, pass);
    entity->Draw(renderer, this, pass);
    return;
  }
  if (run_count_ != 0 && (!(key == run_key_) || run_count_ == run_limit_)) {
    FlushRun(renderer, pass);
  }
  if (run_count_ == 0) {
    run_key_ = key;
    run_limit_ = entity->RunLengthLimit();
    run_first_ = index;
    run_stretch_ = at;
  } else if (run_stretch_ != nullptr) {
    if (at == run_stretch_ + run_count_) {
      ++run_count_;
      return;
    }
    // No longer neighbours in the bin's array: the members so far are copied out.
    run_.assign(run_stretch_, run_stretch_ + run_count_);
    run_stretch_ = nullptr;
  }
  ++run_count_;
  if (run_stretch_ != nullptr) return;
  // Grown by doubling, but never past the draw's entities or the run's limit: a run of every
  // entity of a large bin gets room that fits it.
  if (run_.size() == run_.capacity()) {
    const size_t room =
        std::min({std::max<size_t>(2 * run_.capacity(), 16), run_room_, run_limit_});
    run_.reserve(std::max(room, run_.size() + 1));
  }
  run_.push_back(entity);
}

void RenderBin::FlushRun(EntityRenderer* renderer, KVTPassID pass) {
  if (run_count_ == 0) return;
  BaseEntity* const* const members = run_stretch_ != nullptr ? run_stretch_ : run_.data();
  const size_t count = run_count_;
  run_count_ = 0;
  run_stretch_ = nullptr;
  // A run of one draws as itself, unless its key's members share a pool: then its bytes are
  // there already, and its run names them.
  RunPool* pool = drawing_gathered_ ? FindPool(pass, run_key_) : nullptr;
  if (pool != nullptr && !pool->made) pool = nullptr;
  if (count == 1 && pool == nullptr) {
    members[0]->Draw(renderer, this, pass);
    run_.clear();
    return;
  }
  // The streams of the same pass and key that the run's first member began last, else those at
  // the same place among that key's runs: a run that only changed a little finds what it built
  // last frame.
  int occurrence = 0;
  for (const KeptStreams& candidate : kept_streams_) {
    if (candidate.drawn && candidate.pass == pass && candidate.key == run_key_) ++occurrence;
  }
  KeptStreams* kept = nullptr;
  KeptStreams* at_place = nullptr;
  if (drawing_gathered_) {
    votes_.clear();
    for (size_t i = 0; i < count; ++i) {
      const auto it = drew_with_.find(members[i]->serial());
      if (it == drew_with_.end()) continue;
      const auto vote = std::find_if(votes_.begin(), votes_.end(),
                                     [&](const auto& v) { return v.first == it->second; });
      if (vote != votes_.end()) {
        ++vote->second;
      } else {
        votes_.emplace_back(it->second, 1);
      }
    }
    // The most voted streams of this pass and key that no run of this draw took yet.
    std::sort(votes_.begin(), votes_.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [id, votes] : votes_) {
      for (KeptStreams& candidate : kept_streams_) {
        if (candidate.id == id && !candidate.drawn && candidate.pass == pass &&
            candidate.key == run_key_) {
          kept = &candidate;
          break;
        }
      }
      if (kept != nullptr) break;
    }
  }
  for (KeptStreams& candidate : kept_streams_) {
    if (kept != nullptr) break;
    if (candidate.drawn || candidate.pass != pass || !(candidate.key == run_key_)) continue;
    if (candidate.first_member == members[0]->serial()) {
      kept = &candidate;
      break;
    }
    if (at_place == nullptr && candidate.occurrence == occurrence) at_place = &candidate;
  }
  if (kept == nullptr) kept = at_place;
  if (kept == nullptr) {
    kept_streams_.push_back(KeptStreams{});
    kept = &kept_streams_.back();
    kept->pass = pass;
    kept->key = run_key_;
    kept->id = ++last_streams_id_;
  }
  if (drawing_gathered_) {
    for (size_t i = 0; i < count; ++i) draws_with_[members[i]->serial()] = kept->id;
  }
  kept->drawn = true;
  kept->occurrence = occurrence;
  kept->first_member = members[0]->serial();
  // Streams idle since an earlier walk know nothing of where the last walk's members sat.
  if (kept->idle > 0) kept->count = 0;
  if (RunStreams* streams = kept->streams.get()) {
    streams->unchanged_ = replaying_ && !reordering_ && kept->idle == 0;
    // A reordered walk knows each member's entry in the last walk's pass: the run's members of
    // its last draw sat at [first, first + count) there.
    streams->members_known_ = reordering_;
    streams->earlier_members_.clear();
    if (reordering_) {
      streams->earlier_members_.assign(earlier_.begin() + run_first_,
                                       earlier_.begin() + run_first_ + count);
      for (uint32_t& earlier : streams->earlier_members_) {
        earlier =
            earlier - kept->first < kept->count ? earlier - kept->first : RunStreams::kNewMember;
      }
    }
  }
  run_pool_ = pool != nullptr ? pool->streams.get() : nullptr;
  members[0]->DrawRun(renderer, this, pass, members, count, &kept->streams);
  run_pool_ = nullptr;
  kept->first = run_first_;
  kept->count = run_first_ == kNoPlace ? 0 : static_cast<uint32_t>(count);
  run_.clear();
}

namespace {

// Whether a box lies wholly outside the clip square, more than a pixel away (a pixel-aligned
// entity moves by up to half a pixel in its vertex stage): it draws no pixel of the target.
bool OutsideView(const DrawnBounds& b, const std::pair<float, float>& pixel) {
  return b.max_x < -1 - pixel.first || b.min_x > 1 + pixel.first || b.max_y < -1 - pixel.second ||
         b.min_y > 1 + pixel.second;
}

}  // namespace

void RenderBin::DrawGathered(EntityRenderer* renderer, Camera3D& camera) {
  // The bin keeps no walk: a bin that stops gathering walks afresh.
  walk_.passes.clear();
  walk_.complete = false;
  replaying_ = reordering_ = false;
  drawing_gathered_ = true;
  draws_with_.clear();
  // A pixel in the clip plane, which spans 2 across the target.
  const std::pair<float, float> pixel{
      2.0f / static_cast<float>(std::max(camera.render_width_px(), 1)),
      2.0f / static_cast<float>(std::max(camera.render_height_px(), 1))};
  for (const KVTPassID pass : pass_ids_) {
    gather_items_.clear();
    gather_keys_.assign(1, RunKey{});
    for (BaseEntity* const entity : gather_in_) {
      if (!entity->ShouldDraw(pass)) continue;
      const EntityOrdering* ordering = entity->Ordering();
      GatherItem item{entity,
                      RunKey{},
                      DrawnBounds{},
                      false,
                      0,
                      0,
                      0,
                      ordering != nullptr ? ordering->StableOrder() : EntityOrdering::StableKey{}};
      if (entity->draws_in_runs()) item.key = entity->RunKeyForPass(pass);
      if (item.key.kind != nullptr) {
        item.bounded = entity->DrawnBoundsForPass(pass, camera, &item.bounds);
        // Labels fading out past the view's edge, copy upon copy as a flick swings, would each
        // cost a draw of nothing.
        if (item.bounded && OutsideView(item.bounds, pixel)) continue;
        // A bin's entities have a few keys between them.
        const auto known = std::find(gather_keys_.begin(), gather_keys_.end(), item.key);
        item.key_number = static_cast<uint32_t>(known - gather_keys_.begin());
        if (known == gather_keys_.end()) gather_keys_.push_back(item.key);
      }
      gather_items_.push_back(item);
    }
    GroupGatherItems(pixel);
    // Stable: within a group and key, the bin's order. Keys go up in even groups and down in
    // odd ones, so that a group's last key is often the next one's first and their runs join.
    std::stable_sort(gather_items_.begin(), gather_items_.end(),
                     [](const GatherItem& a, const GatherItem& b) {
                       if (a.group != b.group) return a.group < b.group;
                       return (a.group & 1) != 0 ? a.key_number > b.key_number
                                                 : a.key_number < b.key_number;
                     });
    // A stretch of one key draws by group and level, which keep the bin's order wherever two
    // members meet, and else by stable key: the runs' order then holds from draw to draw while
    // nothing meets anew, whatever the bin's order does (labels at one height swap as the map
    // moves), and is the same in every run of the program.
    for (auto first = gather_items_.begin(); first != gather_items_.end();) {
      const auto last = std::find_if(first, gather_items_.end(), [&](const GatherItem& item) {
        return !(item.key == first->key);
      });
      if (first->key.kind != nullptr && last - first > 1) {
        std::sort(first, last, [](const GatherItem& a, const GatherItem& b) {
          return std::tie(a.group, a.level, a.stable, a.entity) <
                 std::tie(b.group, b.level, b.stable, b.entity);
        });
      }
      first = last;
    }
    gathered_.clear();
    for (const GatherItem& item : gather_items_) gathered_.push_back(item.entity);
    run_room_ = gathered_.size();
    PreparePools(renderer, pass);
    for (size_t i = 0; i < gathered_.size(); ++i) {
      DrawInRun(gathered_[i], &gathered_[i], gather_items_[i].key, renderer, pass);
    }
    FlushRun(renderer, pass);
  }
  std::erase_if(pools_, [](RunPool& pool) {
    pool.idle = pool.made ? 0 : pool.idle + 1;
    pool.made = false;
    return pool.idle >= kKeptIdleFrames;
  });
  ReleaseLargeScratch(pool_members_);
  drawing_gathered_ = false;
  drew_with_.swap(draws_with_);
  ReleaseLargeScratch(gather_in_);
  ReleaseLargeScratch(gather_items_);
  ReleaseLargeScratch(gathered_);
  DropUndrawnRuns();
}

void RenderBin::PreparePools(EntityRenderer* renderer, KVTPassID pass) {
  for (uint32_t key = 1; key < gather_keys_.size(); ++key) {
    pool_members_.clear();
    for (const GatherItem& item : gather_items_) {
      if (item.key_number == key) pool_members_.push_back(item.entity);
    }
    if (pool_members_.empty()) continue;
    RunPool* pool = FindPool(pass, gather_keys_[key]);
    if (pool == nullptr) {
      pool = &pools_.emplace_back(RunPool{pass, gather_keys_[key], 0, false, nullptr});
    }
    pool->made = pool_members_[0]->PrepareRunPool(renderer, this, pass, pool_members_.data(),
                                                  pool_members_.size(), &pool->streams);
  }
}

RenderBin::RunPool* RenderBin::FindPool(KVTPassID pass, const RunKey& key) {
  for (RunPool& pool : pools_) {
    if (pool.pass == pass && pool.key == key) return &pool;
  }
  return nullptr;
}

void RenderBin::GroupGatherItems(const std::pair<float, float>& pixel) {
  // Each entity is compared with up to kGatherWindow before it. Two boxes meet when they come
  // within a pixel of each other: each box's far edges carry the pixel. Which of the window an
  // entity meets is found first, in a plain pass over the boxes' arrays that the compiler does
  // several at a time; the groups then follow from those it meets, in the bin's order.
  GatherBoxes& b = gather_boxes_;
  const size_t count = gather_items_.size();
  for (auto* v : {&b.min_x, &b.min_y, &b.far_x, &b.far_y}) v->resize(count);
  for (auto* v : {&b.key_number, &b.group, &b.level}) v->assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const GatherItem& item = gather_items_[i];
    b.min_x[i] = item.bounds.min_x;
    b.min_y[i] = item.bounds.min_y;
    b.far_x[i] = item.bounds.max_x + pixel.first;
    b.far_y[i] = item.bounds.max_y + pixel.second;
    b.key_number[i] = item.key_number;
  }
  uint32_t floor = 0;  // the lowest group an entity may take
  uint32_t top = 0;    // the highest group taken
  size_t window = 0;   // the first entity the next is compared with
  for (size_t i = 0; i < count; ++i) {
    GatherItem& item = gather_items_[i];
    if (!item.bounded) {
      // It may meet any entity: after every earlier one, and before every later one.
      item.group = b.group[i] = i == 0 ? 0 : top + 1;
      top = item.group;
      floor = top + 1;
      window = i + 1;
      continue;
    }
    if (i - window == kGatherWindow) {
      floor = top + 1;
      window = i;
    }
    const size_t n = i - window;
    b.meets.resize(n);
    {
      const float *min_x = &b.min_x[window], *min_y = &b.min_y[window];
      const float *far_x = &b.far_x[window], *far_y = &b.far_y[window];
      const float x0 = b.min_x[i], y0 = b.min_y[i], x1 = b.far_x[i], y1 = b.far_y[i];
      uint8_t* meets = b.meets.data();
      for (size_t k = 0; k < n; ++k) {
        meets[k] = static_cast<uint8_t>((min_x[k] < x1) & (x0 < far_x[k]) & (min_y[k] < y1) &
                                        (y0 < far_y[k]));
      }
    }
    // Of the window, the few it meets (a busy view's boxes mostly stand apart), in order.
    b.met.clear();
    {
      const uint8_t* meets = b.meets.data();
      size_t k = 0;
      for (; k + 8 <= n; k += 8) {
        uint64_t word;
        std::memcpy(&word, meets + k, sizeof(word));
        if (word == 0) continue;
        for (size_t m = k; m < k + 8; ++m) {
          if (meets[m] != 0) b.met.push_back(static_cast<uint32_t>(window + m));
        }
      }
      for (; k < n; ++k) {
        if (meets[k] != 0) b.met.push_back(static_cast<uint32_t>(window + k));
      }
    }
    const uint32_t key = b.key_number[i];
    uint32_t group = floor;
    bool meets_own_key = false;
    for (const uint32_t j : b.met) {
      const bool own_key = b.key_number[j] == key;
      const uint32_t after = b.group[j] + (own_key ? 0 : 1);
      if (after < group || (own_key && meets_own_key && after == group)) continue;
      group = std::max(group, after);
      meets_own_key = meets_own_key || own_key;
    }
    item.group = b.group[i] = group;
    // Above every earlier one of its key and group that it meets.
    if (meets_own_key) {
      uint32_t level = 0;
      for (const uint32_t j : b.met) {
        if (b.group[j] == group && b.key_number[j] == key && b.level[j] >= level) {
          level = b.level[j] + 1;
        }
      }
      item.level = b.level[i] = level;
    }
    top = std::max(top, group);
  }
}

void RenderBin::FrameSkipped() {
  if (kept_streams_.empty()) return;
  std::erase_if(kept_streams_, [](KeptStreams& kept) {
    if (kept.idle == 0) return false;
    return ++kept.idle >= kKeptIdleFrames;
  });
}

void RenderBin::ReleaseIdleRuns() {
  std::erase_if(kept_streams_, [](const KeptStreams& kept) { return kept.idle > 0; });
  std::erase_if(pools_, [](const RunPool& pool) { return pool.idle > 0; });
}

void RenderBin::DropUndrawnRuns() {
  if (kept_streams_.empty()) return;
  std::erase_if(kept_streams_,
                [](const KeptStreams& kept) { return !kept.drawn && kept.idle >= kKeptIdleFrames; });
  for (KeptStreams& kept : kept_streams_) {
    kept.idle = kept.drawn ? 0 : kept.idle + 1;
    kept.drawn = false;
  }
}

std::string RenderBin::pass_id_array_string() const {
  std::string text = "{ ";
  for (const KVTPassID pass : pass_ids_) {
    text += std::to_string(pass);
    text += ' ';
  }
  text += '}';
  return text;
}

}  // namespace kvtcore::renderer
