#pragma once

// kvtcore::vector::LabelRenderer: keeps the render labels that are on screen, updates them every
// frame and moves their icons and texts into shared batches, so that many labels draw with a
// few draw calls. A label no batch accepts draws its own entities.
//
// Identity: labels are keyed by their clone-invariant identifier; adding a clone of a label
// already held replaces (and removes from the renderer) the old one first. With fade on, added
// labels fade in and labels removed by identifier fade out, staying until they turn invisible.
//
// Batches: icon batches one per icons pass (the GL-only passes 22, 30, 35 and 41 draw in screen
// order and exist only when Metal is not active), visited in ascending pass order after the text
// batches. Membership changes are queued and applied once per frame by PrepareToDraw.
//
// Thread safety: rendering thread only; no locks. The thread given at construction is kept for
// the owner and not used here.

#include "Vector/labeling/feature_labeler/label_batch.h"
#include "Vector/labels/drawable_render_label.h"
#include "renderer/reffed_ptr.h"

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class KVTEntityResources;

namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace kvtcore::renderer {
class Behavior;
class EntityRenderer;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class Camera;
class LabelUpdateDelegate;
class MutableState;

class LabelRenderer {
 public:
  using Label = std::shared_ptr<DrawableRenderLabel>;
  using LabelCallback = std::function<void(const Label&)>;

  LabelRenderer(renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources> resources,
                KVTx_base::reffed_ptr<Camera> camera,
                std::shared_ptr<platform::foundation::Thread> thread);
  ~LabelRenderer();
  LabelRenderer(const LabelRenderer&) = delete;
  LabelRenderer& operator=(const LabelRenderer&) = delete;

  void AddLabels(const std::vector<Label>& labels);
  void UpdateLabels(const std::vector<Label>& labels);
  void AddOrReplaceLabel(const Label& label);
  void RemoveLabels(const std::vector<Label>& labels);
  // Whether a label of that identifier was held.
  bool RemoveLabelWithIdentifier(const void* id);
  void RemoveLabelsWithIdentifiers(const std::vector<const void*>& ids);
  void FadeOutLabelsWithIdentifiers(const std::vector<const void*>& ids);
  void ClearLabels();
  void SetActiveBehavior(const renderer::Behavior* behavior) { active_behavior_ = behavior; }

  // Once per frame. Returns whether a redraw is needed; `*labels_dirty`, when given, says
  // whether the labeling engine must hear that labels changed.
  bool PrepareToDraw(bool camera_changed, DrawableRenderLabel::RenderingFlags flags,
                     bool* labels_dirty);

  void set_added_callback(LabelCallback callback) { added_callback_ = std::move(callback); }
  void set_removed_callback(LabelCallback callback) { removed_callback_ = std::move(callback); }
  void set_label_update_delegate(std::shared_ptr<LabelUpdateDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  void set_fade(bool fade) { fade_ = fade; }

  const std::unordered_set<Label>& labels() const { return labels_; }
  const KVTx_base::reffed_ptr<MutableState>& labels_state() const { return labels_state_; }
  // The opaque labels' text batch, then the fading labels'.
  const std::vector<KVTx_base::reffed_ptr<GLBaseLabelBatch>>& text_batches() const {
    return text_batches_;
  }
  // The icon batches of a pass (none for a pass without batches).
  const std::vector<KVTx_base::reffed_ptr<GLBaseLabelBatch>>*
  IconBatchesForPass(renderer::KVTPassID pass) const;

 private:
  void RemoveLabel(const Label& label);
  void PerformBatchAssignment();
  void TryToAddLabelToBatches(const Label& label);
  void RemoveLabelFromBatches(const Label& label);
  static void
  TryToAddLabelToBatches(const Label& label,
                         const std::vector<KVTx_base::reffed_ptr<GLBaseLabelBatch>>& batches);
  static bool
  RemoveLabelFromBatches(const Label& label,
                         const std::vector<KVTx_base::reffed_ptr<GLBaseLabelBatch>>& batches);

  renderer::EntityRenderer* const renderer_;
  const KVTx_base::reffed_ptr<Camera> camera_;
  LabelCallback added_callback_;
  LabelCallback removed_callback_;
  std::unordered_set<Label> labels_;
  bool labels_changed_ = false;
  const KVTx_base::reffed_ptr<MutableState> labels_state_;
  const std::shared_ptr<platform::foundation::Thread> thread_;
  std::unordered_map<const void*, Label> labels_by_identifier_;
  const renderer::Behavior* active_behavior_ = nullptr;
  std::vector<KVTx_base::reffed_ptr<GLBaseLabelBatch>> text_batches_;
  std::map<renderer::KVTPassID, std::vector<KVTx_base::reffed_ptr<GLBaseLabelBatch>>> icon_batches_;
  std::shared_ptr<LabelUpdateDelegate> delegate_;
  bool fade_ = true;
};

}  // namespace kvtcore::vector
