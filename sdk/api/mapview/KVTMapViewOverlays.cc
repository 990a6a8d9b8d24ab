// The map view's half of the host's overlays: turning markers into stickers and shapes into
// markup items, the bookkeeping that resolves taps back to the host's objects, marker
// selection, marker dragging and clear().

#include "Vector/labeling/KVTClientVectorOpsEntityProviderImpl.h"
#include "Vector/markup/KVTPolygon2D.h"
#include "Vector/overlays/KVTMarkupProvider.h"
#include "Vector/stickers/KVTStickersEntityProvider.h"
#include "mapview/KVTInfoWindowView.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/style/KVTStyleTable.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/accessibility.h"
#include "platform/uikit/gesture_long_press.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/mapview/KVTUISettings.h"
#include "sdk/api/overlays/KVTAdvancedMarker.h"
#include "sdk/api/overlays/KVTGroundOverlay.h"
#include "sdk/api/overlays/KVTNativeViewContainer.h"
#include "sdk/api/overlays/KVTPolygon.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTProjection.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/errors/main_thread.h"
#include "sdk/startup/KVTServices.h"
#include "tiles/KVTCustomTileService.h"
#include "tiles/KVTSDKTileServices.h"
#include "tiles/KVTServerResourceManager.h"
#include "tiles/KVTTileCoordsGenerator.h"
#include "tiles/image_overlays/KVTImageTileOverlay.h"

#include <algorithm>
#include <cmath>

namespace kvt_map_view_overlays {

// Markup items lose taps to markers and labels, which sit above them on screen.
constexpr uint32_t kMarkupTapPriority = 97536;

// A dragged marker rises this far so the finger does not hide it.
constexpr double kDragLift = 50;

// Usage events per overlay kind (index = type): added, removed; 0 logs nothing.
struct OverlayEvents {
  int32_t added;
  int32_t removed;
};
// Lookups clamp the index to 5, so type 5 and higher ones share the last pair.
constexpr OverlayEvents kOverlayEvents[] = {
    {0, 0}, {200, 201}, {3100, 3101}, {600, 601}, {300, 301}, {400, 401},
};
constexpr int32_t kEventClear = 1100;
constexpr int32_t kEventTileLayerAdded = 700;
constexpr int32_t kEventTileLayerRemoved = 702;

// Host tiles are drawn up to this much larger than their nominal size before finer tiles
// replace them.
constexpr double kTileEdgeAllowance = 1.3;

// The layer's handle on the image tile overlay that draws it.
class TileLayerControl final : public KVTTileLayerOverlay {
 public:
  explicit TileLayerControl(std::shared_ptr<KVTImageTileOverlay> overlay)
      : overlay_(std::move(overlay)) {}
  void setAlpha(float alpha) override { overlay_->setAlpha(alpha); }
  void setFadeIn(bool fadeIn) override { overlay_->setFadeIn(fadeIn); }

 private:
  // Shared ownership keeps the overlay alive for as long as the layer holds this control.
  const std::shared_ptr<KVTImageTileOverlay> overlay_;
};
constexpr int32_t kEventMarkerDragStart = 208;

// Flipping the sign bit keeps the order of signed z-indices among unsigned priorities.
uint32_t DrawPriority(int32_t zIndex) {
  // For example -1 becomes 0x7FFFFFFF, 0 becomes 0x80000000 and 1 becomes 0x80000001, so a lower
  // z-index still gives a lower priority.
  return static_cast<uint32_t>(zIndex) ^ 0x8000'0000u;
}

KVTEntityTapPriority MarkupTapPriority() {
  return KVTEntityTapPriority::fromValue(kMarkupTapPriority);
}

// clear() relies on this test for its unchecked cast to KVTMarker, so it must hold for marker
// types alone.
bool IsMarker(const KVTOverlay& overlay) {
  return overlay.type() == kKVTOverlayTypeMarker || overlay.type() == kKVTOverlayTypeAdvancedMarker;
}

// The kit's own window from the marker's texts; none when both are empty.
std::shared_ptr<KVTInfoWindowView> InternalInfoWindow(const KVTMarker& marker) {
  const std::string title = marker.title().value_or("");
  const std::string snippet = marker.snippet().value_or("");
  if (title.empty() && snippet.empty()) return nullptr;
  auto window = KVTInfoWindowView::initWithFrame({});
  window->updateTitle(title, snippet);
  return window;
}

template <typename T>
bool Contains(const std::vector<std::shared_ptr<T>>& list, const T* item) {
  return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.get() == item; });
}

}  // namespace kvt_map_view_overlays

using namespace kvt_map_view_overlays;

// ----- Attaching, updating and detaching

void KVTMapView::updateOverlay(const std::shared_ptr<KVTOverlay>& overlay) {
  // One entry point serves attaching, changing and detaching. Which of them is meant follows from
  // the map the overlay names and from whether overlays_ already holds it.
  if (overlay == nullptr) return;
  const KVTOverlay* key = overlay.get();
  const bool managed = overlays_.contains(key);
  // An ID on an overlay this map does not manage may belong to another map, so it is read as 0,
  // meaning no item here yet.
  uint64_t itemID = managed ? overlay->overlayID() : 0;
  const std::shared_ptr<KVTMapViewOverlay> map = overlay->map();
  const bool attached = map.get() == static_cast<KVTMapViewOverlay*>(this);
  const bool advanced = overlay->type() == kKVTOverlayTypeAdvancedMarker;
  // Accepts an overlay that names this map, or one that names no map but is known here. An
  // optional marker still waiting for its label is not in overlays_, so attachedAdvancedMarkers_
  // is what lets its detachment through.
  if (!attached && !(map == nullptr && (managed || attachedAdvancedMarkers_.contains(key)))) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Overlay must reference this map specifically");
    return;
  }
  if (advanced) {
    if (attached && overlay->overlayID() == 0) attachedAdvancedMarkers_[key] = overlay;
    if (!attached) attachedAdvancedMarkers_.erase(key);
  }
  markHasPendingOverlayChanges();

  if (!clearingMarkup_) {
    switch (overlay->type()) {
    case kKVTOverlayTypeMarker:
    case kKVTOverlayTypeAdvancedMarker: {
      auto marker = std::static_pointer_cast<KVTMarker>(overlay);
      if (attached) {
        // Must come before the pending test because it sets that flag. It takes itemID by
        // reference: a marker it hides comes back with 0, so a later addMarker call starts a new
        // sticker.
        updateMarkerLabeling(marker, itemID);
        // An optional marker shows once the labeler has placed its label.
        if (isOptionalMarker(marker) && marker->pending()) break;
        // The marker is shown again, so a delayed removal still waiting for it must not take it
        // away.
        if (markerRemovalManager_ != nullptr) markerRemovalManager_->unregisterMarker(marker);
        itemID = addMarker(marker, itemID);
        if (marker == selectedMarker_) refreshInfoWindow();
      } else {
        // hideMarker also ends the marker's selection and sets its overlay ID to 0, which is why
        // the ID is read again afterwards.
        removeLabelForMarker(marker);
        hideMarker(marker);
        itemID = marker->overlayID();
      }
      break;
    }
    case kKVTOverlayTypeGroundOverlay: {
      // The old entry goes first and is put back under whatever ID the provider returns, so a
      // changed ID or a 0 leaves no stale entry behind.
      markupOverlays_.erase(itemID);
      auto ground = std::static_pointer_cast<KVTGroundOverlay>(overlay);
      if (attached) {
        const kvtcore::model::WrappedRectangle2D rectangle =
            ground->bounds() != nullptr ? ground->bounds()->rectangle()
                                        : kvtcore::model::WrappedRectangle2D();
        itemID = markupProvider_->setIcon(rectangle, ground->style(), ground->isTappable(),
                                          DrawPriority(ground->zIndex()), itemID,
                                          ground->description(), MarkupTapPriority());
        if (itemID != 0) markupOverlays_[itemID] = overlay;
      } else {
        if (itemID != 0) markupProvider_->removeItemWithID(itemID);
        itemID = 0;
      }
      break;
    }
    case kKVTOverlayTypePolyline:
      markupOverlays_.erase(itemID);
      itemID = updatePolyline(static_cast<KVTPolyline&>(*overlay), attached, itemID);
      if (attached && itemID != 0) markupOverlays_[itemID] = overlay;
      break;
    case kKVTOverlayTypePolygon: {
      markupOverlays_.erase(itemID);
      auto polygon = std::static_pointer_cast<KVTPolygon>(overlay);
      if (attached) {
        if (itemID == 0 && polygon->layer() != nullptr)
          overlayLayer_->addSublayer(polygon->layer());
        // There are three outcomes: null means the shape is not ready, a shape without contours
        // means there is nothing to draw, and any other shape is drawn.
        auto polygon2D = polygon->preparedPolygon2D(!isMetalActive());
        if (polygon2D == nullptr) {
          // Made off the main thread; what shows now stays until the polygon tells the map
          // again with its new shape.
          if (itemID != 0) markupOverlays_[itemID] = overlay;
        } else if (polygon2D->contourList().contour_count() > 0) {
          itemID = markupProvider_->setPolygon(polygon2D, polygon->style(), polygon->isTappable(),
                                               0, DrawPriority(polygon->zIndex()), itemID,
                                               MarkupTapPriority());
          if (itemID != 0) markupOverlays_[itemID] = overlay;
        } else if (itemID != 0) {
          // Refused or emptied, the polygon draws nothing: its earlier shape goes.
          markupProvider_->removeItemWithID(itemID);
          itemID = 0;
        }
      } else {
        if (itemID != 0) markupProvider_->removeItemWithID(itemID);
        itemID = 0;
        if (polygon->layer() != nullptr) polygon->layer()->removeFromSuperlayer();
      }
      break;
    }
    default:
      break;
    }
  }

  if (attached) {
    // Also reached with an ID of 0, so a shape still being prepared becomes managed. Its later
    // detachment, when it names no map, is accepted for that reason.
    finishUpdatingOverlay(overlay, itemID, managed);
  } else {
    cleanupRemovedOverlay(overlay);
  }
}

// Returns the ID of the main line item, or 0 when nothing is drawn. On Metal one styled item is
// the whole polyline; otherwise a plain line item is drawn, with a second item over it when the
// line is stamped.
uint64_t KVTMapView::updatePolyline(KVTPolyline& polyline, bool attached, uint64_t itemID) {
  if (!attached) {
    if (itemID != 0) {
      markupProvider_->removeItemWithID(itemID);
      dropRelatedItem(polyline);
    }
    return 0;
  }
  polyline.setIsMetalActive(isMetalActive_);
  // Made off the main thread: what shows now stays until the polyline tells the map again with
  // its new drawing.
  const std::shared_ptr<const KVTPolyline::Drawing> drawing = polyline.preparedDrawing();
  if (drawing == nullptr) return itemID;
  if (drawing->points.empty()) {
    // Refused or emptied, the line draws nothing: its earlier line (and stamp) goes.
    if (itemID != 0) {
      markupProvider_->removeItemWithID(itemID);
      dropRelatedItem(polyline);
    }
    return 0;
  }
  const uint32_t priority = DrawPriority(polyline.zIndex());
  // Shared by the Metal line and the GL stamp. Both get the polyline's own draw and tap
  // priorities, and the ID passed in decides which item is replaced.
  const auto drawLines = [&](uint64_t id) {
    return markupProvider_->setLines(drawing->lines, drawing->styleTable, polyline.isTappable(),
                                     true, priority, id, MarkupTapPriority(),
                                     static_cast<float>(drawing->disappearingZoom),
                                     drawing->imageDictionary);
  };
  if (isMetalActive_) return drawLines(itemID);

  itemID = markupProvider_->setPolyline(
      drawing->polyline2D, drawing->colorSpans, nullptr, static_cast<float>(polyline.strokeWidth()),
      kvtcore::vector::MarkupRevealOptions{}, polyline.isTappable(), priority, itemID,
      MarkupTapPriority());
  if (polyline.isTextureStamped()) {
    // GL draws colour spans only: the stamp rides on a second, styled item over the line.
    const uint64_t stampID = drawLines(static_cast<uint64_t>(polyline.relatedOverlayID()));
    // Leads a tap on the stamp back to the line beneath it, since markupOverlays_ knows the line's
    // ID alone.
    relatedMarkupIDs_[stampID] = itemID;
    polyline.setRelatedOverlayID(static_cast<int64_t>(stampID));
  } else {
    // The line may have been stamped before this update, so a stamp left from then is removed.
    dropRelatedItem(polyline);
  }
  return itemID;
}

void KVTMapView::dropRelatedItem(KVTPolyline& polyline) {
  const auto stampID = static_cast<uint64_t>(polyline.relatedOverlayID());
  // An ID of 0 means there is no stamp, so repeated calls do nothing.
  if (stampID == 0) return;
  markupProvider_->removeItemWithID(stampID);
  relatedMarkupIDs_.erase(stampID);
  polyline.setRelatedOverlayID(0);
}

void KVTMapView::finishUpdatingOverlay(const std::shared_ptr<KVTOverlay>& overlay,
                                       uint64_t overlayID, bool alreadyManaged) {
  // An optional marker waiting for its label is not registered yet. postLabelingAddMarker clears
  // the flag and comes back here once the label is placed.
  if (overlay->pending()) return;
  overlay->setOverlayID(overlayID);
  overlays_.insert(overlay);
  // The accessibility entry and the added event belong to the first registration; later updates of
  // the same overlay skip both.
  if (!alreadyManaged) {
    map_->addAccessibleUIItem(overlay);
    const int32_t event = kOverlayEvents[std::min<size_t>(overlay->type(), 5)].added;
    if (event != 0) reportMapInstanceEvent(event, overlay->objectInstanceID());
  }
  // Only markers are tap targets of their own; shapes are tapped through their markup items.
  auto marker = std::dynamic_pointer_cast<KVTMarker>(overlay);
  if (marker == nullptr) return;
  // A flag left from a map that went away without detaching the overlay means nothing here.
  if (!alreadyManaged) overlay->setTapListed(false);
  // The flag mirrors the map's tap list, so an item is added or removed only when its tappable
  // state has changed and cannot be listed twice.
  const bool listed = overlay->tapListed();
  if (overlay->isTappable() && !listed) {
    overlay->setTapListed(true);
    map_->addTappableUIItem(marker);
  } else if (!overlay->isTappable() && listed) {
    overlay->setTapListed(false);
    map_->removeTappableUIItem(marker);
  }
}

// Clears the records, the accessibility entry and the tap listing, and logs the removal. Stickers
// and markup items are left to the callers, which remove them first, or to clear(), which empties
// the providers in bulk. It also accepts an overlay that is not managed, such as an optional
// marker detached while it waits.
void KVTMapView::cleanupRemovedOverlay(const std::shared_ptr<KVTOverlay>& overlay) {
  overlayProxies_.erase(overlay.get());
  // Only a managed overlay can be listed for taps.
  const auto managed = overlays_.find(overlay.get());
  const bool listed = managed != overlays_.end() && overlay->tapListed();
  if (managed != overlays_.end()) overlays_.erase(managed);
  map_->removeAccessibleUIItem(overlay);
  const int32_t event = kOverlayEvents[std::min<size_t>(overlay->type(), 5)].removed;
  if (event != 0) reportMapInstanceEvent(event, overlay->objectInstanceID());
  if (listed) {
    overlay->setTapListed(false);
    if (auto marker = std::dynamic_pointer_cast<KVTMarker>(overlay)) {
      map_->removeTappableUIItem(marker);
    }
  }
}

void KVTMapView::registerProxy(const std::shared_ptr<KVTOverlay>& proxy,
                               const std::shared_ptr<KVTOverlay>& overlay) {
  if (proxy == nullptr || overlay == nullptr) return;
  // Keyed by address without owning the overlay, so the entry has to go when the overlay does;
  // cleanupRemovedOverlay and clear() see to that.
  overlayProxies_[overlay.get()] = proxy;
}

void KVTMapView::reportMapInstanceEvent(int32_t eventType, std::string_view objectInstanceID) {
  reportMapInstanceEvent(eventType, objectInstanceID, nullptr);
}

std::shared_ptr<KVTAccessibilityContainer> KVTMapView::overlayAccessibilityContainer() const {
  return map_;
}

bool KVTMapView::managesOverlay(const std::shared_ptr<KVTOverlay>& overlay) const {
  return overlay != nullptr && overlays_.contains(overlay.get());
}

bool KVTMapView::isInTappableOverlays(const std::shared_ptr<KVTOverlay>& overlay) const {
  // The flag alone is not enough, since it lives on the overlay and may be left from another map;
  // being managed here makes it count.
  return overlay != nullptr && overlay->tapListed() && overlays_.contains(overlay.get());
}

std::vector<std::shared_ptr<KVTOverlay>> KVTMapView::tappableOverlays() const {
  std::vector<std::shared_ptr<KVTOverlay>> listed;
  for (const auto& overlay : overlays_) {
    if (overlay->tapListed()) listed.push_back(overlay);
  }
  return listed;
}

std::shared_ptr<KVTOverlay> KVTMapView::overlayForMarkupItem(uint64_t itemID) const {
  auto related = relatedMarkupIDs_.find(itemID);
  if (related != relatedMarkupIDs_.end()) itemID = related->second;
  auto it = markupOverlays_.find(itemID);
  return it != markupOverlays_.end() ? it->second : nullptr;
}

// ----- Markers

uint64_t KVTMapView::addMarker(const std::shared_ptr<KVTMarker>& marker, uint64_t overlayID) {
  if (marker->type() == kKVTOverlayTypeAdvancedMarker && nativeViewContainer_ != nullptr) {
    nativeViewContainer_->addMarker(std::static_pointer_cast<KVTAdvancedMarker>(marker),
                                    map_->gestureHandlerView()->viewCameraCopy());
  }
  marker->setVisible(true);
  // Brings the drag list into line with the marker's present setting on every update, adding it at
  // most once.
  const bool draggable = Contains(draggableMarkers_, marker.get());
  if (marker->isDraggable() && !draggable) draggableMarkers_.push_back(marker);
  if (!marker->isDraggable() && draggable) {
    std::erase(draggableMarkers_, marker);
  }
  const auto& layer = marker->layer();
  // The layer is added with the first sticker; an update with an existing ID finds it already in
  // place.
  if (overlayID == 0 && layer != nullptr) overlayLayer_->addSublayer(layer);

  std::shared_ptr<const KVTStickerDrawStyle> style;
  // A latitude of -180 is outside the valid range, so this position together with a null style
  // stands for a marker that cannot be placed yet.
  platform::corelocation::LocationCoordinate2D position{-180, -180};
  if (layer != nullptr) {
    // During an animation the presentation layer holds the coordinate on screen, so the sticker is
    // drawn where the marker is now and not at its destination. Without one, the model coordinate
    // is used only when no animation is attached; otherwise the marker keeps the unplaced values
    // for this call.
    auto presentation = std::dynamic_pointer_cast<KVTMarkerLayer>(layer->presentationLayer());
    if (presentation != nullptr) {
      position = presentation->coord();
      style = marker->style();
    } else if (layer->animationKeys().empty()) {
      position = layer->coord();
      style = marker->style();
    }
  }
  return stickersProvider_->updateSticker(style, position, overlayID);
}

// Dragging and selection end even for a marker that has no sticker. The early return on an ID of 0
// makes a repeated call harmless, and the ID is cleared only after the provider has used it to
// remove the sticker.
void KVTMapView::hideMarker(const std::shared_ptr<KVTMarker>& marker) {
  std::erase(draggableMarkers_, marker);
  if (selectedMarker_ == marker) setSelectedMarker(nullptr);
  if (marker->overlayID() == 0) return;
  marker->setVisible(false);
  stickersProvider_->removeStickerWithID(marker->overlayID());
  marker->setOverlayID(0);
  if (marker->layer() != nullptr) marker->layer()->removeFromSuperlayer();
  if (marker->type() == kKVTOverlayTypeAdvancedMarker && nativeViewContainer_ != nullptr) {
    nativeViewContainer_->removeMarker(std::static_pointer_cast<KVTAdvancedMarker>(marker));
  }
}

void KVTMapView::hideAndCleanupMarker(const std::shared_ptr<KVTMarker>& marker) {
  // A marker not registered yet, such as an optional one waiting for its first placement, has
  // nothing to take away, and no removal is logged for it.
  if (!overlays_.contains(marker.get())) return;
  hideMarker(marker);
  cleanupRemovedOverlay(marker);
}

void KVTMapView::removeLabelForMarker(const std::shared_ptr<KVTMarker>& marker) {
  if (auto recorded = markerToClientVectorOps_.find(marker.get());
      recorded != markerToClientVectorOps_.end()) {
    removeMarkerLabelOps(recorded->second);
    markerToClientVectorOps_.erase(recorded);
  }
  // Advanced markers are found again by placeholder ID, while plain ones are only counted. The
  // flag on a plain marker ties it to one count, so a repeated call does not subtract it twice.
  if (marker->type() == kKVTOverlayTypeAdvancedMarker) {
    placeholderIdsToMarker_.erase(marker->placeholderId());
  } else if (marker->placeholderListed()) {
    marker->setPlaceholderListed(false);
    if (plainPlaceholderCount_ > 0) --plainPlaceholderCount_;
  }
}

void KVTMapView::removeMarkerLabelOps(const ZRCRef<KVTx_LQVCClientVectorOps>& ops) {
  auto provider = map_ != nullptr ? std::dynamic_pointer_cast<KVTClientVectorOpsEntityProviderImpl>(
                                        map_->clientVectorOpsEntityProvider())
                                  : nullptr;
  if (provider != nullptr && ops != nullptr) provider->removeClientVectorOps(ops);
}

// Records the marker's label operations, hands them to the labeler and decides whether the marker
// must wait for them. itemID goes in and out: it changes when an optional marker is redrawn or
// hidden here.
void KVTMapView::updateMarkerLabeling(const std::shared_ptr<KVTMarker>& marker, uint64_t& itemID) {
  const ZRCRef<KVTx_LQVCClientVectorOps>& ops = marker->clientVectorOps();
  if (auto recorded = markerToClientVectorOps_.find(marker.get());
      recorded != markerToClientVectorOps_.end()) {
    // Unchanged operations keep the placement they have (and an optional marker its state).
    if (recorded->second == ops) return;
    // The old operations leave the provider before the new ones are recorded, so a marker never
    // has two labels registered from here.
    removeMarkerLabelOps(recorded->second);
    markerToClientVectorOps_.erase(recorded);
  }
  if (ops != nullptr) markerToClientVectorOps_[marker.get()] = ops;
  if (marker->placeholderId() != 0) {
    if (marker->type() == kKVTOverlayTypeAdvancedMarker) {
      placeholderIdsToMarker_[marker->placeholderId()] = marker;
    } else if (!marker->placeholderListed()) {
      marker->setPlaceholderListed(true);
      ++plainPlaceholderCount_;
    }
  }
  const bool optional = isOptionalMarker(marker);
  if (optional) {
    // A shown marker stays a little while its new label waits, so that it does not flicker.
    if (markerRemovalManager_ != nullptr && markerRemovalManager_->tryToDelayHideMarker(marker)) {
      // Updating the sticker during the delay lets the marker keep showing, with its present style
      // and position.
      itemID = addMarker(marker, itemID);
    } else {
      hideAndCleanupMarker(marker);
      itemID = marker->overlayID();
    }
  }
  if (ops != nullptr) {
    auto provider = std::dynamic_pointer_cast<KVTClientVectorOpsEntityProviderImpl>(
        map_->clientVectorOpsEntityProvider());
    if (provider != nullptr) {
      provider->addClientVectorOps(ops, {},
                                   kvtcore::vector::KVTDefaultClientVectorOpsPassConfiguration());
    }
  }
  // Only an optional marker waits. While the flag is set updateOverlay skips addMarker, and
  // finishUpdatingOverlay leaves the marker unregistered.
  marker->setPending(optional);
}

void KVTMapView::postLabelingAddMarker(const std::shared_ptr<KVTMarker>& marker) {
  // The marker may have been detached or moved to another map between the label request and its
  // placement.
  if (marker->map().get() != static_cast<KVTMapViewOverlay*>(this)) return;
  marker->setPending(false);
  // A marker kept on screen through the delay already has its sticker, so calling off its removal
  // is enough.
  if (marker->visible() && marker->overlayID() != 0) {
    if (markerRemovalManager_ != nullptr) markerRemovalManager_->unregisterMarker(marker);
    return;
  }
  // The new sticker is a change the map must draw before it is ready.
  markHasPendingOverlayChanges();
  const bool managed = overlays_.contains(marker.get());
  // The 0 asks for a new sticker. The pending flag was cleared above because finishUpdatingOverlay
  // returns early while it is set.
  const uint64_t itemID = addMarker(marker, 0);
  finishUpdatingOverlay(marker, itemID, managed);
}

// Ends the delay begun in updateMarkerLabeling: markers whose removal has come due are hidden and
// dropped from the map's records.
void KVTMapView::removeDueMarkers() {
  if (markerRemovalManager_ == nullptr) return;
  for (const auto& marker : markerRemovalManager_->markersToRemove()) {
    markerRemovalManager_->unregisterMarker(marker);
    hideAndCleanupMarker(marker);
  }
}

// Has no effect on a plain or null marker, so callers pass any marker without testing its type.
void KVTMapView::marker(const std::shared_ptr<KVTMarker>& marker, bool forcedVisibility) {
  KVTRequireMainThread();
  if (auto advanced = std::dynamic_pointer_cast<KVTAdvancedMarker>(marker)) {
    advanced->setForcedVisibility(forcedVisibility);
  }
}

bool KVTMapView::isOptionalMarker(const std::shared_ptr<KVTMarker>& marker) {
  auto advanced = std::dynamic_pointer_cast<KVTAdvancedMarker>(marker);
  return advanced != nullptr && advanced->isOptional();
}

void KVTMapView::setSelectedMarker(const std::shared_ptr<KVTMarker>& marker) {
  KVTRequireMainThread();
  if (marker != nullptr && marker->map().get() != static_cast<KVTMapViewOverlay*>(this)) {
    KVTLogInternal(nullptr, nullptr, 0,
                   "Marker set as selectedMarker while not belonging to this map. Ignoring.");
    return;
  }
  // With nothing selected there is no window to close and no redraw to ask for.
  if (marker == nullptr && selectedMarker_ == nullptr) return;
  if (selectedMarker_ != nullptr && selectedMarker_ != marker) {
    // The qualified name is needed because the parameter called marker hides the method. The old
    // marker gives up its forced visibility before the new one gains it.
    KVTMapView::marker(selectedMarker_, false);
    // The close callback goes out only if a window was open, and before selectedMarker_ changes.
    // Selecting the same marker again rebuilds its window without this callback.
    if (currentInfoWindow_ != nullptr && forward_ != nullptr) {
      forward_->call(&KVTMapViewDelegate::mapViewDidCloseInfoWindowOfMarker,
                     KVTMapViewDelegate::Method::kMapViewDidCloseInfoWindowOfMarker, *this,
                     std::static_pointer_cast<KVTOverlay>(selectedMarker_));
    }
  }
  selectedMarker_ = marker;
  if (nativeViewContainer_ != nullptr) {
    auto advanced = std::dynamic_pointer_cast<KVTAdvancedMarker>(marker);
    // Only an advanced marker with an icon view is passed on; any other choice, or none, clears
    // the container's selection.
    nativeViewContainer_->selectMarker(
        advanced != nullptr && advanced->iconView() != nullptr ? advanced : nullptr);
  }
  currentInfoWindow_ = nullptr;
  currentInfoWindowMarkerData_ = nullptr;
  if (marker != nullptr) {
    currentInfoWindow_ = infoWindowForMarker(marker);
    // The copy keeps the texts the window was built from, so refreshInfoWindow can tell when the
    // marker's title or snippet has changed.
    currentInfoWindowMarkerData_ = marker->copy();
    KVTMapView::marker(marker, true);
  }
  refreshInfoWindow();
  // Screen readers name the window that just opened; only the kit's own window carries a label.
  if (auto window = std::dynamic_pointer_cast<KVTInfoWindowView>(currentInfoWindow_);
      window != nullptr && marker != nullptr) {
    const std::string label = window->accessibilityLabel();
    if (!label.empty()) platform::uikit::PostAccessibilityAnnouncement(label);
  }
}

// Tries three sources in order: the delegate's whole window, the delegate's contents placed in the
// kit's bubble, and the kit's own window made from the marker's texts.
// currentInfoWindowWasCreatedInternally_ is set for the last alone.
std::shared_ptr<platform::uikit::View>
KVTMapView::infoWindowForMarker(const std::shared_ptr<KVTMarker>& marker) {
  currentInfoWindowWasCreatedInternally_ = false;
  if (marker == nullptr) return nullptr;
  if (forward_ != nullptr) {
    const auto overlay = std::static_pointer_cast<KVTOverlay>(marker);
    auto window = forward_->call(&KVTMapViewDelegate::mapViewMarkerInfoWindow,
                                 KVTMapViewDelegate::Method::kMapViewMarkerInfoWindow, *this, overlay);
    if (window != nullptr) {
      // A window without area is the delegate's way to show nothing: the search ends here and does
      // not fall back to contents or texts.
      const auto size = window->bounds().size;
      return size.width > 0 && size.height > 0 ? window : nullptr;
    }
    auto contents = forward_->call(&KVTMapViewDelegate::mapViewMarkerInfoContents,
                                   KVTMapViewDelegate::Method::kMapViewMarkerInfoContents, *this, overlay);
    if (contents != nullptr) {
      auto bubble = KVTInfoWindowView::initWithFrame({});
      bubble->updateContentView(std::move(contents));
      return bubble;
    }
  }
  // Remembered even when the texts give no window, so a title set later opens one.
  currentInfoWindowWasCreatedInternally_ = true;
  return InternalInfoWindow(*marker);
}

void KVTMapView::refreshInfoWindow() {
  const bool ours = selectedMarker_ != nullptr &&
                    selectedMarker_->map().get() == static_cast<KVTMapViewOverlay*>(this);
  const auto* shown = dynamic_cast<const KVTMarker*>(currentInfoWindowMarkerData_.get());
  // Only a window made from the marker's texts is rebuilt when they change; one supplied by the
  // delegate stays as it is.
  if (ours && currentInfoWindowWasCreatedInternally_ && shown != nullptr &&
      (selectedMarker_->title() != shown->title() ||
       selectedMarker_->snippet() != shown->snippet())) {
    const bool wasOpen = currentInfoWindow_ != nullptr;
    currentInfoWindow_ = infoWindowForMarker(selectedMarker_);
    currentInfoWindowMarkerData_ = selectedMarker_->copy();
    // If the title goes from "A" to empty and there is no snippet, the kit makes no window. The
    // open one then counts as closed, and the delegate is told although the marker stays selected.
    if (currentInfoWindow_ == nullptr && wasOpen && forward_ != nullptr) {
      forward_->call(&KVTMapViewDelegate::mapViewDidCloseInfoWindowOfMarker,
                     KVTMapViewDelegate::Method::kMapViewDidCloseInfoWindowOfMarker, *this,
                     std::static_pointer_cast<KVTOverlay>(selectedMarker_));
    }
  }
  // A selected marker that has since moved to another map shows no bubble here.
  if (ours && currentInfoWindow_ != nullptr) {
    showInfoWindowBubble(selectedMarker_);
  } else {
    removeInfoWindowBubble();
  }
  markHasPendingOverlayChanges();
}

// ----- Taps

void KVTMapView::attachOverlayTaps() {
  // The handler holds the view weakly, so it does not keep the view alive. Its void pointer was
  // made from a View pointer and must be cast back to View before KVTMapView, because the two
  // addresses can differ in a class with several bases.
  markupProvider_->setTapHandler(weak_from_this(), [](const std::shared_ptr<void>& target,
                                                      KVTMarkupProvider&, uint64_t itemID) {
    std::static_pointer_cast<KVTMapView>(std::static_pointer_cast<platform::uikit::View>(target))
        ->markupItemTapped(itemID);
  });
}

// ----- Dragging

void KVTMapView::handleDragGesture(platform::uikit::LongPressGestureRecognizer& recognizer) {
  using State = platform::uikit::GestureRecognizerState;
  const platform::coregraphics::Point touch = recognizer.locationInView(this);
  auto camera = map_->gestureHandlerView()->viewCameraCopy();
  if (recognizer.state() == State::kBegan && draggedMarker_ == nullptr) {
    if (camera == nullptr) return;
    for (const auto& candidate : draggableMarkers_) {
      // The first hit in list order wins, so of two overlapping markers the one that became
      // draggable earlier is taken.
      if (candidate->isHitByTapAt(touch, *camera)) {
        draggedMarker_ = candidate;
        break;
      }
    }
    if (draggedMarker_ == nullptr) return;
    setSelectedMarker(nullptr);
    // Must follow the deselection. If the dragged marker was the selected one, setSelectedMarker
    // has just turned its forced visibility off.
    marker(draggedMarker_, true);
    // The map must not pan under the finger that moves the marker.
    if (settings_ != nullptr) settings_->enableShadowGestureMask();
    platform::coregraphics::Point lifted =
        KVTPointForCoordinate(draggedMarker_->position(), camera);
    lifted.y -= kDragLift;
    draggedMarker_->setPosition(KVTCoordinateForPoint(lifted, camera));
    // Keeps the distance between finger and marker for the entire drag. A marker at (100, 200)
    // touched at (104, 190) is lifted to (100, 150), so the offset is (-4, -40); moving the finger
    // to (120, 200) puts the marker at (116, 160).
    dragOffset_ = {lifted.x - touch.x, lifted.y - touch.y};
    if (forward_ != nullptr) {
      forward_->call(&KVTMapViewDelegate::mapViewDidBeginDraggingMarker,
                     KVTMapViewDelegate::Method::kMapViewDidBeginDraggingMarker, *this,
                     std::static_pointer_cast<KVTOverlay>(draggedMarker_));
    }
    reportMapInstanceEvent(kEventMarkerDragStart);
    return;
  }
  if (draggedMarker_ == nullptr) return;
  const auto dragged = std::static_pointer_cast<KVTOverlay>(draggedMarker_);
  if (recognizer.state() == State::kChanged) {
    if (camera != nullptr) {
      const auto coordinate =
          KVTCoordinateForPoint({touch.x + dragOffset_.x, touch.y + dragOffset_.y}, camera);
      // A finger beyond the drawn world can give a coordinate that is not finite or is out of
      // range. The marker then keeps its last position, though the delegate still hears of the
      // drag.
      if (std::isfinite(coordinate.latitude) && std::isfinite(coordinate.longitude) &&
          std::abs(coordinate.latitude) <= 90 && std::abs(coordinate.longitude) <= 180) {
        platform::quartzcore::Transaction::begin();
        // With actions disabled, no implicit animation makes the marker trail behind the finger.
        platform::quartzcore::Transaction::setDisableActions(true);
        draggedMarker_->setPosition(coordinate);
        platform::quartzcore::Transaction::commit();
      }
    }
    if (forward_ != nullptr) {
      forward_->call(&KVTMapViewDelegate::mapViewDidDragMarker,
                     KVTMapViewDelegate::Method::kMapViewDidDragMarker, *this, dragged);
    }
    return;
  }
  // Every state other than began and changed ends the drag here, cancellation included, and the
  // marker stays where it was last put.
  if (settings_ != nullptr) settings_->disableShadowGestureMask();
  if (forward_ != nullptr) {
    forward_->call(&KVTMapViewDelegate::mapViewDidEndDraggingMarker,
                   KVTMapViewDelegate::Method::kMapViewDidEndDraggingMarker, *this, dragged);
  }
  marker(draggedMarker_, false);
  draggedMarker_ = nullptr;
}

// ----- clear

void KVTMapView::addOverlayInfo(std::shared_ptr<platform::foundation::Object> info) {
  if (info != nullptr) overlayInfos_.insert(std::move(info));
}

void KVTMapView::removeOverlayInfo(const std::shared_ptr<platform::foundation::Object>& info) {
  overlayInfos_.erase(info);
}

void KVTMapView::clear() {
  KVTRequireMainThread();
  reportMapInstanceEvent(kEventClear);
  // Done before anything is detached, while the selected marker is still registered here, so the
  // close callback and the bubble's removal take their normal path.
  setSelectedMarker(nullptr);
  clearingMarkup_ = true;
  if (markerRemovalManager_ != nullptr) markerRemovalManager_->clearAllMarkers();
  // The operations are taken from the labeler here because updateOverlay skips its per-marker
  // label removal while the flag is set.
  for (const auto& [marker, ops] : markerToClientVectorOps_) removeMarkerLabelOps(ops);
  markerToClientVectorOps_.clear();
  placeholderIdsToMarker_.clear();
  plainPlaceholderCount_ = 0;
  // Detaching only cleans up the bookkeeping while clearingMarkup_ is set; the providers are
  // emptied in one step below.
  const std::vector<std::shared_ptr<KVTOverlay>> managed(overlays_.begin(), overlays_.end());
  // Walks a copy because detaching an overlay erases it from overlays_.
  for (const auto& overlay : managed) {
    // hideMarker is skipped during clear(), so its change of visibility is made here.
    if (IsMarker(*overlay)) static_cast<KVTMarker&>(*overlay).setVisible(false);
    overlay->setMap(nullptr);
    // A zero ID lets the overlay be attached again later without pointing at an item that no
    // longer exists.
    overlay->setOverlayID(0);
  }
  overlays_.clear();
  overlayProxies_.clear();
  draggableMarkers_.clear();
  // Copied first, since each removal changes the parent's list of sublayers.
  const auto sublayers = overlayLayer_->sublayers();
  for (const auto& sublayer : sublayers) sublayer->removeFromSuperlayer();
  markupProvider_->clearItems();
  markupOverlays_.clear();
  relatedMarkupIDs_.clear();
  stickersProvider_->clearStickers();
  // Collected first because detaching a layer can reach updateTileLayer, which erases from
  // layerProviders_ and would upset a loop over it.
  std::vector<std::shared_ptr<KVTTileLayer>> layers;
  for (const auto& [key, entry] : layerProviders_) layers.push_back(entry.layer);
  for (const auto& layer : layers) layer->setMap(nullptr);
  layerProviders_.clear();
  overlayInfos_.clear();
  if (nativeViewContainer_ != nullptr) nativeViewContainer_->removeAllMarkers();
  // Reset last: while it is set, updateOverlay draws nothing for an overlay being attached.
  clearingMarkup_ = false;
}

// ----- Tile layers

std::shared_ptr<KVTImageTileOverlay>
KVTMapView::imageTileOverlayForTileLayer(const std::shared_ptr<KVTTileLayer>& layer) {
  auto registry = std::dynamic_pointer_cast<KVTSDKTileServices>(
      services_ != nullptr ? services_->tileServiceRegistry() : nullptr);
  // Without the tile registry no overlay can be built, and updateTileLayer then leaves the layer
  // unrecorded, so a later call tries again.
  if (registry == nullptr) return nullptr;
  auto generator = KVTMultiZoomTileCoordsGenerator::generatorForOneToOneZoomLevels(
      services_->clientParameters());
  const int32_t tileSize = std::max(layer->tileSize(), 0);
  // The cast drops the fraction: a tile size of 256 gives 332.8 and so a limit of 332. A negative
  // size was raised to 0 above, since it would not convert to an unsigned value.
  generator->setMaxTileEdgeLength(static_cast<uint64_t>(tileSize * kTileEdgeAllowance));
  return KVTImageTileOverlay::overlayImageTileOverlayWithTileService(
      registry->customTileServiceWithLayer(layer), generator, services_->customTileFetcher(),
      std::dynamic_pointer_cast<KVTServerResourceManager>(services_->resourceManager()),
      DrawPriority(layer->zIndex()), false);
}

void KVTMapView::updateTileLayer(const std::shared_ptr<KVTTileLayer>& layer) {
  if (layer == nullptr) return;
  const std::shared_ptr<KVTTileLayerMap> map = layer->map();
  auto entry = layerProviders_.find(layer.get());
  if (map.get() == static_cast<KVTTileLayerMap*>(this)) {
    // A layer already on this map needs nothing more here; changes of alpha and fade reach its
    // overlay through the control.
    if (entry != layerProviders_.end()) return;
    auto overlay = imageTileOverlayForTileLayer(layer);
    if (overlay == nullptr) return;
    auto control = std::make_shared<TileLayerControl>(overlay);
    layer->setTileOverlay(control);
    map_->addTileOverlay(overlay);
    layerProviders_[layer.get()] = {layer, overlay, control};
    reportMapInstanceEvent(kEventTileLayerAdded, layer->objectInstanceID());
  } else if (map == nullptr && entry != layerProviders_.end()) {
    // Copied out before the erase, which destroys the entry that holds it.
    auto overlay = entry->second.overlay;
    layerProviders_.erase(entry);
    map_->removeTileOverlay(overlay);
    reportMapInstanceEvent(kEventTileLayerRemoved, layer->objectInstanceID());
  }
}

void KVTMapView::reportMapInstanceEvent(int32_t eventType, const std::string& objectInstanceID,
                                        const WZRPMapEventMetadata* metadata) {
  // Tile layers send no metadata of their own.
  (void)metadata;
  // The explicit string_view selects the other overload. Passing the string itself would match
  // this one again and recurse without end.
  reportMapInstanceEvent(eventType, std::string_view(objectInstanceID), nullptr);
}

// ----- Marker support

kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> KVTMapView::viewCameraCopy() const {
  return map_ != nullptr ? map_->gestureHandlerView()->viewCameraCopy() : nullptr;
}

platform::coregraphics::Rect
KVTMapView::convertRectFromMapViewToWindow(const platform::coregraphics::Rect& rect) const {
  // A null target view stands for the window's own coordinates, as in UIKit.
  return convertRectToView(rect, nullptr);
}
