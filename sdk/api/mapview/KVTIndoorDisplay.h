#pragma once

// KVTIndoorDisplay: the host's handle on a map's indoor maps, one per map view. It tells which
// building has the indoor focus and which of its levels is shown, lets the host pick a level,
// and calls the host's delegate when either changes.
//
// It mirrors the map's indoor state: the map view hands it the focused building (with the
// level then active and the state to follow), and it listens to that state for level changes
// made elsewhere, such as by the floor picker. A level the host picks must be one of the
// focused building's levels; "no level" is accepted only for an underground building, which
// may be shown with none. Other picks are ignored.
//
// Reading the building or level and picking a level are recorded as usage events through the
// map (the logger given at creation) while it lives, else through the active services' logger.
//
// Threads: the main thread; the indoor state announces level changes on the main queue.

#include "mapview/indoor/KVTIndoorState.h"
#include "sdk/api/mapview/KVTDelegateForward.h"

#include <cstdint>
#include <memory>

class KVTIndoorBuilding;
class KVTIndoorLevel;
class KVTMapInstanceEventLogger;

// What the host hears from the indoor display; both methods are optional.
class KVTIndoorDisplayDelegate {
 public:
  enum class Method { kDidChangeActiveBuilding, kDidChangeActiveLevel };

  virtual ~KVTIndoorDisplayDelegate() = default;
  virtual bool implements(Method method) const {
    (void)method;
    return false;
  }
  // The focused building changed (null: none has focus); told even when it is the same one.
  virtual void didChangeActiveBuilding(const std::shared_ptr<KVTIndoorBuilding>& building) {
    (void)building;
  }
  // The shown level changed (null: none).
  virtual void didChangeActiveLevel(const std::shared_ptr<KVTIndoorLevel>& level) { (void)level; }
};

class KVTIndoorDisplay final : public KVTIndoorStateListener,
                               public std::enable_shared_from_this<KVTIndoorDisplay> {
  struct Private {};

 public:
  using Forward = KVTDelegateForward<KVTIndoorDisplayDelegate>;

  // Keeps the logger weakly.
  static std::shared_ptr<KVTIndoorDisplay>
  initWithLogger(std::weak_ptr<KVTMapInstanceEventLogger> logger);
  KVTIndoorDisplay(Private, std::weak_ptr<KVTMapInstanceEventLogger> logger);
  ~KVTIndoorDisplay() override;

  // Held weakly: the host keeps its delegate alive.
  std::shared_ptr<KVTIndoorDisplayDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<KVTIndoorDisplayDelegate>& delegate);
  const std::shared_ptr<Forward>& forward() const { return forward_; }

  // Usage event 1806.
  std::shared_ptr<KVTIndoorBuilding> activeBuilding();
  // Usage event 1805.
  std::shared_ptr<KVTIndoorLevel> activeLevel();
  // Shows `level` of the focused building (usage event 1804 when accepted); ignored without a
  // focused building, for a level of another building, and for null above ground.
  void setActiveLevel(const std::shared_ptr<KVTIndoorLevel>& level);

  // From the map view when the focused building changed: follows `indoorState` while a
  // building has focus. Always tells the delegate about the building and then the level.
  void updateFocusedBuilding(std::shared_ptr<KVTIndoorBuilding> building,
                             std::shared_ptr<KVTIndoorLevel> activeLevel,
                             const std::shared_ptr<KVTIndoorState>& indoorState);
  // Follows another indoor state (null: none).
  void updateIndoorState(const std::shared_ptr<KVTIndoorState>& indoorState);
  const std::shared_ptr<KVTIndoorState>& currentIndoorState() const { return currentIndoorState_; }

  void indoorStateDidChangeActiveLevel(KVTIndoorState* state, KVTFeatureID level,
                                       KVTFeatureID fromLevel) override;

  void reportEvent(int32_t eventType) const;

 private:
  void tellActiveLevel() const;

  const std::weak_ptr<KVTMapInstanceEventLogger> logger_;
  std::shared_ptr<KVTIndoorState> currentIndoorState_;
  std::shared_ptr<KVTIndoorBuilding> activeBuilding_;
  std::shared_ptr<KVTIndoorLevel> activeLevel_;
  std::shared_ptr<Forward> forward_;
};
