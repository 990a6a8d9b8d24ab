#include "renderer/render_bin.h"

#include "base/report_error.h"
#include "renderer/spare_room.h"

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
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
  if (count == 1) {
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
  for (KeptStreams& candidate : kept_streams_) {
    if (candidate.drawn || candidate.pass != pass || !(candidate.key == run_key_)) continue;
    if (candidate.first_member == members[0]) {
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
  }
  kept->drawn = true;
  kept->occurrence = occurrence;
  kept->first_member = members[0];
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
  members[0]->DrawRun(renderer, this, pass, members, count, &kept->streams);
  kept->first = run_first_;
  kept->count = run_first_ == kNoPlace ? 0 : static_cast<uint32_t>(count);
  run_.clear();
}

void RenderBin::FrameSkipped() {
  if (kept_streams_.empty()) return;
  std::erase_if(kept_streams_, [](KeptStreams& kept) {
    if (kept.idle == 0) return false;
    return ++kept.idle >= kKeptIdleFrames;
  });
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
