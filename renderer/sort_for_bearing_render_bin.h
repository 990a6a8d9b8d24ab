#pragma once

// kvtcore::renderer::SortForBearingRenderBin: a list of entities sorted with a comparator
// again whenever it changed: after an addition, after a new comparator, or when the map
// camera has turned by more than 10 degrees since the last sort (no wrap-around at a full
// turn). It sorts at most once per frame, just before drawing; removals never re-sort. Only a
// map camera (vector::Camera) has a bearing: with no camera or another kind nothing is sorted.

#include "renderer/entity_comparator.h"
#include "renderer/render_bin.h"

#include <vector>

namespace kvtcore::renderer {

class SortForBearingRenderBin : public RenderBin {
 public:
  explicit SortForBearingRenderBin(KVTPassID pass_id, EntityComparator ordering = DefaultOrdering);
  explicit SortForBearingRenderBin(std::vector<KVTPassID> pass_ids,
                                   EntityComparator ordering = DefaultOrdering);
  ~SortForBearingRenderBin() override;

  void Draw(EntityRenderer* renderer) override { Draw(renderer, true); }
  void Draw(EntityRenderer* renderer, bool with_camera);
  void AddEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) override;
  // Removes the first entry holding the entity, keeping the order of the others.
  void RemoveEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) override;
  std::string StringValue() const override;

  void SetOrdering(EntityComparator ordering);
  void SetDefaultOrdering() { SetOrdering(DefaultOrdering); }

  const std::vector<KVTx_base::reffed_ptr<BaseEntity>>& entities() const { return entities_; }
  float bearing_at_last_sort() const { return bearing_at_last_sort_; }

 private:
  void SortIfNeeded();

  std::vector<KVTx_base::reffed_ptr<BaseEntity>> entities_;
  EntityComparator ordering_;
  float bearing_at_last_sort_ = 0;
  bool needs_sort_ = false;
};

}  // namespace kvtcore::renderer
