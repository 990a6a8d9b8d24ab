#pragma once

// kvtcore::vector::DrawableRenderLabel: what the label renderer asks of the feature labeler's
// render labels (point, line and image kinds): identity across clones, the per-frame steps
// (camera, animation, visibility, drawing, removal), its opacity, and what it can hand to the
// shared batches: its composite icon sprites on its icons pass and its texts.
//
// Batching: a batch that takes a label's icons (or text) sets the label's in-batch flag; the
// label then leaves drawing them to the batch until the batch clears the flag again. The label
// bumps `icon_sprites_version()` whenever it replaces its composite sprites, so the batch takes
// the new ones.
//
// Thread safety: rendering thread only.

#include "Vector/indoor/render_label.h"
#include "Vector/labels/sprite.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <vector>

namespace kvtcore::renderer {
class Behavior;
class EntityRenderer;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class BatchedTextLabel;
class Camera;

class DrawableRenderLabel : public RenderLabel {
 public:
  enum LabelType : int32_t { kLineLabel = 0, kPointLabel = 1, kImageLabel = 2 };
  // Bit 0: sprites are not snapped to whole pixels (the camera is moving).
  using RenderingFlags = uint32_t;
  static constexpr RenderingFlags kUnsnapped = 1;

  virtual LabelType label_type() const = 0;
  // False when the label can no longer be shown under this camera.
  virtual bool UpdateCamera(const Camera& camera) = 0;
  // True while an animation needs further frames. (The base's clock-driven form still serves
  // the placed-label renderer's callouts.)
  using RenderLabel::UpdateAnimation;
  virtual bool UpdateAnimation(renderer::EntityRenderer* renderer) = 0;
  // Builds, adds and updates the label's own entities; true when a redraw is needed.
  virtual bool PrepareToDraw(renderer::EntityRenderer* renderer, const Camera& camera,
                             bool camera_changed, RenderingFlags flags,
                             const renderer::Behavior* behavior) = 0;
  virtual void RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                          const renderer::Behavior* behavior) = 0;
  // Rasterises the glyphs of the label's texts ahead of its first draw, once; nothing for a
  // label without texts.
  virtual void PrefetchGlyphs(float render_scale) {}

  virtual float current_alpha() const = 0;
  // The render label's element animation phase; 0 while none runs.
  virtual int32_t animation_state() const {
    return static_cast<int32_t>(RenderLabel::animation_state());
  }
  virtual bool in_map_plane() const { return false; }

  virtual renderer::KVTPassID GetIconsPassID() const = 0;
  virtual const std::vector<KVTx_base::reffed_ptr<Sprite>>& composite_icon_sprites() const = 0;
  virtual uint32_t icon_sprites_version() const = 0;
  // Icons whose layers animate on their own cannot share a batch.
  virtual bool HasIconWithSeparateLayers() const { return false; }
  // The label's texts as the text batches read them; null for a label without texts.
  virtual BatchedTextLabel* batched_text() { return nullptr; }
  virtual renderer::KVTPassID GetTextStrokesPassID() const { return 0; }
  virtual renderer::KVTPassID GetTextOutlinesPassID() const { return 0; }
  // A point label centred for a tilted view draws its texts itself.
  virtual bool centered_for_non_flat_placement() const { return false; }

  bool icons_are_rendered_in_batch() const { return icons_in_batch_; }
  void set_icons_are_rendered_in_batch(bool in_batch) { icons_in_batch_ = in_batch; }
  bool text_in_batch() const { return text_in_batch_; }
  void set_text_in_batch(bool in_batch) { text_in_batch_ = in_batch; }
  bool alpha_changed_this_frame() const { return alpha_changed_this_frame_; }
  void set_alpha_changed_this_frame(bool changed) { alpha_changed_this_frame_ = changed; }

 private:
  bool icons_in_batch_ = false;
  bool text_in_batch_ = false;
  bool alpha_changed_this_frame_ = false;
};

}  // namespace kvtcore::vector
