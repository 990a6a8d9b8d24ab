#pragma once

// kvtcore::vector::RenderImageLabel: the render label of one ready-made picture (a callout's
// bubble) shown at a ground point: the image's anchor sits on the point's screen position, and
// the picture is drawn in the screen plane in pass 43. Only callout features make them.
//
// The labeling thread sets the picture, anchor, ground position, identifier and screen frame
// under the image mutex; setting the picture, the anchor or the ground position marks the label
// for an update, which the rendering thread turns into a rebuilt quad at its next frame. The
// identifier and the frame alone never rebuild anything.
//
// Visibility: a label is drawn while `should_hide` is clear (an atomic flag the labeling thread
// stores with release order), and while it fades out after a removal; the quad takes the
// label's current opacity. Image labels are never cloned, so the label itself is its
// clone-invariant identity.

#include "Vector/indoor/render_label.h"
#include "model/geometry/rectangle2f.h"
#include "model/geometry/vector2f.h"
#include "model/tile/absolute_position.h"
#include "renderer/mutex.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVTEntityResources;

namespace kvtcore::renderer {
class Behavior;
class BaseEntity;
class EntityRenderer;
namespace ios {
class CFDataImageData;
}  // namespace ios
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class Camera;
class ZOrdering;

class RenderImageLabel : public RenderLabel {
 public:
  static constexpr int32_t kImageIdentifierInvalid = -1;
  static constexpr renderer::KVTPassID kIconsPass = 43;
  // What RenderLabel::label_type answers for image labels.
  static constexpr int32_t kLabelType = 2;

  // One corner of the quad: position in image pixels around the anchor (y up), texture
  // coordinate.
  struct QuadVertex {
    float x, y, u, v;
    friend bool operator==(const QuadVertex&, const QuadVertex&) = default;
  };
  // The four corners in strip order for an image of `width` x `height` pixels.
  static std::array<QuadVertex, 4> QuadVertices(float width, float height,
                                                const math::Vector2f& anchor);

  static std::shared_ptr<RenderImageLabel>
  CreateLabel(std::shared_ptr<LabelableFeature> feature, const Camera* camera,
              std::shared_ptr<KVTEntityResources> resources);
  ~RenderImageLabel() override;

  // RenderLabel.
  const LabelableFeature* labelable_feature() const override { return feature_.get(); }
  // Never for a hidden label; otherwise whether the picture's frame meets the tap.
  bool IsHitByTap(const model::Rectangle2f& rectangle) const override;

  const std::shared_ptr<LabelableFeature>& feature() const { return feature_; }
  int32_t label_type() const { return kLabelType; }
  renderer::KVTPassID GetIconsPassID() const { return icons_pass_; }
  std::string StringValue() const override { return "{image label}"; }
  // The frame, as the one region the label covers.
  std::vector<std::shared_ptr<model::Region2f>> Bounds() const override;
  bool UpdateCamera(const Camera&) { return true; }

  // The callout's rank: the order of its quad among other image labels.
  int16_t rank() const { return rank_; }
  void set_rank(int16_t rank) { rank_ = rank; }

  // Image fields, each under the image mutex.
  bool has_image_data() const;
  KVTx_base::reffed_ptr<renderer::ios::CFDataImageData> image_data() const;
  void set_image_data(KVTx_base::reffed_ptr<renderer::ios::CFDataImageData> image);
  math::Vector2f image_anchor_point() const;
  void set_image_anchor_point(const math::Vector2f& anchor);
  int32_t image_identifier() const;
  void set_image_identifier(int32_t identifier);
  model::Rectangle2f screen_rectangle() const;
  void set_screen_rectangle(const model::Rectangle2f& rectangle);
  model::AbsolutePosition ground_position() const;
  void set_ground_position(const model::AbsolutePosition& position);
  bool needs_to_update() const;
  void set_needs_to_update(bool needs);
  // Reads and clears the update mark in one step.
  bool TakeNeedsToUpdate();

  // Rendering thread.
  void Update() { entities_dirty_ = true; }
  // Builds, adds, moves and fades the quad; true when the frame must be redrawn.
  bool PrepareToDraw(renderer::EntityRenderer* renderer, const Camera& camera, bool camera_changed,
                     const renderer::Behavior* behavior);
  void RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                  const renderer::Behavior* behavior);
  // No pending update, and the quad is built and in the renderer.
  bool IsStable() const;
  const std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>>& entities() const {
    return entities_;
  }
  size_t entity_count() const { return entities_.size(); }

 private:
  RenderImageLabel(std::shared_ptr<LabelableFeature> feature,
                   std::shared_ptr<KVTEntityResources> resources, renderer::KVTPassID icons_pass);

  bool PrepareImagesToDraw(renderer::EntityRenderer* renderer, const renderer::Behavior* behavior);
  void CreateEntitiesForImages();
  // The back ends' quads (Metal/metal_render_image_label.cc, gl_render_image_label.cc). False
  // when Metal is not active, and the GL quad is to be made instead.
  bool CreateMetalEntity(const renderer::ios::CFDataImageData& image,
                         const std::array<QuadVertex, 4>& corners, const ZOrdering& ordering);
  void CreateGLEntity(const renderer::ios::CFDataImageData& image,
                      const std::array<QuadVertex, 4>& corners, const ZOrdering& ordering);
  void UpdateEntityTransformsWithCamera(const Camera& camera);

  const std::shared_ptr<LabelableFeature> feature_;
  const std::shared_ptr<KVTEntityResources> resources_;
  const renderer::KVTPassID icons_pass_;

  int16_t rank_ = 0;

  mutable KVTx_base::Mutex image_mutex_;
  KVTx_base::reffed_ptr<renderer::ios::CFDataImageData> image_data_ GUARDED_BY(image_mutex_);
  int32_t image_identifier_ GUARDED_BY(image_mutex_) = kImageIdentifierInvalid;
  math::Vector2f image_anchor_point_ GUARDED_BY(image_mutex_){0, 0};
  model::AbsolutePosition ground_position_ GUARDED_BY(image_mutex_);
  model::Rectangle2f screen_rectangle_ GUARDED_BY(image_mutex_){0, 0, 0, 0};
  bool needs_to_update_ GUARDED_BY(image_mutex_) = true;

  // Rendering thread only.
  std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>> entities_;
  float entity_alpha_ = -1;
  bool entities_dirty_ = false;
  bool entities_added_ = false;
  bool entities_created_ = false;
};

}  // namespace kvtcore::vector
