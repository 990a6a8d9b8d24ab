/*
 * Keeps the icon sprites of many labels in one shared sprite group. Adding and removing labels
 * only fills two queues and flips the label's in-batch flag; PrepareToDraw then drains both queues
 * and compares each remaining record with its label. A record keeps the exact sprites given to the
 * group, so they can be taken out again later.
 */
#include "Vector/labeling/feature_labeler/label_batch.h"

#include "Vector/text_entities/kvt_entity_resources.h"

namespace kvtcore::vector {

GLBaseLabelIconBatch::GLBaseLabelIconBatch(std::shared_ptr<KVTEntityResources> resources,
                                           renderer::KVTPassID pass, bool screen_order)
    : pass_(pass), sprite_group_(new MultiSpriteEntityGroup(std::move(resources), pass,
                                                            "GLBaseLabelIconBatch", screen_order),
                                 KVTx_base::kAdoptReference) {}

GLBaseLabelIconBatch::~GLBaseLabelIconBatch() = default;

void GLBaseLabelIconBatch::AddLabel(const Label& label) {
  if (label == nullptr || records_.contains(label) || pending_additions_.contains(label)) return;
  // CanRenderLabel is not tested here, so that is up to the caller. The flag below is set at once,
  // although the sprites reach the group only in the next PrepareToDraw.
  pending_additions_.insert(label);
  label->set_icons_are_rendered_in_batch(true);
}

bool GLBaseLabelIconBatch::RemoveLabel(const Label& label) {
  // A label still waiting has no sprites in the group, so dropping it from the queue is enough.
  if (pending_additions_.erase(label) > 0) {
    label->set_icons_are_rendered_in_batch(false);
    return true;
  }
  if (records_.contains(label)) {
    pending_removals_.insert(label);
    label->set_icons_are_rendered_in_batch(false);
    return true;
  }
  return false;
}

bool GLBaseLabelIconBatch::CanRenderLabel(const DrawableRenderLabel& label) const {
  if (label.GetIconsPassID() != pass_ || label.animation_state() != 0) return false;
  // Lying in the map plane rules out point labels only.
  if (label.label_type() == DrawableRenderLabel::kPointLabel && label.in_map_plane()) return false;
  return !label.HasIconWithSeparateLayers();
}

void GLBaseLabelIconBatch::RemoveNonRenderableLabels() {
  for (const auto& [label, record] : records_) {
    if (CanRenderLabel(*label)) continue;
    // Queued, not erased: erasing from records_ here would invalidate the running loop.
    pending_removals_.insert(label);
    label->set_icons_are_rendered_in_batch(false);
  }
}

void GLBaseLabelIconBatch::RemoveSprites(const LabelRecord& record,
                                         const renderer::Behavior* behavior) {
  // Goes by the record's list, since the label may have replaced its sprites after handing them
  // over.
  for (const SpriteRef& s : record.sprites) sprite_group_->RemoveSprite(s.get(), behavior);
}

void GLBaseLabelIconBatch::TakeSprites(const DrawableRenderLabel& label, LabelRecord& record,
                                       const renderer::Behavior* behavior) {
  record.sprites = label.composite_icon_sprites();
  record.sprites_version = label.icon_sprites_version();
  for (const SpriteRef& s : record.sprites) sprite_group_->AddSprite(s, behavior);
}

bool GLBaseLabelIconBatch::PrepareToDraw(renderer::EntityRenderer* renderer, const Camera* camera,
                                         bool camera_changed,
                                         DrawableRenderLabel::RenderingFlags flags,
                                         const renderer::Behavior* behavior) {
  // Must be read before the queues are cleared below.
  bool changed = !pending_additions_.empty() || !pending_removals_.empty();
  for (const Label& label : pending_removals_) {
    if (auto it = records_.find(label); it != records_.end()) {
      RemoveSprites(it->second, behavior);
      records_.erase(it);
    }
  }
  pending_removals_.clear();
  for (const Label& label : pending_additions_) {
    LabelRecord& record = records_[label];
    record.alpha = label->current_alpha();
    TakeSprites(*label, record, behavior);
  }
  pending_additions_.clear();
  for (auto& [label, record] : records_) {
    // If the record holds version 3 and the label is at 4, the old sprites leave the group before
    // the new ones are taken.
    if (label->icon_sprites_version() != record.sprites_version) {
      RemoveSprites(record, behavior);
      TakeSprites(*label, record, behavior);
      changed = true;
    }
    if (label->current_alpha() != record.alpha) {
      record.alpha = label->current_alpha();
      changed = true;
    }
  }
  if (!added_to_renderer_ && renderer != nullptr) {
    sprite_group_->AddToRenderer(renderer, behavior);
    added_to_renderer_ = true;
    changed = true;
  }
  // UpdateSprites stands first because || would skip it whenever changed is already true.
  return sprite_group_->UpdateSprites(camera, (flags & DrawableRenderLabel::kUnsnapped) != 0,
                                      behavior) ||
         changed;
}

}  // namespace kvtcore::vector
