/*
 * Holds the labels on screen, brings them up to date each frame and shares out their texts and
 * icons among batches. A label sits both in a set and in a map by identifier, and
 * AddOrReplaceLabel and RemoveLabel change the two together. PrepareToDraw works in a fixed order:
 * camera, delegate, animation, visibility, removal of what turned invisible, batch assignment,
 * then the drawing preparation of labels and batches. RemoveLabel does not mark labels_state_
 * itself; its callers do so, which lets a whole list count as one change.
 */
#include "Vector/labeling/feature_labeler/label_renderer.h"

#include "Vector/indoor/label_update_delegate.h"
#include "Vector/labeling/feature_labeler/gl_label_text_batch.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/entity_renderer.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/mutable_state.h"

namespace kvtcore::vector {
namespace {

}  // namespace

LabelRenderer::LabelRenderer(renderer::EntityRenderer* renderer,
                             std::shared_ptr<KVTEntityResources> resources,
                             KVTx_base::reffed_ptr<Camera> camera,
                             std::shared_ptr<platform::foundation::Thread> thread)
    : renderer_(renderer), camera_(std::move(camera)),
      labels_state_(new MutableState, KVTx_base::kAdoptReference), thread_(std::move(thread)) {
  // Opaque labels' texts go to the first batch, fading ones to the second.
  constexpr renderer::KVTPassID kTextStrokesPass = 24, kTextOutlinesPass = 23;
  // The order matters, because a label goes to the first batch that accepts it and text_batches()
  // promises the opaque one first.
  for (const bool fade : {false, true}) {
    text_batches_.push_back(KVTx_base::reffed_ptr<GLBaseLabelBatch>(
        new GLLabelTextBatch(resources, kTextStrokesPass, kTextOutlinesPass, fade),
        KVTx_base::kAdoptReference));
  }
  // Having no resources at all counts as GL.
  const bool gl_only = resources == nullptr || !resources->isMetalActive();
  // Passes whose icons must keep their screen order draw on GL only; on Metal those labels
  // draw their icons themselves.
  struct IconPass {
    renderer::KVTPassID pass;
    bool gl_only_with_screen_order;
  };
  static constexpr IconPass kIconPasses[] = {{22, true},  {27, false}, {28, false}, {30, true},
                                             {29, false}, {35, true},  {42, false}, {41, true}};
  for (const IconPass& p : kIconPasses) {
    // A skipped pass gets no map entry, so IconBatchesForPass answers null for it and its labels
    // stay unbatched.
    if (p.gl_only_with_screen_order && !gl_only) continue;
    icon_batches_[p.pass].push_back(KVTx_base::reffed_ptr<GLBaseLabelBatch>(
        new GLBaseLabelIconBatch(resources, p.pass, p.gl_only_with_screen_order),
        KVTx_base::kAdoptReference));
  }
}

LabelRenderer::~LabelRenderer() = default;

const std::vector<KVTx_base::reffed_ptr<GLBaseLabelBatch>>*
LabelRenderer::IconBatchesForPass(renderer::KVTPassID pass) const {
  // The lookup must not create an entry for an unknown pass. The returned pointer stays good for
  // the renderer's lifetime, since the map is filled only in the constructor.
  const auto it = icon_batches_.find(pass);
  return it != icon_batches_.end() ? &it->second : nullptr;
}

void LabelRenderer::AddOrReplaceLabel(const Label& label) {
  if (label == nullptr) return;
  // This also applies when the very same label is added again: it is taken out completely first,
  // and the removed callback runs before the added one.
  RemoveLabelWithIdentifier(label->clone_invariant_id());
  if (fade_) label->PrepareForAddition();
  labels_.insert(label);
  // Makes the next PrepareToDraw run the camera update even if the camera stood still, so the new
  // label gets laid out.
  labels_changed_ = true;
  labels_by_identifier_[label->clone_invariant_id()] = label;
  if (added_callback_) added_callback_(label);
}

void LabelRenderer::AddLabels(const std::vector<Label>& labels) {
  if (labels.empty()) return;
  for (const Label& label : labels) AddOrReplaceLabel(label);
  labels_state_->mutate_state();
  if (delegate_ != nullptr) {
    delegate_->UpdateLabels(
        std::vector<std::shared_ptr<RenderLabel>>(labels.begin(), labels.end()));
  }
}

// Replaces labels as AddLabels does, but does not pass the list on to the delegate.
void LabelRenderer::UpdateLabels(const std::vector<Label>& labels) {
  for (const Label& label : labels) AddOrReplaceLabel(label);
}

void LabelRenderer::RemoveLabel(const Label& label) {
  // Held by value: erasing the label's entries may drop the last other reference.
  const Label held = label;
  RemoveLabelFromBatches(held);
  held->RemoveEntitiesFromRenderer(renderer_, active_behavior_);
  labels_.erase(held);
  labels_by_identifier_.erase(held->clone_invariant_id());
  // Called last, so the callback already finds the label gone from the set and the map, while
  // `held` keeps it alive.
  if (removed_callback_) removed_callback_(held);
}

void LabelRenderer::RemoveLabels(const std::vector<Label>& labels) {
  if (labels.empty()) return;
  for (const Label& label : labels) RemoveLabel(label);
  labels_state_->mutate_state();
}

bool LabelRenderer::RemoveLabelWithIdentifier(const void* id) {
  const auto it = labels_by_identifier_.find(id);
  if (it == labels_by_identifier_.end()) return false;
  // A copy is needed because RemoveLabel erases the map entry that `it` points to.
  const Label label = it->second;
  // Has to be read before RemoveLabel takes the label out of the set.
  const bool held = labels_.contains(label);
  RemoveLabel(label);
  labels_state_->mutate_state();
  return held;
}

void LabelRenderer::RemoveLabelsWithIdentifiers(const std::vector<const void*>& ids) {
  for (const void* id : ids) RemoveLabelWithIdentifier(id);
}

void LabelRenderer::FadeOutLabelsWithIdentifiers(const std::vector<const void*>& ids) {
  for (const void* id : ids) {
    if (!fade_) {
      RemoveLabelWithIdentifier(id);
    } else if (const auto it = labels_by_identifier_.find(id); it != labels_by_identifier_.end()) {
      // The label stays in the set and the map, and a later PrepareToDraw removes it once it is no
      // longer visible. Unknown identifiers are ignored with or without fade.
      it->second->PrepareForRemoval();
    }
  }
}

void LabelRenderer::ClearLabels() {
  if (labels_.empty()) return;
  // RemoveLabel erases from labels_, which would invalidate an iterator over it, so the loop runs
  // over a copy.
  const std::vector<Label> all(labels_.begin(), labels_.end());
  for (const Label& label : all) RemoveLabel(label);
  labels_.clear();
  labels_state_->mutate_state();
}

bool LabelRenderer::PrepareToDraw(bool camera_changed, DrawableRenderLabel::RenderingFlags flags,
                                  bool* labels_dirty) {
  if ((camera_changed || labels_changed_) && camera_ != nullptr) {
    // Rejected labels are collected first and removed after the loop, for the set must not shrink
    // while it is being walked. They are gone before any drawing step sees them.
    std::vector<Label> rejected;
    for (const Label& label : labels_) {
      if (!label->UpdateCamera(*camera_)) rejected.push_back(label);
    }
    RemoveLabels(rejected);
  }
  labels_changed_ = false;
  if (delegate_ != nullptr && delegate_->ShouldUpdate()) {
    KVTx_corex::flat_hash_set<std::shared_ptr<RenderLabel>> all(labels_.begin(), labels_.end());
    delegate_->UpdateLabels(all);
  }
  bool redraw = camera_changed;
  // On bool, |= does not short-circuit, so every label's animation advances even once a redraw is
  // certain.
  for (const Label& label : labels_) redraw |= label->UpdateAnimation(renderer_);
  const float zoom = camera_ != nullptr ? camera_->GetCameraPosition().zoom : 0;
  // Follows the animation step, so visibility is judged on this frame's state. Without a camera
  // the zoom counts as 0.
  for (const Label& label : labels_) label->UpdateVisibility(zoom);

  bool dirty = camera_changed;
  std::vector<Label> invisible;
  for (const Label& label : labels_) {
    if (!label->visible()) invisible.push_back(label);
  }
  if (!invisible.empty()) {
    RemoveLabels(invisible);
    dirty = true;
  }
  // Comes before the labels' own preparation, because a label draws its icons itself only when no
  // batch has taken them.
  PerformBatchAssignment();
  for (const Label& label : labels_) {
    if (camera_ != nullptr) {
      redraw |= label->PrepareToDraw(renderer_, *camera_, camera_changed, flags, active_behavior_);
    }
    if (label->DirtyForLabeling()) {
      label->ClearDirtyForLabelingFlag();
      dirty = true;
    }
  }
  for (const auto& batch : text_batches_) {
    redraw |=
        batch->PrepareToDraw(renderer_, camera_.get(), camera_changed, flags, active_behavior_);
  }
  for (const auto& [pass, batches] : icon_batches_) {
    for (const auto& batch : batches) {
      redraw |=
          batch->PrepareToDraw(renderer_, camera_.get(), camera_changed, flags, active_behavior_);
    }
  }
  // Cleared last, so the flag holds while the labels and batches are being prepared.
  for (const Label& label : labels_) label->set_alpha_changed_this_frame(false);
  if (labels_dirty != nullptr) *labels_dirty = dirty;
  return redraw;
}

void LabelRenderer::PerformBatchAssignment() {
  // Batches first let go of labels they can no longer draw. The loop below then offers those
  // again, and one that no batch accepts is left to draw itself.
  for (const auto& batch : text_batches_) batch->RemoveNonRenderableLabels();
  for (const auto& [pass, batches] : icon_batches_) {
    for (const auto& batch : batches) batch->RemoveNonRenderableLabels();
  }
  for (const Label& label : labels_) {
    if (label->visible()) {
      TryToAddLabelToBatches(label);
    } else {
      RemoveLabelFromBatches(label);
      label->RemoveEntitiesFromRenderer(renderer_, active_behavior_);
    }
  }
}

void LabelRenderer::TryToAddLabelToBatches(const Label& label) {
  // Text and icons are assigned independently, so a label can have one in a batch and draw the
  // other itself.
  if (!label->text_in_batch()) TryToAddLabelToBatches(label, text_batches_);
  if (label->label_type() == DrawableRenderLabel::kImageLabel) return;
  if (label->icons_are_rendered_in_batch()) return;
  if (const auto* batches = IconBatchesForPass(label->GetIconsPassID())) {
    TryToAddLabelToBatches(label, *batches);
  }
}

void LabelRenderer::TryToAddLabelToBatches(
    const Label& label, const std::vector<KVTx_base::reffed_ptr<GLBaseLabelBatch>>& batches) {
  // The first batch that accepts wins. If none does, the label is simply offered again next frame.
  for (const auto& batch : batches) {
    if (batch->CanRenderLabel(*label)) {
      batch->AddLabel(label);
      return;
    }
  }
}

bool LabelRenderer::RemoveLabelFromBatches(
    const Label& label, const std::vector<KVTx_base::reffed_ptr<GLBaseLabelBatch>>& batches) {
  for (const auto& batch : batches) {
    // A label is in at most one batch of a list, so the search can stop at the first hit.
    if (batch->RemoveLabel(label)) return true;
  }
  return false;
}

void LabelRenderer::RemoveLabelFromBatches(const Label& label) {
  // The label's own flags tell which lists need searching, so an unbatched label costs no lookup.
  if (label->text_in_batch()) RemoveLabelFromBatches(label, text_batches_);
  if (label->label_type() == DrawableRenderLabel::kImageLabel ||
      !label->icons_are_rendered_in_batch()) {
    return;
  }
  if (const auto* batches = IconBatchesForPass(label->GetIconsPassID())) {
    RemoveLabelFromBatches(label, *batches);
  }
}

}  // namespace kvtcore::vector
