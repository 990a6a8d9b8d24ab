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
// Thread safety: rendering thread only; the renderer mutates bins while it applies queued
// operations or during a frame.

#include "renderer/base_entity.h"
#include "renderer/camera3d.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <memory>
#include <string>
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
  // The draw loop of every kind, over the entities [first, last) in the bin's order. With
  // `with_camera`, nothing is drawn without a camera and the drawing is bracketed by the
  // camera's PreDraw and PostDraw.
  template <typename It>
  void PerformDraw(It first, It last, EntityRenderer* renderer, bool with_camera);

 private:
  struct KeptStreams {
    KVTPassID pass = 0;
    RunKey key;
    int occurrence = 0;
    bool drawn = false;
    std::unique_ptr<RunStreams> streams;
  };

  // Draws `entity` in its pass: alone, or in the run being gathered.
  void DrawInRun(BaseEntity* entity, EntityRenderer* renderer, KVTPassID pass);
  // Draws the run gathered so far, if any.
  void FlushRun(EntityRenderer* renderer, KVTPassID pass);
  // Forgets the streams of runs that the frame did not draw.
  void DropUndrawnRuns();

  KVTx_base::reffed_ptr<Camera3D> camera_;
  std::vector<KVTPassID> pass_ids_;
  std::vector<BaseEntity*> run_;
  RunKey run_key_;
  std::vector<KeptStreams> kept_streams_;
};

template <typename It>
void RenderBin::PerformDraw(It first, It last, EntityRenderer* renderer, bool with_camera) {
  Camera3D* const camera = camera_.get();
  if (with_camera) {
    if (camera == nullptr) return;
    camera->PreDraw(renderer, this);
  }
  for (const KVTPassID pass : pass_ids_) {
    for (It it = first; it != last; ++it) {
      BaseEntity* const entity = &**it;  // held as a reference or a plain pointer
      if (entity->ShouldDraw(pass)) DrawInRun(entity, renderer, pass);
    }
    FlushRun(renderer, pass);
  }
  DropUndrawnRuns();
  if (with_camera) camera->PostDraw(renderer, this);
}

}  // namespace kvtcore::renderer
