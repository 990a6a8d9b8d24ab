#pragma once

// kvtcore::renderer::BaseEntity: what the renderer and its bins know of a drawable: the passes
// it takes part in, whether and how it draws in a pass, its visibility, transform and
// screen-plane flags, and the ordering that sorting bins read. The GL and Metal entities
// implement it.
//
// Lifecycle: the owner creates and configures an entity, hands it to the renderer
// (EntityRenderer::AddEntityDeferred), and removes it the same way. Each bin holding the entity
// keeps one use of it (Resource::UsingRef), and the renderer keeps one more for a frame after
// a removal, so its GPU objects outlive the removal by one frame. An entity that refuses its
// first use (WillStartUsingResource answers false: its GPU objects cannot be made) is reported
// and left out of the bins, so it is never drawn.
//
// Orderings: a sorting bin reads Ordering() while the entity sits in it, so the current
// ordering must not change under it. An owner that wants an entity to move sets a pending
// ordering (from any thread), then removes and re-adds the entity: the bin applies the pending
// ordering just before it inserts the entity. SetOrdering deletes the ordering that readers of
// Ordering() may hold: call it on the rendering thread, or before the entity is first added.

#include "renderer/math/matrix4f.h"
#include "renderer/mutex.h"
#include "renderer/pass_id.h"
#include "renderer/reference_counted.h"
#include "renderer/resource.h"
#include "renderer/world_anchor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvtcore::renderer {

class Camera3D;
class EntityOrdering;
class EntityRenderer;
class RenderBin;

// A box in the clip plane, in normalised device coordinates (x and y from -1 to 1 across the
// target), that holds every pixel an entity draws in a pass.
struct DrawnBounds {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// What makes entities drawable with one call: a kind (the class that knows how to merge them)
// and the GPU objects they share (texture, pipeline). Entities answering equal keys for a pass
// draw alike.
struct RunKey {
  const void* kind = nullptr;
  const void* first = nullptr;
  const void* second = nullptr;
  bool operator==(const RunKey&) const = default;
};

// The merged vertex and index streams of one run of a bin, kept by the bin between frames and
// made and read only by the run's kind.
class RunStreams {
 public:
  virtual ~RunStreams() = default;

  // Set by the bin before each draw of the run: true when the bin draws the walk of its last
  // frame again (RenderBin, Walks), so that the run's members, their order and everything
  // they draw are as at this run's last draw. Only the camera may have moved.
  bool unchanged() const { return unchanged_; }
  // Set instead when the bin draws that walk again with its entities re-sorted, added or
  // removed and nothing else changed: member i of the run was member earlier_members()[i] at
  // the run's last draw and draws as it drew then, or is new to the run (kNewMember). Members
  // of that draw that are not listed have left the run.
  static constexpr uint32_t kNewMember = UINT32_MAX;
  bool members_known() const { return members_known_; }
  const std::vector<uint32_t>& earlier_members() const { return earlier_members_; }

 private:
  friend class RenderBin;
  bool unchanged_ = false;
  bool members_known_ = false;
  std::vector<uint32_t> earlier_members_;
};

// A count that entities share with their owner and move whenever any of them changes how it
// draws: what ShouldDraw and RunKeyForPass answer and what its run's kind reads of it.
//
// Thread safety: rendering thread only (the reference count is any thread's).
class DrawChanges : public KVTx_base::ReferenceCounted {
 public:
  uint64_t count() const { return count_; }
  void Moved() { ++count_; }

 private:
  uint64_t count_ = 0;
};

class BaseEntity : public Resource {
 public:
  BaseEntity();

  virtual std::vector<KVTPassID> GetPasses() const = 0;
  virtual bool ShouldDraw(KVTPassID pass) const = 0;
  virtual void Draw(EntityRenderer* renderer, RenderBin* bin, KVTPassID pass) = 0;
  virtual void SetVisible(bool visible, KVTPassID pass) = 0;
  virtual bool IsVisible(KVTPassID pass) const = 0;
  virtual void SetTransform(const math::Matrix4f& transform) = 0;
  // Sets `transform`, which places a model anchored at `anchor` (world_anchor.h). An entity
  // that can leave the camera's part of it to the device keeps the anchor, until a later
  // SetTransform; the others set the transform alone.
  virtual void SetAnchoredTransform(const math::Matrix4f& transform, const WorldAnchor& anchor) {
    SetTransform(transform);
  }
  virtual math::Matrix4f Transform() const = 0;
  virtual bool DrawsInScreenPlane() const = 0;
  virtual void SetDrawsInScreenPlane(bool draws) = 0;
  virtual bool PixelAlignsInScreenPlane() const = 0;
  virtual void SetPixelAlignsInScreenPlane(bool aligns) = 0;
  virtual std::string StringValue() const = 0;

  // Runs. A bin draws neighbours (in its order, among those that draw in the pass) with equal
  // run keys through the first one's DrawRun, a run at a time; an entity whose key has no kind
  // draws alone, with Draw, as does a run of one. Only an entity whose class said so
  // (MarkDrawsInRuns, in its constructor) is asked its key: the others, most of a frame's
  // entities, never run, and a bin spares them the call.
  virtual RunKey RunKeyForPass(KVTPassID pass) const { return {}; }
  // Draws `count` entities (all of this entity's kind and key, in draw order) as Draw would one
  // after the other, keeping what it builds in `*streams` for the next frame's run at the same
  // place of the bin.
  virtual void DrawRun(EntityRenderer* renderer, RenderBin* bin, KVTPassID pass,
                       BaseEntity* const* run, size_t count, std::unique_ptr<RunStreams>* streams) {
  }
  // Gathering bins (RenderBin, Gathering): before a pass's runs draw, the first of the members
  // of each key that the pass draws is handed all of them, in draw order, to make in `*pool`
  // (kept by the bin for the key from draw to draw) what they share, so that a member keeps its
  // bytes in one place whichever run takes it; the runs then find it as RenderBin::run_pool().
  // False (the default): the kind keeps nothing shared, and each run draws from its own.
  virtual bool PrepareRunPool(EntityRenderer* renderer, RenderBin* bin, KVTPassID pass,
                              BaseEntity* const* members, size_t count,
                              std::unique_ptr<RunStreams>* pool) {
    return false;
  }
  // Where the entity draws in `pass` with `camera`, as its run would draw it; false (the
  // default) when it cannot say, as for geometry that reaches behind the eye. Asked only of an
  // entity with a run key, by bins that gather runs across entities whose boxes are apart.
  virtual bool DrawnBoundsForPass(KVTPassID pass, const Camera3D& camera, DrawnBounds* bounds) {
    return false;
  }
  // The count this entity moves whenever it changes how it draws; null (the default) for an
  // entity that says nothing, which bins then ask every frame.
  virtual const DrawChanges* draw_changes() const { return nullptr; }

  // Whether the bin asks the entity its run key (see Runs above).
  bool draws_in_runs() const { return draws_in_runs_; }
  // A number no other entity of the process had: what a bin remembers of an entity from one
  // frame to the next, since a new entity may be made where a deleted one lay.
  uint64_t serial() const { return serial_; }
  // The most entities of its kind one DrawRun takes (the bin asks the first of each run); a
  // longer stretch is drawn as several runs. Kinds that address 16-bit indices take 8,192.
  static constexpr size_t kDefaultRunLength = 8192;
  virtual size_t RunLengthLimit() const { return kDefaultRunLength; }

  // The current ordering (null when none), read without locking.
  virtual const EntityOrdering* Ordering() const;
  // Replaces (and deletes) the current ordering.
  virtual void SetOrdering(std::unique_ptr<EntityOrdering> ordering);
  // Replaces (and deletes) the pending ordering; thread-safe.
  virtual void SetPendingOrdering(std::unique_ptr<EntityOrdering> ordering);
  // Makes a pending ordering the current one; nothing when none is pending.
  virtual void ApplyPendingOrdering();

 protected:
  ~BaseEntity() override;

  // Called by the constructor of a class that overrides RunKeyForPass.
  void MarkDrawsInRuns() { draws_in_runs_ = true; }

 private:
  // The lock of the entity's ordering pointers: one of a few locks every entity shares, picked
  // by its address, so that an entity (of which a map holds a hundred thousand) carries no lock
  // of its own. No code holds two of them at once, and an old ordering is deleted after its
  // lock is let go, so sharing them cannot deadlock.
  KVTx_base::Mutex& ordering_mutex() const;

  // The current and pending orderings, in a record made (under ordering_mutex()) with the first
  // ordering set and kept for the entity's life: most entities never have one.
  struct Orderings {
    std::unique_ptr<EntityOrdering> ordering;
    // Under ordering_mutex().
    std::unique_ptr<EntityOrdering> pending_ordering;
  };
  // The record, made now when there is none; under ordering_mutex().
  Orderings& orderings();
  std::atomic<Orderings*> orderings_{nullptr};
  const uint64_t serial_;
};

}  // namespace kvtcore::renderer
