/*
 * Puts the drawable label and its batched text on one object whose answers mostly come straight
 * from public fields. A test changes a field between calls and the next query sees the new value,
 * with no setter in between. Calls that change state touch only flags and counters:
 * PrepareForRemoval() starts the fade that UpdateVisibility() counts down, while PrepareToDraw()
 * and RemoveEntitiesFromRenderer() just count.
 */
#pragma once

// A render label for the label renderer's and batches' tests: it answers what a test sets and
// counts what the renderer asked of it; its texts are the glyph groups a test gives.

#include "Vector/labeling/feature_labeler/label_text_batch.h"
#include "Vector/labeling/feature_labeler/multi_sprite.h"
#include "Vector/labels/drawable_render_label.h"

#include <vector>

namespace kvtcore::vector::testing {

// A label that records what the renderer asked of it.
class FakeLabel final : public DrawableRenderLabel, public BatchedTextLabel {
 public:
  // The id is kept as a bare pointer and never dereferenced here, so any address serves, and two
  // fakes built with the same one report the same clone_invariant_id().
  explicit FakeLabel(const void* id, kvtcore::renderer::KVTPassID icons_pass = 27)
      : id_(id), icons_pass_(icons_pass) {}

  std::vector<std::shared_ptr<kvtcore::model::Region2f>> Bounds() const override { return {}; }
  const LabelableFeature* labelable_feature() const override { return nullptr; }
  bool IsHitByTap(const kvtcore::model::Rectangle2f&) const override { return false; }
  void set_ghosted(bool) override {}
  LabelType label_type() const override { return type; }
  const void* clone_invariant_id() const override { return id_; }
  // Leaves fading_out alone: a label removed and then added again goes on counting down until the
  // test clears that flag.
  void PrepareForAddition() override { fading_in = true; }
  void PrepareForRemoval() override { fading_out = true; }
  bool UpdateCamera(const Camera&) override { return projects; }
  bool UpdateAnimation(kvtcore::renderer::EntityRenderer*) override { return false; }
  // A fading-out label turns invisible at the frame after its fade began.
  void UpdateVisibility(float) override {
    // The old count is compared, then lowered. With fade_frames at 1, the first call after
    // PrepareForRemoval() tests 1 > 0 and stays visible; the second tests 0 > 0 and hides the
    // label. Without a fade, is_visible stays as the test set it.
    if (fading_out) is_visible = fade_frames-- > 0;
  }
  bool visible() const override { return is_visible; }
  bool PrepareToDraw(kvtcore::renderer::EntityRenderer*, const Camera&, bool, RenderingFlags,
                     const kvtcore::renderer::Behavior*) override {
    ++prepared;
    return false;
  }
  void RemoveEntitiesFromRenderer(kvtcore::renderer::EntityRenderer*,
                                  const kvtcore::renderer::Behavior*) override {
    ++removed_from_renderer;
  }
  bool DirtyForLabeling() const override { return false; }
  void ClearDirtyForLabelingFlag() override {}
  float current_alpha() const override { return alpha; }
  int32_t animation_state() const override { return animation; }
  bool in_map_plane() const override { return map_plane; }
  bool centered_for_non_flat_placement() const override { return map_plane; }
  kvtcore::renderer::KVTPassID GetIconsPassID() const override { return icons_pass_; }
  const std::vector<SpriteRef>& composite_icon_sprites() const override { return sprites; }
  uint32_t icon_sprites_version() const override { return version; }
  bool HasIconWithSeparateLayers() const override { return separate_layers; }
  // The pointer is this same object, so it lives no longer than the label; null tells the renderer
  // that there is no text to batch.
  BatchedTextLabel* batched_text() override { return texts.empty() ? nullptr : this; }
  kvtcore::renderer::KVTPassID GetTextStrokesPassID() const override { return 24; }
  kvtcore::renderer::KVTPassID GetTextOutlinesPassID() const override { return 23; }

  // BatchedTextLabel.
  int32_t GetTextVertexDataVersion() const override { return text_vertex_version; }
  const std::vector<Text>& GetTexts() const override { return texts; }
  bool is_point_label() const override { return type == kPointLabel; }
  kvtcore::math::Vector2f LabelCenter() const override { return center; }
  bool alpha_changed_this_frame() const override {
    // The qualified name reaches the base's own answer; an unqualified call would come back to
    // this override without end.
    return DrawableRenderLabel::alpha_changed_this_frame();
  }

  LabelType type = kPointLabel;
  bool projects = true;
  bool is_visible = true;
  bool fading_in = false;
  bool fading_out = false;
  int fade_frames = 1;
  int prepared = 0;
  int removed_from_renderer = 0;
  float alpha = 1;
  int32_t animation = 0;
  bool map_plane = false;
  bool separate_layers = false;
  std::vector<SpriteRef> sprites;
  uint32_t version = 0;
  int32_t text_vertex_version = 0;
  std::vector<Text> texts;
  kvtcore::math::Vector2f center;

 private:
  const void* id_;
  kvtcore::renderer::KVTPassID icons_pass_;
};

}  // namespace kvtcore::vector::testing
