/*
 * Turns decoded image tiles into textured quads and carries a layer's opacity and fade setting
 * from the overlay down to those quads. A tile passes through a fixed sequence: the overlay wraps
 * the model tile in a render tile, buildEntitiesWithEntityResources decodes the bytes and makes
 * the entities, and addToRenderer puts them in the render bins. Building has to come before
 * adding, because a tile without an image entity adds nothing to the renderer. Opacity takes a
 * second path: setAlpha stores the model copy, pushAlpha sends it to the rendering thread, and the
 * callback there hands it to the tiles, which pass it to their back-end part and any running fade.
 */
#include "tiles/image_overlays/KVTImageTileOverlay.h"

#include "Vector/base/entity_orderings.h"
#include "Vector/base/model_renderer_value.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "model/style/color_matrix.h"
#include "platform/foundation/data.h"
#include "platform/foundation/string_format.h"
#include "renderer/behavior.h"
#include "renderer/entity_renderer.h"
#include "renderer/image_data.h"
#include "renderer/ios/images/create_from_cf_data.h"
#include "renderer/proxy_sorted_render_bin.h"
#include "sdk/errors/error_reporting.h"
#include "tiles/KVTImageTile.h"
#include "tiles/KVTTileType.h"
#include "tiles/image_overlays/Metal/metal_image_tile_overlay.h"
#include "tiles/image_overlays/gl_image_tile_overlay.h"
#include "tiles/image_overlays/overlay_image_part.h"
#include "tiles/overlays/KVTTileFadeAnimation.h"
#include "tiles/overlays/Metal/metal_tile_overlay.h"

#include <utility>

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;

// The class records are initialised at compile time, so the parent pointers that link them can be
// followed even from static initialisers in other source files.
constinit const platform::foundation::ObjectClass KVTImageRenderTile::kClass{
    "KVTImageRenderTile", &platform::foundation::Object::kClass};
constinit const platform::foundation::ObjectClass KVTOverlayImageRenderTile::kClass{
    "KVTOverlayImageRenderTile", &KVTImageRenderTile::kClass};
constinit const platform::foundation::ObjectClass KVTImageTileOverlay::kClass{
    "KVTImageTileOverlay", &KVTTileOverlay::kClass};

namespace kvt_image_tile_overlay {

// Both copies of the overlay values start here; their behaviours run before the tiles' updater.
constexpr int32_t kValuePriority = 100;
// Order keys of one layer: masks at their zoom, images past every zoom, so that all the masks
// of a layer draw before all its images.
constexpr uint32_t kImageOrderOffset = 256;

// Each overlay takes the next number when it is constructed, in either mode, so the first gets 1
// and the second 2. The id breaks ties between layers of equal priority: the one created earlier
// sorts first. The counter is atomic, so overlays made on different threads still get distinct
// ids.
std::atomic<uint64_t> gNextLayerID{1};

using kvt_tile_overlay::IsMetalActive;

kvtcore::renderer::EntityProxySortedRenderBin*
OverlayBin(kvtcore::renderer::EntityRenderer* renderer, kvtcore::renderer::KVTPassID pass) {
  // The result is null when the pass has no bin or its bin is of another kind, so callers must
  // test it. Without this bin the entities are still added, but get no sort key.
  return dynamic_cast<kvtcore::renderer::EntityProxySortedRenderBin*>(
      renderer->RenderBinForPass(pass));
}

}  // namespace kvt_image_tile_overlay

using namespace kvt_image_tile_overlay;

// ----- KVTImageRenderTile

std::shared_ptr<KVTImageRenderTile>
KVTImageRenderTile::initWithImageTile(const std::shared_ptr<KVTImageTile>& tile,
                                      kvtcore::renderer::KVTPassID pass) {
  // The constructor reads the tile straight away, so null has to be turned away here, and the
  // caller gets null back.
  if (tile == nullptr) return nullptr;
  return std::make_shared<KVTImageRenderTile>(Private{}, tile, pass);
}

std::shared_ptr<KVTImageRenderTile>
KVTImageRenderTile::imageTileWithImageTile(const std::shared_ptr<KVTImageTile>& tile) {
  return initWithImageTile(tile, kBasePass);
}

// Copies what is needed out of the model tile, including the encoded bytes, so the render tile
// does not hold on to the KVTImageTile itself. The expiration state is shared rather than copied.
// The tile type is kept as a bare pointer and must outlive this tile.
KVTImageRenderTile::KVTImageRenderTile(Private, const std::shared_ptr<KVTImageTile>& tile,
                                       kvtcore::renderer::KVTPassID pass)
    : imageData_(tile->data()), passID_(pass), sourceTileDataVersion_(tile->dataVersion()),
      majorEpoch_(tile->majorEpoch()), copyrightYear_(tile->copyrightYear()),
      sourceTileType_(tile->tileType()), copyrights_(tile->mapDataCopyrights()),
      imageryCopyrights_(tile->imageryCopyrights()), expirationState_(tile->expirationState()) {
  setCoords(tile->coords());
}

KVTImageRenderTile::~KVTImageRenderTile() = default;

std::string KVTImageRenderTile::description() const {
  const auto tileCoords = coords();
  return platform::foundation::StringWithFormat(
      "%@ %p: { coords: %@, source: %@, version: %d, epoch: %d }", std::string(objectClass().name),
      static_cast<const void*>(this), tileCoords != nullptr ? tileCoords->description() : "(null)",
      sourceTileType_ != nullptr ? sourceTileType_->description() : std::string("(null)"),
      sourceTileDataVersion_, majorEpoch_);
}

void KVTImageRenderTile::buildEntitiesWithEntityResources(
    const std::shared_ptr<KVTEntityResources>& entityResources,
    const std::shared_ptr<KVTServerResourceManager>& /*resourceManager*/) {
  // Stored before the image is made because createEntityWithImageData reads the member and returns
  // null while it is unset. The overlay subclass also reads it in addToRenderer.
  entityResources_ = entityResources;
  const bool metal = IsMetalActive(entityResources);
  // Opaque tiles are drawn from 16-bit pixels under GL (half the texture memory); the Metal
  // textures are RGBA.
  auto image = kvtcore::renderer::ios::CreateFromCFData(
      platform::foundation::Data::create(imageData_),
      metal ? kvtcore::renderer::ios::kFormatConversionNone
            : kvtcore::renderer::ios::kFormatConversionRGB565,
      true, kvtcore::model::ColorMatrix(std::vector<float>{}),
      kvtcore::renderer::ios::kMaxTileImageSide);
  // Nothing is returned or thrown to the caller here; a null imageEntity_ is what the later steps
  // test.
  if (image == nullptr) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "image",
                           "Unable to create KVTImageRenderTile due to bad graphics data");
    return;
  }
  imageEntity_ = createEntityWithImageData(image, "");
}

reffed_ptr<kvtcore::renderer::BaseEntity>
KVTImageRenderTile::createEntityWithImageData(const reffed_ptr<kvtcore::renderer::ImageData>& image,
                                              const std::string& name) {
  if (image == nullptr || entityResources_ == nullptr) return nullptr;
  const auto tileCoords = coords();
  // Only the second component varies. A tile at zoom 14 gets (0, 14, 0, 0, 0, 0), and one without
  // coordinates gets zeros throughout.
  const kvtcore::vector::ZOrdering ordering(0, tileCoords != nullptr ? tileCoords->zoom() : 0, 0, 0,
                                            0, 0);
  const auto& shared = entityResources_->sharedResources();
  if (shared == nullptr) return nullptr;
  // The pass chosen at construction goes to either back end, which is how the same method serves
  // base and overlay tiles. The name is used by the Metal quad only.
  if (IsMetalActive(entityResources_)) {
    return CreateMetalImageQuad(*shared, image, ordering, name, passID_);
  }
  return CreateGLImageQuad(*entityResources_, image, ordering, passID_);
}

void KVTImageRenderTile::addToRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                       kvtcore::renderer::Behavior* behavior, bool /*animate*/) {
  // A tile whose image failed to decode is still marked as displayed. The renderer may be null
  // only when there is no entity.
  if (imageEntity_ != nullptr) renderer->AddEntity(behavior, imageEntity_);
  setHasBeenDisplayed(true);
}

void KVTImageRenderTile::removeFromRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                            kvtcore::renderer::Behavior* behavior,
                                            bool /*animate*/) {
  if (imageEntity_ != nullptr) renderer->RemoveEntity(behavior, imageEntity_);
}

void KVTImageRenderTile::applyTransform(const kvtcore::math::Matrix4f& transform,
                                        const kvtcore::vector::Camera* /*camera*/) {
  if (imageEntity_ != nullptr) imageEntity_->SetTransform(transform);
}

// ----- KVTOverlayImageRenderTile

std::shared_ptr<KVTOverlayImageRenderTile>
KVTOverlayImageRenderTile::initWithImageTile(const std::shared_ptr<KVTImageTile>& tile,
                                             uint32_t priority, uint64_t layerID,
                                             bool overdrawProtected, bool fadeIn) {
  if (tile == nullptr) return nullptr;
  return std::make_shared<KVTOverlayImageRenderTile>(Private{}, tile, priority, layerID,
                                                     overdrawProtected, fadeIn);
}

std::shared_ptr<KVTOverlayImageRenderTile>
KVTOverlayImageRenderTile::imageTileWithOverlayImageTile(const std::shared_ptr<KVTImageTile>& tile,
                                                         uint32_t priority, uint64_t layerID,
                                                         bool overdrawProtected, bool fadeIn) {
  return initWithImageTile(tile, priority, layerID, overdrawProtected, fadeIn);
}

// Passing kOverlayPass to the base is enough to make the inherited building code produce a quad
// for the overlay pass. Opacity starts at 1 until setAlpha is called.
KVTOverlayImageRenderTile::KVTOverlayImageRenderTile(Private,
                                                     const std::shared_ptr<KVTImageTile>& tile,
                                                     uint32_t priority, uint64_t layerID,
                                                     bool overdrawProtected, bool fadeIn)
    : KVTImageRenderTile(Private{}, tile, kOverlayPass), priority_(priority), layerID_(layerID),
      overdrawProtected_(overdrawProtected), fadeIn_(fadeIn) {}

KVTOverlayImageRenderTile::~KVTOverlayImageRenderTile() = default;

void KVTOverlayImageRenderTile::buildEntitiesWithEntityResources(
    const std::shared_ptr<KVTEntityResources>& entityResources,
    const std::shared_ptr<KVTServerResourceManager>& resourceManager) {
  KVTImageRenderTile::buildEntitiesWithEntityResources(entityResources, resourceManager);
  // The mask depends on the tile's coordinates and not on its picture, so it is made even when the
  // image did not decode. It is not drawn in that case, because addToRenderer returns on a missing
  // image entity before it reaches the mask.
  if (!overdrawProtected_ || entityResources == nullptr) return;
  const auto& shared = entityResources->sharedResources();
  const auto tileCoords = coords();
  if (shared == nullptr || tileCoords == nullptr) return;
  auto mask = IsMetalActive(entityResources)
                  ? CreateMetalStencilMask(*shared, *tileCoords, passID())
                  : CreateGLStencilMask(*entityResources, *tileCoords, passID());
  if (mask != nullptr) maskEntity_ = std::move(mask);
}

void KVTOverlayImageRenderTile::addToRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                              kvtcore::renderer::Behavior* behavior,
                                              bool /*animate*/) {
  // Read before the flag is set two lines down. In the other order every tile would look as if it
  // had been shown before, and none would fade in.
  const bool wasDisplayed = hasBeenDisplayed();
  setHasBeenDisplayed(true);
  if (imageEntity_ == nullptr || renderer == nullptr) return;
  const auto tileCoords = coords();
  const uint32_t zoom = tileCoords != nullptr ? static_cast<uint32_t>(tileCoords->zoom()) : 0;
  auto* bin = OverlayBin(renderer, passID());
  if (bin != nullptr) {
    // The third key separates masks from images within a layer. Tiles at zooms 3 and 4 give mask
    // keys 3 and 4 and image keys 3 + 256 = 259 and 4 + 256 = 260, so both masks sort before both
    // images. This holds as long as zooms stay below 256.
    bin->AnnotateEntityWithProxy(
        imageEntity_, kvtcore::renderer::EntityProxy(priority_, layerID_, zoom + kImageOrderOffset,
                                                     imageEntity_));
  }
  const bool metal = IsMetalActive(entityResources_);
  const auto& shared = entityResources_ != nullptr ? entityResources_->sharedResources() : nullptr;
  // The back end's state of the image: Metal's when Metal draws a Metal entity, else GL's.
  std::unique_ptr<OverlayImagePart> part;
  if (metal) part = MakeMetalOverlayImagePart(imageEntity_.get());
  // If neither back end yields a part, the image is still added below, but without a stencil test,
  // an opacity or a fade.
  if (part == nullptr) part = MakeGLOverlayImagePart(imageEntity_.get());
  if (maskEntity_ != nullptr && shared != nullptr && tileCoords != nullptr) {
    // The image's stencil test gets the same coordinates the mask was built from, so the two refer
    // to the same tile. The test is set up only in the branch that also adds the mask.
    if (part != nullptr) part->TestStencil(*shared, *tileCoords, passID());
    if (bin != nullptr) {
      bin->AnnotateEntityWithProxy(
          maskEntity_, kvtcore::renderer::EntityProxy(priority_, layerID_, zoom, maskEntity_));
    }
    renderer->AddEntity(behavior, maskEntity_);
  }
  // Metal's resources are never missing while Metal is active; GL's part needs them to show.
  if (part != nullptr && shared != nullptr) {
    // Applies the opacity stored so far. Calls to setAlpha made before this point found no part
    // and only updated alpha_.
    part->Show(*shared, alpha_, passID());
    part_ = std::move(part);
  }
  renderer->AddEntity(behavior, imageEntity_);
  // A tile that is removed and added again appears at once, and tiles of an overdraw-protected
  // layer do not fade at all.
  if (fadeIn_ && !wasDisplayed && !overdrawProtected_) {
    if (part_ != nullptr) fadeAnimation_ = part_->StartFade();
    if (fadeAnimation_ != nullptr) {
      // The renderer receives its own reference to the animation while the tile keeps one for
      // setAlpha. That is why the tile can drop its reference on removal without ending the fade.
      renderer->AddBehavior(reffed_ptr<kvtcore::renderer::Behavior>(fadeAnimation_.get()));
    }
  }
}

void KVTOverlayImageRenderTile::removeFromRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                                   kvtcore::renderer::Behavior* behavior,
                                                   bool /*animate*/) {
  // A running fade goes on until it ends; the tile just stops steering it.
  fadeAnimation_.reset();
  // Dropped before the renderer is tested, so the tile lets go of its on-screen state even without
  // a renderer. The opacity stays in alpha_, and the next addToRenderer makes a new part from it.
  part_.reset();
  if (renderer == nullptr) return;
  if (imageEntity_ != nullptr) renderer->RemoveEntity(behavior, imageEntity_);
  if (maskEntity_ != nullptr) renderer->RemoveEntity(behavior, maskEntity_);
}

void KVTOverlayImageRenderTile::applyTransform(const kvtcore::math::Matrix4f& transform,
                                               const kvtcore::vector::Camera* camera) {
  KVTImageRenderTile::applyTransform(transform, camera);
  // The mask needs the same matrix as the image, or the stencilled area would no longer lie under
  // the quad.
  if (maskEntity_ != nullptr) maskEntity_->SetTransform(transform);
}

void KVTOverlayImageRenderTile::setAlpha(float alpha) {
  // pushAlpha walks all the tiles of the layer, and this test makes that free for those already at
  // the value.
  if (alpha == alpha_) return;
  alpha_ = alpha;
  // A running fade is given the new end value so that it does not finish at the old opacity. Off
  // screen both pointers are null and only alpha_ changes.
  if (fadeAnimation_ != nullptr) fadeAnimation_->setTargetAlpha(alpha);
  if (part_ != nullptr) part_->SetAlpha(alpha);
}

// ----- KVTImageTileOverlay

std::shared_ptr<KVTImageTileOverlay> KVTImageTileOverlay::imageTileOverlayWithTileService(
    std::shared_ptr<KVTTileService> tileService,
    std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTServerResourceManager> resourceManager) {
  auto overlay = std::make_shared<KVTImageTileOverlay>(
      Private{}, "image", std::move(tileService), std::move(tileCoordsGenerator),
      std::move(tileFetcher), std::move(resourceManager));
  // Called on the finished object and not from the constructor, where shared_from_this() cannot be
  // used yet.
  overlay->start();
  return overlay;
}

std::shared_ptr<KVTImageTileOverlay> KVTImageTileOverlay::overlayImageTileOverlayWithTileService(
    std::shared_ptr<KVTTileService> tileService,
    std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTServerResourceManager> resourceManager, uint32_t priority,
    bool overdrawProtected) {
  auto overlay = std::make_shared<KVTImageTileOverlay>(
      Private{}, "overlayImage", std::move(tileService), std::move(tileCoordsGenerator),
      std::move(tileFetcher), std::move(resourceManager));
  // These are plain members without a lock, and tiles are built from them on another thread, so
  // they have to be set before start() and left alone afterwards.
  overlay->overlayMode_ = true;
  overlay->priority_ = priority;
  overlay->overdrawProtected_ = overdrawProtected;
  overlay->start();
  return overlay;
}

// Both values start with opacity 1 and fading on. Each is created with one reference, which
// kAdoptReference takes over instead of adding another.
KVTImageTileOverlay::KVTImageTileOverlay(
    Private, std::string name, std::shared_ptr<KVTTileService> tileService,
    std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTServerResourceManager> resourceManager)
    : KVTTileOverlay(Private{}, std::move(name), std::move(tileService),
                     std::move(tileCoordsGenerator), std::move(tileFetcher),
                     std::move(resourceManager), nullptr, nullptr, false),
      alpha_(new kvtcore::vector::ModelRendererValue<float>("KVTImageTileOverlayAlpha",
                                                            kValuePriority, 1.0f),
             kAdoptReference),
      fadeIn_(new kvtcore::vector::ModelRendererValue<bool>("KVTImageTileOverlayFadeIn",
                                                            kValuePriority, true),
              kAdoptReference),
      layerID_(gNextLayerID.fetch_add(1)) {}

KVTImageTileOverlay::~KVTImageTileOverlay() = default;

void KVTImageTileOverlay::buildRenderTileFromModelTile(const KVTModelTile& tile,
                                                       const KVTTileCoordsPtr& /*coords*/,
                                                       BuildHandler handler) {
  // The cast gives null for a null tile or one of another kind. The handler is called exactly once
  // on every path, in that case with a null render tile.
  auto image = std::dynamic_pointer_cast<KVTImageTile>(tile);
  KVTRenderTilePtr renderTile;
  if (image != nullptr && overlayMode_) {
    auto overlayTile = KVTOverlayImageRenderTile::imageTileWithOverlayImageTile(
        image, priority_, layerID_, overdrawProtected_, fadeIn_->rendererValue());
    // The renderer copy is what the tiles on screen show. With a change from 1 to 0.5 still on its
    // way, a new tile starts at 1 like its neighbours.
    overlayTile->setAlpha(alpha_->rendererValue());
    renderTile = std::move(overlayTile);
  } else if (image != nullptr) {
    renderTile = KVTImageRenderTile::imageTileWithImageTile(image);
  }
  handler(std::move(renderTile), KVTRenderTileBuildResultBuilt);
}

void KVTImageTileOverlay::didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                            std::shared_ptr<KVTEntityResources> entityResources) {
  KVTTileOverlay::didCreateRenderer(renderer, std::move(entityResources));
  // Stored before pushAlpha, which loads this pointer and does nothing while it is null.
  renderer_.store(renderer);
  if (!overlayMode_) return;
  // Sends on what was set while there was no renderer; until now it existed in the model copies
  // only.
  pushAlpha();
  fadeIn_->UpdateRendererValue(renderer);
}

void KVTImageTileOverlay::willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) {
  KVTTileOverlay::willDestroyRenderer(renderer);
  // From here on the setters change the model copies alone, and the next didCreateRenderer passes
  // those values on.
  renderer_.store(nullptr);
}

void KVTImageTileOverlay::pushAlpha() {
  auto* renderer = renderer_.load();
  if (renderer == nullptr) return;
  // The callback holds the overlay weakly, so an update still waiting on the rendering thread does
  // not keep a discarded overlay alive. If the overlay has gone, the tiles are skipped.
  std::weak_ptr<KVTImageTileOverlay> weak =
      std::static_pointer_cast<KVTImageTileOverlay>(shared_from_this());
  reffed_ptr<kvtcore::vector::ModelRendererValue<float>> value = alpha_;
  alpha_->UpdateRendererValue(renderer, [weak, value](kvtcore::renderer::EntityRenderer*) {
    if (auto self = weak.lock()) {
      // Read when the callback runs and not captured when it was queued, so the tiles get whatever
      // the renderer copy holds at that moment.
      const float alpha = value->rendererValue();
      for (const auto& tile : self->allTiles()) {
        if (auto overlayTile = std::dynamic_pointer_cast<KVTOverlayImageRenderTile>(tile)) {
          overlayTile->setAlpha(alpha);
        }
      }
    }
    return kvtcore::renderer::RenderUpdateFlags{1};
  });
}

float KVTImageTileOverlay::alpha() const {
  // Gives the last value set, even before any tile shows it. Outside overlay mode this stays 1,
  // because setAlpha returns early there.
  return alpha_->modelValue();
}

void KVTImageTileOverlay::setAlpha(float alpha) {
  if (!overlayMode_) return;
  alpha_->setModelValue(alpha);
  pushAlpha();
}

bool KVTImageTileOverlay::fadeIn() const {
  return fadeIn_->modelValue();
}

void KVTImageTileOverlay::setFadeIn(bool fadeIn) {
  // Existing tiles are not visited, unlike with the opacity: a tile's fade flag is fixed when it
  // is built, so a change affects only tiles built after the renderer copy has been updated.
  // Base-map tiles do not read the setting.
  fadeIn_->setModelValue(fadeIn);
  if (auto* renderer = renderer_.load()) fadeIn_->UpdateRendererValue(renderer);
}
