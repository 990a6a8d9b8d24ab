/*
 * Keeps at most one bubble on the map and answers taps and accessibility queries for it. A
 * non-null style_ is the mark that a bubble is shown; setBubbleView changes it together with the
 * position, passes both to the behavior, and registers with the UI handler only when the bubble
 * appears or disappears. The behavior does the renderer's side and is attached and detached as
 * renderers come and go. Tap tests and the accessibility frame share frameForCamera, so they agree
 * on where the bubble is.
 */
#include "Vector/map_entities/KVTBubbleEntityProvider.h"

#include "Vector/map_entities/bubble_behavior.h"
#include "Vector/stickers/KVTOffscreenEntitiesHostView.h"
#include "Vector/stickers/KVTStickerDrawStyle.h"
#include "platform/uikit/view.h"
#include "renderer/entity_renderer.h"
#include "renderer/vector/camera.h"
#include "sdk/interfaces/mapview.h"

#include <cstdio>

using kvtcore::KVTx_base::reffed_ptr;

namespace {

constexpr uint16_t kBubbleTapClass = 40000;

}  // namespace

constinit const platform::foundation::ObjectClass KVTBubbleEntityProvider::kClass{
    "KVTBubbleEntityProvider", &platform::foundation::Object::kClass};

std::shared_ptr<KVTBubbleEntityProvider>
KVTBubbleEntityProvider::initWithOffscreenHost(std::shared_ptr<KVTOffscreenEntitiesHostView> host) {
  // The object has to be owned by a shared_ptr from the start, because self() relies on
  // shared_from_this.
  return std::make_shared<KVTBubbleEntityProvider>(Private{}, std::move(host));
}

KVTBubbleEntityProvider::KVTBubbleEntityProvider(Private,
                                                 std::shared_ptr<KVTOffscreenEntitiesHostView> host)
    : behavior_(new kvtcore::vector::BubbleBehavior(std::move(host)),
                kvtcore::KVTx_base::kAdoptReference) {
  tapOrdering_.tapPriority.tapClass = kBubbleTapClass;
}

KVTBubbleEntityProvider::~KVTBubbleEntityProvider() = default;

// Usable only while a shared_ptr owns the provider, so neither the constructor nor the destructor
// may call it.
std::shared_ptr<KVTBubbleEntityProvider> KVTBubbleEntityProvider::self() {
  return std::static_pointer_cast<KVTBubbleEntityProvider>(shared_from_this());
}

void KVTBubbleEntityProvider::setBubbleView(std::shared_ptr<platform::uikit::View> view,
                                            std::shared_ptr<const KVTStickerDrawStyle> sticker,
                                            platform::corelocation::LocationCoordinate2D position,
                                            const std::string& accessibilityLabel,
                                            const std::string& accessibilityValue) {
  // Must be read before style_ is overwritten below, since nothing else records whether a bubble
  // was showing.
  const bool wasShown = style_ != nullptr;
  view_ = std::move(view);
  accessibilityLabel_ = accessibilityLabel;
  accessibilityValue_ = accessibilityValue;
  // The handler is held weakly. If it is gone, the bubble still changes and only the registration
  // is skipped.
  auto handler = uiHandler_.lock();
  // A null sticker or an invalid position hides the bubble. A null view does not: the bubble then
  // counts as shown with a zero-size frame.
  if (sticker != nullptr && KVTLocationCoordinate2DIsValid(position)) {
    style_ = std::move(sticker);
    position_ = kvtcore::model::Point2D::MakeWithCLCoordinate(position);
    behavior_->SetBubble(view_, style_, position_);
    // Replacing a visible bubble must not register it twice: show, show, hide adds the provider
    // once and removes it once.
    if (!wasShown && handler != nullptr) {
      handler->addTappableUIItem(self());
      handler->addAccessibleUIItem(self());
    }
    return;
  }
  // The state is reset before the handler is told, so a hit test made during the removal calls
  // already misses.
  style_ = nullptr;
  position_ = kvtcore::model::Point2D();
  behavior_->ClearBubble();
  if (wasShown && handler != nullptr) {
    handler->removeTappableUIItem(self());
    handler->removeAccessibleUIItem(self());
  }
}

void KVTBubbleEntityProvider::clearBubble() {
  // The null sticker alone selects the hiding branch; the call also drops the stored view and both
  // accessibility strings.
  setBubbleView(nullptr, nullptr, {NAN, NAN}, {}, {});
}

platform::coregraphics::Rect
KVTBubbleEntityProvider::frameForCamera(const kvtcore::vector::Camera& camera) const {
  if (style_ == nullptr) return {};
  const kvtcore::math::Vector2f pixel =
      style_->projectAnchor(style_->bubbleAnchor(), position_, camera);
  // The projected anchor is in pixels while view sizes are in points, hence the division. For a
  // pixel of (600, 900), a scale of 2 and a 120 by 40 view, the anchor is (300, 450) and the
  // frame's origin (240, 410).
  const double scale = camera.render_scale();
  const platform::coregraphics::Size size =
      view_ != nullptr ? view_->bounds().size : platform::coregraphics::Size{0, 0};
  // The view's bottom centre sits on the anchor.
  return {{pixel.x / scale - size.width / 2, pixel.y / scale - size.height}, size};
}

bool KVTBubbleEntityProvider::isHitByTapAt(platform::coregraphics::Point point,
                                           const kvtcore::vector::Camera& camera) {
  if (style_ == nullptr) return false;
  const platform::coregraphics::Rect frame = frameForCamera(camera);
  // The padding forms a rectangle centred on the tap, and the tap hits if that overlaps the frame.
  // If the padding were 20 by 20, a tap at (232, 420) would span x from 222 to 242 and so hit a
  // frame starting at x = 240. The comparisons are strict, so rectangles that merely touch miss,
  // yet a zero-size frame inside the padding can still be hit.
  const double left = point.x - kKVTStickerTapPadding.width / 2;
  const double top = point.y - kKVTStickerTapPadding.height / 2;
  return left < frame.origin.x + frame.size.width &&
         frame.origin.x < left + kKVTStickerTapPadding.width &&
         top < frame.origin.y + frame.size.height &&
         frame.origin.y < top + kKVTStickerTapPadding.height;
}

void KVTBubbleEntityProvider::didCreateRenderer(
    kvtcore::renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources> resources,
    reffed_ptr<kvtcore::vector::Camera> behaviorCamera) {
  if (renderer == nullptr) return;
  // The behavior gets its camera and resources before it is added, so the renderer never holds one
  // that has not been set up.
  behavior_->SetupRenderer(behaviorCamera, std::move(resources));
  renderer->AddBehavior(behavior_);
}

void KVTBubbleEntityProvider::willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) {
  // behavior_ keeps its own reference, so the bubble's state outlives this renderer and the same
  // behavior can be added to the next one.
  if (renderer != nullptr) renderer->RemoveBehavior(behavior_);
}

void KVTBubbleEntityProvider::wasBoundToEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>& handler) {
  uiHandler_ = handler;
}

void KVTBubbleEntityProvider::wasReleasedFromEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>& handler) {
  uiHandler_.reset();
}

bool KVTBubbleEntityProvider::isHitByTap(const kvtcore::model::WrappedFrustum2D& region,
                                         const platform::coregraphics::Rect& rectanglePx,
                                         platform::coregraphics::Point coords,
                                         const kvtcore::vector::Camera& camera) {
  // Only the tap point and the camera matter here; the frustum and the pixel rectangle are ignored
  // because the bubble is tested by its frame in points.
  return isHitByTapAt(coords, camera);
}

void KVTBubbleEntityProvider::wasTapped() {
  // Locking keeps the delegate alive for the length of the call; if it has already gone, the tap
  // is dropped.
  if (auto delegate = delegate_.lock()) delegate->didTapBubble();
}

bool KVTBubbleEntityProvider::matchesTappableUIItem(const KVTEntityTappableUIItem& other) const {
  // Matches by identity, not content: two providers showing equal bubbles are different items.
  // Both sides are addresses of the same base type, as the comparison needs when a class has
  // several bases.
  return &other == static_cast<const KVTEntityTappableUIItem*>(this);
}

void KVTBubbleEntityProvider::accessibilityElementDidBecomeFocused() {
  if (auto container = accessibilityContainer()) {
    container->accessibilityElementDidBecomeFocused(self());
  }
}

void KVTBubbleEntityProvider::accessibilityElementDidLoseFocus() {
  if (auto container = accessibilityContainer()) {
    container->accessibilityElementDidLoseFocus(self());
  }
}

std::optional<std::string> KVTBubbleEntityProvider::accessibilityIdentifier() const {
  char buffer[48];
  // The address tells live providers apart but changes between runs, so the identifier is not one
  // to store. With 64-bit pointers printed in hex the text needs about 26 bytes, well within the
  // buffer.
  std::snprintf(buffer, sizeof buffer, "bubble_%p", static_cast<const void*>(this));
  return std::string(buffer);
}

platform::coregraphics::Rect KVTBubbleEntityProvider::accessibilityFrame() const {
  // Measured on a copy of the view camera, which answers for what the host sees now, in the
  // map's host view, then put in window coordinates.
  const auto container = accessibilityContainer();
  const KVTViewCameraSource* cameras =
      container != nullptr ? container->gestureHandlerView() : nullptr;
  const platform::uikit::View* host = container != nullptr ? container->hostView() : nullptr;
  // Without a camera source or a host view there is nothing to measure against, so the frame is
  // empty.
  if (cameras == nullptr || host == nullptr) return {};
  const reffed_ptr<kvtcore::vector::Camera> camera = cameras->viewCameraCopy();
  if (camera == nullptr) return {};
  // With no bubble shown, frameForCamera gives an empty rectangle that is still converted, so the
  // result has no size but its origin need not be zero.
  return host->convertRectToView(frameForCamera(*camera), nullptr);
}
