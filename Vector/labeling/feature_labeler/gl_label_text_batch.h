#pragma once

// kvtcore::vector::GLLabelTextBatch: the label renderer's text batch. It takes labels whose
// texts can be drawn as they are (on its strokes and outlines passes, no element animation;
// without fade only fully opaque labels), files each label's glyph groups into 300-quad
// sub-batches per atlas texture, and draws every sub-batch with one entity of the renderer's
// back end (despite the name, GL or Metal; label_text_subbatch_entity.h).
//
// A label's text enters at the frame after AddLabel and leaves at the frame after RemoveLabel.
// A changed text (vertex data version, text count or a text's version) re-adds the label; a
// changed glyph group only rewrites its quads. A sub-batch left without labels loses its
// entity at the next frame.
//
// Thread safety: rendering thread only.

#include "Vector/labeling/feature_labeler/label_batch.h"
#include "Vector/labeling/feature_labeler/label_text_batch.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

class KVTEntityResources;

namespace kvtcore::vector {

class LabelTextSubbatchEntity;

class GLLabelTextBatch final : public GLBaseLabelBatch {
 public:
  GLLabelTextBatch(std::shared_ptr<KVTEntityResources> resources, renderer::KVTPassID strokes_pass,
                   renderer::KVTPassID outlines_pass, bool fade);

  void AddLabel(const Label& label) override;
  bool RemoveLabel(const Label& label) override;
  bool CanRenderLabel(const DrawableRenderLabel& label) const override;
  bool PrepareToDraw(renderer::EntityRenderer* renderer, const Camera* camera, bool camera_changed,
                     DrawableRenderLabel::RenderingFlags flags,
                     const renderer::Behavior* behavior) override;
  void RemoveNonRenderableLabels() override;

  const SubbatchManager& stroke_subbatches() const { return strokes_; }
  const SubbatchManager& outline_subbatches() const { return outlines_; }
  // The entity drawing a sub-batch, null before its first frame.
  renderer::BaseEntity* EntityFor(const SameTextureGlyphBatch& subbatch) const;
  bool fade() const { return fade_; }

 protected:
  ~GLLabelTextBatch() override;

 private:
  using SubbatchEntity = LabelTextSubbatchEntity;

  void InternalAddLabel(const Label& label);
  void InternalRemoveLabel(const Label& label);
  bool PrepareSubbatches(SubbatchManager& manager, renderer::KVTPassID pass,
                         renderer::EntityRenderer* renderer, bool camera_changed,
                         const renderer::Behavior* behavior);

  const std::shared_ptr<KVTEntityResources> resources_;
  std::unordered_set<Label> labels_;
  SubbatchManager strokes_;
  SubbatchManager outlines_;
  std::unordered_set<Label> pending_additions_;
  std::unordered_set<Label> pending_removals_;
  // What each label's text looked like when taken, and the texts object its glyph groups are
  // filed under: a label may stop offering texts while they are in the batch.
  struct Taken {
    LabelVersion version;
    BatchedTextLabel* text;
  };
  std::map<Label, Taken> versions_;
  const renderer::KVTPassID strokes_pass_;
  const renderer::KVTPassID outlines_pass_;
  const bool fade_;
  std::unordered_map<const SameTextureGlyphBatch*, std::unique_ptr<SubbatchEntity>> entities_;
};

}  // namespace kvtcore::vector
