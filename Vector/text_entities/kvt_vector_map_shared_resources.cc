/*
 * Builds the shared resources in two steps: the constructor settles the back end, and
 * completeInitialization later fills in the objects for it. The result of the first step is
 * metal_, which stays null both when Metal was not requested and when no usable device turned up,
 * so completion takes the GL path in either case. The mutex covers the whole of completion, so a
 * second caller waits until the first has finished.
 */
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"

#include "Vector/base/stencil_type.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "tiles/KVTTileCoords.h"

// What both back ends share: the lifecycle, the hard-coded styles and the tile-parity index.
// The GL states and textures are in gl_kvt_vector_map_shared_resources.cc; the Metal resources
// are opened and completed in Metal/metal_kvt_vector_map_shared_resources.cc.

std::shared_ptr<KVTVectorMapSharedResources>
KVTVectorMapSharedResources::initWithMetalActive(bool metal_active) {
  return std::make_shared<KVTVectorMapSharedResources>(Private{}, metal_active);
}

KVTVectorMapSharedResources::KVTVectorMapSharedResources(Private, bool metal_active)
    : gl_(NewGLStates()) {
  if (!metal_active) return;
  metal_ = OpenMetalResources();
}

KVTVectorMapSharedResources::~KVTVectorMapSharedResources() = default;

void KVTVectorMapSharedResources::completeInitialization() {
  KVTx_corex::MutexLock lock(&mutex_);
  if (completed_) return;
  completed_ = true;
  // Tests metal_ and not the constructor's argument, because a request for Metal can still end
  // without resources.
  if (metal_ != nullptr) {
    CompleteMetalInitialization();
    createHardcodedStyles();
    return;
  }
  CompleteGLInitialization();
}

void KVTVectorMapSharedResources::createHardcodedStyles() {
  auto make = [](uint32_t fill) {
    KVTModelStyleBuilder builder;
    builder.setComponentFlags(1);
    std::vector<uint32_t> fills = {fill};
    builder.setFillColors(&fills);
    builder.setZPlane(0);
    return builder.style();
  };
  indoor_stencil_ = make(0xFF282828);
  indoor_shadow_ = make(0x40000000);
}

std::shared_ptr<KVTMetalSharedVectorResources>
KVTVectorMapSharedResources::metalVectorResources() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return metal_vector_;
}

int KVTVectorMapSharedResources::TileParityIndex(const KVTTileCoords& coords) {
  return kvtcore::vector::StencilParityIndex(coords.x(), coords.y(), coords.zoom());
}
