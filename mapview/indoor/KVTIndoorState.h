#pragma once

// The per-map record of indoor maps: the buildings known from loaded indoor tiles (the visible
// buildings), the active level of each, the levels remembered for buildings that went out of
// view, the focused building, and therefore which levels are drawn, hidden or labelled. The
// floor picker, the focus manager, the map view, the indoor tile observer and the indoor tile
// and label code read it; active-level changes are decided and announced here.
//
// Threads: adds and removes arrive from the tile observer's queue, focus and level changes from
// the main thread; every public operation holds the object's recursive lock for its whole
// duration, so internal steps never interleave. Active-level changes are announced later on
// the main queue, after the change has released the lock; the broadcast holds the lock while it
// calls the listeners, and since the lock is recursive a listener may read the state from its
// callback. `mutationState()` advances on every change that affects drawing: the lock-free way
// for renderer and tile code to notice.
//
// Unknown ids are ignored: no change and no announcement.
//
// The reads the tile services make (`mutationState`, the level sets and the two level lookups)
// are virtual so that their tests can stand in for the state.

#include "mapview/indoor/KVTCoreIndoorBuilding.h"
#include "platform/foundation/notification_center.h"
#include "renderer/reffed_ptr.h"
#include "sdk/features/feature_id.h"
#include "util/cache/count_limited_lru_map.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvtcore::vector {
class MutableState;
}  // namespace kvtcore::vector

class KVTIndoorState;

// Told of every active-level change, on the main queue.
class KVTIndoorStateListener {
 public:
  virtual ~KVTIndoorStateListener() = default;
  virtual void indoorStateDidChangeActiveLevel(KVTIndoorState* state, KVTFeatureID level,
                                               KVTFeatureID fromLevel) = 0;
};

// One visible building: how many tiles hold it, and its active level.
class KVTIndoorBuildingState {
 public:
  // The level at `activeLevelIndex` when within the levels, else none. A not-found index stays
  // so for an underground building; any other building starts on its default level.
  KVTIndoorBuildingState(std::shared_ptr<KVTCoreIndoorBuilding> building,
                         uint64_t activeLevelIndex);

  int32_t additionCount = 1;
  const std::shared_ptr<KVTCoreIndoorBuilding>& building() const { return building_; }
  const std::shared_ptr<KVTCoreIndoorLevel>& activeLevel() const { return activeLevel_; }
  void setActiveLevel(std::shared_ptr<KVTCoreIndoorLevel> level) {
    activeLevel_ = std::move(level);
  }

 private:
  std::shared_ptr<KVTCoreIndoorBuilding> building_;
  std::shared_ptr<KVTCoreIndoorLevel> activeLevel_;
};

bool KVTIndoorBuildingVisible(const KVTIndoorBuildingState* state);
// The active level's id, or the invalid id.
KVTFeatureID KVTIndoorLevelIDForBuildingState(const KVTIndoorBuildingState* state);

// Visible buildings with the active level of each (invalid when none), position by position.
class KVTIndoorStateSnapshot {
 public:
  std::vector<KVTFeatureID> visibleBuildingIDs;
  std::vector<KVTFeatureID> activeLevelIDs;
  // "KVTIndoorStateSnapshot <address>: Visible buildings: [a, b], Active levels: [c, d]".
  std::string description() const;
};

class KVTIndoorState : public std::enable_shared_from_this<KVTIndoorState> {
 public:
  using Levels = std::vector<std::shared_ptr<KVTCoreIndoorLevel>>;
  using Buildings = std::vector<std::shared_ptr<KVTCoreIndoorBuilding>>;

  // Capacities of the remembered active levels of buildings out of view, and of the level
  // objects of removed buildings.
  static constexpr size_t kActiveLevelCacheCapacity = 100;
  static constexpr size_t kRecentlyRemovedLevelCapacity = 20;

  // A state that also empties its active-level cache on memory warnings.
  static std::shared_ptr<KVTIndoorState> init();
  KVTIndoorState();
  virtual ~KVTIndoorState();
  KVTIndoorState(const KVTIndoorState&) = delete;
  KVTIndoorState& operator=(const KVTIndoorState&) = delete;

  void addBuilding(const std::shared_ptr<KVTCoreIndoorBuilding>& building);
  void addBuildings(const Buildings& buildings);
  void removeBuilding(const std::shared_ptr<KVTCoreIndoorBuilding>& building);
  void removeBuildings(const Buildings& buildings);
  std::shared_ptr<KVTCoreIndoorBuilding> visibleBuildingWithID(KVTFeatureID buildingID) const;

  // An invalid level clears the active level of an underground building (an above-ground one
  // keeps its level); a building out of view just remembers the level.
  void setActiveLevelID(KVTFeatureID levelID, KVTFeatureID buildingID);
  // Activates the level in the first visible building that has it; otherwise it waits for such
  // a building when `queueIfNotVisible`.
  void setActiveLevelIDQueueIfNotVisible(KVTFeatureID levelID, bool queueIfNotVisible);
  // Nothing when `visibleLevelIDs` is empty or already meets a visible level.
  void activateLevelIfNeeded(KVTFeatureID levelID, const KVTFprintSet& visibleLevelIDs,
                             bool queueIfNotVisible);
  KVTFeatureID activeLevelIDForBuilding(const KVTCoreIndoorBuilding* building) const;
  KVTFeatureID activeLevelIDForBuildingID(KVTFeatureID buildingID) const;

  virtual Levels visibleLevels() const;
  Buildings visibleBuildings() const;
  Levels hiddenDefaultLevels() const;
  // True: the visible levels that are their building's default; false: the others.
  virtual Levels visibleLevelsThatAreDefault(bool areDefault) const;
  virtual std::shared_ptr<KVTCoreIndoorLevel> findVisibleLevelByID(KVTFeatureID levelID) const;
  // An active level of a building removed a short while ago.
  virtual std::shared_ptr<KVTCoreIndoorLevel>
  findRecentVisibleLevelByID(KVTFeatureID levelID) const;
  // The first visible building's level with the id.
  std::shared_ptr<KVTCoreIndoorLevel> findKnownLevelByID(KVTFeatureID levelID) const;

  void setFocusedBuilding(std::shared_ptr<KVTCoreIndoorBuilding> building);
  std::shared_ptr<KVTCoreIndoorBuilding> focusedBuilding() const;

  // Held weakly.
  void addActiveLevelChangeListener(const std::shared_ptr<KVTIndoorStateListener>& listener);
  void removeActiveLevelChangeListener(const KVTIndoorStateListener* listener);

  KVTIndoorStateSnapshot snapshotState() const;
  // A null snapshot is reported as an internal error and changes nothing.
  void restoreState(const KVTIndoorStateSnapshot* snapshot);

  virtual kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> mutationState() const;

  // When set, focus is decided by these building ids alone.
  std::optional<std::vector<std::string>> hitTestCenterBuildingIds() const;
  void setHitTestCenterBuildingIds(std::optional<std::vector<std::string>> ids);

  void clearActiveLevelCache();
  size_t activeLevelCacheCount() const;
  // "KVTIndoorState <address>: <n> visible buildings, <m> active levels cached".
  std::string description() const;

  // Which flags decide whether default levels count as shown; the map session's by default.
  // Tests set their own.
  struct DefaultLevelFlags {
    bool requestDefaultIndoorTiles = false;
    bool ravudVuvIzar = false;
  };
  void setDefaultLevelFlagsForTesting(std::optional<DefaultLevelFlags> flags);

 private:
  struct IndoorKey {
    KVTFeatureID id;
    friend bool operator==(const IndoorKey& a, const IndoorKey& b) {
      return KVTFeatureIDsAreEqual(a.id, b.id);
    }
  };
  struct IndoorKeyHash {
    size_t operator()(const IndoorKey& key) const;
  };
  using StatePtr = std::shared_ptr<KVTIndoorBuildingState>;

  StatePtr stateForID(KVTFeatureID buildingID) const;
  void internalAddBuilding(const std::shared_ptr<KVTCoreIndoorBuilding>& building);
  void internalRemoveBuildingWithID(KVTFeatureID buildingID);
  uint64_t startingLevelIndexForBuilding(const KVTCoreIndoorBuilding& building);
  bool doesBuildingHaveIncompatibleActiveLevel(const KVTIndoorBuildingState& state) const;
  void activateLevelIndex(uint64_t index, KVTFeatureID buildingID, KVTIndoorBuildingState& state);
  void storeActiveLevel(const std::shared_ptr<KVTCoreIndoorLevel>& level, KVTFeatureID buildingID);
  void deactivateLevel(const std::shared_ptr<KVTCoreIndoorLevel>& old, KVTFeatureID newLevelID);
  void deactivateVisibleBuilding(KVTFeatureID buildingID, KVTIndoorBuildingState& state);
  void setActiveLevelInCache(KVTFeatureID levelID, KVTFeatureID buildingID);
  void propagateLevelUpdate(KVTFeatureID levelID, KVTFeatureID buildingID,
                            KVTFeatureID previousLevelID);
  void broadcastActiveLevelChangeToLevelID(KVTFeatureID levelID, KVTFeatureID previousLevelID);
  void markStale();
  void updateVisibleCaches() const;
  bool showDefaultLevels() const;

  mutable std::recursive_mutex mutex_;
  // Visible buildings in the order they arrived.
  std::vector<std::pair<KVTFeatureID, StatePtr>> visibleBuildingIDToState_;
  mutable bool levelsStale_ = true;
  mutable bool buildingsStale_ = true;
  mutable Levels visibleLevels_;
  mutable Levels visibleDefaultLevels_;
  mutable Levels visibleNonDefaultLevels_;
  mutable Levels hiddenDefaultLevels_;
  mutable Buildings visibleBuildings_;
  // Reads refresh recency, so lookups through a const state still change them.
  mutable kvt_util::CountLimitedLRUMap<IndoorKey, KVTFeatureID, IndoorKeyHash>
      activeBuildingIDToLevelID_;
  KVTFeatureID queuedLevelID_ = kKVTFeatureIDInvalid;
  mutable kvt_util::CountLimitedLRUMap<IndoorKey, std::shared_ptr<KVTCoreIndoorLevel>,
                                       IndoorKeyHash>
      recentlyRemovedLevelIDToLevel_;
  std::vector<std::weak_ptr<KVTIndoorStateListener>> listeners_;
  std::shared_ptr<KVTCoreIndoorBuilding> focusedBuilding_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> mutationState_;
  std::optional<std::vector<std::string>> hitTestCenterBuildingIds_;
  std::optional<DefaultLevelFlags> flagsForTesting_;
  platform::foundation::NotificationCenter::Token memoryWarningToken_;
  bool observesMemoryWarnings_ = false;
};
