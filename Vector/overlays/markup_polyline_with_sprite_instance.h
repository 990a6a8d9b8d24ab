#pragma once

// kvtcore::vector::KVTMarkupPolylineWithSpriteInstance: a styled polyline with an icon riding at
// its revealed end (at its far end when fully revealed), facing the direction of travel and
// mirrored rather than upside down when travelling west. An icon of several frames cycles
// through the icons named after it followed by 1, 2, ... at its frame rate, for as long as the
// instance lives. An empty icon name draws the line alone.
//
// Thread safety: built on the main thread, then rendering thread only.

#include "Vector/overlays/markup_multi_zoom_lines_instance.h"
#include "renderer/animation3d.h"

#include <memory>

namespace kvtcore::vector {

class SpriteEntity;
class TextureAtlasElement;

class KVTMarkupPolylineWithSpriteInstance final : public KVTMarkupMultiZoomLinesInstance {
 public:
  // The sprite rides in pass 35 and sorts above every overlay of it.
  static constexpr renderer::KVTPassID kSpritePass = 35;

  KVTMarkupPolylineWithSpriteInstance(const MarkupPolyline& polyline, const MarkupSprite& sprite,
                                      int32_t scale_mode,
                                      std::shared_ptr<KVTServerResourceSource> resource_manager,
                                      uint64_t item_id, std::shared_ptr<KVTMarkupTapItem> tap_item,
                                      uint32_t priority);

  void UpdateTransform(const CameraPtr& camera) override;
  void BehaviorRemoveEntities(renderer::Behavior* behavior,
                              renderer::EntityRenderer* renderer) override;
  bool UpdateForTime(renderer::Behavior* behavior,
                     const std::shared_ptr<KVTEntityResources>& resources,
                     const renderer::Time& time) override;
  std::vector<EntityPtr> GetEntitiesForTesting() const override;

  // The icon of the current frame, or null when the caches have none.
  KVTx_base::reffed_ptr<TextureAtlasElement>
  GetCurrentIcon(const std::shared_ptr<KVTEntityResources>& resources) const;
  int32_t current_frame() const { return current_frame_; }

 protected:
  ~KVTMarkupPolylineWithSpriteInstance() override;
  void CreateEntities(const CameraPtr& camera, renderer::EntityRenderer* renderer,
                      const std::shared_ptr<KVTEntityResources>& resources, Bin* bin,
                      renderer::Behavior* behavior, renderer::KVTPassID pass) override;

 private:
  void UpdateSpriteTransform(const CameraPtr& camera);

  KVTx_base::reffed_ptr<SpriteEntity> sprite_entity_;
  KVTx_base::reffed_ptr<TextureAtlasElement> sprite_element_;
  const MarkupSprite sprite_;
  int32_t current_frame_ = 0;
  renderer::Animation3D frame_animation_;
};

}  // namespace kvtcore::vector
