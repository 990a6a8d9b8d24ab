/*
 * Queues label changes between frames and turns the labels' glyph groups into renderer entities at
 * PrepareToDraw. Adding or removing a label only edits the pending sets and the label's flag; the
 * next frame files or drops its glyphs in the stroke and outline managers. That frame then
 * compares each held text with the snapshot taken earlier, and finally creates, refills or drops
 * one entity per sub-batch. The texts pointer is the key that ties filing, rewriting and removal
 * together.
 */
#include "Vector/labeling/feature_labeler/gl_label_text_batch.h"

#include "Vector/labeling/feature_labeler/label_text_subbatch_entity.h"
#include "renderer/entity_renderer.h"

#include <vector>

namespace kvtcore::vector {
namespace {

// The renderer's add and remove calls are handed a mutable behavior while PrepareToDraw receives a
// const one; null passes through unchanged.
renderer::Behavior* Writer(const renderer::Behavior* behavior) {
  return const_cast<renderer::Behavior*>(behavior);
}

}  // namespace

// Both managers take the parameter, not fade_, because fade_ is declared after them and is not yet
// initialized when they are built.
GLLabelTextBatch::GLLabelTextBatch(std::shared_ptr<KVTEntityResources> resources,
                                   renderer::KVTPassID strokes_pass,
                                   renderer::KVTPassID outlines_pass, bool fade)
    : resources_(std::move(resources)), strokes_(fade), outlines_(fade),
      strokes_pass_(strokes_pass), outlines_pass_(outlines_pass), fade_(fade) {}

GLLabelTextBatch::~GLLabelTextBatch() = default;

bool GLLabelTextBatch::CanRenderLabel(const DrawableRenderLabel& label) const {
  if (label.label_type() == DrawableRenderLabel::kImageLabel) return false;
  BatchedTextLabel* text = const_cast<DrawableRenderLabel&>(label).batched_text();
  if (text == nullptr || text->GetTexts().empty()) return false;
  if (label.GetTextStrokesPassID() != strokes_pass_ ||
      label.GetTextOutlinesPassID() != outlines_pass_) {
    return false;
  }
  // Without fade the test is exact: an alpha of 0.99 is refused. A fading batch skips it and so
  // accepts 1.0 as well.
  if (!fade_ && label.current_alpha() != 1.0f) return false;
  if (label.label_type() == DrawableRenderLabel::kPointLabel &&
      label.centered_for_non_flat_placement()) {
    return false;
  }
  return label.animation_state() == 0;
}

void GLLabelTextBatch::AddLabel(const Label& label) {
  // Labels already held or queued are ignored, so their glyphs are not filed twice.
  if (label == nullptr || labels_.contains(label) || pending_additions_.contains(label)) return;
  pending_additions_.insert(label);
  label->set_text_in_batch(true);
}

bool GLLabelTextBatch::RemoveLabel(const Label& label) {
  // A label still waiting to enter has no glyphs filed, so dropping it from the queue is enough.
  // One already held must wait for the next frame, and an unknown label returns false with its
  // flag untouched.
  if (pending_additions_.erase(label) == 0) {
    if (!labels_.contains(label)) return false;
    pending_removals_.insert(label);
  }
  label->set_text_in_batch(false);
  return true;
}

void GLLabelTextBatch::RemoveNonRenderableLabels() {
  // Collected first because RemoveLabel erases from pending_additions_, which would invalidate the
  // iterator of the loop over it.
  std::vector<Label> rejected;
  for (const auto* set : {&labels_, &pending_additions_}) {
    for (const Label& label : *set) {
      if (!CanRenderLabel(*label)) rejected.push_back(label);
    }
  }
  for (const Label& label : rejected) RemoveLabel(label);
}

void GLLabelTextBatch::InternalAddLabel(const Label& label) {
  BatchedTextLabel* text = label->batched_text();
  if (text == nullptr) {
    // Nothing to take: the label draws its own text until a batch takes it again.
    label->set_text_in_batch(false);
    return;
  }
  labels_.insert(label);
  // The snapshot and the pointer are stored together, so later frames can detect a change and
  // still find the groups filed below.
  versions_.insert_or_assign(label, Taken{LabelVersion(*text), text});
  for (const BatchedTextLabel::Text& t : text->GetTexts()) {
    for (const auto& group : t.stroke_groups) strokes_.AddGlyphGroup(text, group);
    for (const auto& group : t.outline_groups) outlines_.AddGlyphGroup(text, group);
  }
}

void GLLabelTextBatch::InternalRemoveLabel(const Label& label) {
  labels_.erase(label);
  const auto it = versions_.find(label);
  if (it == versions_.end()) return;
  // The groups go by the texts object they were filed under, even when the label offers none
  // now: left behind, they would be drawn from a label that may be gone.
  strokes_.RemoveGlyphGroupsForLabel(it->second.text);
  outlines_.RemoveGlyphGroupsForLabel(it->second.text);
  versions_.erase(it);
}

renderer::BaseEntity* GLLabelTextBatch::EntityFor(const SameTextureGlyphBatch& subbatch) const {
  const auto it = entities_.find(&subbatch);
  return it != entities_.end() ? it->second->entity().get() : nullptr;
}

bool GLLabelTextBatch::PrepareSubbatches(SubbatchManager& manager, renderer::KVTPassID pass,
                                         renderer::EntityRenderer* renderer, bool camera_changed,
                                         const renderer::Behavior* behavior) {
  // Entities are keyed by sub-batch address, so an entry must go with its sub-batch; a later one
  // at the same address would otherwise inherit its entity.
  manager.Cleanup([&](const SameTextureGlyphBatch& subbatch) {
    const auto it = entities_.find(&subbatch);
    if (it == entities_.end()) return;
    if (it->second->added && renderer != nullptr) {
      renderer->RemoveEntity(Writer(behavior), it->second->entity());
    }
    entities_.erase(it);
  });
  bool changed = false;
  for (const auto& [texture, subbatch] : manager.subbatches()) {
    auto it = entities_.find(subbatch.get());
    if (it == entities_.end()) {
      const bool gl = renderer == nullptr || renderer->IsOpenGL();
      auto made = gl ? NewGLLabelTextSubbatchEntity(*subbatch, pass)
                     : NewMetalLabelTextSubbatchEntity(resources_.get(), *subbatch, pass);
      // Nothing is stored when no entity could be made, so the next frame tries again.
      if (made == nullptr) continue;
      if (renderer != nullptr) {
        renderer->AddEntity(Writer(behavior), made->entity());
        made->added = true;
      }
      // A new entity falls through to the write below, whatever the sub-batch's dirty state.
      it = entities_.emplace(subbatch.get(), std::move(made)).first;
    } else if (!subbatch->dirty() && !camera_changed && !subbatch->ShouldRewriteVertexData()) {
      continue;
    }
    it->second->WriteVertexData(*subbatch);
    changed = true;
  }
  return changed;
}

bool GLLabelTextBatch::PrepareToDraw(renderer::EntityRenderer* renderer, const Camera*,
                                     bool camera_changed, DrawableRenderLabel::RenderingFlags,
                                     const renderer::Behavior* behavior) {
  // Read before the sets are cleared, or queued changes would go unreported.
  bool changed = !pending_removals_.empty() || !pending_additions_.empty();
  for (const Label& label : pending_removals_) InternalRemoveLabel(label);
  for (const Label& label : pending_additions_) InternalAddLabel(label);
  pending_removals_.clear();
  pending_additions_.clear();

  // Changes are gathered first because re-adding erases from and inserts into versions_, the map
  // being walked.
  std::vector<Label> re_add, rewrite;
  for (const auto& [label, taken] : versions_) {
    BatchedTextLabel* text = label->batched_text();
    // A missing or different texts object forces a re-add without comparing versions. If it is
    // missing, the old groups are removed and InternalAddLabel hands the text back to the label.
    const LabelVersion::Change change =
        text != nullptr && text == taken.text ? taken.version.Compare(*text) : LabelVersion::kReAdd;
    if (change == LabelVersion::kReAdd) re_add.push_back(label);
    if (change == LabelVersion::kRewrite) rewrite.push_back(label);
  }
  changed |= !re_add.empty() || !rewrite.empty();
  for (const Label& label : re_add) {
    InternalRemoveLabel(label);
    InternalAddLabel(label);
  }
  for (const Label& label : rewrite) {
    BatchedTextLabel* text = label->batched_text();
    strokes_.RewriteQuadsForLabel(text);
    outlines_.RewriteQuadsForLabel(text);
    // The fresh snapshot keeps the same change from being found again next frame.
    versions_.insert_or_assign(label, Taken{LabelVersion(*text), text});
  }
  // Each result gets its own variable so that a change in the strokes cannot skip preparing the
  // outlines.
  const bool strokes =
      PrepareSubbatches(strokes_, strokes_pass_, renderer, camera_changed, behavior);
  const bool outlines =
      PrepareSubbatches(outlines_, outlines_pass_, renderer, camera_changed, behavior);
  return changed | strokes | outlines;
}

}  // namespace kvtcore::vector
