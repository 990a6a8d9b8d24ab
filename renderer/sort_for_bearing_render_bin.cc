/*
 * Draws entities in comparator order, sorting lazily: adding an entity or changing the comparator
 * only sets a flag, and Draw acts on it before passing the list on. Each entry in the list holds
 * one use of its entity, taken on adding and given back on removal or destruction.
 */
#include "renderer/sort_for_bearing_render_bin.h"

#include "base/class_name.h"
#include "model/geometry/string_printf.h"
#include "renderer/vector/camera.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kvtcore::renderer {

namespace {
// 10 degrees in radians, as a single-precision value.
constexpr float kResortBearingChange = 0.17453294f;
}  // namespace

SortForBearingRenderBin::SortForBearingRenderBin(KVTPassID pass_id, EntityComparator ordering)
    : RenderBin(pass_id), ordering_(std::move(ordering)) {}

SortForBearingRenderBin::SortForBearingRenderBin(std::vector<KVTPassID> pass_ids,
                                                 EntityComparator ordering)
    : RenderBin(std::move(pass_ids)), ordering_(std::move(ordering)) {}

SortForBearingRenderBin::~SortForBearingRenderBin() {
  for (const auto& entity : entities_) entity->UsingUnref();
}

void SortForBearingRenderBin::Draw(EntityRenderer* renderer, bool with_camera) {
  SortIfNeeded();
  PerformDraw(entities_.begin(), entities_.end(), renderer, with_camera);
}

void SortForBearingRenderBin::AddEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) {
  // A refused use leaves no entry, so each entry has exactly one use to give back.
  if (!TakeUse(entity.get())) return;
  entities_.push_back(entity);
  needs_sort_ = true;
}

void SortForBearingRenderBin::RemoveEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) {
  const auto it = std::find(entities_.begin(), entities_.end(), entity);
  if (it == entities_.end()) return;
  entities_.erase(it);
  entity->UsingUnref();
}

void SortForBearingRenderBin::SetOrdering(EntityComparator ordering) {
  ordering_ = std::move(ordering);
  needs_sort_ = true;
}

void SortForBearingRenderBin::SortIfNeeded() {
  const auto* camera = dynamic_cast<const vector::Camera*>(this->camera().get());
  // The flag stays set here, so a pending sort waits for a draw with a map camera.
  if (camera == nullptr) return;
  const float bearing = static_cast<float>(camera->GetCameraPosition().bearing);
  if (!needs_sort_) {
    // Measured from the last sort, not the last frame, so slow turns add up: after a sort at 0.10,
    // a bearing of 0.25 keeps the order and 0.30 sorts again.
    needs_sort_ = std::abs(bearing - bearing_at_last_sort_) > kResortBearingChange;
    if (!needs_sort_) return;
  }
  if (entities_.size() >= 2) {
    std::sort(
        entities_.begin(), entities_.end(),
        [this](const KVTx_base::reffed_ptr<BaseEntity>& a,
               const KVTx_base::reffed_ptr<BaseEntity>& b) { return ordering_(a.get(), b.get()); });
  }
  // Noted even with fewer than two entities, which are in order already.
  bearing_at_last_sort_ = bearing;
  needs_sort_ = false;
}

std::string SortForBearingRenderBin::StringValue() const {
  return utils::kvtutils::StringPrintf(
      "<%s: pass_id=%s>", KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__).c_str(),
      pass_id_array_string().c_str());
}

}  // namespace kvtcore::renderer
