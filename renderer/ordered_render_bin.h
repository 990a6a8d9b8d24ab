#pragma once

// kvtcore::renderer::OrderedRenderBin: draws its entities in the order they were added (the
// renderer's default bins for passes 1 to 4). An entity added twice is listed, and drawn,
// twice; one that refuses its use is not listed. The list is contiguous: drawing walks it every
// frame, while a removal already pays for finding its entry. A bin none of whose entities draws
// in runs asks each entity whether it draws and draws it, nothing more.

#include "renderer/render_bin.h"

#include <vector>

namespace kvtcore::renderer {

class OrderedRenderBin : public RenderBin {
 public:
  using RenderBin::RenderBin;
  ~OrderedRenderBin() override;

  void Draw(EntityRenderer* renderer) override { Draw(renderer, true); }
  void Draw(EntityRenderer* renderer, bool with_camera) {
    if (runners_ == 0) {
      PerformPlainDraw(entities_.begin(), entities_.end(), renderer, with_camera);
    } else {
      PerformDraw(entities_.begin(), entities_.end(), renderer, with_camera);
    }
  }
  void AddEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) override;
  // Removes the first entry holding the entity; nothing when it is not held.
  void RemoveEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) override;
  std::string StringValue() const override;

  const std::vector<KVTx_base::reffed_ptr<BaseEntity>>& entities() const { return entities_; }

 private:
  std::vector<KVTx_base::reffed_ptr<BaseEntity>> entities_;
  // How many entries draw in runs: most ordered bins hold none, and draw without run bookkeeping.
  size_t runners_ = 0;
};

}  // namespace kvtcore::renderer
