/*
 * Keeps a list of entities in insertion order, where every entry holds one use, taken by AddEntity
 * and released by RemoveEntity or the destructor.
 */
#include "renderer/ordered_render_bin.h"

#include "base/class_name.h"
#include "model/geometry/string_printf.h"

#include <algorithm>

namespace kvtcore::renderer {

OrderedRenderBin::~OrderedRenderBin() {
  for (const auto& entity : entities_) entity->UsingUnref();
}

void OrderedRenderBin::AddEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) {
  if (!TakeUse(entity.get())) return;
  entities_.push_back(entity);
  // Counts entries, not distinct entities. An entity must answer the same here and in
  // RemoveEntity, or Draw picks its path from a wrong count.
  if (entity->draws_in_runs()) ++runners_;
}

void OrderedRenderBin::RemoveEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) {
  const auto it = std::find(entities_.begin(), entities_.end(), entity);
  if (it == entities_.end()) return;
  entities_.erase(it);
  if (entity->draws_in_runs()) --runners_;
  entity->UsingUnref();
}

std::string OrderedRenderBin::StringValue() const {
  return utils::kvtutils::StringPrintf(
      "<%s: pass_id=%s>", KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__).c_str(),
      pass_id_array_string().c_str());
}

}  // namespace kvtcore::renderer
