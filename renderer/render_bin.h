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
// Thread safety: rendering thread only; the renderer mutates bins while it applies queued
// operations or during a frame.

#include "renderer/base_entity.h"
#include "renderer/camera3d.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <string>
#include <vector>

namespace kvtcore::renderer {

class EntityRenderer;

class RenderBin {
 public:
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
  KVTx_base::reffed_ptr<Camera3D> camera_;
  std::vector<KVTPassID> pass_ids_;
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
      BaseEntity* const entity = it->get();
      if (entity->ShouldDraw(pass)) entity->Draw(renderer, this, pass);
    }
  }
  if (with_camera) camera->PostDraw(renderer, this);
}

}  // namespace kvtcore::renderer
