/*
 * Draws tile entities grouped by zoom level, with one sorted bin per level that is made on the
 * first entity and dropped with the last. AddEntity() records each entity's level and a count of
 * its adds, and RemoveEntity() relies on that record rather than on the entity's current ordering.
 * Draw() runs the camera once around all the levels.
 */
#include "mapview/KVTVectorTileRenderBin.h"

#include "Vector/base/entity_orderings.h"
#include "base/class_name.h"
#include "model/geometry/string_printf.h"
#include "renderer/sorted_render_bin.h"

namespace kvtcore::vector {

using KVTx_base::reffed_ptr;
using renderer::BaseEntity;
using renderer::SortedRenderBin;

namespace kvt_vector_tile_render_bin {

// Sorted bins compare raw entities; the tile orderings compare held ones. Insertions are the
// only comparisons, so the extra references cost nothing per frame.
bool CompareByZOrdering(const BaseEntity* a, const BaseEntity* b) {
  // The held pointers need non-const entities, hence the casts; the references last only for the
  // comparison.
  return ZOrdering::Compare(reffed_ptr<BaseEntity>(const_cast<BaseEntity*>(a)),
                            reffed_ptr<BaseEntity>(const_cast<BaseEntity*>(b)));
}

// The entity's level, or -1 when this bin does not draw it.
int32_t LevelOf(const BaseEntity& entity) {
  // An entity without an ordering, or with one of another kind, fails the cast and gets -1. Levels
  // from 0 up to and including kMaxLevel are accepted.
  const auto* ordering = dynamic_cast<const ZOrdering*>(entity.Ordering());
  if (ordering == nullptr) return -1;
  if (ordering->zoom < 0 || ordering->zoom > KVTVectorTileRenderBin::kMaxLevel) return -1;
  return ordering->zoom;
}

}  // namespace kvt_vector_tile_render_bin

namespace kvtrb = kvt_vector_tile_render_bin;

KVTVectorTileRenderBin::KVTVectorTileRenderBin(std::vector<renderer::KVTPassID> pass_ids)
    : RenderBin(std::move(pass_ids)) {}

KVTVectorTileRenderBin::~KVTVectorTileRenderBin() = default;

void KVTVectorTileRenderBin::SetCamera(const reffed_ptr<renderer::Camera3D>& camera) {
  RenderBin::SetCamera(camera);
  if (this->camera() == nullptr) return;
  for (auto& [level, bin] : levels_) {
    // Reaches the level bins made before there was a camera; AddEntity() passes it to later ones.
    if (bin->camera() == nullptr) bin->SetCamera(this->camera());
  }
}

void KVTVectorTileRenderBin::AddEntity(const reffed_ptr<BaseEntity>& entity) {
  if (entity == nullptr) return;
  // The level bin would apply a pending ordering itself, after the level was chosen.
  entity->ApplyPendingOrdering();
  auto placed = placements_.find(entity.get());
  // A repeated add stays on the recorded level even if the ordering's zoom has changed since, so
  // one entity is never spread over two levels.
  const int32_t level =
      placed != placements_.end() ? placed->second.level : kvtrb::LevelOf(*entity);
  if (level < 0) return;
  std::unique_ptr<SortedRenderBin>& bin = levels_[level];
  if (bin == nullptr) {
    bin = std::make_unique<SortedRenderBin>(pass_ids(), kvtrb::CompareByZOrdering);
    if (camera() != nullptr) bin->SetCamera(camera());
  }
  const size_t before = bin->size();
  bin->AddEntity(entity);
  if (placed == placements_.end() && bin->size() == before) {
    // Refused (its GPU objects cannot be made): the level bin holds nothing of it.
    if (before == 0) levels_.erase(level);
    return;
  }
  if (placed != placements_.end()) {
    ++placed->second.count;
  } else {
    placements_.emplace(entity.get(), Placement{level, 1});
  }
}

void KVTVectorTileRenderBin::RemoveEntity(const reffed_ptr<BaseEntity>& entity) {
  if (entity == nullptr) return;
  auto placed = placements_.find(entity.get());
  if (placed == placements_.end()) return;
  // Copied first, because the erase below invalidates the iterator.
  const int32_t level = placed->second.level;
  if (--placed->second.count == 0) placements_.erase(placed);
  auto it = levels_.find(level);
  if (it == levels_.end()) return;
  it->second->RemoveEntity(entity);
  // Added twice and removed once, an entity still has a count of 1, and its level bin is kept.
  if (it->second->size() == 0 && placements_.count(entity.get()) == 0) levels_.erase(it);
}

void KVTVectorTileRenderBin::Draw(renderer::EntityRenderer* renderer) {
  renderer::Camera3D* const camera = this->camera().get();
  if (camera == nullptr) return;
  camera->PreDraw(renderer, this);
  // The level bins skip their own camera steps, since the calls around this loop cover them all.
  for (auto& [level, bin] : levels_) bin->Draw(renderer, /*with_camera=*/false);
  camera->PostDraw(renderer, this);
}

void KVTVectorTileRenderBin::FrameSkipped() {
  for (auto& [level, bin] : levels_) bin->FrameSkipped();
}

std::string KVTVectorTileRenderBin::StringValue() const {
  return utils::kvtutils::StringPrintf(
      "<%s : %s>", KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__).c_str(),
      pass_id_array_string().c_str());
}

std::vector<int32_t> KVTVectorTileRenderBin::Levels() const {
  std::vector<int32_t> levels;
  for (const auto& [level, bin] : levels_) levels.push_back(level);
  return levels;
}

// The pointer is borrowed and dangles once the level's last entity is removed; an absent level
// gives null.
SortedRenderBin* KVTVectorTileRenderBin::LevelBin(int32_t level) const {
  auto it = levels_.find(level);
  return it == levels_.end() ? nullptr : it->second.get();
}

}  // namespace kvtcore::vector
