#pragma once

// KVTUWFRenderTileImpl: one vector tile as the map draws it. Made from a decoded vector tile,
// a style table and the overlay's settings; it keeps only the features it will use (by type,
// by indoor level, and dropping those the maximum-zoom tile draws instead), sorts them into
// feature data, builds its feature groups once, and is then driven every frame by the tile
// updater: added, updated, transformed, faded, stencilled and removed.
//
// Lifecycle and threads:
//   created  the initialiser parses the features, on the thread that delivered the tile;
//   built    buildEntitiesWithEntityResources, once, on an overlay's work queue (under GL with
//            a pooled context current); an empty tile (isEmpty) is never built;
//   shown    addToRenderer .. removeFromRenderer, and every per-frame call, on the rendering
//            thread only, after the build has finished. The tile itself takes no lock.
// removeFromRenderer resets the fade state and the vertical offset, so a tile that comes back
// starts from rest.
//
// Passes: base, label-only and indoor tiles draw their mask in pass 6 and their geometry in pass
// 7 (sub-pass 0); every other tile type draws both in pass 12, in sub-passes 2 x its map tile
// type (mask) and that plus 1 (geometry), so overlays of different types layer by type.
//
// Stencils: a tile whose type requests overdraw clips its areas and lines to its own mask.
// While the indoor animation lifts a tile (vertical offset not 0) that clipping is suspended;
// an indoor tile clips to the indoor-animation mask while it fades, and an underground level
// (negative total z offset) draws only inside the indoor stencil its level area writes.
//
// Covered fills: an area bin whose fills all lie inside the region a later, opaque area of the
// tile paints whole (fill_cover.h; the service's full-coverage water under a land area clipped
// to the tile's bounds) is left out of the frame while it can change no pixel: the tile at rest
// (not fading, full alpha) and its groups clipped to the tile mask or not at all. Both fills
// pass the same stencil, and whatever is drawn between them is painted over by the cover.
// Masks: the tile's areas and strokes reach 64 vertex units past its edges, into its
// neighbours, and the mask is what cuts them off there; only a tile alone in view, whose square
// holds the whole view, draws without one (setMaskNeeded).

#include "Vector/base/KVTVectorTile.h"
#include "Vector/groups/feature_data.h"
#include "Vector/groups/feature_group.h"
#include "Vector/styling/KVTRenderTile.h"
#include "Vector/styling/KVTUWFRenderTile.h"
#include "metrics/counterfactual/tile_counterfactual_logger.h"
#include "renderer/pass_id.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class KVTArea;
class KVTBuilding;
class KVTVectorTileImpl;
class KVTx_LQVCMapsMetadataContainer;
class LQVRoutevoFeatureMetadata;

namespace kvtcore::model {
class CollidableSet2D;
}  // namespace kvtcore::model
namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer
namespace kvtcore::vector {
class AreaGroup;
}  // namespace kvtcore::vector

// Overlay flag bits of a render tile.
enum KVTRenderTileFlags : uint32_t {
  kKVTRenderTileContributesLabels = 0x1,
  kKVTRenderTileOverlayMode = 0x2,
  kKVTRenderTileIncludeIndoorRelations = 0x4,
  kKVTRenderTileNeedsIndoorStencil = 0x8,
  kKVTRenderTileNeedsIndoorShadow = 0x10,
  kKVTRenderTileBuildingsOff = 0x20,
  kKVTRenderTileNoBuildingGrowOnZoom = 0x40,
  kKVTRenderTileBuildingFog = 0x80,
};

class KVTUWFRenderTileImpl final : public KVTVectorRenderTile,
                                   public KVTCounterfactualTile,
                                   public kvtcore::vector::detail::FeatureParserTile {
  struct Private {};

 public:
  using Feature = kvtcore::vector::detail::Feature;
  using FeatureGroupPtr = kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::FeatureGroup>;
  using FadeState = kvtcore::vector::FeatureGroup::FadeState;

  // Feature codes (bit per KVTModelFeatureType) the initialisers parse.
  static constexpr uint16_t kStandardFeatureCodes = 0x79D8;
  static constexpr uint16_t kHybridRoadsFeatureCodes = 0x980;
  static constexpr uint16_t kHybridRoadsLabelsOnlyFeatureCodes = 0x880;

  // The standard tile; null without a vector tile or coordinates.
  static std::shared_ptr<KVTUWFRenderTileImpl>
  initWithVectorTile(const KVTVectorRenderTileArgs& args);
  // Roads and labels over imagery: lines and labels only (labels only when asked).
  static std::shared_ptr<KVTUWFRenderTileImpl>
  initHybridRoadsTileWithVectorTile(const KVTVectorRenderTileArgs& args);

  KVTUWFRenderTileImpl(Private, const KVTVectorRenderTileArgs& args);
  ~KVTUWFRenderTileImpl() override;

  // --- Feature parsing
  std::unique_ptr<kvtcore::vector::detail::FeatureData>
  featureDataFromTile(uint16_t featureCodes, int32_t filterOption, KVTFeatureID indoorLevelID);
  // Option 1 drops indoor features; option 2 keeps only those on the given level.
  static bool shouldSkipFeatureWithMetadata(const LQVRoutevoFeatureMetadata* metadata,
                                            int32_t filterOption, KVTFeatureID indoorLevelID);
  // Flat meshes first, then the smooth-shaded ones, unless all or none are smooth.
  static void addMeshes(const std::list<Feature>& meshes, std::list<Feature>* buildings,
                        int32_t numSmooth);
  // Moves the extruded buildings whose triangles touch an indoor footprint to the indoor
  // building list.
  void
  hideIndoorOverlappingExtrudedBuildings(const std::list<std::shared_ptr<KVTArea>>& footprints);

  // FeatureParserTile
  KVTFeatureID indoorID() const override { return indoorID_; }
  bool checkIndoorOverlapping3DBuildings() const override;
  bool includeBuildings() const override { return (flags_ & kKVTRenderTileBuildingsOff) == 0; }
  bool contributesLabels() const override {
    return (flags_ & kKVTRenderTileContributesLabels) != 0;
  }
  bool shouldIncludeIndoorRelations() const override {
    return (flags_ & kKVTRenderTileIncludeIndoorRelations) != 0;
  }
  std::vector<std::shared_ptr<kvtcore::vector::LabelableFeature>>
  labelableFeaturesFromFeature(const Feature& feature, bool includeIndoorRelations) override;
  std::vector<std::shared_ptr<kvtcore::vector::LabelableFeature>>
  labelableFeaturesFromFeature(const Feature& feature,
                               const std::shared_ptr<KVTStyleTableInternals>& styleTable,
                               bool includeIndoorRelations);

  // --- Building (KVTRenderTile)
  void buildEntitiesWithEntityResources(
      const std::shared_ptr<KVTEntityResources>& entityResources,
      const std::shared_ptr<KVTServerResourceManager>& resourceManager) override;
  void
  buildLayeredEntitiesFromLayers(const kvtcore::vector::detail::LayeredFeatureGroup& layers,
                                 const std::shared_ptr<KVTEntityResources>& entityResources,
                                 const std::shared_ptr<KVTServerResourceManager>& resourceManager);
  void
  buildIndoorLevelOutlinesForPass(kvtcore::renderer::KVTPassID pass,
                                  const std::shared_ptr<KVTEntityResources>& entityResources,
                                  const std::shared_ptr<KVTServerResourceManager>& resourceManager,
                                  std::vector<FeatureGroupPtr>* groups);
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::AreaGroup> buildIndoorLevelAreaForPass(
      kvtcore::renderer::KVTPassID pass, const std::shared_ptr<KVTEntityResources>& entityResources,
      const std::shared_ptr<KVTServerResourceManager>& resourceManager, bool needStencil);
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::BaseEntity>
  tileStencilEntityWithEntityResources(const std::shared_ptr<KVTEntityResources>& entityResources);

  // --- Rendering (rendering thread)
  void addToRenderer(kvtcore::renderer::EntityRenderer* renderer,
                     kvtcore::renderer::Behavior* behavior, bool animate) override;
  void removeFromRenderer(kvtcore::renderer::EntityRenderer* renderer,
                          kvtcore::renderer::Behavior* behavior, bool animate) override;
  // 1 when any group asks for a redraw, else 0.
  uint32_t updateWithRenderer(kvtcore::renderer::EntityRenderer* renderer,
                              kvtcore::renderer::Behavior* behavior,
                              const kvtcore::vector::Camera* camera, bool animate,
                              bool reduceMotion) override;
  void applyTransform(const kvtcore::math::Matrix4f& transform,
                      const kvtcore::vector::Camera* camera) override;
  void setFadeState(FadeState state);
  void setFadeAlpha(float alpha);
  // Takes effect at the next per-frame update.
  void setVerticalOffset(float offset) { verticalOffset_ = offset; }
  // Finds the area groups of [first, end) whose fills a later opaque area of the tile paints
  // over whole, and leaves them out of the frame while the tile draws at full opacity.
  void findCoveredFills(size_t first, size_t end);
  void updateCoveredFills();
  void setFeatureGroupStencilType(kvtcore::vector::StencilType type);
  // Whether the tile mask has anything to cut off. The tile updater says not (false) while this
  // tile is the only one in view, of any overlay, and its square holds the whole view with a
  // margin: then everything the tile draws beyond its square falls outside the view, and the
  // mask, which would have covered every pixel of it, is left out with the tests against it.
  // Rendering thread; a tile without a tile mask, or clipping to the indoor animation's,
  // ignores it.
  void setMaskNeeded(bool needed, const std::shared_ptr<KVTEntityResources>& entityResources);
  void setTileMaskStencilType(kvtcore::vector::StencilType type,
                              const std::shared_ptr<KVTEntityResources>& entityResources);
  // Before applyTransform each frame: outline visibility for the focused level, the z offset
  // and the stencil state machine. Only the entity resources and the focused level are read.
  void updateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                      kvtcore::renderer::Behavior* behavior,
                      const std::shared_ptr<KVTEntityResources>& entityResources, float cameraZoom,
                      int32_t performanceMode, KVTFeatureID focusedIndoorLevelID, bool navigating);
  void updateIndoorStencilStateWithEntityResources(
      const std::shared_ptr<KVTEntityResources>& entityResources);
  void updateTileStencilStateWithEntityResources(
      const std::shared_ptr<KVTEntityResources>& entityResources);

  // --- Indoor levels
  // +1 above the default level (shadowed), -1 below it (stencilled), 0 otherwise.
  int32_t indoorElevation() const;
  float calculateZOffset() const;
  float worldUnitsFromMeters(float meters) const;
  std::vector<std::shared_ptr<const kvtcore::model::TriangleList2D>> indoorBounds() const override;
  const std::shared_ptr<kvtcore::model::CollidableSet2D>& baseLabelExcludedRegion() const {
    return baseLabelExcludedRegion_;
  }

  // --- Queries
  std::vector<std::shared_ptr<KVTModelFeature>>
  getFeaturesForFeatureType(uint32_t type) const override;
  std::vector<std::shared_ptr<KVTArea>> areas() const;
  std::vector<Feature> meshes() const;
  std::vector<std::shared_ptr<KVTBuilding>> buildings() const;
  // The metadata container of every raster that has one.
  std::vector<ZRCRef<KVTx_LQVCMapsMetadataContainer>> mapsMetadataContainers() const override;
  bool hasMapsMetadataContainers() const override;
  std::vector<Feature> clickableFeatures() const;
  void collectLabelableFeatures(
      const std::function<void(
          const std::vector<std::shared_ptr<kvtcore::vector::LabelableFeature>>&)>& block) const;

  // KVTUWFRenderTile
  const std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>>& annotations() const override {
    return annotations_;
  }
  const KVTStyleTableProtocol* styleTableProtocol() const override;

  // KVTRenderTile / KVTVectorRenderTile
  bool isEmpty() const override { return isEmpty_; }
  bool isTileStoreTile() const override { return isTileStoreTile_; }
  int32_t indoorFilterOption() const override { return indoorFilterOption_; }
  const KVTTileType* sourceTileType() const override { return sourceTileType_; }
  int32_t sourceTileDataVersion() const override { return sourceTileDataVersion_; }
  // The vector tile's copyrights: the tiles provider unites them into the visible ones.
  std::vector<std::string> copyrights() const override { return baseCopyrights_; }
  std::vector<std::string> imageryCopyrights() const override { return {}; }
  int32_t copyrightYear() const override { return baseCopyrightYear_; }
  std::shared_ptr<KVTTileExpirationState> expirationState() const override {
    return baseTileExpirationState_;
  }
  bool usesGlobalStyles() const override { return usesGlobalStyles_; }
  // The table itself, beside the styler's view of it (`styleTable()`).
  std::shared_ptr<KVTStyleTableInternals> styleTableInternals() const { return styleTable_; }

  // KVTCounterfactualTile
  const std::vector<std::shared_ptr<KVTCounterfactualDirective>>&
  counterfactualDirectives() const override {
    return counterfactualDirectives_;
  }

  // Flags and settings.
  bool overlayMode() const { return (flags_ & kKVTRenderTileOverlayMode) != 0; }
  bool needsIndoorStencil() const { return (flags_ & kKVTRenderTileNeedsIndoorStencil) != 0; }
  bool needsIndoorShadow() const { return (flags_ & kKVTRenderTileNeedsIndoorShadow) != 0; }
  std::shared_ptr<KVTVectorTile> modelTile() const { return modelTile_.lock(); }
  int32_t majorEpoch() const { return majorEpoch_; }
  int32_t tileMaxZoom() const { return tileMaxZoom_; }
  float verticalOffset() const { return verticalOffset_; }
  float fadeAlpha() const { return fadeAlpha_; }
  FadeState fadeState() const { return fadeState_; }
  const KVTLabelCandidatesFactory& labelCandidatesFactory() const override {
    return labelCandidatesFactory_;
  }
  const kvtcore::vector::detail::FeatureData* featureData() const { return featureData_.get(); }
  const std::vector<FeatureGroupPtr>& layeredGroups() const { return layeredGroups_; }
  const std::vector<FeatureGroupPtr>& indoorLevelOutlines() const { return indoorLevelOutlines_; }
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::AreaGroup>& stencilGroup() const {
    return stencilGroup_;
  }
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::BaseEntity>& tileMaskEntity() const {
    return tileMaskEntity_;
  }
  kvtcore::renderer::KVTPassID tileMaskPass() const { return tileMaskPass_; }
  int32_t tileMaskSubPass() const { return tileMaskSubPass_; }
  kvtcore::renderer::KVTPassID geometryPass() const { return geometryPass_; }
  int32_t geometrySubPass() const { return geometrySubPass_; }
  bool needTileStencil() const { return needTileStencil_; }
  bool needTileStencilOnIndoorFootprint() const { return needTileStencilOnIndoorFootprint_; }
  bool needTileStencilOnIndoorAnimations() const { return needTileStencilOnIndoorAnimations_; }
  bool hybridRoadsMode() const { return hybridRoadsMode_; }
  // Tests drive the stencil and fade logic through a group of their own.
  void appendLayeredGroupForTesting(FeatureGroupPtr group) {
    layeredGroups_.push_back(std::move(group));
  }

  // "KVTUWFRenderTileImpl 0x..: { coords: .., source: .., version: .., epoch: .., TileStoreTile:..
  // }".
  std::string description() const override;

 private:
  void initStandard(const KVTVectorRenderTileArgs& args);
  void initHybridRoads(const KVTVectorRenderTileArgs& args);
  const std::shared_ptr<const KVTTileCoords>& tileCoords() const { return coords_; }

  std::vector<FeatureGroupPtr> layeredGroups_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::BaseEntity> tileMaskEntity_;
  kvtcore::renderer::KVTPassID tileMaskPass_ = 6;
  int32_t tileMaskSubPass_ = 0;
  kvtcore::renderer::KVTPassID geometryPass_ = 7;
  int32_t geometrySubPass_ = 0;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::AreaGroup> stencilGroup_;
  // Area groups drawn wholly under a later opaque area of the tile (findCoveredFills).
  std::vector<kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::AreaGroup>> coveredFills_;
  // The layered groups' stencil type, set together.
  kvtcore::vector::StencilType groupStencilType_ = kvtcore::vector::StencilType::kStencilTypeNone;
  std::vector<FeatureGroupPtr> indoorLevelOutlines_;
  KVTFeatureID lastActiveIndoorLevelID_ = kKVTFeatureIDInvalid;
  KVTFeatureID indoorID_ = kKVTFeatureIDInvalid;
  std::unique_ptr<kvtcore::vector::detail::FeatureData> featureData_;
  KVTLabelCandidatesFactory labelCandidatesFactory_;
  std::shared_ptr<kvtcore::vector::LabelSource> labelSource_;
  std::shared_ptr<KVTTileExpirationState> baseTileExpirationState_;
  std::vector<std::string> baseCopyrights_;
  int32_t baseCopyrightYear_ = 0;
  uint32_t flags_ = 0;
  std::shared_ptr<kvtcore::model::CollidableSet2D> baseLabelExcludedRegion_;
  bool hybridRoadsMode_ = false;
  float staticZOffset_ = 0;
  float totalZOffset_ = 0;
  float lastVerticalOffset_ = 0;
  float lastTotalZOffset_ = 0;
  bool undergroundStencilStateActive_ = false;
  bool tileStencilStateSuppressed_ = false;
  bool maskNeeded_ = true;
  bool indoorAnimStencilStateActive_ = false;
  bool isEmpty_ = false;
  bool needTileStencil_ = false;
  bool needTileStencilOnIndoorFootprint_ = false;
  bool needTileStencilOnIndoorAnimations_ = false;
  FadeState fadeState_ = kvtcore::vector::FeatureGroup::kFadeStateNone;
  FadeState lastFadeState_ = kvtcore::vector::FeatureGroup::kFadeStateNone;
  float uiScale_ = 1;
  int32_t nextMultiZoom_ = 0;
  bool updateCanAddEntities_ = false;
  kvtcore::math::Matrix4f transform_ = kvtcore::math::Matrix4f::Identity();
  bool isTileStoreTile_ = false;
  bool usesGlobalStyles_ = false;
  float verticalOffset_ = 0;
  int32_t sourceTileDataVersion_ = 0;
  int32_t majorEpoch_ = 0;
  int32_t indoorFilterOption_ = 0;
  int32_t tileMaxZoom_ = 0;
  float fadeAlpha_ = 1;
  std::weak_ptr<KVTVectorTile> modelTile_;
  std::shared_ptr<const KVTTileCoords> coords_;
  const KVTTileType* sourceTileType_ = nullptr;
  std::shared_ptr<KVTStyleTableInternals> styleTable_;
  std::vector<std::shared_ptr<KVTCounterfactualDirective>> counterfactualDirectives_;
  std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>> annotations_;
};

// Makes the kit's vector render tiles; installed by KVTInstallVectorProvider().
class KVTRenderTileProviderImpl final : public KVTRenderTileProvider {
 public:
  std::shared_ptr<KVTVectorRenderTile>
  renderTileWithVectorTile(const KVTVectorRenderTileArgs& args) override;
  std::shared_ptr<KVTVectorRenderTile>
  hybridRoadsTileWithVectorTile(const KVTVectorRenderTileArgs& args) override;
};
