/*
 * Splits a tile's areas into one AreaGroup for each plane and grade, and maps feature styles to
 * their zoom styles by content. CreateGroups is the way in: it bins the areas, then builds a group
 * from each run. The drawing calls have empty bodies here, so a group accepts them without effect.
 * KVTAreaGroupWrapper passes resources on to a group until it is reset.
 */
#include "Vector/area_group.h"

#include "Vector/KVTArea.h"
#include "Vector/Metal/metal_area_uniform_state.h"
#include "Vector/feature_z_ordering.h"
#include "renderer/base_entity.h"
#include "Vector/stroke_layer.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "tiles/KVTTileCoords.h"

#include <utility>

namespace kvtcore::vector {

// Has to agree with FeatureStyleEqual: styles that compare equal must hash alike, or the index
// would hold the same style twice.
size_t AreaGroup::FeatureStyleHash::operator()(
    const std::shared_ptr<KVTModelFeatureStyle>& style) const {
  return style != nullptr ? style->hash() : 0;
}

bool AreaGroup::FeatureStyleEqual::operator()(
    const std::shared_ptr<KVTModelFeatureStyle>& a,
    const std::shared_ptr<KVTModelFeatureStyle>& b) const {
  // Null equals only null, and handling it first keeps the member call below from running on a
  // null pointer.
  if (a == nullptr || b == nullptr) return a == b;
  return a == b || a->isEqualToModelFeatureStyle(b.get());
}

const AreaGroup::ZoomStyles* AreaGroup::FeatureStyleZoomStyles::Find(
    const std::shared_ptr<KVTModelFeatureStyle>& style) const {
  const auto it = index_.find(style);
  // Points into entries_, so the result should not be kept across a later Set, which can overwrite
  // that entry or append new ones.
  return it != index_.end() ? &entries_[it->second].second : nullptr;
}

void AreaGroup::FeatureStyleZoomStyles::Set(const std::shared_ptr<KVTModelFeatureStyle>& style,
                                            ZoomStyles zoom_styles) {
  // The current size is the slot a new entry is about to take: the first style gets 0, the second
  // 1. Setting the first again inserts nothing and overwrites slot 0, so entries stay in order of
  // first insertion.
  const auto [it, inserted] = index_.try_emplace(style, entries_.size());
  if (inserted) {
    entries_.emplace_back(style, std::move(zoom_styles));
  } else {
    entries_[it->second].second = std::move(zoom_styles);
  }
}

AreaGroup::AreaGroup(std::shared_ptr<const KVTTileCoords> tile_coords, Areas areas,
                     const ZOrdering& z_ordering,
                     const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                     std::shared_ptr<KVTEntityResources> entity_resources,
                     std::shared_ptr<KVTCoreServerResourceManager> resource_manager,
                     renderer::KVTPassID pass_id, std::shared_ptr<KVTModelStyle> override_style,
                     bool absolute_zoom_ranges)
    : FeatureGroup(std::move(entity_resources)), tile_coords_(std::move(tile_coords)),
      z_ordering_(z_ordering), resource_manager_(std::move(resource_manager)), pass_id_(pass_id),
      absolute_zoom_ranges_(absolute_zoom_ranges) {}

AreaGroup::~AreaGroup() = default;

void AreaGroup::CreateGroups(const std::shared_ptr<KVTArea>* first,
                             const std::shared_ptr<KVTArea>* last,
                             const std::shared_ptr<const KVTTileCoords>& tile_coords,
                             const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                             const std::shared_ptr<KVTEntityResources>& entity_resources,
                             const std::shared_ptr<KVTCoreServerResourceManager>& resource_manager,
                             renderer::KVTPassID pass_id, int32_t sub_pass,
                             const std::shared_ptr<KVTModelStyle>& override_style,
                             std::vector<KVTx_base::reffed_ptr<FeatureGroup>>* output) {
  // The coordinates are dereferenced for binning and the zoom, so null ends the call with `output`
  // untouched. Otherwise groups are appended and existing elements stay.
  if (tile_coords == nullptr || output == nullptr) return;
  const auto map =
      ordering::ZGradeBinGenerator<KVTArea>()(first, last, style_table.get(), *tile_coords);
  for (const auto& [key, run] : map.bins) {
    const ZOrdering ordering(sub_pass, tile_coords->zoom(), key.plane, key.grade, 0, 0);
    // A run is a half-open range passed on as pointer and count, which needs its elements to be
    // contiguous and the run not to be empty, since `run.first` is dereferenced.
    output->emplace_back(
        new AreaGroup(tile_coords, Areas(&*run.first, static_cast<size_t>(run.end - run.first)),
                      ordering, style_table, entity_resources, resource_manager, pass_id,
                      override_style, /*absolute_zoom_ranges=*/false),
        KVTx_base::kAdoptReference);
  }
}

void AreaGroup::SetTransform(const math::Matrix4f&, const KVTx_base::reffed_ptr<Camera>&) {}
void AreaGroup::AddEntitiesToRenderer(renderer::EntityRenderer*, renderer::Behavior*, bool) {}
void AreaGroup::RemoveEntitiesFromRenderer(renderer::EntityRenderer*, renderer::Behavior*) {}
bool AreaGroup::UpdateEntitiesWithRenderer(renderer::EntityRenderer*, renderer::Behavior*, bool,
                                           bool, bool, bool* needs_transform) {
  // The out parameter is optional; when given it is overwritten, so the caller does not read a
  // stale value.
  if (needs_transform != nullptr) *needs_transform = false;
  return false;
}
void AreaGroup::SetStencilType(StencilType) {}
void AreaGroup::SetFadeState(FadeState) {}
void AreaGroup::SetFadeAlpha(float) {}
void AreaGroup::SetVisible(bool) {}
void AreaGroup::HandleResource(const std::shared_ptr<KVTServerResource>&) {}

size_t AreaGroup::placeholder_count() const {
  // The count is right only while the lock is held; another thread may change it once this
  // returns.
  KVTx_corex::MutexLock lock(&mutex_);
  return placeholder_entities_.size();
}

bool AreaGroup::late_entities_ready() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return late_entities_ready_;
}

}  // namespace kvtcore::vector

std::shared_ptr<KVTAreaGroupWrapper>
KVTAreaGroupWrapper::initWithAreaGroup(kvtcore::vector::AreaGroup* group) {
  return std::make_shared<KVTAreaGroupWrapper>(Private{}, group);
}

void KVTAreaGroupWrapper::resetAreaGroup() {
  // Shares the mutex with handleResource, so this waits for a running delivery to finish. Once it
  // returns, the wrapper makes no further calls into the group.
  KVTx_corex::MutexLock lock(&_mutex);
  _areaGroup = nullptr;
}

void KVTAreaGroupWrapper::handleResource(const std::shared_ptr<KVTServerResource>& resource) {
  // Held throughout the group's HandleResource so the pointer cannot be reset midway. The group
  // must therefore not call back into this wrapper from there. After a reset the resource is
  // dropped.
  KVTx_corex::MutexLock lock(&_mutex);
  if (_areaGroup != nullptr) _areaGroup->HandleResource(resource);
}
