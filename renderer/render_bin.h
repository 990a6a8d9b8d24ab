#pragma once

// kvtcore::renderer::RenderBin: a group of entities that the renderer draws together, in one
// place of the frame, with one camera, for a fixed list of passes. The renderer draws its bins
// in the order they were registered; the kind of bin orders its entities (insertion order,
// sorted, sorted again when the map turns, sorted by owner-given keys). Drawing is pass-major:
// every entity is drawn for the first pass before any for the second.
//
// Uses: a bin holds one use (Resource::UsingRef) of each entity it holds and of its camera,
// released when the entity leaves, the camera is replaced, or the bin is destroyed. An entity
// that refuses its use (its GPU objects cannot be made) is reported once, as it is added, and
// not held: it would have nothing to draw with. A bin releases only uses it took.
//
// Runs: within a pass, neighbouring entities with equal run keys (BaseEntity::RunKeyForPass)
// are drawn together with one call, at most as many at a time as the run's first entity takes
// (BaseEntity::RunLengthLimit, kMaxRunLength unless its kind says more; a longer stretch is
// split into several runs). The picture is the one the entities would draw one by one. The bin
// keeps each run's merged streams from frame to frame, known by pass and key and by the run's
// first member (or, for a run whose first member is new, the key's place among the runs of the
// pass), and drops those of runs that were not drawn for kKeptIdleFrames frames: a run finds
// its own streams when runs of its key come and go before it, and when it comes back within
// those frames (a label that fades out and in again), and sends what changed rather than all.
// Frames the renderer skips (nothing changed) count for the streams of runs that stopped
// drawing (FrameSkipped), so that a map that holds still after a removal lets them go; a memory
// warning lets them go at once (ReleaseIdleRuns).
//
// Walks: a bin whose kind knows that its entities and their order are those of its last frame
// (SortedRenderBin) draws that frame's walk again (the entities that drew, pass by pass, with
// their run keys) without asking any entity, when every entity it holds shares a DrawChanges
// count (BaseEntity::draw_changes) and none of those counts moved since: a frame that changed
// nothing but the camera then costs the bin its runs, not its entities. The runs are told
// (RunStreams::unchanged). A bin whose kind knows which of its entities are those of its last
// frame, and where each was (a sorted bin re-sorted, or given entities or rid of some), draws
// that walk again in the new order, asking only the newcomers, and tells each run where each
// member was (RunStreams::members_known).
//
// Gathering: a bin told to (set_gathers_runs_across_apart_entities) lets an entity draw before
// entities that precede it when neither shares a pixel with it, so that a run takes members that
// are not neighbours in its order (labels, whose icons and texts alternate in screen order). An
// entity whose box lies more than a pixel outside the view draws nothing there and is left out.
// Each pass, every entity that draws is placed in the lowest group after every earlier one of
// another key whose box it meets (BaseEntity::DrawnBoundsForPass, padded by a pixel) and no lower
// than an earlier one of its own key that it meets, and within its group and key in the lowest
// level above every earlier one it meets. Groups draw in turn, each in runs of the keys it holds,
// and a run draws its members by group, level and stable key (EntityOrdering::StableOrder, then the
// address), so that the same members take the same order in every run of the program. Entities that
// meet thus keep their order, an entity that cannot say where it draws keeps its place against all
// others, the picture is the one the bin's order draws, and a run's order holds from draw to draw
// while nothing meets anew, whatever the bin's order does (labels at one height swap as the map
// moves). Each entity is compared with at most kGatherWindow entities before it: a longer stretch
// starts afresh after all of them. Such a bin keeps no walk. A run finds the streams most of its
// members drew with in the last draw, since its first member and its place among the runs change as
// labels come and go, and a kind may keep what the members of a key share in one pool for all of
// its runs (BaseEntity::PrepareRunPool).
//
// Thread safety: rendering thread only; the renderer mutates bins while it applies queued
// operations or during a frame.

#include "corelib/container/flat_hash_map.h"
#include "renderer/base_entity.h"
#include "renderer/camera3d.h"
#include "renderer/entity_ordering.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kvtcore::renderer {

class EntityRenderer;

class RenderBin {
 public:
  // The most entities one run draws unless its kind takes more: 16-bit indices address 65,536
  // vertices, four a quad, with room for the slots of members that come and go.
  static constexpr size_t kMaxRunLength = BaseEntity::kDefaultRunLength;
  // Frames a run's streams are kept for after the run last drew.
  static constexpr int kKeptIdleFrames = 8;
  // The most earlier entities a gathering bin compares an entity with (Gathering above). A
  // country's map at zoom 7 places some 200 labels, 400 entities: a window of 256 started them
  // afresh halfway, and a pinch drew their texts in 24 runs where 12 do.
  static constexpr size_t kGatherWindow = 1024;

  explicit RenderBin(KVTPassID pass_id) : pass_ids_{pass_id} {}
  explicit RenderBin(std::vector<KVTPassID> pass_ids) : pass_ids_(std::move(pass_ids)) {}
  virtual ~RenderBin();
  RenderBin(const RenderBin&) = delete;
  RenderBin& operator=(const RenderBin&) = delete;

  // Takes a use of `camera` and, when the camera accepts it, draws with it from now on; the
  // use of the camera it replaces is released. A camera that refuses its use is not stored.
  virtual void SetCamera(const KVTx_base::reffed_ptr<Camera3D>& camera);
  // Draws every entity with the camera; nothing without a camera.
  virtual void Draw(EntityRenderer* renderer) = 0;
  virtual void AddEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) = 0;
  virtual void RemoveEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) = 0;
  // "<Kind: pass_id={ 1 2 }>".
  virtual std::string StringValue() const = 0;
  // A frame the renderer did not draw: the streams of runs that did not draw in the last drawn
  // frame age by one, and go once idle for kKeptIdleFrames; those of runs that did stay.
  virtual void FrameSkipped();
  // Lets go at once of the streams of runs that did not draw in the last drawn frame, and of
  // the pools none of its runs drew from, as a memory warning asks (EntityRenderer::
  // NoteMemoryWarning): a run that comes back builds them again.
  void ReleaseIdleRuns();

  const KVTx_base::reffed_ptr<Camera3D>& camera() const { return camera_; }
  const std::vector<KVTPassID>& pass_ids() const { return pass_ids_; }
  // See Gathering above; off unless set.
  void set_gathers_runs_across_apart_entities(bool gathers) { gathers_ = gathers; }
  bool gathers_runs_across_apart_entities() const { return gathers_; }
  // While a gathering bin draws a run: what the members of its key share in this pass
  // (BaseEntity::PrepareRunPool), or null.
  RunStreams* run_pool() const { return run_pool_; }
  // "{ ", each pass id and a blank, "}": "{ 3 }", or "{ }" for no pass.
  std::string pass_id_array_string() const;

 protected:
  // Takes the bin's use of an entity being added; false (reported) when the entity refuses.
  static bool TakeUse(BaseEntity* entity);
  // What a kind of bin knows at a draw of its entities since its last draw: nothing (each
  // frame is walked, and no walk kept), whether they and their order changed (the walk is
  // kept, and drawn again while they did not), or which are those of the last draw.
  enum class Entities { kUnknown, kChanged, kSame, kReordered };
  // The draw loop of every kind, over the entities [first, last) in the bin's order. With
  // `with_camera`, nothing is drawn without a camera and the drawing is bracketed by the
  // camera's PreDraw and PostDraw. With kReordered, `earlier_places[i]` is the place that the
  // entity now at place i held at the last draw, or kNoPlace for one that was not there.
  static constexpr uint32_t kNoPlace = UINT32_MAX;
  template <typename It>
  void PerformDraw(It first, It last, EntityRenderer* renderer, bool with_camera,
                   Entities entities = Entities::kUnknown,
                   const uint32_t* earlier_places = nullptr);
  // The same for a kind that knows none of its entities draws in runs and keeps no walk: each
  // entity is asked whether it draws and drawn, nothing more.
  template <typename It>
  void PerformPlainDraw(It first, It last, EntityRenderer* renderer, bool with_camera);

 private:
  // `first` and `count`: where the run's members sat in its pass of the last walk (count 0:
  // unknown).
  struct KeptStreams {
    KVTPassID pass = 0;
    RunKey key;
    int occurrence = 0;
    bool drawn = false;
    int idle = 0;  // frames since it was last drawn
    // The serial of the run's first member when it was last drawn (0: none).
    uint64_t first_member = 0;
    // In a gathering bin: its number, which the members of its last draw remember.
    uint64_t id = 0;
    uint32_t first = 0;
    uint32_t count = 0;
    std::unique_ptr<RunStreams> streams;
  };

  // An entity that drew in a pass of the last walk: its run key (its number among the walk's
  // keys: a walk meets few) and its place among the bin's entities, which finds the entity
  // (the walk is drawn again only for the same entities, or for them in a new order with the
  // places made anew).
  struct Drawn {
    uint32_t key;
    uint32_t place;
  };
  // The last walk: per pass (in the order of pass_ids_), the entities that drew. `changes`
  // holds each DrawChanges count of the bin's entities with its value at the walk; the walk may
  // be drawn again only while `complete` (every entity had a count) and no count moved.
  struct Walk {
    std::vector<std::vector<Drawn>> passes;
    std::vector<RunKey> keys{RunKey{}};  // the run keys the walk met, the first none
    uint32_t places = 0;                 // the bin's entities at the walk
    std::vector<std::pair<KVTx_base::reffed_ptr<const DrawChanges>, uint64_t>> changes;
    bool complete = false;
  };

  // Asks each entity of [first, last) whether it draws in `pass` (number `p` of pass_ids_) and
  // draws it, alone or in a run; with kRecord, notes the entities' counts (pass 0) and records
  // the walk while every entity has a count.
  template <bool kRecord, typename It>
  void WalkPass(It first, It last, EntityRenderer* renderer, KVTPassID pass, size_t p);
  // Makes pass `p` of the walk from the last one for the entities [first, last) and their
  // earlier places, asking only the entities that were not there; notes each entry's entry in
  // the last walk's pass (earlier_, kNoPlace for the newcomers).
  template <typename It>
  void ReorderWalk(It first, It last, size_t p, const uint32_t* earlier_places);
  // Draws `entity` in its pass: alone, or in the run being gathered. `at` is where the bin's
  // array of plain pointers holds it (null: the bin holds references). `index` is its entry in
  // the pass of the walk being drawn (kNoPlace: unknown).
  void DrawInRun(BaseEntity* entity, BaseEntity* const* at, const RunKey& key,
                 EntityRenderer* renderer, KVTPassID pass, uint32_t index = kNoPlace);
  // Where the bin's array holds the entity `it` gives, when the array holds plain pointers.
  template <typename It>
  static BaseEntity* const* EntryAddress(It it) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*it)>, BaseEntity*>) {
      return &*it;
    } else {
      return nullptr;
    }
  }
  // Draws the run gathered so far, if any.
  void FlushRun(EntityRenderer* renderer, KVTPassID pass);
  // A gathering bin's draw of the entities in gather_in_ (Gathering above).
  void DrawGathered(EntityRenderer* renderer, Camera3D& camera);
  // Hands the members of each key of gather_items_ to their pool.
  void PreparePools(EntityRenderer* renderer, KVTPassID pass);
  struct RunPool;
  // The pool of `key` in `pass`, or null.
  RunPool* FindPool(KVTPassID pass, const RunKey& key);
  // The groups of gather_items_, each entity's in its `group`; `pixel` is a pixel's width and
  // height in the clip plane.
  void GroupGatherItems(const std::pair<float, float>& pixel);
  // Forgets the streams of runs that the frame did not draw.
  void DropUndrawnRuns();
  // Notes the entity's count in the walk being made.
  void NoteChanges(const BaseEntity& entity);
  // The number of `key` among the walk's keys, added when new.
  uint32_t KeyNumber(const RunKey& key);
  // Whether the last walk may be drawn again for the same entities.
  bool WalkStillHolds() const;
  // Gives back the room of the walk's arrays when the bin's `entities` fill little of it.
  void ReleaseSpareWalkRoom(size_t entities);
  // Gives back a reordered walk's scratch, which lives within the draw, when it is large.
  void ReleaseReorderScratch();

  KVTx_base::reffed_ptr<Camera3D> camera_;
  std::vector<KVTPassID> pass_ids_;
  // The run being gathered: its members are the run_count_ entries from run_stretch_ on while
  // they are neighbours in the bin's array (nothing copied; a large bin's run spans thousands),
  // else in run_. A run's members are neighbours in the pass of the walk being drawn: in a
  // reordered walk their entries in the last walk's pass are those of earlier_ from run_first_.
  std::vector<BaseEntity*> run_;
  BaseEntity* const* run_stretch_ = nullptr;
  size_t run_count_ = 0;
  RunKey run_key_;
  size_t run_limit_ = kMaxRunLength;
  // The entities of the draw under way: no run holds more.
  size_t run_room_ = 0;
  // The entry of run_'s first member in the pass of the walk being drawn (kNoPlace: unknown).
  uint32_t run_first_ = kNoPlace;
  std::vector<KeptStreams> kept_streams_;
  Walk walk_;
  // A reordered walk's pass: for each entry, its entry before (ReorderWalk), and scratch; all
  // live within the draw.
  std::vector<uint32_t> earlier_;
  std::vector<uint32_t> entry_at_;
  std::vector<Drawn> reordered_;
  uint32_t last_key_number_ = 0;
  // While the last walk is drawn again, as it was or (reordering_) in a new order.
  bool replaying_ = false;
  bool reordering_ = false;
  // Gathering: the bin's entities in its order, those that draw in the pass being drawn with
  // their keys, boxes and groups, and their draw order; all live within the draw.
  struct GatherItem {
    BaseEntity* entity;
    RunKey key;
    DrawnBounds bounds;
    bool bounded;
    uint32_t key_number;
    uint32_t group;
    // Within its group and key: above every earlier one it meets.
    uint32_t level;
    EntityOrdering::StableKey stable;
  };
  // What GroupGatherItems compares of the items, each in an array of its own for the window's
  // scan: their boxes with the pixel's padding added to their far edges, their keys' numbers,
  // groups and levels; and which of the window the item at hand meets.
  struct GatherBoxes {
    std::vector<float> min_x, min_y, far_x, far_y;
    std::vector<uint32_t> key_number, group, level;
    std::vector<uint8_t> meets;
    std::vector<uint32_t> met;  // the entries `meets` marks
  };
  bool gathers_ = false;
  std::vector<BaseEntity*> gather_in_;
  std::vector<GatherItem> gather_items_;
  GatherBoxes gather_boxes_;
  std::vector<RunKey> gather_keys_;
  std::vector<BaseEntity*> gathered_;
  // The streams each entity of the last and of this gathered draw drew with (KeptStreams::id),
  // by the entity's serial.
  KVTx_corex::flat_hash_map<uint64_t, uint64_t> drew_with_, draws_with_;
  std::vector<std::pair<uint64_t, uint32_t>> votes_;
  // The pools of a gathering bin, by pass and key, dropped once unused for kKeptIdleFrames
  // draws; the members of a key being handed to its pool; the pool of the run being drawn.
  struct RunPool {
    KVTPassID pass = 0;
    RunKey key;
    int idle = 0;
    bool made = false;  // in this draw
    std::unique_ptr<RunStreams> streams;
  };
  std::vector<RunPool> pools_;
  std::vector<BaseEntity*> pool_members_;
  RunStreams* run_pool_ = nullptr;
  uint64_t last_streams_id_ = 0;
  bool drawing_gathered_ = false;
};

template <typename It>
void RenderBin::PerformDraw(It first, It last, EntityRenderer* renderer, bool with_camera,
                            Entities entities, const uint32_t* earlier_places) {
  Camera3D* const camera = camera_.get();
  if (with_camera) {
    if (camera == nullptr) return;
    camera->PreDraw(renderer, this);
  }
  run_room_ = static_cast<size_t>(last - first);
  if (gathers_ && camera != nullptr) {
    gather_in_.clear();
    gather_in_.reserve(run_room_);
    for (It it = first; it != last; ++it) gather_in_.push_back(&**it);
    DrawGathered(renderer, *camera);
    if (with_camera) camera->PostDraw(renderer, this);
    return;
  }
  const bool keep = entities != Entities::kUnknown;
  const bool again = entities == Entities::kSame ||
                     (entities == Entities::kReordered && earlier_places != nullptr);
  replaying_ = again && WalkStillHolds();
  reordering_ = replaying_ && entities == Entities::kReordered;
  if (!replaying_) {
    walk_.passes.resize(keep ? pass_ids_.size() : 0);
    ReleaseSpareWalkRoom(static_cast<size_t>(last - first));
    for (std::vector<Drawn>& drawn : walk_.passes) drawn.clear();
    walk_.keys.assign(1, RunKey{});
    last_key_number_ = 0;
    walk_.changes.clear();
    walk_.complete = keep;
  }
  for (size_t p = 0; p < pass_ids_.size(); ++p) {
    const KVTPassID pass = pass_ids_[p];
    if (reordering_) {
      ReorderWalk(first, last, p, earlier_places);
      const std::vector<Drawn>& drawn = walk_.passes[p];
      for (uint32_t i = 0; i < drawn.size(); ++i) {
        DrawInRun(&*first[drawn[i].place], EntryAddress(first + drawn[i].place),
                  walk_.keys[drawn[i].key], renderer, pass, i);
      }
    } else if (replaying_) {
      const std::vector<Drawn>& drawn = walk_.passes[p];
      for (uint32_t i = 0; i < drawn.size(); ++i) {
        DrawInRun(&*first[drawn[i].place], EntryAddress(first + drawn[i].place),
                  walk_.keys[drawn[i].key], renderer, pass, i);
      }
    } else if (walk_.complete) {
      WalkPass<true>(first, last, renderer, pass, p);
    } else {
      WalkPass<false>(first, last, renderer, pass, p);
    }
    FlushRun(renderer, pass);
  }
  if (reordering_) ReleaseReorderScratch();
  replaying_ = false;
  reordering_ = false;
  walk_.places = static_cast<uint32_t>(last - first);
  DropUndrawnRuns();
  if (with_camera) camera->PostDraw(renderer, this);
}

template <typename It>
void RenderBin::PerformPlainDraw(It first, It last, EntityRenderer* renderer, bool with_camera) {
  Camera3D* const camera = camera_.get();
  if (with_camera) {
    if (camera == nullptr) return;
    camera->PreDraw(renderer, this);
  }
  walk_.passes.clear();
  walk_.complete = false;
  for (const KVTPassID pass : pass_ids_) {
    for (It it = first; it != last; ++it) {
      BaseEntity* const entity = &**it;  // held as a reference or a plain pointer
      if (entity->ShouldDraw(pass)) entity->Draw(renderer, this, pass);
    }
  }
  DropUndrawnRuns();
  if (with_camera) camera->PostDraw(renderer, this);
}

template <typename It>
void RenderBin::ReorderWalk(It first, It last, size_t p, const uint32_t* earlier_places) {
  std::vector<Drawn>& drawn = walk_.passes[p];
  const auto count = static_cast<uint32_t>(last - first);
  // Entry of each earlier place in the last walk's pass; when every entity drew, its place.
  const bool all_drew = drawn.size() == walk_.places;
  if (!all_drew) {
    entry_at_.assign(walk_.places, kNoPlace);
    for (uint32_t i = 0; i < drawn.size(); ++i) entry_at_[drawn[i].place] = i;
  }
  // At most one entry a place: room made to fit, not grown by doubling, and by half again as
  // the bin grows.
  const auto fit = [count](auto& v) {
    v.clear();
    if (v.capacity() < count) v.reserve(std::max<size_t>(count, v.capacity() + v.capacity() / 2));
  };
  fit(reordered_);
  fit(earlier_);
  // Written through plain pointers into room for every place, then cut to what was written:
  // the loop gathers the last walk's entries in the new order, and nothing in it grows either
  // array.
  reordered_.resize(count);
  earlier_.resize(count);
  Drawn* const out = reordered_.data();
  uint32_t* const out_earlier = earlier_.data();
  const Drawn* const last_walk = drawn.data();
  const uint32_t* const entries = entry_at_.data();
  uint32_t written = 0;
  for (uint32_t place = 0; place < count; ++place) {
    const uint32_t was = earlier_places[place];
    if (was != kNoPlace) {
      const uint32_t i = all_drew ? was : entries[was];
      if (i == kNoPlace) continue;
      out[written] = {last_walk[i].key, place};
      out_earlier[written++] = i;
      continue;
    }
    // A newcomer is asked, as a walk asks every entity.
    BaseEntity* const entity = &*first[place];
    if (p == 0) NoteChanges(*entity);
    if (!entity->ShouldDraw(pass_ids_[p])) continue;
    const uint32_t key =
        entity->draws_in_runs() ? KeyNumber(entity->RunKeyForPass(pass_ids_[p])) : 0;
    out[written] = {key, place};
    out_earlier[written++] = kNoPlace;
  }
  reordered_.resize(written);
  earlier_.resize(written);
  drawn.swap(reordered_);
}

template <bool kRecord, typename It>
void RenderBin::WalkPass(It first, It last, EntityRenderer* renderer, KVTPassID pass, size_t p) {
  // Kept in locals: the entities' virtual calls would make the compiler read members again.
  bool note = kRecord && p == 0;
  bool record = kRecord;
  bool gathering = false;  // a run is being gathered
  std::vector<Drawn>* const drawn = kRecord ? &walk_.passes[p] : nullptr;
  for (It it = first; it != last; ++it) {
    BaseEntity* const entity = &**it;  // held as a reference or a plain pointer
    if constexpr (kRecord) {
      // Once an entity without a count is met, the walk will not be drawn again.
      if (note) {
        NoteChanges(*entity);
        note = record = walk_.complete;
      }
    }
    if (!entity->ShouldDraw(pass)) continue;
    if (!entity->draws_in_runs()) {
      if (kRecord && record) drawn->push_back({0, static_cast<uint32_t>(it - first)});
      if (gathering) {
        FlushRun(renderer, pass);
        gathering = false;
      }
      entity->Draw(renderer, this, pass);
      continue;
    }
    const RunKey key = entity->RunKeyForPass(pass);
    uint32_t index = kNoPlace;
    if (kRecord && record) {
      index = static_cast<uint32_t>(drawn->size());
      drawn->push_back({KeyNumber(key), static_cast<uint32_t>(it - first)});
    }
    DrawInRun(entity, EntryAddress(it), key, renderer, pass, index);
    gathering = run_count_ != 0;
  }
}

}  // namespace kvtcore::renderer
