// The vector map view's indoor display and network observers: the indoor state, focus manager
// and indoor tile observer made while indoor display is on, the dimmer of levels below ground,
// the tile observer paused until the base map is complete, and the network monitor's lost and
// found events handed to the tiles.

#include "mapview/KVTVectorMapView.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/thread.h"
#include "renderer/vector/camera.h"

// Turning indoor display on builds one shared indoor state, then a focus manager and a tile
// observer that both work from it, with this view as listener and delegate of all three. The
// camera's viewport goes to the focus manager, directly or after a processed tile batch. Focus
// changes come back through the delegate call and go on to the owner, the tiles and the dimmer,
// while level changes reach the dimmer alone. The three members are null while indoor display is
// off, so the callbacks that use them check first.
std::shared_ptr<KVTIndoorTileObserver> KVTVectorMapView::makeIndoorTileObserver() {
  auto observer = KVTIndoorTileObserver::initWithIndoorState(indoorState_, tileServiceRegistry_,
                                                             tileFetcher_, styleTableService_);
  observer->setDelegate(std::shared_ptr<KVTIndoorTileObserverDelegate>(self(), this));
  return observer;
}

void KVTVectorMapView::setIndoorEnabled(bool enabled) {
  // A repeated value has to stop here: a second switch-off would call through null members, and a
  // second switch-on would replace live objects without detaching them.
  if (enabled == isIndoorEnabled()) return;
  auto me = self();
  if (enabled) {
    indoorState_ = KVTIndoorState::init();
    // The two-argument shared_ptr shares ownership with `me` but points at the listener base, so
    // no second reference count is made for the view.
    indoorState_->addActiveLevelChangeListener(std::shared_ptr<KVTIndoorStateListener>(me, this));
    indoorFocusManager_ = KVTIndoorFocusManager::initWithIndoorState(indoorState_);
    indoorFocusManager_->setDelegate(std::shared_ptr<KVTIndoorFocusDelegate>(me, this));
    indoorTileObserver_ = makeIndoorTileObserver();
    if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->addTileObserver(indoorTileObserver_);
    if (dimmingEntityProvider_ != nullptr) addEntityProvider(dimmingEntityProvider_);
  } else {
    // Focus is given up before the teardown, while the provider still has its indoor state. The
    // null level passed along also switches the underground overlay off.
    if (tilesEntityProvider_ != nullptr) {
      if (auto state = tilesEntityProvider_->indoorState()) {
        if (auto focused = state->focusedBuilding()) {
          didUpdateFocusedBuilding(nullptr, std::move(focused), nullptr);
        }
      }
    }
    if (dimmingEntityProvider_ != nullptr) removeEntityProvider(dimmingEntityProvider_);
    if (tilesEntityProvider_ != nullptr) {
      tilesEntityProvider_->removeTileObserver(indoorTileObserver_);
    }
    // Callbacks are cut before the references are dropped, so an object still held elsewhere no
    // longer reports to this view.
    indoorTileObserver_->setDelegate(nullptr);
    indoorFocusManager_->setDelegate(nullptr);
    indoorState_->removeActiveLevelChangeListener(this);
    indoorTileObserver_ = nullptr;
    indoorFocusManager_ = nullptr;
    indoorState_ = nullptr;
  }
  // Serves both branches: the provider gets the new state, or null once indoor display is off.
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setIndoorState(indoorState_);
}

void KVTVectorMapView::didUpdateFocusedBuilding(std::shared_ptr<KVTCoreIndoorBuilding> building,
                                                std::shared_ptr<KVTCoreIndoorBuilding> fromBuilding,
                                                std::shared_ptr<KVTCoreIndoorLevel> activeLevel) {
  if (auto d = viewDelegate()) {
    d->mapDidUpdateFocusedBuilding(*this, building, fromBuilding, activeLevel);
  }
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setFocusedBuilding(building);
  setIndoorDimmerForLevel(activeLevel.get());
}

void KVTVectorMapView::setIndoorDimmerForLevel(const KVTCoreIndoorLevel* level) {
  // Ground level does not count as underground: an elevation of -1 dims, while 0 or a null level
  // removes the dimming.
  const bool underground = level != nullptr && level->relativeElevation() < 0;
  if (dimmingEntityProvider_ != nullptr) dimmingEntityProvider_->enableOverlay(underground, true);
}

void KVTVectorMapView::indoorStateDidChangeActiveLevel(KVTIndoorState*, KVTFeatureID level,
                                                       KVTFeatureID) {
  if (indoorFocusManager_ == nullptr) return;
  const std::shared_ptr<KVTCoreIndoorBuilding> building = indoorFocusManager_->focusedBuilding();
  if (building == nullptr) return;
  // Only an underground building with an invalid level goes to the else branch. Otherwise the
  // level is looked up, and an index outside the list leaves the overlay as it was: with three
  // levels, 0 to 2 are used and 3 or more is ignored.
  if (!building->isUnderground() || KVTIndoorIDIsValid(level)) {
    const uint64_t index = building->levelIndexForIndoorID(level);
    if (index < building->levels().size()) setIndoorDimmerForLevel(building->levels()[index].get());
  } else if (dimmingEntityProvider_ != nullptr) {
    // No level of the underground building is shown: nothing to dim for.
    dimmingEntityProvider_->enableOverlay(false, true);
  }
}

void KVTVectorMapView::updateIndoorFocusWithViewCamera() {
  if (indoorFocusManager_ != nullptr && viewCamera() != nullptr) {
    indoorFocusManager_->updateViewportWithCamera(*viewCamera());
  }
}

void KVTVectorMapView::indoorTileObserverProcessedTileBatch(KVTIndoorTileObserver*) {
  // Batches finish on the tile queues; the view camera belongs to the main thread.
  if (platform::foundation::Thread::isMainThread()) {
    updateIndoorFocusWithViewCamera();
    return;
  }
  // The queued block holds the view weakly, so it neither prolongs the view's life nor runs on a
  // destroyed one. If indoor display is turned off in the meantime, the null check in the focus
  // update ends it.
  std::weak_ptr<KVTVectorMapView> weak = self();
  platform::dispatch::Queue::main()->async([weak] {
    if (auto view = weak.lock()) view->updateIndoorFocusWithViewCamera();
  });
}

void KVTVectorMapView::lastUpdateHadAllTiles() {
  if (indoorTileObserver_ != nullptr && indoorTileObserver_->pauseUpdates()) {
    indoorTileObserver_->setPauseUpdates(false);
  }
}

// --- Network ---

void KVTVectorMapView::networkWasLost() {
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->networkWasLost();
}

void KVTVectorMapView::networkWasFound() {
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->networkWasFound();
}
