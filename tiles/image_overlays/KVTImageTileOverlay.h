#pragma once

// Raster tiles on screen. KVTImageTileOverlay turns each decoded image tile (KVTImageTile.h) into
// an image render tile with one textured quad:
//
//   KVTImageRenderTile         base-map raster layers, drawn in pass 5;
//   KVTOverlayImageRenderTile  layers over the map (host tile layers), drawn in pass 17 in the
//                              order (priority, layer id, zoom), with an opacity, an optional
//                              fade-in on a tile's first showing (0 to the opacity in 0.25 s along
//                              2t - t^2) and an optional stencil mask against overdraw. Within one
//                              layer every mask draws before every image.
//
// The overlay's opacity and fade-in setting are set on the main thread (model copies) and reach
// the rendering thread through one-shot behaviours (Vector/base/model_renderer_value.h); tiles are
// built with the renderer copies. Only an overlay in overlay mode has an opacity.
//
// Bad input: bytes that do not decode report "Unable to create KVTImageRenderTile due to bad
// graphics data" and leave the tile without an image entity: it draws nothing, adding and
// removing it do nothing, and it still holds its cache slot (the bytes would not decode again).
//
// Threads: render tiles are made on the tile-service callback thread, get their entities on the
// overlay's foreground queue, and are added, removed and faded on the rendering thread.

#include "Vector/styling/KVTRenderTile.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"
#include "tiles/overlays/KVTTileOverlay.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVTImageTile;

namespace kvtcore::renderer {
class BaseEntity;
class ImageData;
}  // namespace kvtcore::renderer
namespace kvtcore::vector {
template <typename T>
class ModelRendererValue;
}  // namespace kvtcore::vector

namespace kvt_image_tile_overlay {
class OverlayImagePart;
class TileFadeAnimation;
}  // namespace kvt_image_tile_overlay

class KVTImageRenderTile : public platform::foundation::Object, public KVTRenderTile {
 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static constexpr kvtcore::renderer::KVTPassID kBasePass = 5;
  static constexpr kvtcore::renderer::KVTPassID kOverlayPass = 17;

  static std::shared_ptr<KVTImageRenderTile>
  initWithImageTile(const std::shared_ptr<KVTImageTile>& tile, kvtcore::renderer::KVTPassID pass);
  // Pass 5.
  static std::shared_ptr<KVTImageRenderTile>
  imageTileWithImageTile(const std::shared_ptr<KVTImageTile>& tile);

  KVTImageRenderTile(Private, const std::shared_ptr<KVTImageTile>& tile,
                     kvtcore::renderer::KVTPassID pass);
  ~KVTImageRenderTile() override;

  void buildEntitiesWithEntityResources(
      const std::shared_ptr<KVTEntityResources>& entityResources,
      const std::shared_ptr<KVTServerResourceManager>& resourceManager) override;
  // The textured quad of the image for the tile's pass; null without resources for it.
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::BaseEntity> createEntityWithImageData(
      const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::ImageData>& image,
      const std::string& name);
  void addToRenderer(kvtcore::renderer::EntityRenderer* renderer,
                     kvtcore::renderer::Behavior* behavior, bool animate) override;
  void removeFromRenderer(kvtcore::renderer::EntityRenderer* renderer,
                          kvtcore::renderer::Behavior* behavior, bool animate) override;
  void applyTransform(const kvtcore::math::Matrix4f& transform,
                      const kvtcore::vector::Camera* camera) override;
  uint32_t updateWithRenderer(kvtcore::renderer::EntityRenderer*, kvtcore::renderer::Behavior*,
                              const kvtcore::vector::Camera*, bool, bool) override {
    return 0;
  }

  bool isEmpty() const override { return false; }
  bool isTileStoreTile() const override { return false; }
  bool contributesLabels() const override { return false; }
  int32_t indoorFilterOption() const override { return 0; }
  const KVTTileType* sourceTileType() const override { return sourceTileType_; }
  int32_t sourceTileDataVersion() const override { return sourceTileDataVersion_; }
  std::vector<std::string> copyrights() const override { return copyrights_; }
  std::vector<std::string> imageryCopyrights() const override { return imageryCopyrights_; }
  int32_t copyrightYear() const override { return copyrightYear_; }
  std::shared_ptr<KVTTileExpirationState> expirationState() const override {
    return expirationState_;
  }
  int32_t majorEpoch() const { return majorEpoch_; }
  kvtcore::renderer::KVTPassID passID() const { return passID_; }
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::BaseEntity>& imageEntity() const {
    return imageEntity_;
  }

  // "KVTImageRenderTile 0x...: { coords: <coords>, source: <type>, version: n, epoch: n }".
  std::string description() const override;

 protected:
  std::shared_ptr<KVTEntityResources> entityResources_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::BaseEntity> imageEntity_;

 private:
  const std::string imageData_;
  const kvtcore::renderer::KVTPassID passID_;
  const int32_t sourceTileDataVersion_;
  const int32_t majorEpoch_;
  const int32_t copyrightYear_;
  const KVTTileType* const sourceTileType_;
  const std::vector<std::string> copyrights_;
  const std::vector<std::string> imageryCopyrights_;
  const std::shared_ptr<KVTTileExpirationState> expirationState_;
};

class KVTOverlayImageRenderTile final : public KVTImageRenderTile {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Pass 17, opacity 1.
  static std::shared_ptr<KVTOverlayImageRenderTile>
  initWithImageTile(const std::shared_ptr<KVTImageTile>& tile, uint32_t priority, uint64_t layerID,
                    bool overdrawProtected, bool fadeIn);
  // The same, as the overlay makes its tiles.
  static std::shared_ptr<KVTOverlayImageRenderTile>
  imageTileWithOverlayImageTile(const std::shared_ptr<KVTImageTile>& tile, uint32_t priority,
                                uint64_t layerID, bool overdrawProtected, bool fadeIn);

  KVTOverlayImageRenderTile(Private, const std::shared_ptr<KVTImageTile>& tile, uint32_t priority,
                            uint64_t layerID, bool overdrawProtected, bool fadeIn);
  ~KVTOverlayImageRenderTile() override;

  void buildEntitiesWithEntityResources(
      const std::shared_ptr<KVTEntityResources>& entityResources,
      const std::shared_ptr<KVTServerResourceManager>& resourceManager) override;
  // `animate` is not used: whether a tile fades depends on its layer and first showing only.
  void addToRenderer(kvtcore::renderer::EntityRenderer* renderer,
                     kvtcore::renderer::Behavior* behavior, bool animate) override;
  void removeFromRenderer(kvtcore::renderer::EntityRenderer* renderer,
                          kvtcore::renderer::Behavior* behavior, bool animate) override;
  void applyTransform(const kvtcore::math::Matrix4f& transform,
                      const kvtcore::vector::Camera* camera) override;

  float alpha() const { return alpha_; }
  // When the creating thread sets it the tile is not shared yet; later only the rendering thread.
  void setAlpha(float alpha);
  uint32_t priority() const { return priority_; }
  uint64_t layerID() const { return layerID_; }
  bool overdrawProtected() const { return overdrawProtected_; }
  bool fadeIn() const { return fadeIn_; }
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::BaseEntity>& maskEntity() const {
    return maskEntity_;
  }

 private:
  const uint32_t priority_;
  const uint64_t layerID_;
  const bool overdrawProtected_;
  const bool fadeIn_;
  float alpha_ = 1.0f;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::BaseEntity> maskEntity_;
  // While on screen: the back end's shader or uniform state that carries the opacity and fade.
  std::unique_ptr<kvt_image_tile_overlay::OverlayImagePart> part_;
  kvtcore::KVTx_base::reffed_ptr<kvt_image_tile_overlay::TileFadeAnimation> fadeAnimation_;
};

class KVTImageTileOverlay final : public KVTTileOverlay {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // An "image" overlay (base-map raster tiles).
  static std::shared_ptr<KVTImageTileOverlay>
  imageTileOverlayWithTileService(std::shared_ptr<KVTTileService> tileService,
                                  std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
                                  std::shared_ptr<KVTTileFetcher> tileFetcher,
                                  std::shared_ptr<KVTServerResourceManager> resourceManager);
  // An "overlayImage" overlay in overlay mode (tiles over the map).
  static std::shared_ptr<KVTImageTileOverlay> overlayImageTileOverlayWithTileService(
      std::shared_ptr<KVTTileService> tileService,
      std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
      std::shared_ptr<KVTTileFetcher> tileFetcher,
      std::shared_ptr<KVTServerResourceManager> resourceManager, uint32_t priority,
      bool overdrawProtected);

  KVTImageTileOverlay(Private, std::string name, std::shared_ptr<KVTTileService> tileService,
                      std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
                      std::shared_ptr<KVTTileFetcher> tileFetcher,
                      std::shared_ptr<KVTServerResourceManager> resourceManager);
  ~KVTImageTileOverlay() override;

  void buildRenderTileFromModelTile(const KVTModelTile& tile, const KVTTileCoordsPtr& coords,
                                    BuildHandler handler) override;
  void didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                         std::shared_ptr<KVTEntityResources> entityResources) override;
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) override;

  // Model copies (main thread). Setting the opacity outside overlay mode does nothing.
  float alpha() const;
  void setAlpha(float alpha);
  bool fadeIn() const;
  void setFadeIn(bool fadeIn);

  bool overlayMode() const { return overlayMode_; }
  uint32_t priority() const { return priority_; }
  bool overdrawProtected() const { return overdrawProtected_; }
  uint64_t layerID() const { return layerID_; }

 private:
  void pushAlpha();

  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::ModelRendererValue<float>> alpha_;
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::ModelRendererValue<bool>> fadeIn_;
  const uint64_t layerID_;
  std::atomic<kvtcore::renderer::EntityRenderer*> renderer_{nullptr};
  bool overlayMode_ = false;
  bool overdrawProtected_ = false;
  uint32_t priority_ = 0;
};
