#pragma once

// kvtcore::vector::BuildingGroup: the feature group of a tile's buildings and meshes. It splits
// the features (KVTBuilding and KVTStripifiedMesh, in tile order) into runs that one subset
// accepts, builds every subset's geometry at construction, and then drives visibility (building
// fog), the fading shaders, the vertical grow scale and the entities' transform.
//
// Splitting: a feature whose style has no fill colours is skipped; a feature the open subset
// refuses closes it and opens a new one, except a footprint whose own counts exceed 16-bit
// indices and a smooth-shaded mesh, which are skipped. A subset that ends without buildings or
// geometry is dropped.
//
// Growing: the grow scale multiplies the z column of the transform; it is 0 until the group is
// added, rises to 1 over 0.4 s (quadratic ease-in-out) on the renderer's clock when a GL
// renderer adds it with animation (BuildingGroupAnimationBehavior), else jumps to 1, and falls
// back to 0 on removal. Strokes show only at exactly 1. Under Metal the subsets grow heights
// with the camera's zoom instead.
//
// Fog: with building fog and a tilted camera, a tile outside the camera's buildings frustum is
// hidden and one not wholly inside its fully visible frustum fades with depth.
//
// Thread safety: built on a tile-building queue; everything else, the behaviour included, on
// the rendering thread. The owner removes the group's entities before it destroys the group,
// which detaches a running animation.

#include "Vector/groups/feature_group.h"
#include "model/geometry/rectangle2d.h"
#include "renderer/animation3d.h"
#include "renderer/behavior.h"

#include <functional>
#include <memory>
#include <vector>

class KVTStyleTableProtocol;
class KVTTileCoords;

namespace platform::foundation {
class Object;
}  // namespace platform::foundation

namespace kvtcore::vector {

class BuildingGroup;
class BuildingGroupSubset;

class BuildingGroupAnimationBehavior : public renderer::Behavior {
 public:
  using Completion = std::function<void(BuildingGroup*)>;

  // "GLBuildingGroupAnimationBehavior", priority 0, no flags. `completion` is called once, with
  // the animated group or null when it was detached first.
  explicit BuildingGroupAnimationBehavior(Completion completion);

  // Starts the 0.4 s quadratic ease-in-out on the renderer's clock.
  renderer::RenderUpdateFlags Initialize(renderer::EntityRenderer* renderer) override;
  // Grows the attached group; removes itself and completes once finished or detached.
  renderer::RenderUpdateFlags Commit(renderer::EntityRenderer* renderer) override;
  // "<BuildingGroupAnimationBehavior>".
  std::string StringValue() const override;
  bool SupportsMetal() const override { return true; }

  BuildingGroup* group() const { return group_; }
  void set_group(BuildingGroup* group) { group_ = group; }

 protected:
  ~BuildingGroupAnimationBehavior() override;

 private:
  renderer::Animation3D animation_;
  BuildingGroup* group_ = nullptr;
  Completion completion_;
};

class BuildingGroup : public FeatureGroup {
 public:
  using Feature = std::shared_ptr<platform::foundation::Object>;

  // `buildings` holds only KVTBuilding and KVTStripifiedMesh features.
  BuildingGroup(std::shared_ptr<const KVTTileCoords> coords, const std::vector<Feature>& buildings,
                std::shared_ptr<const KVTStyleTableProtocol> style_table,
                std::shared_ptr<KVTEntityResources> entity_resources, bool disable_grow_on_zoom,
                bool indoor_buildings, bool building_fog);

  // The resolved style at the tile's zoom has fill colours.
  static bool ShouldRenderBuilding(const platform::foundation::Object& feature,
                                   const KVTTileCoords* coords,
                                   const KVTStyleTableProtocol* style_table);
  // The subset for `feature` on the active back end; null for a feature of another kind.
  static KVTx_base::reffed_ptr<BuildingGroupSubset>
  NewSubset(const platform::foundation::Object& feature,
            const std::shared_ptr<const KVTTileCoords>& coords,
            const std::shared_ptr<KVTEntityResources>& entity_resources,
            const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
            bool disable_grow_on_zoom, bool indoor_buildings);

  void SetTransform(const math::Matrix4f& transform,
                    const KVTx_base::reffed_ptr<Camera>& camera) override;
  void AddEntitiesToRenderer(renderer::EntityRenderer* renderer, renderer::Behavior* owner,
                             bool animate) override;
  void RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                  renderer::Behavior* owner) override;

  // Gives every entity the transform with its z column scaled by the grow scale, and shows
  // strokes only at full height.
  void UpdateTransform();
  void set_grow_scale(float scale) { grow_scale_ = scale; }
  float grow_scale() const { return grow_scale_; }

  const std::vector<KVTx_base::reffed_ptr<BuildingGroupSubset>>& subsets() const {
    return subsets_;
  }
  const KVTx_base::reffed_ptr<BuildingGroupAnimationBehavior>& animation_behavior() const {
    return animation_behavior_;
  }

 protected:
  ~BuildingGroup() override;

 private:
  void DetachAnimation();
  bool MetalActive() const;

  const model::Rectangle2D bounds_;
  std::vector<KVTx_base::reffed_ptr<BuildingGroupSubset>> subsets_;
  float grow_scale_ = 0.0f;
  const bool building_fog_;
  math::Matrix4f transform_ = math::Matrix4f::Identity();
  KVTx_base::reffed_ptr<BuildingGroupAnimationBehavior> animation_behavior_;
};

}  // namespace kvtcore::vector
