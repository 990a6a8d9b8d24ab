#pragma once

// The label renderer's batches, which draw the icons or texts of many render labels with a few
// entities instead of each label drawing its own.
//
// - GLBaseLabelBatch: what the label renderer asks of every batch. Membership changes are queued
//   (AddLabel, RemoveLabel) and applied once per frame by PrepareToDraw.
// - GLBaseLabelIconBatch: the composite icon sprites of the labels on one icons pass, handed to
//   a multi-sprite entity group. A label qualifies while it is on that pass, runs no element
//   animation, is not drawn in the map plane and has no icon whose layers animate on their own.
//
// Thread safety: rendering thread only.

#include "Vector/labeling/feature_labeler/multi_sprite_entity.h"
#include "Vector/labels/drawable_render_label.h"
#include "renderer/pass_id.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

class KVTEntityResources;

namespace kvtcore::vector {

class GLBaseLabelBatch : public KVTx_base::ReferenceCounted {
 public:
  using Label = std::shared_ptr<DrawableRenderLabel>;

  virtual void AddLabel(const Label& label) = 0;
  // Whether the batch held the label or was about to take it.
  virtual bool RemoveLabel(const Label& label) = 0;
  virtual bool CanRenderLabel(const DrawableRenderLabel& label) const = 0;
  // True when a redraw is needed.
  virtual bool PrepareToDraw(renderer::EntityRenderer* renderer, const Camera* camera,
                             bool camera_changed, DrawableRenderLabel::RenderingFlags flags,
                             const renderer::Behavior* behavior) = 0;
  virtual void RemoveNonRenderableLabels() = 0;

 protected:
  ~GLBaseLabelBatch() override = default;
};

class GLBaseLabelIconBatch final : public GLBaseLabelBatch {
 public:
  GLBaseLabelIconBatch(std::shared_ptr<KVTEntityResources> resources, renderer::KVTPassID pass,
                       bool screen_order);

  void AddLabel(const Label& label) override;
  bool RemoveLabel(const Label& label) override;
  bool CanRenderLabel(const DrawableRenderLabel& label) const override;
  bool PrepareToDraw(renderer::EntityRenderer* renderer, const Camera* camera, bool camera_changed,
                     DrawableRenderLabel::RenderingFlags flags,
                     const renderer::Behavior* behavior) override;
  void RemoveNonRenderableLabels() override;

  renderer::KVTPassID pass() const { return pass_; }
  MultiSpriteEntityGroup& sprite_group() const { return *sprite_group_; }
  // Labels whose sprites are in the group.
  size_t label_count() const { return records_.size(); }

 protected:
  ~GLBaseLabelIconBatch() override;

 private:
  // What the batch took of a label when it last took its sprites.
  struct LabelRecord {
    std::vector<SpriteRef> sprites;
    uint32_t sprites_version = 0;
    float alpha = 0;
  };

  void RemoveSprites(const LabelRecord& record, const renderer::Behavior* behavior);
  void TakeSprites(const DrawableRenderLabel& label, LabelRecord& record,
                   const renderer::Behavior* behavior);

  const renderer::KVTPassID pass_;
  const KVTx_base::reffed_ptr<MultiSpriteEntityGroup> sprite_group_;
  bool added_to_renderer_ = false;
  std::set<Label> pending_additions_;
  std::set<Label> pending_removals_;
  std::map<Label, LabelRecord> records_;
};

}  // namespace kvtcore::vector
