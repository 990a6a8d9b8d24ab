#pragma once

// kvtcore::vector::KVTVectorTileRenderBin: the one bin of the map's tile passes. It groups its
// entities into levels by the Z of their ZOrdering (0 to 22) and draws level by level, lowest
// first, each level in every pass before the next level starts; inside a level the entities
// keep the ZOrdering order. So the drawing order is level, then pass, then entity (an ordinary
// sorted bin loops over passes outermost).
//
// An entity whose ordering is missing, is no ZOrdering, or has a Z outside 0..22 is not drawn
// by this bin; removing it does nothing. A level's bin exists only while it holds an entity
// and gets the tile bin's camera when made. An entity is removed from the level it was added
// to, even when its ordering changed in between.
//
// Thread safety: rendering thread only, like every render bin.

#include "renderer/render_bin.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kvtcore::renderer {
class SortedRenderBin;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class KVTVectorTileRenderBin : public renderer::RenderBin {
 public:
  static constexpr int32_t kMaxLevel = 22;

  explicit KVTVectorTileRenderBin(std::vector<renderer::KVTPassID> pass_ids);
  ~KVTVectorTileRenderBin() override;

  // Stores the camera and hands it to each level bin that has none yet.
  void SetCamera(const KVTx_base::reffed_ptr<renderer::Camera3D>& camera) override;
  // Nothing without a camera; otherwise every level inside one camera bracket.
  void Draw(renderer::EntityRenderer* renderer) override;
  void AddEntity(const KVTx_base::reffed_ptr<renderer::BaseEntity>& entity) override;
  void RemoveEntity(const KVTx_base::reffed_ptr<renderer::BaseEntity>& entity) override;
  // Every level's.
  void FrameSkipped() override;
  // "<KVTVectorTileRenderBin : { 7 8 9 10 }>".
  std::string StringValue() const override;

  // The levels that hold entities, ascending.
  std::vector<int32_t> Levels() const;
  // The level's bin, or null.
  renderer::SortedRenderBin* LevelBin(int32_t level) const;

 private:
  std::map<int32_t, std::unique_ptr<renderer::SortedRenderBin>> levels_;
  // Where each held entity went, with the number of times it was added there.
  struct Placement {
    int32_t level;
    int32_t count;
  };
  std::unordered_map<const renderer::BaseEntity*, Placement> placements_;
};

}  // namespace kvtcore::vector
