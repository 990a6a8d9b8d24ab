/*
 * Draws a marker through a host view or its sticker image and keeps a matching collision label for
 * the label engine. A setter stores the host's request, works out the behaviour in force or the
 * new icon size, calls preUpdateOnMap, which rebuilds the label operations if told that something
 * changed, and then calls updateOnMap. A rebuild takes a snapshot from placeholderLabel and hands
 * it to a label maker shared by the whole process. A marker with behaviour 0 gets null label
 * operations.
 */
#include "sdk/api/overlays/KVTAdvancedMarker.h"

#include "Vector/poi/KVTPointOfInterestBuilder.h"
#include "Vector/stickers/KVTStickerDrawStyle.h"
#include "model/style/KVTStyleTable.h"
#include "platform/uikit/image.h"
#include "platform/uikit/view.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "sdk/api/overlays/KVTMapViewOverlay.h"
#include "sdk/errors/main_thread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kvt_advanced_marker {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr int32_t kCollisionBehaviorSetEvent = 230;
constexpr int32_t kIconViewSetEvent = 3102;

// The static is built on the first call, so it is ready however early a marker or
// KVTSetPlaceholderLabelOpMaker asks. It is returned by reference so that the setter can replace
// it in place.
KVTPlaceholderLabelOpMaker& LabelOpMaker() {
  static KVTPlaceholderLabelOpMaker maker = KVTPointOfInterestPlaceholderLabelOpMaker();
  return maker;
}

}  // namespace kvt_advanced_marker

KVTPlaceholderLabelOpMaker KVTPointOfInterestPlaceholderLabelOpMaker() {
  return
      [](const KVTMarkerPlaceholderLabel& label, KVTx_LQVCMultiZoomStyleTable& inlineStyleTable) {
        auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
            nullptr, KVTStyleTable::emptyStyleTable());
        builder->setPlaceholderSize(label.placeholderSize);
        builder->setPlaceholderId(label.placeholderId);
        builder->setProjection(label.projection);
        builder->setRotation(label.rotation);
        builder->setLocation(label.location);
        builder->setAnchorOffsetX(label.anchorOffsetX);
        builder->setAnchorOffsetY(label.anchorOffsetY);
        builder->setZWithinGrade(label.zWithinGrade);
        // A zero mask leaves the builder's defaults alone. Behaviour 2 clears 0x1000 and sets
        // nothing; behaviour 1 clears 0x1000 and sets 0x800.
        if (label.disabledAttributes != 0) builder->disableAttribute(label.disabledAttributes);
        if (label.enabledAttributes != 0) builder->enableAttribute(label.enabledAttributes);
        return builder->labelRenderOpWithInlineStyleTable(inlineStyleTable);
      };
}

// The new maker serves later builds; operations already made stay with their markers until the
// next rebuild. An empty function is accepted, because buildClientVectorOps tests the maker before
// calling it.
void KVTSetPlaceholderLabelOpMaker(KVTPlaceholderLabelOpMaker maker) {
  kvt_advanced_marker::LabelOpMaker() = std::move(maker);
}

constinit const platform::foundation::ObjectClass KVTAdvancedMarker::kClass{"KVTAdvancedMarker",
                                                                            &KVTMarker::kClass};

KVTAdvancedMarker::KVTAdvancedMarker(Private p) : KVTMarker(p) {}

std::shared_ptr<KVTAdvancedMarker> KVTAdvancedMarker::init() {
  KVTRequireMainThread();
  auto marker = std::make_shared<KVTAdvancedMarker>(Private{});
  marker->setPosition(kLocationCoordinate2DInvalid);
  marker->setTappable(true);
  // Going through the setter reports the usage event. The stored behaviour in force is already 0,
  // so nothing counts as changed and no label operations are built here.
  marker->setCollisionBehavior(kKVTCollisionBehaviorRequired);
  marker->collision_behavior_ = 0;
  marker->actual_collision_behavior_ = 0;
  return marker;
}

std::shared_ptr<KVTAdvancedMarker> KVTAdvancedMarker::markerWithPosition(Coordinate position) {
  KVTRequireMainThread();
  auto marker = init();
  marker->setPosition(position);
  return marker;
}

int32_t KVTAdvancedMarker::anchorOffsetForCoordinate(double anchor, double dimension) {
  // Past the float range the conversion itself would be undefined; such sizes saturate below.
  const double exact = std::clamp((anchor - 0.5) * dimension,
                                  -static_cast<double>(std::numeric_limits<float>::max()),
                                  static_cast<double>(std::numeric_limits<float>::max()));
  // NaN gets through the clamp, as its comparisons are false, and is caught by the isnan test
  // below.
  const float offset = static_cast<float>(exact);
  // Anchor 0 on a 40-point side gives -20 points; times -8 is 160, plus 0.5 is 160.5, truncated to
  // 160. Anchor 0.5 gives 0.
  const double eighths = std::trunc(static_cast<double>(offset) * -8 + 0.5);
  // Anchors and sizes come from the host: NaN and values past the 32-bit range saturate
  // instead of being undefined.
  if (std::isnan(eighths)) return 0;
  // The limits are compared as doubles, which hold both exactly, so the cast at the end sees only
  // values that fit.
  if (eighths >= 2147483647.0) return INT32_MAX;
  if (eighths <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(eighths);
}

void KVTAdvancedMarker::setCollisionBehavior(int64_t behavior) {
  KVTRequireMainThread();
  reportEvent(kvt_advanced_marker::kCollisionBehaviorSetEvent);
  collision_behavior_ = behavior;
  updateActualCollisionBehavior();
}

// Keeps the host's requested behaviour untouched, so clearing the flag brings it back: request 2
// is in force as 1 while forced and as 2 again afterwards.
void KVTAdvancedMarker::setForcedVisibility(bool forced) {
  KVTRequireMainThread();
  forced_visibility_ = forced;
  updateActualCollisionBehavior();
}

void KVTAdvancedMarker::updateActualCollisionBehavior() {
  int64_t actual = collision_behavior_;
  if (actual == kKVTCollisionBehaviorOptionalAndHidesLowerPriority && forced_visibility_) {
    actual = kKVTCollisionBehaviorRequiredAndHidesOptional;
  }
  // Compare before storing, or the change would be lost. Forcing a marker whose request is 0 or 1
  // changes nothing in force, so its label operations are kept while the map is still updated.
  const bool changed = actual != actual_collision_behavior_;
  actual_collision_behavior_ = actual;
  preUpdateOnMap(changed);
  updateOnMap();
}

void KVTAdvancedMarker::setIconView(ViewPtr view) {
  // The old size has to be read before pin_view_ is overwritten. Swapping one 40 x 40 view for
  // another then skips the rebuild, since the label depends on the view's size and not on its
  // content.
  const platform::coregraphics::Size old_size =
      pin_view_ ? pin_view_->bounds().size : platform::coregraphics::kSizeZero;
  const platform::coregraphics::Size new_size =
      view ? view->bounds().size : platform::coregraphics::kSizeZero;
  pin_view_ = std::move(view);
  // A 3D transform other than identity wins and is reduced to its affine part; otherwise the plain
  // 2D transform is taken. The value is a snapshot, so later changes to the view's transform don't
  // reach it.
  if (pin_view_ == nullptr) {
    initial_transform_ = platform::coregraphics::AffineTransform::zero();
  } else if (!pin_view_->transform3D().isIdentity()) {
    initial_transform_ = pin_view_->transform3D().affine();
  } else {
    initial_transform_ = pin_view_->transform();
  }
  // calculateStyleWithLayer chooses its style by whether a view is set, so the style is reset
  // before the map is updated.
  resetStyle();
  preUpdateOnMap(!(old_size == new_size));
  updateOnMap();
  // The container places the view; touches belong to the map.
  if (pin_view_ != nullptr) pin_view_->setUserInteractionEnabled(false);
  reportEvent(kvt_advanced_marker::kIconViewSetEvent);
}

void KVTAdvancedMarker::setPanoramaView(const std::shared_ptr<KVTPanoramaView>& /*view*/) {}

void KVTAdvancedMarker::preUpdateOnMap(bool sizeMayHaveChanged) {
  if (sizeMayHaveChanged) updateClientVectorOps();
}

void KVTAdvancedMarker::updateClientVectorOps() {
  // Testing the request is enough: forced visibility only turns 2 into 1, so a request of 0 is
  // also 0 in force.
  if (collision_behavior_ == kKVTCollisionBehaviorRequired) {
    setClientVectorOps(nullptr);
    return;
  }
  setClientVectorOps(buildClientVectorOps());
}

// Reads the marker's present state and changes nothing. The size comes from the host view, else
// the icon, else the default marker image.
KVTMarkerPlaceholderLabel KVTAdvancedMarker::placeholderLabel() const {
  KVTMarkerPlaceholderLabel label;
  platform::coregraphics::Size size;
  if (pin_view_ != nullptr) {
    size = pin_view_->bounds().size;
  } else if (ImagePtr image = icon() != nullptr ? icon() : defaultMarker()) {
    size = image->size();
  }
  // The flag is kept because size is overwritten next, and the attribute step below must still
  // know that there was no real size. The anchor offsets are then computed from 1 x 1.
  const bool empty = size == platform::coregraphics::kSizeZero;
  if (empty) size = {1, 1};
  label.placeholderSize = size;
  label.placeholderId = placeholderId();
  label.projection = isFlat() ? 2 : 1;
  label.rotation = static_cast<float>(rotation());
  label.location = KVTPoint2DMakeWithCLCoordinate(position());
  label.anchorOffsetX = anchorOffsetForCoordinate(groundAnchor().x, size.width);
  label.anchorOffsetY = anchorOffsetForCoordinate(groundAnchor().y, size.height);
  label.zWithinGrade = static_cast<uint32_t>(zIndex());
  // The behaviour in force decides here, not the request, so a forced optional marker gets the
  // attributes of behaviour 1.
  if (!empty && actual_collision_behavior_ != kKVTCollisionBehaviorRequired) {
    label.disabledAttributes = kKVTPOIAttributeCollisionModeB;
    if (actual_collision_behavior_ == kKVTCollisionBehaviorRequiredAndHidesOptional) {
      label.enabledAttributes = kKVTPOIAttributeCollisionModeA;
    }
  }
  return label;
}

ZRCRef<KVTx_LQVCClientVectorOps> KVTAdvancedMarker::buildClientVectorOps() const {
  ZRCRef<KVTx_LQVCClientVectorOps> ops = KVTx_LQVCClientVectorOps::create();
  ops->setVertexEncoding(LQVCWorldBasedVertexEncoding_WorldEncodingLatLngE7);
  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  // The reference is taken before the move empties the pointer. The maker then appends its styles
  // to the very table that the operations carry.
  KVTx_LQVCMultiZoomStyleTable& inline_table = *table;
  ops->multiZoomStyleTableArray()->addObject(std::move(table));
  // Without a maker, or when the maker returns null, the operations are still returned with their
  // style table but no label.
  if (const KVTPlaceholderLabelOpMaker& maker = kvt_advanced_marker::LabelOpMaker()) {
    if (ZRCRef<KVTx_LQVCLabelRenderOp> op = maker(placeholderLabel(), inline_table)) {
      ops->labelGroup()->labelOpArray()->addObject(std::move(op));
    }
  }
  return ops;
}

std::shared_ptr<const KVTStickerDrawStyle>
KVTAdvancedMarker::calculateStyleWithLayer(const KVTMarkerLayer& layer) {
  if (pin_view_ == nullptr) return KVTMarker::calculateStyleWithLayer(layer);
  // The style takes radians, while the collision label keeps degrees: a layer rotation of 90
  // becomes about 1.5708.
  return KVTStickerDrawStyle::styleWithPlaceholder(
      pin_view_, groundAnchor(), infoWindowAnchor(), isFlat(), tracksViewChanges(),
      tracksInfoWindowChanges(), layer.rotation() * kvt_advanced_marker::kDegreesToRadians,
      zIndex(), drawnOpacity(layer));
}

platform::coregraphics::Rect
KVTAdvancedMarker::frameForCamera(const kvtcore::vector::Camera& camera) {
  if (pin_view_ != nullptr) return pin_view_->frame();
  return KVTMarker::frameForCamera(camera);
}

// The copy starts from init, so it needs the main thread and reports the collision behaviour event
// once.
std::shared_ptr<KVTOverlay> KVTAdvancedMarker::copy() const {
  auto copy = init();
  copyMarkerPropertiesTo(*copy);
  copy->collision_behavior_ = collision_behavior_;
  // Forced visibility belongs to the original and is not carried over, so the copy's behaviour in
  // force is the plain request. A selected marker with request 2, in force as 1, yields a copy
  // with 2 in force.
  copy->actual_collision_behavior_ = collision_behavior_;
  return copy;
}
