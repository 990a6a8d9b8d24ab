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
// are drawn together with one call, at most kMaxRunLength at a time (a longer stretch is split
// into several runs). The picture is the one the entities would draw one by one. The bin keeps
// each run's merged streams from frame to frame, known by pass, key and the key's place among
// the runs of the pass, and drops those of runs that were not drawn.
//
// Walks: a bin whose kind knows that its entities and their order are those of its last frame
// (SortedRenderBin) draws that frame's walk again (the entities that drew, pass by pass, with
// their run keys) without asking any entity, when every entity it holds shares a DrawChanges
// count (BaseEntity::draw_changes) and none of those counts moved since: a frame that changed
// nothing but the camera then costs the bin its runs, not its entities. The runs are told
// (RunStreams::unchanged).
//
// Thread safety: rendering thread only; the renderer mutates bins while it applies queued
// operations or during a frame.

#include "renderer/base_entity.h"
#include "renderer/camera3d.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvtcore::renderer {

class EntityRenderer;

class RenderBin {
 public:
  // The most entities one run draws: 16-bit indices address 65,536 vertices, four a quad.
  static constexpr size_t kMaxRunLength = 8192;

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

  const KVTx_base::reffed_ptr<Camera3D>& camera() const { return camera_; }
  const std::vector<KVTPassID>& pass_ids() const { return pass_ids_; }
  // "{ ", each pass id and a blank, "}": "{ 3 }", or "{ }" for no pass.
  std::string pass_id_array_string() const;

 protected:
  // Takes the bin's use of an entity being added; false (reported) when the entity refuses.
  static bool TakeUse(BaseEntity* entity);
  // What a kind of bin knows at a draw of its entities since its last draw: nothing (each
  // frame is walked, and no walk kept), or whether they and their order changed (the walk is
  // kept, and drawn again while they did not).
  enum class Entities { kUnknown, kChanged, kSame };
  // The draw loop of every kind, over the entities [first, last) in the bin's order. With
  // `with_camera`, nothing is drawn without a camera and the drawing is bracketed by the
  // camera's PreDraw and PostDraw.
  template <typename It>
  void PerformDraw(It first, It last, EntityRenderer* renderer, bool with_camera,
                   Entities entities = Entities::kUnknown);

 private:
  struct KeptStreams {
    KVTPassID pass = 0;
    RunKey key;
    int occurrence = 0;
    bool drawn = false;
    std::unique_ptr<RunStreams> streams;
  };

  // An entity that drew in a pass of the last walk, with its run key.
  struct Drawn {
    BaseEntity* entity;
    RunKey key;
  };
  // The last walk: per pass (in the order of pass_ids_), the entities that drew. `changes`
  // holds each DrawChanges count of the bin's entities with its value at the walk; the walk may
  // be drawn again only while `complete` (every entity had a count) and no count moved.
  struct Walk {
    std::vector<std::vector<Drawn>> passes;
    std::vector<std::pair<KVTx_base::reffed_ptr<const DrawChanges>, uint64_t>> changes;
    bool complete = false;
  };

  // Asks each entity of [first, last) whether it draws in `pass` (number `p` of pass_ids_) and
  // draws it, alone or in a run; with kRecord, notes the entities' counts (pass 0) and records
  // the walk while every entity has a count.
  template <bool kRecord, typename It>
  void WalkPass(It first, It last, EntityRenderer* renderer, KVTPassID pass, size_t p);
  // Draws `entity` in its pass: alone, or in the run being gathered.
  void DrawInRun(BaseEntity* entity, const RunKey& key, EntityRenderer* renderer, KVTPassID pass);
  // Draws the run gathered so far, if any.
  void FlushRun(EntityRenderer* renderer, KVTPassID pass);
  // Forgets the streams of runs that the frame did not draw.
  void DropUndrawnRuns();
  // Notes the entity's count in the walk being made.
  void NoteChanges(const BaseEntity& entity);
  // Whether the last walk may be drawn again for the same entities.
  bool WalkStillHolds() const;

  KVTx_base::reffed_ptr<Camera3D> camera_;
  std::vector<KVTPassID> pass_ids_;
  std::vector<BaseEntity*> run_;
  RunKey run_key_;
  std::vector<KeptStreams> kept_streams_;
  Walk walk_;
  // While the last walk is drawn again.
  bool replaying_ = false;
};

template <typename It>
void RenderBin::PerformDraw(It first, It last, EntityRenderer* renderer, bool with_camera,
                            Entities entities) {
  Camera3D* const camera = camera_.get();
  if (with_camera) {
    if (camera == nullptr) return;
    camera->PreDraw(renderer, this);
  }
  const bool keep = entities != Entities::kUnknown;
  replaying_ = entities == Entities::kSame && WalkStillHolds();
  if (!replaying_) {
    walk_.passes.resize(keep ? pass_ids_.size() : 0);
    for (std::vector<Drawn>& drawn : walk_.passes) drawn.clear();
    walk_.changes.clear();
    walk_.complete = keep;
  }
  for (size_t p = 0; p < pass_ids_.size(); ++p) {
    const KVTPassID pass = pass_ids_[p];
    if (replaying_) {
      for (const Drawn& d : walk_.passes[p]) DrawInRun(d.entity, d.key, renderer, pass);
    } else if (walk_.complete) {
      WalkPass<true>(first, last, renderer, pass, p);
    } else {
      WalkPass<false>(first, last, renderer, pass, p);
    }
    FlushRun(renderer, pass);
  }
  replaying_ = false;
  DropUndrawnRuns();
  if (with_camera) camera->PostDraw(renderer, this);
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
      if (kRecord && record) drawn->push_back({entity, RunKey{}});
      if (gathering) {
        FlushRun(renderer, pass);
        gathering = false;
      }
      entity->Draw(renderer, this, pass);
      continue;
    }
    const RunKey key = entity->RunKeyForPass(pass);
    if (kRecord && record) drawn->push_back({entity, key});
    DrawInRun(entity, key, renderer, pass);
    gathering = !run_.empty();
  }
}

}  // namespace kvtcore::renderer
