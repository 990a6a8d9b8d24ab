/*
 * Keeps the set of visible indoor buildings and the active level of each, and tells listeners when
 * an active level changes. Adding a building chooses its starting level, and activating a level
 * carries it to the other buildings which that level encloses. For buildings that are not visible
 * the choice waits in a bounded cache, so that a returning building can resume its level. The
 * lists of visible and hidden levels are derived lazily, rebuilt after a stale flag is set. One
 * mutex guards this state, and it must be recursive because locked methods call one another. Level
 * changes are broadcast later, on the main queue.
 */
#include "mapview/indoor/KVTIndoorState.h"

#include "network/experiment_flags.h"
#include "platform/dispatch/queue.h"
#include "platform/uikit/application.h"
#include "renderer/vector/mutable_state.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/features/feature_id.h"
#include "sdk/parameters/KVTFlagSets.h"

#include <algorithm>
#include <tuple>

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::MutableState;

namespace {

bool ContainsLevel(const KVTIndoorState::Levels& levels, const KVTCoreIndoorLevel* level) {
  return std::any_of(levels.begin(), levels.end(),
                     [&](const auto& l) { return l->isEqual(level); });
}

// Adds unless an equal level is already there: the level lists are sets.
void AddLevel(KVTIndoorState::Levels& levels, const std::shared_ptr<KVTCoreIndoorLevel>& level) {
  // Null is dropped here, so callers may pass a building's default level without checking it.
  if (level != nullptr && !ContainsLevel(levels, level.get())) levels.push_back(level);
}

std::string IDList(const std::vector<KVTFeatureID>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) out += ", ";
    out += KVTFeatureIDToString(ids[i]);
  }
  return out + "]";
}

}  // namespace

// ---------------------------------------------------------------- building state

KVTIndoorBuildingState::KVTIndoorBuildingState(std::shared_ptr<KVTCoreIndoorBuilding> building,
                                               uint64_t activeLevelIndex)
    : building_(std::move(building)) {
  uint64_t index = activeLevelIndex;
  // A building above ground with no level given falls back to its default level. An underground
  // one keeps the not-found index, which fails the range check below, and starts with no active
  // level.
  if (index == kKVTIndoorLevelIndexNotFound && !building_->isUnderground()) {
    index = building_->defaultLevelIndex();
  }
  if (index < building_->levels().size()) activeLevel_ = building_->levels()[index];
}

bool KVTIndoorBuildingVisible(const KVTIndoorBuildingState* state) {
  return state != nullptr;
}

// The invalid id stands for "no level" throughout, both when the building has no state and when it
// is visible with nothing active. Change reports use it in the same way for the previous or the
// new level.
KVTFeatureID KVTIndoorLevelIDForBuildingState(const KVTIndoorBuildingState* state) {
  if (state == nullptr || state->activeLevel() == nullptr) return kKVTFeatureIDInvalid;
  return state->activeLevel()->indoorID();
}

std::string KVTIndoorStateSnapshot::description() const {
  return KVTIndoorDescriptionPrefix("KVTIndoorStateSnapshot", this) +
         "Visible buildings: " + IDList(visibleBuildingIDs) +
         ", Active levels: " + IDList(activeLevelIDs);
}

// ---------------------------------------------------------------- state

size_t KVTIndoorState::IndoorKeyHash::operator()(const IndoorKey& key) const {
  return static_cast<size_t>(KVTIndoorIDHash(key.id));
}

// kAdoptReference lets the pointer take over the reference that the new object starts with,
// instead of adding a second one.
KVTIndoorState::KVTIndoorState()
    : activeBuildingIDToLevelID_(kActiveLevelCacheCapacity, "ActiveBuildingIDToLevelID"),
      recentlyRemovedLevelIDToLevel_(kRecentlyRemovedLevelCapacity,
                                     "RecentlyRemovedLevelIDToLevel"),
      mutationState_(new MutableState, kAdoptReference) {}

// The token is meaningful only after init() has registered the observer, so an object built by the
// constructor alone must skip the removal.
KVTIndoorState::~KVTIndoorState() {
  if (observesMemoryWarnings_) {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(memoryWarningToken_);
  }
}

// Registration happens here and not in the constructor, because the callback needs a weak pointer,
// which exists only once a shared pointer owns the object. A strong capture would let the
// notification centre keep the state alive, and the destructor that unregisters it would not run.
std::shared_ptr<KVTIndoorState> KVTIndoorState::init() {
  auto state = std::make_shared<KVTIndoorState>();
  std::weak_ptr<KVTIndoorState> weak = state;
  state->memoryWarningToken_ =
      platform::foundation::NotificationCenter::defaultCenter()->addObserver(
          platform::uikit::kApplicationDidReceiveMemoryWarningNotification, nullptr,
          [weak](const platform::foundation::Notification&) {
            if (auto strong = weak.lock()) strong->clearActiveLevelCache();
          });
  state->observesMemoryWarnings_ = true;
  return state;
}

// Linear search in the order the buildings were added. The caller must hold the mutex, and null
// means that the building is not visible.
KVTIndoorState::StatePtr KVTIndoorState::stateForID(KVTFeatureID buildingID) const {
  for (const auto& [id, state] : visibleBuildingIDToState_) {
    if (KVTIndoorIDsAreEqual(id, buildingID)) return state;
  }
  return nullptr;
}

void KVTIndoorState::markStale() {
  levelsStale_ = true;
  buildingsStale_ = true;
}

// ---------------------------------------------------------------- adding and removing

void KVTIndoorState::addBuilding(const std::shared_ptr<KVTCoreIndoorBuilding>& building) {
  std::lock_guard lock(mutex_);
  internalAddBuilding(building);
}

void KVTIndoorState::addBuildings(const Buildings& buildings) {
  std::lock_guard lock(mutex_);
  for (const auto& building : buildings) internalAddBuilding(building);
}

void KVTIndoorState::removeBuilding(const std::shared_ptr<KVTCoreIndoorBuilding>& building) {
  std::lock_guard lock(mutex_);
  if (building != nullptr) internalRemoveBuildingWithID(building->indoorID());
}

void KVTIndoorState::removeBuildings(const Buildings& buildings) {
  std::lock_guard lock(mutex_);
  for (const auto& building : buildings) {
    if (building != nullptr) internalRemoveBuildingWithID(building->indoorID());
  }
}

// Repeated additions are counted, and the building stays visible until removals have used up the
// count. A new building goes through three steps: pick a starting level, drop that level if it
// conflicts with what is already shown, then store the state and spread the level to the other
// buildings it encloses. The mutex must be held.
void KVTIndoorState::internalAddBuilding(const std::shared_ptr<KVTCoreIndoorBuilding>& building) {
  if (building == nullptr) return;
  const KVTFeatureID b = building->indoorID();
  if (StatePtr existing = stateForID(b)) {
    ++existing->additionCount;
    // Each tile may bring its own object for the same building; its outline belongs to the one
    // already known.
    if (existing->building() != building) existing->building()->mergeBoundsFromBuilding(*building);
    mutationState_->mutate_state();
    return;
  }
  // A building without levels is never stored, so a later removal of it finds nothing and does
  // nothing.
  if (building->levels().empty()) return;

  uint64_t c = startingLevelIndexForBuilding(*building);
  auto state = std::make_shared<KVTIndoorBuildingState>(building, c);
  // Taken before the level can be cleared below. It is used for the announcement, which goes out
  // only if the level was kept.
  const KVTFeatureID l = KVTIndoorLevelIDForBuildingState(state.get());

  bool announce = true;
  // Only a level that was explicitly queued is announced. Any other starting level is a silent
  // default, and it is withheld if it is among the hidden default levels, so that a new building
  // does not bring back a floor the user has switched away from.
  if (!KVTIndoorIDIsValid(queuedLevelID_) || !KVTIndoorIDsAreEqual(queuedLevelID_, l)) {
    if (state->activeLevel() != nullptr &&
        ContainsLevel(hiddenDefaultLevels_, state->activeLevel().get())) {
      state->setActiveLevel(nullptr);
    }
    announce = false;
  }
  // This applies to a queued level too: a conflict with a visible building leaves the new one with
  // no active level and sends no announcement.
  if (doesBuildingHaveIncompatibleActiveLevel(*state)) {
    state->setActiveLevel(nullptr);
    announce = false;
  }

  // The state has to be stored before activateLevelIndex runs. Otherwise stateForID would not find
  // this building, and its level would go into the cache for buildings that are not visible. The
  // cached entry is erased because the visible state now holds the choice.
  visibleBuildingIDToState_.emplace_back(b, state);
  activeBuildingIDToLevelID_.Erase(IndoorKey{b});
  markStale();
  mutationState_->mutate_state();

  if (state->activeLevel() != nullptr) {
    // The constructor fell back to the default level when no index was found, so the same index is
    // worked out here to match the active level.
    if (c == kKVTIndoorLevelIndexNotFound) c = building->defaultLevelIndex();
    activateLevelIndex(c, b, *state);
    if (announce) {
      queuedLevelID_ = kKVTFeatureIDInvalid;
      propagateLevelUpdate(l, b, kKVTFeatureIDInvalid);
    }
  }
}

// Tries the sources in order of priority: the queued level, the level this building had when last
// seen, then a level already active in a visible building that this one also contains. Not-found
// leaves the choice to the KVTIndoorBuildingState constructor. A cached id that the building no
// longer contains is passed over.
uint64_t KVTIndoorState::startingLevelIndexForBuilding(const KVTCoreIndoorBuilding& building) {
  uint64_t index = building.levelIndexForIndoorID(queuedLevelID_);
  if (index != kKVTIndoorLevelIndexNotFound) return index;
  if (const KVTFeatureID* cached =
          activeBuildingIDToLevelID_.Find(IndoorKey{building.indoorID()})) {
    index = building.levelIndexForIndoorID(*cached);
    if (index != kKVTIndoorLevelIndexNotFound) return index;
  }
  for (const auto& [id, state] : visibleBuildingIDToState_) {
    if (state->activeLevel() == nullptr) continue;
    index = building.levelIndexForIndoorID(state->activeLevel()->indoorID());
    if (index != kKVTIndoorLevelIndexNotFound) return index;
  }
  return kKVTIndoorLevelIndexNotFound;
}

// Suppose level A encloses buildings 1 and 2, and 2 is visible with level B active. Starting
// building 1 on A would then conflict, so the result is true. If 2 is not visible, or has no
// active level, there is no conflict.
bool KVTIndoorState::doesBuildingHaveIncompatibleActiveLevel(
    const KVTIndoorBuildingState& state) const {
  const auto& active = state.activeLevel();
  if (active == nullptr) return false;
  // A level shared by several buildings must be active in all of them or in none.
  for (uint64_t fprint : active->enclosingBuildingIDs()) {
    const KVTFeatureID e = KVTFeatureIDMakeFromFprint(fprint);
    if (KVTIndoorIDsAreEqual(e, state.building()->indoorID())) continue;
    StatePtr other = stateForID(e);
    if (other != nullptr && other->activeLevel() != nullptr &&
        !KVTIndoorIDsAreEqual(other->activeLevel()->indoorID(), active->indoorID())) {
      return true;
    }
  }
  return false;
}

void KVTIndoorState::internalRemoveBuildingWithID(KVTFeatureID buildingID) {
  auto it = std::find_if(
      visibleBuildingIDToState_.begin(), visibleBuildingIDToState_.end(),
      [&](const auto& entry) { return KVTIndoorIDsAreEqual(entry.first, buildingID); });
  if (it == visibleBuildingIDToState_.end()) return;
  StatePtr state = it->second;
  // The building was added more often than it has been removed so far, so something still needs
  // it.
  if (--state->additionCount > 0) return;
  // The id lets the building resume this level when it returns, and the level object stays
  // available to findRecentVisibleLevelByID. With no active level nothing is remembered.
  if (const auto& active = state->activeLevel()) {
    activeBuildingIDToLevelID_.Insert(IndoorKey{buildingID}, active->indoorID());
    recentlyRemovedLevelIDToLevel_.Insert(IndoorKey{active->indoorID()}, active);
  }
  visibleBuildingIDToState_.erase(it);
  markStale();
  mutationState_->mutate_state();
}

std::shared_ptr<KVTCoreIndoorBuilding>
KVTIndoorState::visibleBuildingWithID(KVTFeatureID buildingID) const {
  std::lock_guard lock(mutex_);
  StatePtr state = stateForID(buildingID);
  return state != nullptr ? state->building() : nullptr;
}

// ---------------------------------------------------------------- active levels

void KVTIndoorState::setActiveLevelID(KVTFeatureID levelID, KVTFeatureID buildingID) {
  std::lock_guard lock(mutex_);
  StatePtr state = stateForID(buildingID);
  if (state == nullptr) {
    setActiveLevelInCache(levelID, buildingID);
    return;
  }
  if (!KVTIndoorIDIsValid(levelID)) {
    deactivateVisibleBuilding(buildingID, *state);
    return;
  }
  // Must be read before activation overwrites it, since listeners receive both the old and the new
  // id.
  const KVTFeatureID previous = KVTIndoorLevelIDForBuildingState(state.get());
  if (KVTIndoorIDsAreEqual(previous, levelID)) return;
  const uint64_t index = state->building()->levelIndexForIndoorID(levelID);
  if (index == kKVTIndoorLevelIndexNotFound) return;
  activateLevelIndex(index, buildingID, *state);
  propagateLevelUpdate(levelID, buildingID, previous);
}

// The first visible building that contains the level is enough, because activation spreads to the
// other buildings it encloses. If none contains it, the id is queued for a building added later,
// or any earlier queued id is cleared.
void KVTIndoorState::setActiveLevelIDQueueIfNotVisible(KVTFeatureID levelID,
                                                       bool queueIfNotVisible) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, state] : visibleBuildingIDToState_) {
    if (state->building()->levelIndexForIndoorID(levelID) != kKVTIndoorLevelIndexNotFound) {
      const KVTFeatureID buildingID = id;
      setActiveLevelID(levelID, buildingID);
      queuedLevelID_ = kKVTFeatureIDInvalid;
      return;
    }
  }
  queuedLevelID_ = queueIfNotVisible ? levelID : kKVTFeatureIDInvalid;
}

// Does nothing if the set is empty or if one of its levels is already visible. Otherwise levelID
// is activated or queued, so a level the user chose within the set is not replaced.
void KVTIndoorState::activateLevelIfNeeded(KVTFeatureID levelID,
                                           const KVTFprintSet& visibleLevelIDs,
                                           bool queueIfNotVisible) {
  std::lock_guard lock(mutex_);
  if (visibleLevelIDs.empty()) return;
  for (const auto& level : visibleLevels()) {
    if (KVTFprintSetContains(visibleLevelIDs, level->indoorID())) return;
  }
  setActiveLevelIDQueueIfNotVisible(levelID, queueIfNotVisible);
}

// Stores the level in every building it encloses: visible ones change state, the others get a
// cache entry. It does not mark the level lists stale or notify anyone. Callers do that through
// markStale or propagateLevelUpdate.
void KVTIndoorState::activateLevelIndex(uint64_t index, KVTFeatureID buildingID,
                                        KVTIndoorBuildingState& state) {
  const auto& levels = state.building()->levels();
  if (index >= levels.size()) return;
  const std::shared_ptr<KVTCoreIndoorLevel> level = levels[index];
  bool coversOwnBuilding = false;
  for (uint64_t fprint : level->enclosingBuildingIDs()) {
    const KVTFeatureID e = KVTFeatureIDMakeFromFprint(fprint);
    if (KVTIndoorIDsAreEqual(e, buildingID)) coversOwnBuilding = true;
    storeActiveLevel(level, e);
  }
  // A level's list of enclosed buildings may leave out the building it was reached through, which
  // then still has to be given the level.
  if (!coversOwnBuilding) storeActiveLevel(level, buildingID);
}

void KVTIndoorState::storeActiveLevel(const std::shared_ptr<KVTCoreIndoorLevel>& level,
                                      KVTFeatureID buildingID) {
  StatePtr state = stateForID(buildingID);
  if (state == nullptr) {
    setActiveLevelInCache(level->indoorID(), buildingID);
    return;
  }
  if (state->activeLevel() != nullptr && state->activeLevel()->isEqual(level.get())) return;
  // Holds a reference to the old level, which deactivateLevel still needs after the state has let
  // go of it.
  const std::shared_ptr<KVTCoreIndoorLevel> old = state->activeLevel();
  // Each building keeps its own level objects; a shared level is found by id.
  const uint64_t own = state->building()->levelIndexForIndoorID(level->indoorID());
  state->setActiveLevel(own != kKVTIndoorLevelIndexNotFound ? state->building()->levels()[own]
                                                            : nullptr);
  deactivateLevel(old, level->indoorID());
}

// Clears the old level from the buildings it enclosed that cannot show the new one. If the old
// level spans buildings 1 and 2 and the new one exists only in 1, then 2 ends with no active level
// while 1 is left alone. Enclosed buildings that are not visible lose their cache entry.
void KVTIndoorState::deactivateLevel(const std::shared_ptr<KVTCoreIndoorLevel>& old,
                                     KVTFeatureID newLevelID) {
  if (old == nullptr) return;
  for (uint64_t fprint : old->enclosingBuildingIDs()) {
    const KVTFeatureID e = KVTFeatureIDMakeFromFprint(fprint);
    StatePtr state = stateForID(e);
    if (state == nullptr) {
      activeBuildingIDToLevelID_.Erase(IndoorKey{e});
    } else if (state->building()->levelIndexForIndoorID(newLevelID) ==
               kKVTIndoorLevelIndexNotFound) {
      state->setActiveLevel(nullptr);
    }
  }
}

void KVTIndoorState::deactivateVisibleBuilding(KVTFeatureID buildingID,
                                               KVTIndoorBuildingState& state) {
  // Above ground there is always a floor to show; only an underground building can be left.
  if (!state.building()->isUnderground() || state.activeLevel() == nullptr) return;
  // A copy of the pointer, because the state drops its own in the next call and the id is still
  // needed for the report.
  const std::shared_ptr<KVTCoreIndoorLevel> active = state.activeLevel();
  deactivateLevel(active, kKVTFeatureIDInvalid);
  propagateLevelUpdate(kKVTFeatureIDInvalid, buildingID, active->indoorID());
}

void KVTIndoorState::setActiveLevelInCache(KVTFeatureID levelID, KVTFeatureID buildingID) {
  if (KVTIndoorIDIsValid(levelID)) {
    activeBuildingIDToLevelID_.Insert(IndoorKey{buildingID}, levelID);
  } else {
    activeBuildingIDToLevelID_.Erase(IndoorKey{buildingID});
  }
}

// Every announced change passes through here. It also discards the queued level, since a newer
// choice has now taken effect. The state must be owned by a shared pointer, and the strong capture
// keeps it alive until the main queue has run the broadcast.
void KVTIndoorState::propagateLevelUpdate(KVTFeatureID levelID, KVTFeatureID /*buildingID*/,
                                          KVTFeatureID previousLevelID) {
  levelsStale_ = true;
  queuedLevelID_ = kKVTFeatureIDInvalid;
  std::shared_ptr<KVTIndoorState> self = shared_from_this();
  platform::dispatch::Queue::main()->async([self, levelID, previousLevelID] {
    self->broadcastActiveLevelChangeToLevelID(levelID, previousLevelID);
  });
  mutationState_->mutate_state();
}

// Runs with the mutex held, so a listener that calls back into the state on this thread locks it
// again. The copied list keeps the loop valid if such a call adds or removes listeners.
void KVTIndoorState::broadcastActiveLevelChangeToLevelID(KVTFeatureID levelID,
                                                         KVTFeatureID previousLevelID) {
  std::lock_guard lock(mutex_);
  // The table as it is now; a listener that goes away during the calls is skipped.
  const auto listeners = listeners_;
  for (const auto& weak : listeners) {
    if (auto listener = weak.lock()) {
      listener->indoorStateDidChangeActiveLevel(this, levelID, previousLevelID);
    }
  }
}

KVTFeatureID KVTIndoorState::activeLevelIDForBuilding(const KVTCoreIndoorBuilding* building) const {
  if (building == nullptr) return kKVTFeatureIDInvalid;
  return activeLevelIDForBuildingID(building->indoorID());
}

// For a visible building its state is the whole answer, even when that is "no level". The cache is
// consulted only for buildings that are not visible.
KVTFeatureID KVTIndoorState::activeLevelIDForBuildingID(KVTFeatureID buildingID) const {
  std::lock_guard lock(mutex_);
  if (StatePtr state = stateForID(buildingID)) return KVTIndoorLevelIDForBuildingState(state.get());
  if (const KVTFeatureID* cached = activeBuildingIDToLevelID_.Find(IndoorKey{buildingID})) {
    return *cached;
  }
  return kKVTFeatureIDInvalid;
}

// ---------------------------------------------------------------- visible sets

bool KVTIndoorState::showDefaultLevels() const {
  if (flagsForTesting_.has_value()) {
    return !flagsForTesting_->requestDefaultIndoorTiles || flagsForTesting_->ravudVuvIzar;
  }
  const auto& session = KVTMapSessionIDMake();
  auto indoorFlags = InjectOptionalKVTIndoorFlags(session);
  auto request =
      indoorFlags != nullptr ? indoorFlags->enableRequestDefaultIndoorTilesFlag() : nullptr;
  if (request == nullptr || !request->isEnabled()) return true;
  auto vuvIzarFlags = InjectOptionalKVTVuvIzarFlags(session);
  auto ravud = vuvIzarFlags != nullptr ? vuvIzarFlags->enableRavudVuvIzarFlag() : nullptr;
  return ravud != nullptr && ravud->isEnabled();
}

// Rebuilds all the derived lists together, so they agree with one another. Example: a building has
// default level 1 and active level 2. With defaults shown, and 2 being nobody's default, the
// visible and non-default lists hold 2 and the hidden default list holds 1. The caller must hold
// the mutex.
void KVTIndoorState::updateVisibleCaches() const {
  if (!levelsStale_ && !buildingsStale_) return;
  const bool showDefaults = showDefaultLevels();
  Buildings buildings;
  Levels candidateDefaults;
  // This pass has to finish before the next one, because a level active in one building may be the
  // default of a building that comes later. If defaults are not shown, the candidate list stays
  // empty and every active level counts as non-default.
  for (const auto& [id, state] : visibleBuildingIDToState_) {
    buildings.push_back(state->building());
    if (showDefaults && !state->building()->isUnderground()) {
      AddLevel(candidateDefaults, state->building()->defaultLevel());
    }
  }
  Levels visible, visibleDefault, visibleNonDefault, hiddenDefault;
  for (const auto& [id, state] : visibleBuildingIDToState_) {
    const auto& active = state->activeLevel();
    const auto defaultLevel = state->building()->defaultLevel();
    if (active != nullptr) {
      AddLevel(visible, active);
      if (ContainsLevel(candidateDefaults, active.get())) {
        AddLevel(visibleDefault, active);
      } else {
        AddLevel(visibleNonDefault, active);
        AddLevel(hiddenDefault, defaultLevel);
      }
    } else if (!state->building()->isUnderground()) {
      AddLevel(hiddenDefault, defaultLevel);
    }
  }
  // A default level hidden in one building may be active through another that shares it. Visible
  // wins, and this can be settled only after all buildings have been gone through.
  std::erase_if(hiddenDefault,
                [&](const auto& level) { return ContainsLevel(visible, level.get()); });
  visibleLevels_ = std::move(visible);
  visibleDefaultLevels_ = std::move(visibleDefault);
  visibleNonDefaultLevels_ = std::move(visibleNonDefault);
  hiddenDefaultLevels_ = std::move(hiddenDefault);
  visibleBuildings_ = std::move(buildings);
  levelsStale_ = false;
  buildingsStale_ = false;
}

// Returns a copy, so the caller can walk the list without the lock while the state moves on.
KVTIndoorState::Levels KVTIndoorState::visibleLevels() const {
  std::lock_guard lock(mutex_);
  updateVisibleCaches();
  return visibleLevels_;
}

KVTIndoorState::Buildings KVTIndoorState::visibleBuildings() const {
  std::lock_guard lock(mutex_);
  updateVisibleCaches();
  return visibleBuildings_;
}

KVTIndoorState::Levels KVTIndoorState::hiddenDefaultLevels() const {
  std::lock_guard lock(mutex_);
  updateVisibleCaches();
  return hiddenDefaultLevels_;
}

KVTIndoorState::Levels KVTIndoorState::visibleLevelsThatAreDefault(bool areDefault) const {
  std::lock_guard lock(mutex_);
  updateVisibleCaches();
  return areDefault ? visibleDefaultLevels_ : visibleNonDefaultLevels_;
}

std::shared_ptr<KVTCoreIndoorLevel>
KVTIndoorState::findVisibleLevelByID(KVTFeatureID levelID) const {
  for (const auto& level : visibleLevels()) {
    if (KVTIndoorIDsAreEqual(level->indoorID(), levelID)) return level;
  }
  return nullptr;
}

// Finds only levels that were active when their building was removed, and only until newer entries
// push them out of the bounded cache.
std::shared_ptr<KVTCoreIndoorLevel>
KVTIndoorState::findRecentVisibleLevelByID(KVTFeatureID levelID) const {
  std::lock_guard lock(mutex_);
  const auto* level = recentlyRemovedLevelIDToLevel_.Find(IndoorKey{levelID});
  return level != nullptr ? *level : nullptr;
}

// Unlike findVisibleLevelByID this also finds levels that are not active. For a level shared by
// several buildings the result is the object held by the building added first.
std::shared_ptr<KVTCoreIndoorLevel> KVTIndoorState::findKnownLevelByID(KVTFeatureID levelID) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, state] : visibleBuildingIDToState_) {
    const uint64_t index = state->building()->levelIndexForIndoorID(levelID);
    if (index != kKVTIndoorLevelIndexNotFound) return state->building()->levels()[index];
  }
  return nullptr;
}

// ---------------------------------------------------------------- focus, listeners, snapshots

void KVTIndoorState::setFocusedBuilding(std::shared_ptr<KVTCoreIndoorBuilding> building) {
  std::lock_guard lock(mutex_);
  focusedBuilding_ = std::move(building);
  mutationState_->mutate_state();
}

std::shared_ptr<KVTCoreIndoorBuilding> KVTIndoorState::focusedBuilding() const {
  std::lock_guard lock(mutex_);
  return focusedBuilding_;
}

void KVTIndoorState::addActiveLevelChangeListener(
    const std::shared_ptr<KVTIndoorStateListener>& listener) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
  listeners_.push_back(listener);
}

// Drops all entries for this listener and, in passing, those whose listener no longer exists.
void KVTIndoorState::removeActiveLevelChangeListener(const KVTIndoorStateListener* listener) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const auto& weak) {
    auto strong = weak.lock();
    return strong == nullptr || strong.get() == listener;
  });
}

// The two lists run in parallel: entry i of the second is the active level of building i in the
// first, or the invalid id if it has none.
KVTIndoorStateSnapshot KVTIndoorState::snapshotState() const {
  std::lock_guard lock(mutex_);
  KVTIndoorStateSnapshot snapshot;
  for (const auto& [id, state] : visibleBuildingIDToState_) {
    snapshot.visibleBuildingIDs.push_back(id);
    snapshot.activeLevelIDs.push_back(KVTIndoorLevelIDForBuildingState(state.get()));
  }
  return snapshot;
}

// Sets each building's level directly, without spreading it, because the snapshot has an entry for
// every building that was visible. Entries for buildings no longer visible go to the cache.
// Broadcasts are gathered first and queued after the lock is released.
void KVTIndoorState::restoreState(const KVTIndoorStateSnapshot* snapshot) {
  if (snapshot == nullptr) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Indoor state snapshot is nil.");
    return;
  }
  // (previous, new) pairs, ordered by the previous and then the new fingerprint.
  std::vector<std::pair<KVTFeatureID, KVTFeatureID>> changes;
  {
    std::lock_guard lock(mutex_);
    // Only complete pairs are used, so lists of unequal length cannot be read past the end.
    const size_t count =
        std::min(snapshot->visibleBuildingIDs.size(), snapshot->activeLevelIDs.size());
    for (size_t i = 0; i < count; ++i) {
      const KVTFeatureID buildingID = snapshot->visibleBuildingIDs[i];
      const KVTFeatureID levelID = snapshot->activeLevelIDs[i];
      StatePtr state = stateForID(buildingID);
      if (state == nullptr) {
        setActiveLevelInCache(levelID, buildingID);
        continue;
      }
      const KVTFeatureID previous = KVTIndoorLevelIDForBuildingState(state.get());
      const uint64_t index = state->building()->levelIndexForIndoorID(levelID);
      state->setActiveLevel(
          index != kKVTIndoorLevelIndexNotFound ? state->building()->levels()[index] : nullptr);
      // An invalid previous id means nothing was active, so it is a change only if the new id is
      // valid. Going from no level to no level is not reported.
      const bool changed = KVTIndoorIDIsValid(previous) ? !KVTIndoorIDsAreEqual(previous, levelID)
                                                        : KVTIndoorIDIsValid(levelID);
      if (changed) changes.emplace_back(previous, levelID);
    }
    if (!changes.empty()) levelsStale_ = true;
  }
  if (changes.empty()) return;
  std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.fprint, a.second.fprint) < std::tie(b.first.fprint, b.second.fprint);
  });
  // std::unique removes only neighbours, hence the sort. If a shared level makes buildings 1 and 2
  // both go from A to B, the pair (A, B) is collected twice but broadcast once.
  changes.erase(std::unique(changes.begin(), changes.end(),
                            [](const auto& a, const auto& b) {
                              return KVTIndoorIDsAreEqual(a.first, b.first) &&
                                     KVTIndoorIDsAreEqual(a.second, b.second);
                            }),
                changes.end());
  std::shared_ptr<KVTIndoorState> self = shared_from_this();
  for (const auto& [previous, level] : changes) {
    platform::dispatch::Queue::main()->async(
        [self, level, previous] { self->broadcastActiveLevelChangeToLevelID(level, previous); });
  }
}

// Read without the mutex, since the constructor sets this pointer and the methods here only change
// the object it points to.
reffed_ptr<MutableState> KVTIndoorState::mutationState() const {
  return mutationState_;
}

std::optional<std::vector<std::string>> KVTIndoorState::hitTestCenterBuildingIds() const {
  std::lock_guard lock(mutex_);
  return hitTestCenterBuildingIds_;
}

// An absent list and an empty one are different values and are stored as given.
void KVTIndoorState::setHitTestCenterBuildingIds(std::optional<std::vector<std::string>> ids) {
  std::lock_guard lock(mutex_);
  hitTestCenterBuildingIds_ = std::move(ids);
}

// Visible buildings keep their active levels, and recently removed level objects stay findable. A
// building that returns afterwards starts from the queued level, a shared active level or its
// default.
void KVTIndoorState::clearActiveLevelCache() {
  std::lock_guard lock(mutex_);
  activeBuildingIDToLevelID_.Clear();
}

size_t KVTIndoorState::activeLevelCacheCount() const {
  std::lock_guard lock(mutex_);
  return activeBuildingIDToLevelID_.size();
}

std::string KVTIndoorState::description() const {
  std::lock_guard lock(mutex_);
  return KVTIndoorDescriptionPrefix("KVTIndoorState", this) +
         std::to_string(visibleBuildingIDToState_.size()) + " visible buildings, " +
         std::to_string(activeBuildingIDToLevelID_.size()) + " active levels cached";
}

// The flags feed into updateVisibleCaches, so the lists built under the old values have to be
// marked stale. Passing no value goes back to the injected flags.
void KVTIndoorState::setDefaultLevelFlagsForTesting(std::optional<DefaultLevelFlags> flags) {
  std::lock_guard lock(mutex_);
  flagsForTesting_ = flags;
  markStale();
}
