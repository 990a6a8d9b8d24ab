/*
 * Joins the map's tap handling as an item of one fixed tap class and passes its taps on to a
 * delegate. The factory builds the provider around a BubbleBehavior that receives the offscreen
 * host. The UI handler is held from binding until release, and a tap reaches the delegate only
 * while that object is still alive.
 */
#include "Vector/KVTBubbleEntityProvider.h"

#include "Vector/bubble_behavior.h"

#include <cstdio>

using kvtcore::KVTx_base::reffed_ptr;

// constinit makes the compiler reject any run-time initialisation, so the class object is ready
// before static constructors run.
constinit const platform::foundation::ObjectClass KVTBubbleEntityProvider::kClass{
    "KVTBubbleEntityProvider", &platform::foundation::Object::kClass};

std::shared_ptr<KVTBubbleEntityProvider>
KVTBubbleEntityProvider::initWithOffscreenHost(std::shared_ptr<KVTOffscreenEntitiesHostView> host) {
  // make_shared constructs the object itself, so it needs a constructor it can call; the Private
  // tag passed here keeps creation in this factory.
  return std::make_shared<KVTBubbleEntityProvider>(Private{}, std::move(host));
}

KVTBubbleEntityProvider::KVTBubbleEntityProvider(Private,
                                                 std::shared_ptr<KVTOffscreenEntitiesHostView> host)
    : behavior_(new kvtcore::vector::BubbleBehavior(std::move(host))) {
  // Only the class is set, and 40000 fits its 16-bit field (at most 65535).
  tapOrdering_.tapPriority.tapClass = 40000;
}

KVTBubbleEntityProvider::~KVTBubbleEntityProvider() = default;

void KVTBubbleEntityProvider::setBubbleView(std::shared_ptr<platform::uikit::View> view,
                                            std::shared_ptr<const KVTStickerDrawStyle> sticker,
                                            platform::corelocation::LocationCoordinate2D position,
                                            const std::string& accessibilityLabel,
                                            const std::string& accessibilityValue) {}

void KVTBubbleEntityProvider::clearBubble() {
  setBubbleView(nullptr, nullptr, {}, {}, {});
}

bool KVTBubbleEntityProvider::isHitByTapAt(platform::coregraphics::Point point,
                                           const kvtcore::vector::Camera& camera) {
  return false;
}

platform::coregraphics::Rect
KVTBubbleEntityProvider::frameForCamera(const kvtcore::vector::Camera& camera) const {
  return {};
}

void KVTBubbleEntityProvider::didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                                std::shared_ptr<KVTEntityResources> resources,
                                                reffed_ptr<kvtcore::vector::Camera> behaviorCamera) {}

void KVTBubbleEntityProvider::willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) {}

void KVTBubbleEntityProvider::wasBoundToEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>& handler) {
  uiHandler_ = handler;
}

void KVTBubbleEntityProvider::wasReleasedFromEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>& handler) {
  // Drops the stored handler whichever one is passed in.
  uiHandler_.reset();
}

bool KVTBubbleEntityProvider::isHitByTap(const kvtcore::model::WrappedFrustum2D& region,
                                         const platform::coregraphics::Rect& rectanglePx,
                                         platform::coregraphics::Point coords,
                                         const kvtcore::vector::Camera& camera) {
  return isHitByTapAt(coords, camera);
}

void KVTBubbleEntityProvider::wasTapped() {
  // The locked pointer keeps the delegate alive for the whole call; with no delegate the tap is
  // dropped.
  if (auto delegate = delegate_.lock()) delegate->didTapBubble();
}

bool KVTBubbleEntityProvider::matchesTappableUIItem(const KVTEntityTappableUIItem& other) const {
  // Matching is by identity, so two providers never match. The cast compares addresses of the same
  // base subobject, which may lie at an offset from this.
  return &other == static_cast<const KVTEntityTappableUIItem*>(this);
}

void KVTBubbleEntityProvider::accessibilityElementDidBecomeFocused() {}
void KVTBubbleEntityProvider::accessibilityElementDidLoseFocus() {}

std::string KVTBubbleEntityProvider::accessibilityIdentifier() const {
  char buffer[48];
  // With 64-bit pointers the text needs at most 26 bytes with its terminator. It is unique only
  // among live providers and differs between runs.
  std::snprintf(buffer, sizeof buffer, "bubble_%p", static_cast<const void*>(this));
  return buffer;
}

platform::coregraphics::Rect KVTBubbleEntityProvider::accessibilityFrame() const {
  return {};
}
