/*
 * Cuts a tile's buildings into subsets once, at construction, and afterwards only pushes
 * transform, visibility and grow scale into the subsets' entities. The stored transform and grow
 * scale are the shared state: SetTransform replaces the first, while the animation's Commit,
 * adding and removing change the second. UpdateTransform combines both for the entities. The group
 * holds a reference to its behaviour, but the behaviour points back with a plain pointer, so that
 * link has to be cleared before the group goes away.
 */
#include "Vector/buildings/building_group.h"

#include "Vector/buildings/building_geometry.h"
#include "Vector/buildings/building_group_subset.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles/KVTBuilding.h"
#include "base/class_name.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"
#include "renderer/interpolation.h"
#include "renderer/time.h"
#include "renderer/vector/camera.h"
#include "tiles/KVTTileCoords.h"

#include <utility>

namespace kvtcore::vector {
namespace building_group_internal {

// Compared by pointer: one text for every behaviour of this kind.
constexpr char kAnimationBehaviorName[] = "GLBuildingGroupAnimationBehavior";
constexpr double kGrowSeconds = 0.4;

}  // namespace building_group_internal
using namespace building_group_internal;
using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// BuildingGroupAnimationBehavior ---------------------------------------------------------------

BuildingGroupAnimationBehavior::BuildingGroupAnimationBehavior(Completion completion)
    : Behavior(kAnimationBehaviorName, 0, 0), completion_(std::move(completion)) {}

BuildingGroupAnimationBehavior::~BuildingGroupAnimationBehavior() = default;

renderer::RenderUpdateFlags
BuildingGroupAnimationBehavior::Initialize(renderer::EntityRenderer* renderer) {
  animation_.interpolation = std::make_unique<renderer::QuadraticEaseInOutInterpolation>();
  animation_.duration = renderer::PlatformCalculateAnimationDuration(kGrowSeconds);
  // The clock starts when the behaviour is initialised, not when it is constructed, so time spent
  // in between does not shorten the growth.
  animation_.start_time = renderer->time()->CurrentUpTime();
  return 0;
}

renderer::RenderUpdateFlags
BuildingGroupAnimationBehavior::Commit(renderer::EntityRenderer* renderer) {
  const float value = animation_.Update(renderer->time());
  // The value is applied before the finished test, so the last step of the animation still reaches
  // the entities.
  if (group_ != nullptr) {
    group_->set_grow_scale(value);
    group_->UpdateTransform();
  }
  if (animation_.finished || group_ == nullptr) {
    // The completion may drop the group's reference to this behaviour.
    reffed_ptr<BuildingGroupAnimationBehavior> self(this);
    renderer->RemoveBehavior(self);
    if (completion_) {
      // Moved out and cleared before the call, so the completion cannot run a second time. The
      // group pointer is passed by value, so it survives the completion detaching the group from
      // this behaviour.
      Completion completion = std::move(completion_);
      completion_ = nullptr;
      completion(group_);
    }
  }
  return 1;
}

std::string BuildingGroupAnimationBehavior::StringValue() const {
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) + ">";
}

// BuildingGroup --------------------------------------------------------------------------------

BuildingGroup::BuildingGroup(std::shared_ptr<const KVTTileCoords> coords,
                             const std::vector<Feature>& buildings,
                             std::shared_ptr<const KVTStyleTableProtocol> style_table,
                             std::shared_ptr<KVTEntityResources> entity_resources,
                             bool disable_grow_on_zoom, bool indoor_buildings, bool building_fog)
    : FeatureGroup(entity_resources),
      bounds_(coords != nullptr ? coords->bound2D() : model::Rectangle2D()),
      building_fog_(building_fog) {
  // The first feature decides which subset is opened, so an empty list or a null first entry
  // leaves the group without subsets.
  if (buildings.empty() || buildings[0] == nullptr) return;
  auto make = [&](const platform::foundation::Object& feature) {
    return NewSubset(feature, coords, entity_resources, style_table, disable_grow_on_zoom,
                     indoor_buildings);
  };
  reffed_ptr<BuildingGroupSubset> current = make(*buildings[0]);
  if (current == nullptr) return;
  // Finishes a run and always leaves the caller's reference null. Geometry is completed before the
  // subset is stored; a subset with nothing to draw is simply released.
  auto close = [this](reffed_ptr<BuildingGroupSubset>& subset) {
    if (subset->NumBuildings() != 0 && subset->counts().HasGeometry()) {
      subset->DoneAddingBuildings();
      subsets_.push_back(std::move(subset));
    }
    subset = nullptr;
  };
  // What ShouldRenderBuilding answers, with one table lookup per distinct style.
  building_geometry::DrawableStyleCache styles(style_table.get(), coords.get(), false);
  for (const Feature& feature : buildings) {
    if (feature == nullptr) continue;
    // Footprints and meshes take the cheaper cache lookup through their common base; other objects
    // need the dynamic cast.
    const KVTModelFeatureBase* base = building_geometry::ModelFeatureBaseOf(*feature);
    const KVTModelFeature* model_feature =
        base != nullptr ? base : building_geometry::ModelFeatureOf(*feature);
    if (model_feature == nullptr) continue;
    // Alive while `styles` is, past every DoneAddingBuildings below.
    const KVTModelStyle* style =
        (base != nullptr ? styles.Find(*base) : styles.Find(*model_feature)).get();
    if (style == nullptr) continue;
    // The usual path: the feature joins the open run, and the counts below are needed only after a
    // refusal.
    if (current->AddBuildingWithStyleIfItFits(feature, style)) continue;
    const Counts counts = Counts::GetCountsForBuilding(*feature);
    // A new subset would not help such a footprint. With 15,000 roof vertices and 30,000 edge
    // entries it has 15,000 walls and needs 15,000 + 4 * 15,000 = 75,000 vertices, more than the
    // 65,536 a 16-bit index can name. The open subset stays open for the features after it.
    if (!counts.FitsIn16Bits() && building_geometry::AsExactly<KVTBuilding>(*feature) != nullptr) {
      continue;
    }
    // Reached only after a refusal: a smooth-shaded mesh that the open subset accepted has already
    // been added.
    if (const auto* mesh = building_geometry::AsExactly<KVTStripifiedMesh>(*feature);
        mesh != nullptr && mesh->isSmoothShaded()) {
      continue;
    }
    close(current);
    current = make(*feature);
    if (current == nullptr) return;
    current->AddBuildingWithStyle(feature, counts, style);
  }
  close(current);
}

BuildingGroup::~BuildingGroup() {
  // The renderer may still hold the behaviour, whose next Commit would otherwise reach a destroyed
  // group.
  DetachAnimation();
}

bool BuildingGroup::ShouldRenderBuilding(const platform::foundation::Object& feature,
                                         const KVTTileCoords* coords,
                                         const KVTStyleTableProtocol* style_table) {
  const auto* model_feature = dynamic_cast<const KVTModelFeature*>(&feature);
  // Passes false for meshes too, as the constructor's style cache does, so both give the same
  // answer.
  return model_feature != nullptr &&
         building_geometry::DrawableStyle(*model_feature, style_table, coords, false) != nullptr;
}

reffed_ptr<BuildingGroupSubset>
BuildingGroup::NewSubset(const platform::foundation::Object& feature,
                         const std::shared_ptr<const KVTTileCoords>& coords,
                         const std::shared_ptr<KVTEntityResources>& entity_resources,
                         const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                         bool disable_grow_on_zoom, bool indoor_buildings) {
  const auto* building = building_geometry::AsExactly<KVTBuilding>(feature);
  const auto* mesh = building_geometry::AsExactly<KVTStripifiedMesh>(feature);
  if (building == nullptr && mesh == nullptr) return nullptr;
  // Missing resources select GL, the same rule as in MetalActive, so the choice to animate matches
  // the subsets' back end.
  if (entity_resources != nullptr && entity_resources->isMetalActive()) {
    return CreateMetalBuildingGroupSubset(coords, entity_resources, style_table,
                                          disable_grow_on_zoom, indoor_buildings);
  }
  // The GL subset is created for one particular mesh, or with null for footprints.
  return CreateGLBuildingGroupSubset(coords, entity_resources, style_table, indoor_buildings,
                                     building != nullptr ? nullptr : mesh);
}

bool BuildingGroup::MetalActive() const {
  const auto& resources = entity_resources();
  return resources != nullptr && resources->isMetalActive();
}

void BuildingGroup::SetTransform(const math::Matrix4f& transform,
                                 const reffed_ptr<Camera>& camera) {
  transform_ = transform;
  UpdateTransform();
  if (!building_fog_) return;
  // These defaults also undo earlier fog state: without a camera, or with an untilted one, the
  // subsets are shown and unfaded again.
  bool visible = true, fading = false;
  if (camera != nullptr && camera->GetCameraPosition().viewing_angle > 0) {
    visible = camera->GetBuildingsFrustumProjection().IntersectsRegion2D(bounds_);
    const bool fully_visible =
        camera->GetFullyVisibleBuildingsFrustumProjection().ContainsRegion2D(bounds_);
    // A tile crossing the frustum's edge intersects it without being contained, so it is visible
    // and fades; one wholly outside is hidden and does not fade.
    fading = visible && !fully_visible;
  }
  for (const auto& subset : subsets_) {
    subset->SetVisible(visible);
    subset->SetUseFadingShaders(fading);
  }
}

void BuildingGroup::UpdateTransform() {
  // Scales a copy, because scaling the stored transform would compound from frame to frame: 0.5
  // followed by 0.8 would give 0.4. Scaling the z column shrinks heights before the transform
  // applies, so at 0.5 a roof at 0.030 is drawn at 0.015 while the ground at 0 stays put.
  math::Matrix4f grown = transform_;
  for (int row = 0; row < 4; ++row) grown.columns[2][row] *= grow_scale_;
  for (const auto& subset : subsets_) {
    if (subset->fill_entity() != nullptr) subset->fill_entity()->SetTransform(grown);
    if (subset->stroke_entity() != nullptr) subset->stroke_entity()->SetTransform(grown);
  }
  // The comparison is exact: at 0.999 the strokes are still hidden.
  for (const auto& subset : subsets_) subset->SetStrokesVisible(grow_scale_ == 1.0f);
}

void BuildingGroup::DetachAnimation() {
  if (animation_behavior_ == nullptr) return;
  // The behaviour stays with the renderer until its next Commit, which finds no group, removes it
  // and completes with null.
  animation_behavior_->set_group(nullptr);
  animation_behavior_ = nullptr;
}

void BuildingGroup::AddEntitiesToRenderer(renderer::EntityRenderer* renderer,
                                          renderer::Behavior* owner, bool animate) {
  // Adding again during a running animation must not leave two behaviours driving one scale.
  DetachAnimation();
  if (!MetalActive() && animate) {
    BuildingGroup* const self = this;
    animation_behavior_ = reffed_ptr<BuildingGroupAnimationBehavior>(
        new BuildingGroupAnimationBehavior([self](BuildingGroup* group) {
          // A detached behaviour completes with null and returns here, before the captured pointer
          // is dereferenced; the group may be gone by then.
          if (group != self) return;
          if (self->animation_behavior_ != nullptr) self->animation_behavior_->set_group(nullptr);
          self->animation_behavior_ = nullptr;
        }),
        kAdoptReference);
    // Attached before the renderer gets the behaviour, since a Commit without a group ends the
    // animation at once.
    animation_behavior_->set_group(this);
    renderer->AddBehavior(animation_behavior_);
  } else {
    grow_scale_ = 1.0f;
    UpdateTransform();
  }
  // All fills are added before the first stroke, across subsets: two subsets give fill, fill,
  // stroke, stroke.
  for (const auto& subset : subsets_) {
    if (subset->fill_entity() != nullptr) renderer->AddEntity(owner, subset->fill_entity());
  }
  for (const auto& subset : subsets_) {
    if (subset->stroke_entity() != nullptr) renderer->AddEntity(owner, subset->stroke_entity());
  }
}

void BuildingGroup::RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                               renderer::Behavior* owner) {
  for (const auto& subset : subsets_) {
    if (subset->fill_entity() != nullptr) renderer->RemoveEntity(owner, subset->fill_entity());
    if (subset->stroke_entity() != nullptr) renderer->RemoveEntity(owner, subset->stroke_entity());
  }
  DetachAnimation();
  // Makes the next animated add start from the ground. The entities keep their last transform
  // until UpdateTransform runs again.
  grow_scale_ = 0.0f;
}

}  // namespace kvtcore::vector
